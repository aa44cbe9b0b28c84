/*
 * Drives the main screen. On load it copies the stored personal and professional certificate lists
 * and the credential expiry from the certificates manager, makes itself delegate and data source
 * of both tables, and starts a one-second repeating timer that keeps the session labels current. A
 * session-status notification makes it reread the lists and the expiry, reload both tables and
 * update the labels; the destructor removes that observer. The table callbacks tell the two tables
 * apart by pointer, and they also show or hide each card's link button and scroll view by its row
 * count. The buttons lead to the status item manager's screens, to the login service, or to a
 * confirm-then-quit path.
 */
#include "MainMenuVC.h"

#include <chrono>
#include <iostream>

#include <QColor>
#include <QPalette>

#include "AppDelegate.h"
#include "AppTheme.h"
#include "CertView.h"
#include "ColorFromHex.h"
#include "DescribeControl.h"
#include "Log.h"
#include "identity/KalvorCertService.h"
#include "identity/KalvorOauthService.h"
#include "identity/KalvorSessionService.h"
#include "identity/KalvorUserManager.h"
#include "identity/Localized.h"
#include "identity/UserCertsManager.h"
#include "identity/UserPreferencesManager.h"
#include "platform/Alert.h"
#include "qt/Application.h"
#include "qt/Layer.h"

