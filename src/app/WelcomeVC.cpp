/*
 * Runs the first-run screen: the language pop-up, two switches that choose which account kinds are
 * shown, Continue, and Close, which exits the application. Continue can be enabled only while at
 * least one switch is on, and its look is rebuilt after each switch click. The switch choices are
 * stored only when Continue is clicked, and then the status item manager shows the main screen. A
 * language change hands a fresh WelcomeVC to the language service.
 */
#include "WelcomeVC.h"

#include <QApplication>
#include <QScreen>

#include "AppDelegate.h"
#include "AppTheme.h"
#include "ColorFromHex.h"
#include "DescribeControl.h"
#include "LanguageService.h"
#include "identity/Localized.h"
#include "identity/UserPreferencesManager.h"
#include "qt/Application.h"
#include "qt/Layer.h"
#include "platform/RunLoop.h"
#include "platform/SystemLog.h"

namespace Vantreo {

namespace {

// The look of Continue is given whole, for one state at a time, so that it does not depend on the
// interface file's own style.
const QString continuarStyle = QStringLiteral(
    "QPushButton { border: 2px solid transparent; border-radius: 6px; padding: 4px 14px; font-weight: 600;"
    " background-color: %1; color: %2; }"
    " QPushButton:focus { border-color: rgba(0, 0, 0, 110); }");

// Read each time the style is built, so it follows the palette in effect at that moment.
QColor accentColor() { return QApplication::palette().color(QPalette::Active, QPalette::Highlight); }

}  // namespace

WelcomeVC::WelcomeVC() = default;

void WelcomeVC::loadView() {
    setupUi(this);
    // uic carries no item data: the pop-up's items get their language indexes here, in the file's order.
    selectorIdioma->setItemData(0, LanguageService::LANGUAGE_ES_INDEX);
    selectorIdioma->setItemData(1, LanguageService::LANGUAGE_EU_INDEX);
    describeControl(cerrarButton, localized("Cerrar"));
    describeControl(selectorIdioma, localized("Idioma"));
    // A pop-up is announced by its selected item and named by its label.
    idiomaLabel->setBuddy(selectorIdioma);
    describeControl(personalSwitch, localized("Cuenta personal"));
    describeControl(profesionalSwitch, localized("Cuenta profesional"));
    describeControl(continuarButton, localized("Continuar"));
}

void WelcomeVC::viewDidLoad() {
    ViewController::viewDidLoad();
    Layer::of(this)->setBackgroundColor(colorFromHex(AppTheme::backgroundColor));
    selectorIdioma->selectItemWithTag(LanguageService::selectorIndex(LanguageService::shared().getSelectedLanguage()));

    // The stored choice seeds each switch. Only clicks reach the handlers, so these setOn calls do
    // not.
    personalSwitch->setOn(UserPreferencesManager::personalOptionStatus());
    connect(personalSwitch, &QAbstractButton::clicked, this, &WelcomeVC::personalSwitchValueChanged);
    profesionalSwitch->setOn(UserPreferencesManager::professionalStatusOption());
    connect(profesionalSwitch, &QAbstractButton::clicked, this, &WelcomeVC::profesionalSwitchValueChanged);

    // This only enables the button. With both switches off, it keeps the state from the interface
    // file, and its style is first set by a switch click.
    if (personalSwitch->isOn() || profesionalSwitch->isOn()) continuarButton->setEnabled(true);
}

void WelcomeVC::personalSwitchValueChanged() { habilitarBotonContinuar(personalSwitch); }

void WelcomeVC::profesionalSwitchValueChanged() { habilitarBotonContinuar(profesionalSwitch); }

void WelcomeVC::habilitarBotonContinuar(Switch* sender) {
    // For example, turning personal on enables Continue. Turning it off while professional is off
    // disables it. Turning one off while the other is on leaves the button as it was.
    if (sender->isOn()) continuarButton->setEnabled(true);
    if (!personalSwitch->isOn() && !profesionalSwitch->isOn()) continuarButton->setEnabled(false);
    actualizarEstiloBotonContinuar();
}

void WelcomeVC::actualizarEstiloBotonContinuar() {
    const bool enabled = continuarButton->isEnabled();
    // An enabled button takes the palette's accent with white text, and a disabled one takes a
    // light gray bezel with a darker gray title.
    const QColor bezel = enabled ? accentColor() : QColor::fromRgbF(0.933f, 0.933f, 0.933f);
    const QColor title = enabled ? QColor(Qt::white) : QColor::fromRgbF(0.6667f, 0.6667f, 0.6667f);
    continuarButton->setStyleSheet(continuarStyle.arg(bezel.name(), title.name()));
    // The label is set again from the localized text on each restyle.
    continuarButton->setText(QString::fromStdString(localized("Continuar")));
}

void WelcomeVC::onContinuarClick() {
    // Both preferences are written before navigating, and showMainVC reads them when it builds the
    // main screen.
    UserPreferencesManager::setPersonalOptionStatus(personalSwitch->isOn());
    UserPreferencesManager::setProfessionalStatusOption(profesionalSwitch->isOn());
    AppDelegate::shared()->statusItemManager->showMainVC();
}

// The switches are not stored here: a relaunch, or the new copy shown on cancel, reads the stored ones.
void WelcomeVC::onIdiomaSeleccionado() {
    LanguageService::shared().cambiarIdioma(selectorIdioma->selectedTag(), std::make_shared<WelcomeVC>());
}


void WelcomeVC::onCerrarClick() {
    SystemLog("", "").info("onCerrarClick");
    // Ends the application's event loop with status 0.
    Application::shared().exit(0);
}

void WelcomeVC::adjustWindowPosition() {
    // A hidden screen is not moved. A visible one puts its window's top-left at (200, 200).
    if (!isVisible()) return;
    window()->move(200, 200);
}

void WelcomeVC::centerWindow() {
    if (!isVisible()) return;
    const QScreen* display = QGuiApplication::primaryScreen();
    if (!display) return;
    QWidget* host = window();
    const QRect area = display->geometry();
    const QSize frame = host->frameGeometry().size();
    // Uses the screen's full geometry and integer halves. For example, a 1920×1080 screen at the
    // origin and a 400×300 frame give (760, 390).
    host->move(area.topLeft() + QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2));
}

}  // namespace Vantreo
