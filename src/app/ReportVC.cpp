/*
 * Runs the problem-report form. Its four fields are loaded from user defaults and saved back on
 * each user edit and when the screen hides, so a half-written report survives leaving the screen.
 * Each save validates again: send is enabled only when all fields are filled and the e-mail
 * matches the pattern, and the button is restyled to match. The report goes out through the e-mail
 * helper. A reply thanks the user, clears the form and its saved keys, and goes back; a failure
 * enables send again and reports the error to tracking.
 */
#include "ReportVC.h"

#include <array>
#include <utility>

#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include "AppDelegate.h"
#include "AppTheme.h"
#include "ColorFromHex.h"
#include "DescribeControl.h"
#include "Log.h"
#include "MailjetHelper.h"
#include "StatusItemManager.h"
#include "identity/Localized.h"
#include "platform/Alert.h"
#include "platform/Console.h"
#include "platform/ErrorTracking.h"
#include "qt/Layer.h"
#include "platform/UserDefaults.h"

namespace Vantreo {

namespace {

// The user-defaults keys for the four fields; loading, saving and clearing all use these same
// four.
constexpr const char* claveNombre = "reportNombre";
constexpr const char* claveCorreo = "reportCorreo";
constexpr const char* claveAplicacion = "reportAplicacion";
constexpr const char* claveDescripcion = "reportDescripcion";
// Logged and sent to error tracking each time a send fails.
constexpr const char* errorAlReportar = "Error: Fallo al reportar un problema";
// The runModal results for the first and second buttons added to an alert.
constexpr int primerBoton = 0;
constexpr int segundoBoton = 1;

// The whole text must match: anchoredPattern() adds \A and \z around the pattern.
const QRegularExpression& patronCorreo() {
    static const QRegularExpression patron(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}")));
    return patron;
}

// Where the text's first `count` user-perceived characters end, or nothing when it holds no more than that.
std::optional<qsizetype> finDeLosPrimerosCaracteres(const QString& text, int count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (int character = 0; character < count; ++character) {
        if (finder.toNextBoundary() == -1) return std::nullopt;
    }
    if (finder.position() >= text.size()) return std::nullopt;
    return finder.position();
}

// %1 and %2 take the colours' #rrggbb names. The focus rule only colours the border, which is
// otherwise transparent, so focus never changes the button's size.
QString estiloBotonEnviar(const QColor& fondo, const QColor& titulo) {
    return QStringLiteral("QPushButton { background-color: %1; color: %2; border: 2px solid transparent; "
                          "border-radius: 6px; padding: 5px 18px; font-size: 13px; font-weight: 600; }"
                          " QPushButton:focus { border-color: rgba(0, 0, 0, 110); }")
        .arg(fondo.name(), titulo.name());
}

}  // namespace

void ReportVC::loadView() {
    setupUi(this);
    const auto campos = {nombreTextField, correoTextField, aplicacionTextField, descripcionTextField};
    for (QLineEdit* campo : campos) {
        // Only the user's edits: a text set from code (loading, clearing) is neither cut nor saved here.
        connect(campo, &QLineEdit::textEdited, this, [this, campo] { controlTextDidChange(campo); });
    }
    describeControl(nombreTextField, localized("Nombre"));
    describeControl(correoTextField, localized("Correo electrónico"));
    describeControl(aplicacionTextField, localized("Aplicación"));
    describeControl(descripcionTextField, localized("Descripción del problema"));
    describeControl(cancelarButton, localized("Cancelar"));
    describeControl(enviarButton, localized("Enviar"));
}

void ReportVC::viewDidLoad() {
    logEntry("viewDidLoad()");
    if (const auto fondo = colorFromHex(AppTheme::backgroundColor)) Layer::of(this)->setBackgroundColor(fondo);
    cargarInformacion();
}

void ReportVC::hideEvent(QHideEvent* event) {
    // The fields are saved before the base class handles the hide.
    viewWillDisappear();
    ViewController::hideEvent(event);
}

void ReportVC::viewWillDisappear() {
    logEntry("viewWillDisappear()");
    guardarInformacion();
}

// setText does not emit textEdited, so cutting the text does not call this again. Every edit ends
// in a full save and a new validation.
void ReportVC::controlTextDidChange(QLineEdit* textField) {
    if (const auto fin = finDeLosPrimerosCaracteres(textField->text(), maximoCaracteres))
        textField->setText(textField->text().left(*fin));
    guardarInformacion();
}

// A key that was never saved loads as empty text. The validation that follows is needed because
// setText here does not reach the edit handler.
void ReportVC::cargarInformacion() {
    const UserDefaults& defaults = UserDefaults::standard();
    const auto texto = [&defaults](const char* clave) {
        return QString::fromStdString(defaults.string(clave).value_or(""));
    };
    nombreTextField->setText(texto(claveNombre));
    correoTextField->setText(texto(claveCorreo));
    aplicacionTextField->setText(texto(claveAplicacion));
    descripcionTextField->setText(texto(claveDescripcion));
    validarFormulario();
}

// Writes all four fields every time, even when only one changed, and flushes them with synchronize
// before validating again.
void ReportVC::guardarInformacion() {
    UserDefaults& defaults = UserDefaults::standard();
    defaults.set(claveNombre, nombreTextField->text().toStdString());
    defaults.set(claveCorreo, correoTextField->text().toStdString());
    defaults.set(claveAplicacion, aplicacionTextField->text().toStdString());
    defaults.set(claveDescripcion, descripcionTextField->text().toStdString());
    defaults.synchronize();
    validarFormulario();
}

void ReportVC::validarFormulario() {
    // A text of blanks counts as filled.
    const bool camposRellenos = !nombreTextField->text().isEmpty() && !correoTextField->text().isEmpty() &&
                                !aplicacionTextField->text().isEmpty() && !descripcionTextField->text().isEmpty();
    const bool correoValido = validarCorreoElectronico(correoTextField->text());
    QPalette paleta = correoTextField->palette();
    // The e-mail text turns red while it is invalid, and so also while it is empty, since the
    // pattern needs characters on both sides of the @.
    paleta.setColor(QPalette::Text,
                    correoValido ? palette().color(QPalette::Text) : QColor(Qt::red));
    correoTextField->setPalette(paleta);
    enviarButton->setEnabled(camposRellenos && correoValido);
    actualizarEstiloBotonEnviar();
}

bool ReportVC::validarCorreoElectronico(const QString& correo) { return patronCorreo().match(correo).hasMatch(); }

// The style has no disabled variant of its own: a button disabled while a report is on its way keeps the
// look it had, and only the next validation gives it the disabled look.
void ReportVC::actualizarEstiloBotonEnviar() {
    const bool activo = enviarButton->isEnabled();
    // When enabled, the button uses the application palette's highlight with white text; when
    // disabled, grey 238 with grey 170 text.
    const QColor fondo = activo ? QApplication::palette(enviarButton).color(QPalette::Highlight) : QColor(238, 238, 238);
    const QColor titulo = activo ? QColor(Qt::white) : QColor(170, 170, 170);
    enviarButton->setStyleSheet(estiloBotonEnviar(fondo, titulo));
    enviarButton->setText(QString::fromStdString(localized("Enviar")));
}

// The keys are removed rather than set to empty strings. No validation runs here, so the send
// button keeps its state until the next one.
void ReportVC::limpiarFormulario() {
    for (QLineEdit* campo : {nombreTextField, correoTextField, aplicacionTextField, descripcionTextField})
        campo->setText(QString());
    UserDefaults& defaults = UserDefaults::standard();
    for (const char* clave : {claveNombre, claveCorreo, claveAplicacion, claveDescripcion}) defaults.removeObject(clave);
    defaults.synchronize();
}

bool ReportVC::algunCampoConTexto() {
    return !nombreTextField->text().isEmpty() || !correoTextField->text().isEmpty() ||
           !aplicacionTextField->text().isEmpty() || !descripcionTextField->text().isEmpty();
}

// With any text in the form, the user must confirm first. With none, it clicks the status item's
// button and opens the settings, and it does nothing if the manager, the item or the button is
// missing.
void ReportVC::onCancelar() {
    if (algunCampoConTexto()) {
        mostrarConfirmacionCancelacionFormulario();
        return;
    }
    StatusItemManager* manager = statusItemManager();
    if (!manager || !manager->statusItem || !manager->statusItem->button()) return;
    manager->statusItem->button()->performClick();
    manager->showSettingsVC();
}

// The first button keeps the form and reloads the current screen; the second clears the form and
// its saved keys and goes back. Any other result does nothing.
void ReportVC::mostrarConfirmacionCancelacionFormulario() {
    Alert alert;
    alert.messageText = localized("¿Estás seguro de que deseas cancelar?");
    alert.informativeText = localized("Si sale se perderá la información introducida y no se enviará el mensaje.");
    alert.addButton(localized("No, continuar"));
    alert.addButton(localized("Sí, salir"));
    const int respuesta = alert.runModal();
    StatusItemManager* manager = statusItemManager();
    if (respuesta == primerBoton) {
        if (manager) manager->reloadCurrentVC();
    } else if (respuesta == segundoBoton) {
        limpiarFormulario();
        if (manager) manager->showPrevVC();
    }
}

void ReportVC::onEnviarProblema() {
    logEntry("onEnviarProblema(_:)");
    // Send is disabled at once, so a second click cannot start a second report. If the helper
    // makes no request, the method returns with the button still disabled until the next
    // validation.
    enviarButton->setEnabled(false);
    const auto request =
        MailjetHelper().sendEmail(nombreTextField->text().toStdString(), correoTextField->text().toStdString(),
                                  aplicacionTextField->text().toStdString(), descripcionTextField->text().toStdString());
    if (!request) return;
    // The completion holds the screen, so that the answer is shown even after the user has left the form.
    auto self = std::static_pointer_cast<ReportVC>(shared_from_this());
    request->validate().responseString(
        [self](std::optional<std::string> text, std::optional<DataRequest::Error> error) {
            self->recibirRespuesta(text, error);
        });
}

// Any text counts as success, whatever it says. On success, only the first button clears the form
// and goes back. On failure the button is enabled again and the message is logged and captured,
// then the error is captured with its kind as the code, or 0 when no error came.
void ReportVC::recibirRespuesta(const std::optional<std::string>& text, const std::optional<DataRequest::Error>& error) {
    if (text) {
        printConsoleLine("Response String: " + *text);
        Alert alert;
        alert.messageText = localized("Información enviada");
        alert.informativeText = localized("Gracias por informarnos sobre el problema. Estamos trabajando para solucionarlo.");
        alert.addButton(localized("Aceptar"));
        if (alert.runModal() != primerBoton) return;
        limpiarFormulario();
        if (StatusItemManager* manager = statusItemManager()) manager->showPrevVC();
        return;
    }
    enviarButton->setEnabled(true);
    log(errorAlReportar, "onEnviarProblema(_:)");
    ErrorTracking::shared().captureMessage(errorAlReportar);
    const std::string description = error ? error->description : std::string();
    ErrorTracking::shared().captureError("Vantreo.DataRequest.Error", error ? static_cast<int>(error->kind) : 0,
                                         description);
    printConsoleLine("Error: " + description);
}

// A missing delegate gives null here, and each caller in this screen checks for it.
StatusItemManager* ReportVC::statusItemManager() {
    AppDelegate* delegate = AppDelegate::shared();
    return delegate ? delegate->statusItemManager.data() : nullptr;
}

}  // namespace Vantreo