namespace Vantreo {

namespace {

// Expiry is checked once per tick, so the labels switch to the expired text within about one
// interval of the expiry date passing.
constexpr std::chrono::seconds kSessionTimerInterval{1};
// The value runModal must return for the quit path to run; Salir is the first button added in
// onDesactivarTodoYsalir.
constexpr int kConfirmButton = 0;
// The text colour a refresh button gets once the session has expired; nothing on this screen sets
// it back.
const QColor kSystemBlue(0x00, 0x7A, 0xFF);

// Every navigation from this screen goes through the application delegate's one status item
// manager.
StatusItemManager& statusItemManager() { return *AppDelegate::shared()->statusItemManager; }

void showLoginVC(KalvorUserType userType) { statusItemManager().showLoginVC(userType); }

// An absent list is written as "nil", a present one as "[a, b]". The separator is added only once
// the text holds more than the opening bracket, so one identity gives "[a]" and an empty list
// gives "[]".
std::string describe(const std::optional<std::vector<KalvorSignIdentity>>& signIdentities) {
    if (!signIdentities) return "nil";
    std::string text = "[";
    for (const auto& identity : *signIdentities) {
        if (text.size() > 1) text += ", ";
        text += identity.description();
    }
    return text + "]";
}

// Writes four log lines per certificate: the header, the id, the raw type value and a rule of 36
// dashes. All of them carry the listing method's name as their tag.
void logCertificate(const Certificado& certificado, const char* header) {
    log(header, "mostrarCertificadosEnLog()");
    log("ID: " + certificado.id, "mostrarCertificadosEnLog()");
    log("Tipo: " + rawValue(certificado.tipo), "mostrarCertificadosEnLog()");
    log(std::string(36, '-'), "mostrarCertificadosEnLog()");
}

}  // namespace

MainMenuVC::MainMenuVC() = default;

// The token is set only once viewDidLoad has run observeSessionStatus, so a screen that was never
// loaded has nothing to remove.
MainMenuVC::~MainMenuVC() {
    if (sessionStatusObserver_) NotificationCenter::defaultCenter().removeObserver(*sessionStatusObserver_);
}

// Builds the widgets from the generated interface, wraps each scroll view's maximum height in a
// constraint, and gives the buttons localized accessible descriptions.
void MainMenuVC::loadView() {
    setupUi(this);
    // The interface file gives each scroll view the most height it may take: three rows and half of the next,
    // so that a longer list shows that it scrolls.
    personalCertsScrollViewHeight.emplace(personalCertsScrollView, personalCertsScrollView->maximumHeight());
    profesionalCertsScrollViewHeight.emplace(profesionalCertsScrollView, profesionalCertsScrollView->maximumHeight());
    describeControl(debugButton, localized("Depuración"));
    describeControl(settingsButton, localized("Ajustes"));
    describeControl(personalCertRefresh, localized("Refrescar la cuenta personal"));
    describeControl(profesionalCertRefresh, localized("Refrescar la cuenta profesional"));
    describeControl(personalAccountLinkButton, localized("Vincular cuenta personal"));
    describeControl(profesionalAccountLinkButton, localized("Vincular cuenta profesional"));
    describeControl(exitButton, localized("Desactivar todo y salir"));
}

void MainMenuVC::viewDidLoad() {
    logEntry("viewDidLoad()");
    if (const auto background = colorFromHex(AppTheme::backgroundColor))
        Layer::of(this)->setBackgroundColor(background);

    // Both lists and the expiry are read before the tables get their data source and before the
    // timer starts, because the row counts and the labels read these members.
    certificadosPersonales = UserCertsManager::shared().getPersonallCertificates();
    certificadosProfesionales = UserCertsManager::shared().getProfessionalCertificates();
    configurarTableViewCerts(profesionalCertsTableView, profesionalCertsScrollView);
    configurarTableViewCerts(personalCertsTableView, personalCertsScrollView);
    credentialsExpirationDate = UserCertsManager::shared().getCredentialsExpirationDate();
    // The timer starts even when there are no certificates. With no expiry date its first tick
    // stops it and sets both labels to the expired text.
    iniciarTimerSesion();

    // With at least one certificate the labels are set at once rather than a second later. The
    // per-kind checks below run after this, and they hide again the label and refresh button of a
    // kind with no certificate, even if actualizarTimerSesion has just shown them.
    if (!certificadosPersonales.empty() || !certificadosProfesionales.empty()) {
        actualizarTimerSesion();
    } else {
        personalCertTime->hide();
        personalCertRefresh->hide();
        profesionalCertTime->hide();
        profesionalCertRefresh->hide();
    }
    // A kind that is turned off in the preferences loses its whole card, whether or not it has
    // certificates.
    if (!UserPreferencesManager::personalOptionStatus()) personalCertsCardView->hide();
    if (certificadosPersonales.empty()) {
        log("No hay certificado personal vinculado", "viewDidLoad()");
        personalCertRefresh->hide();
        personalCertTime->hide();
    }
    if (!UserPreferencesManager::professionalStatusOption()) profesionalCertsCardView->hide();
    if (certificadosProfesionales.empty()) {
        log("No hay certificado profesional vinculado", "viewDidLoad()");
        profesionalCertRefresh->hide();
        profesionalCertTime->hide();
    }

    mostrarCertificadosEnLog();
    observeSessionStatus();
    // Opening the main screen counts as an interaction for the session service, and it is recorded
    // before the OAuth session is refreshed.
    KalvorSessionService::shared().guardarFechaInteraccion();
    KalvorSessionService::shared().refrescarSesionOauth();
}

void MainMenuVC::viewDidDisappear() { logEntry("viewDidDisappear()"); }

// Both scroll bars are hidden; the half-shown fourth row is what tells the user there is more. The
// table views are told apart by pointer in every callback, since this screen serves both.
void MainMenuVC::configurarTableViewCerts(TableView* tableView, QScrollArea* scrollView) {
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableView->setDelegate(this);
    tableView->setDataSource(this);
}

// The token is kept so the destructor can unregister it. If the screen is already gone, a
// notification finds the weak pointer empty and does nothing.
void MainMenuVC::observeSessionStatus() {
    // The centre must not keep a replaced screen alive: only the session timer does that.
    const std::weak_ptr<MainMenuVC> weakSelf = self();
    sessionStatusObserver_ =
        NotificationCenter::defaultCenter().addObserver(sessionStatusNotification, [weakSelf](const std::string&) {
            if (const auto screen = weakSelf.lock()) screen->recargarListadoCertificados();
        });
}

// Any earlier timer is stopped first, so calling this twice never leaves two timers ticking.
void MainMenuVC::iniciarTimerSesion() {
    logEntry("iniciarTimerSesion()");
    detenerTimerSesion();
    // A scheduled timer holds its target: a replaced main screen keeps updating until its timer stops.
    sessionTimer = RunLoop::main().scheduleRepeating(kSessionTimerInterval,
                                                     [screen = self()](Timer&) { screen->actualizarTimerSesion(); });
}

// Resetting the pointer alone would leave the run loop firing the callback; invalidate stops it.
// With no timer, only the reset runs.
void MainMenuVC::detenerTimerSesion() {
    if (sessionTimer) sessionTimer->invalidate();
    sessionTimer.reset();
}

// Each tick ends one of three ways. With no expiry date, or with the date already passed, the
// timer stops, so the labels stay as set until the next reload. Otherwise both labels read
// Conectado and are shown, and then any kind whose certificate is not active has its label and
// refresh button hidden again.
void MainMenuVC::actualizarTimerSesion() {
    if (!credentialsExpirationDate) {
        log("invalid profesionalExpirationDate nil", "actualizarTimerSesion()");
        detenerTimerSesion();
        // With no date only the texts change: labels hidden earlier stay hidden and the refresh
        // buttons are left alone, unlike the expired case below.
        profesionalCertTime->setText(QString::fromStdString(localized("Sesión expirada")));
        personalCertTime->setText(QString::fromStdString(localized("Sesión expirada")));
        return;
    }
    // The test is strictly later than the expiry, so at the exact expiry instant the session still
    // counts as connected.
    if (RunLoop::main().now() > *credentialsExpirationDate) {
        log("SESIÓN EXPIRADA", "actualizarTimerSesion()");
        detenerTimerSesion();
        // Both kinds get the expired look and an enabled refresh button, even a kind whose
        // controls viewDidLoad hid.
        showExpiredSession(profesionalCertTime, profesionalCertRefresh);
        showExpiredSession(personalCertTime, personalCertRefresh);
        return;
    }
    for (QLabel* sessionLabel : {profesionalCertTime, personalCertTime}) {
        sessionLabel->setText(QString::fromStdString(localized("Conectado")));
        sessionLabel->show();
    }
    if (!KalvorUserManager::shared().certificadoPersonalActivo()) {
        personalCertTime->hide();
        personalCertRefresh->hide();
    }
    if (!KalvorUserManager::shared().certificadoProfesionalActivo()) {
        profesionalCertTime->hide();
        profesionalCertRefresh->hide();
    }
}

void MainMenuVC::showExpiredSession(QLabel* sessionLabel, QPushButton* refreshButton) {
    sessionLabel->show();
    sessionLabel->setText(QString::fromStdString(localized("Sesión expirada")));
    refreshButton->setEnabled(true);
    refreshButton->show();
    QPalette palette = refreshButton->palette();
    palette.setColor(QPalette::ButtonText, kSystemBlue);
    refreshButton->setPalette(palette);
}

// Rereads both lists and the expiry, reloads both tables, then updates the labels. It does not
// restart a timer that an earlier expiry stopped, so after this the labels change only on the next
// reload.
void MainMenuVC::recargarListadoCertificados() {
    logEntry("recargarListadoCertificados()");
    certificadosPersonales = UserCertsManager::shared().getPersonallCertificates();
    certificadosProfesionales = UserCertsManager::shared().getProfessionalCertificates();
    personalCertsTableView->reloadData();
    profesionalCertsTableView->reloadData();
    credentialsExpirationDate = UserCertsManager::shared().getCredentialsExpirationDate();
    actualizarTimerSesion();
}

// Besides giving the count, this sets visibility. For the professional table, a preference that is
// off collapses the scroll view's height constraint to zero and returns no rows, leaving the link
// button and scroll view as they were. An unknown table gets zero.
int MainMenuVC::numberOfRows(TableView* tableView) {
    if (tableView == profesionalCertsTableView) {
        if (!UserPreferencesManager::professionalStatusOption()) {
            profesionalCertsScrollViewHeight->setConstant(0);
            return 0;
        }
        return rowCount(certificadosProfesionales, profesionalAccountLinkButton, profesionalCertsScrollView,
                        "profesional certificates count: ");
    }
    if (tableView == personalCertsTableView) {
        return rowCount(certificadosPersonales, personalAccountLinkButton, personalCertsScrollView,
                        "personal certificates count: ");
    }
    return 0;
}

int MainMenuVC::rowCount(const std::vector<Certificado>& certificados, QPushButton* accountLinkButton,
                         QScrollArea* scrollView, const std::string& countMessage) {
    // Example: two certificates hide the link button and show the scroll view; zero certificates
    // show the link button and hide the scroll view.
    const int count = static_cast<int>(certificados.size());
    log(countMessage + std::to_string(count), "numberOfRows(in:)");
    accountLinkButton->setHidden(count >= 1);
    scrollView->setHidden(count == 0);
    return count;
}

QWidget* MainMenuVC::tableView(TableView* tableView, int row) {
    if (tableView == profesionalCertsTableView) return certificateRow(tableView, certificadosProfesionales, row);
    if (tableView == personalCertsTableView) return certificateRow(tableView, certificadosPersonales, row);
    return new QWidget;
}

// makeView's widget must be a CertView; otherwise it is deleted and no row view is returned. at()
// throws std::out_of_range when row is not below the list's size, so the row count the table uses
// must come from the same list.
QWidget* MainMenuVC::certificateRow(TableView* tableView, const std::vector<Certificado>& certificados, int row) {
    QWidget* made = tableView->makeView(certificateCellViewIdentifier);
    auto* certView = qobject_cast<CertView*>(made);
    if (!certView) {
        delete made;
        log("Cell not FOUND", "tableView(_:viewFor:row:)");
        return nullptr;
    }
    certView->bindModel(certificados.at(static_cast<std::size_t>(row)));
    return certView;
}

void MainMenuVC::mostrarCertificadosEnLog() {
    // Professional certificates are logged before personal ones.
    for (const auto& certificado : certificadosProfesionales)
        logCertificate(certificado, "------- MOSTRAR CERTIFICADO PROFESIONAL -------");
    for (const auto& certificado : certificadosPersonales)
        logCertificate(certificado, "------- MOSTRAR CERTIFICADO PERSONAL -------");
}

void MainMenuVC::onAddPersonalCert() {
    logEntry("onAddPersonalCert(_:)");
    showLoginVC(KalvorUserType::citizen);
}

void MainMenuVC::onRefreshPersonalCert() {
    logEntry("onRefreshPersonalCert(_:)");
    // Refreshing works the same as adding: both open the login screen for that user type.
    onAddPersonalCert();
}

void MainMenuVC::onAddProfesionalCert() {
    logEntry("onAddProfesionalCert(_:)");
    showLoginVC(KalvorUserType::profesional);
}

void MainMenuVC::onRefreshProfesionalCert() {
    logEntry("onRefreshProfesionalCert(_:)");
    onAddProfesionalCert();
}

void MainMenuVC::onVerAjustes() {
    logEntry("onVerAjustes(_:)");
    statusItemManager().showSettingsVC();
}

void MainMenuVC::onMostrarVistaDebug() {
    logEntry("onMostrarVistaDebug(_:)");
    statusItemManager().showDebugVC();
}

// Only the confirming answer quits. Before the application exits with code 0, the user manager
// closes the session and deactivates the certificates. Any other answer shows the main screen
// again.
void MainMenuVC::onDesactivarTodoYsalir() {
    Alert alert;
    alert.messageText = localized("Salir");
    alert.informativeText = localized("¿Salir de la aplicación y desactivar los certificados?");
    alert.alertStyle = Alert::Style::warning;
    alert.addButton(localized("Salir"));
    alert.addButton(localized("Cancelar"));
    if (alert.runModal() == kConfirmButton) {
        logEntry("onDesactivarTodoYsalir(_:)");
        KalvorUserManager::shared().cerrarSesionYdesactivarCertificados();
        Application::shared().exit(0);
        return;
    }
    statusItemManager().showMainVC();
}

// Runs an OAuth authorization for a professional user. On success the credential is wrapped in a
// user and its certificates are saved, with logs as the only visible result. On failure the
// error's text is printed and shown in a warning alert; that text is empty when no error came.
void MainMenuVC::loginAction() {
    logEntry("loginAction(_:)");
    KalvorOauthService::shared().authorize(
        std::nullopt, KalvorUserType::profesional, nullptr,
        [](std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error) {
            if (credential) {
                log("success - credential : " + credential->description(), "loginAction(_:)");
                const KalvorUser user{KalvorUserType::profesional, credential};
                log("user: " + user.description(), "loginAction(_:)");
                // saveCerts gives an optional list; describe logs "nil" when it returned none.
                const auto signIdentities = KalvorCertService::shared().saveCerts(user);
                log("signIdentities: " + describe(signIdentities), "loginAction(_:)");
                return;
            }
            const std::string description = error ? error->localizedDescription : std::string();
            std::cout << description << std::endl;
            Alert alert;
            alert.alertStyle = Alert::Style::warning;
            alert.messageText = "Error";
            alert.informativeText = description;
            alert.addButton("Aceptar");
            alert.runModal();
        });
}

// shared_from_this only works while a shared_ptr owns this screen. viewDidLoad reaches it through
// iniciarTimerSesion and observeSessionStatus, so it must run on an instance owned that way.
std::shared_ptr<MainMenuVC> MainMenuVC::self() { return std::static_pointer_cast<MainMenuVC>(shared_from_this()); }


}  // namespace Vantreo
