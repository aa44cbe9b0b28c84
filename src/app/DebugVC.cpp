/*
 * Implements the developer screen's actions. Logins go through the shared OAuth service, whose
 * callbacks download the professional account's identities, record the credential's expiry and
 * return to the main screen. Removals clear both the stored certificate records and the token
 * driver's registrations. The sample registration decodes an embedded Base64 certificate, hashes
 * its DER bytes, and appends a certificate item and a key item to a new token configuration of the
 * first driver configuration. The language buttons rewrite the preferred-language list and
 * relaunch through a shell, and the sample table always shows ten numbered cells.
 */
#include "DebugVC.h"

#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <QCoreApplication>

#include "AppDelegate.h"
#include "CertView.h"
#include "LanguageService.h"
#include "Log.h"
#include "SampleCertificate.h"
#include "WelcomeVC.h"
#include "identity/CertificateUtils.h"
#include "identity/KalvorCertService.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorOauthService.h"
#include "identity/KalvorUser.h"
#include "identity/UserCertsManager.h"
#include "platform/Alert.h"
#include "qt/Application.h"
#include "platform/Base64.h"
#include "platform/Console.h"
#include "platform/Crypto.h"
#include "platform/DateFormatter.h"
#include "qt/Layer.h"
#include "platform/RunLoop.h"
#include "platform/SystemLog.h"
#include "platform/TKTokenDriverConfiguration.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"
#include "platform/UserDefaults.h"

namespace Vantreo {

namespace {

using DriverConfigurations = std::map<std::string, TKTokenDriverConfiguration>;
using Identities = std::vector<KalvorSignIdentity>;

// Compared with showAlert's result; in this file the affirmative button is always added first.
constexpr int firstButton = 0;
constexpr int sampleRowCount = 10;
const char* const certCellIdentifier = "CertificateTableCellView";
// Written to the system log whenever the sample certificate cannot be decoded or parsed.
const char* const addSampleError = "[CTK PROVIDER] AddSorbeItem ERROR";

// Precondition: the shared app delegate and its status item manager exist whenever an action
// returns to the main screen.
StatusItemManager& navigation() { return *AppDelegate::shared()->statusItemManager; }

const SystemLog& systemLog() {
    // Made once, on first use, and shared by every error line.
    static const SystemLog log("com.kalvor.vantreo", "default");
    return log;
}

// Returns runModal's result, which callers compare with firstButton; every alert uses the warning
// style.
int showAlert(const std::string& title, const std::string& text, const std::vector<std::string>& buttons) {
    Alert alert;
    alert.alertStyle = Alert::Style::warning;
    alert.messageText = title;
    alert.informativeText = text;
    for (const auto& button : buttons) alert.addButton(button);
    return alert.runModal();
}

void showNotice(const std::string& title, const std::string& text) { showAlert(title, text, {"Aceptar"}); }

// An absent date prints as "nil" in the log lines.
std::string dateText(const std::optional<Date>& date) { return date ? iso8601UtcString(*date) : "nil"; }

// The registered instance identifiers of real identities carry the access token, so only their count is told.
std::string describe(const TKTokenDriverConfiguration& configuration) {
    return "<TKTokenDriverConfiguration classID: " + configuration.classID() +
           ", tokenConfigurations: " + std::to_string(configuration.tokenConfigurations().size()) + ">";
}

std::string describe(const DriverConfigurations& configurations) {
    std::string text = "[";
    for (const auto& [classID, configuration] : configurations) {
        // The comma goes before every entry but the first, because text is longer than "[" only
        // after an entry was added; entries follow the map's key order.
        text += (text.size() > 1 ? ", " : "") + classID + ": " + describe(configuration);
    }
    return text + "]";
}

std::string describe(const std::shared_ptr<TKTokenKeychainKey>& key) {
    if (!key) return "nil";
    // Any key type other than RSA is printed as "ec".
    const char* type = key->keyType() == SecCertificate::KeyType::rsa ? "rsa" : "ec";
    return "<TKTokenKeychainKey objectID: " + key->objectID() + ", keyType: " + type +
           ", keySizeInBits: " + std::to_string(key->keySizeInBits()) + ">";
}

std::string describe(const Identities& identities) {
    std::string text = "[";
    for (const auto& identity : identities) text += (text.size() > 1 ? ", " : "") + identity.description();
    return text + "]";
}

// Downloads, registers and records the user's identities; none found is told to the user.
std::optional<Identities> downloadIdentities(const KalvorUser& user) {
    auto identities = KalvorCertService::shared().saveCerts(user);
    // An empty list counts as a failure just as an absent one does: both show the notice and
    // return nothing.
    if (identities && !identities->empty()) return identities;
    showNotice("Error", "No se ha encontrado ningún certificado asociado a tu cuenta");
    return std::nullopt;
}

std::string storedProfesionalDni() {
    std::string dni;
    // When several professional certificates carry a DNI the last one wins; when none does, the
    // hint is empty.
    for (const auto& certificado : UserCertsManager::shared().getProfessionalCertificates()) {
        if (certificado.dni) dni = *certificado.dni;
    }
    return dni;
}

void removeEverything() {
    // Clears the stored certificate records first, then the token driver's registrations.
    UserCertsManager::shared().removeAllCertificates();
    KalvorCryptoTokenKitService::shared().removeAll();
}

// The loginAction callback. On failure it logs and returns to the main screen; on success it
// records the expiry only after identities were found.
void onLoginWithHint(std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error) {
    const char* function = "loginAction(_:)";
    if (!credential) {
        log("login FAILURE", function);
        log(error ? error->localizedDescription : std::string(), function);
        navigation().showMainVC();
        return;
    }
    log("login SUCCESS", function);
    log("token expires at : " + dateText(credential->expiresAt), function);
    const KalvorUser user{KalvorUserType::profesional, credential};
    const auto identities = downloadIdentities(user);
    // No identities: the notice has already been shown, and neither the expiry nor the screen
    // changes.
    if (!identities) return;
    UserCertsManager::shared().setCredentialsExperationDate(credential->expiresAt);
    log("success - user : " + to_string(user.type), function);
    log("success - signIdentities count: " + std::to_string(identities->size()), function);
    navigation().showMainVC();
}

// The onAddProfesionalCert callback. Unlike the hinted login, a failure is printed and shown in an
// alert, and the screen does not change.
void onLoginWithoutHint(std::shared_ptr<const OAuthCredential> credential, std::optional<OAuthError> error) {
    const char* function = "onAddProfesionalCert(_:)";
    if (!credential) {
        const std::string description = error ? error->localizedDescription : std::string();
        printConsoleLine(description);
        showNotice("Error", description);
        return;
    }
    log("token expires at : " + dateText(credential->expiresAt), function);
    KalvorUser user{KalvorUserType::profesional, credential};
    const auto identities = downloadIdentities(user);
    if (!identities) return;
    UserCertsManager::shared().setCredentialsExperationDate(credential->expiresAt);
    // The identities are set on this local user only for the log lines below; the user is not kept
    // afterwards.
    user.signIdentities = identities;
    log("success - credential : " + credential->description(), function);
    log("success - user : " + user.description(), function);
    log("success - signIdentities : " + describe(*identities), function);
    navigation().showMainVC();
}

}  // namespace

DebugVC::DebugVC() = default;

void DebugVC::loadView() { setupUi(this); }

// Also run again by onDesvincularCertMock, which reapplies the background and the data source.
void DebugVC::viewDidLoad() {
    ViewController::viewDidLoad();
    logEntry("viewDidLoad()");
    Layer::of(this)->setBackgroundColor(QColor(Qt::white));
    Ui::DebugView::tableView->setDataSource(this);
}

void DebugVC::viewDidDisappear() {
    ViewController::viewDidDisappear();
    logEntry("viewDidDisappear()");
}

void DebugVC::loginAction() {
    logEntry("loginAction(_:)");
    // The stored professional DNI, which may be empty, is passed as the login hint.
    KalvorOauthService::shared().authorize(storedProfesionalDni(), KalvorUserType::profesional, nullptr,
                                           onLoginWithHint);
}

void DebugVC::onAddProfesionalCert() {
    logEntry("onAddProfesionalCert(_:)");
    KalvorOauthService::shared().authorize(std::nullopt, KalvorUserType::profesional, nullptr, onLoginWithoutHint);
}

void DebugVC::onSalir() {
    // Only the first button, Salir, removes everything and quits; Cancelar returns to the main
    // screen.
    if (showAlert("Salir", "¿Salir de la aplicación y desvincular los certificados?", {"Salir", "Cancelar"}) ==
        firstButton) {
        removeEverything();
        Application::shared().exit(0);
        return;
    }
    navigation().showMainVC();
}

void DebugVC::onRemoveProfesionalCert() {
    if (showAlert("Desvincular certificado", "¿Quieres desvincular el certificado actual?",
                  {"Desvincular", "Cancelar"}) == firstButton) {
        removeEverything();
    }
    // Reached whether or not the user confirmed the removal.
    navigation().showMainVC();
}

void DebugVC::onDesvincularCertMock() {
    // Clears the driver registrations before the stored records, the reverse of removeEverything's
    // order.
    KalvorCryptoTokenKitService::shared().removeAll();
    UserCertsManager::shared().removeAllCertificates();
    viewDidLoad();
}

void DebugVC::onIdiomaES() { setLanguage(LanguageService::languageEScode); }

void DebugVC::onIdiomaEUS() { setLanguage(LanguageService::languageEUcode); }

// Only the preferred-language list changes: the stored language record stays as it was.
void DebugVC::setLanguage(const std::string& code) {
    auto& defaults = UserDefaults::standard();
    // The list holds only the chosen code, so it replaces any other preferred languages.
    defaults.setArray("AppleLanguages", nlohmann::json::array({code}));
    defaults.synchronize();
    auto& application = Application::shared();
    // The relaunch is started detached before this process ends, so it outlives the terminate and
    // exit calls that follow.
    application.startDetached("/bin/sh", {"-c", LanguageService::relaunchCommand(
                                                    QCoreApplication::applicationFilePath().toStdString())});
    application.terminate();
    application.exit(0);
}

void DebugVC::onProbarDriver() {
    const auto configurations = TKTokenDriverConfiguration::driverConfigurations();
    log("configurations: " + describe(configurations), "onProbarDriver(_:)");
    if (configurations.empty()) {
        showNotice("Error", "Driver no disponible");
        return;
    }
    // Only the first configuration, in classID order, is described.
    showNotice("Driver disponible", describe(configurations.begin()->second));
}

// Registers the embedded certificate under its own hash. That identifier is not the form of a server
// identity, so the plug-in lists the sample but cannot sign with it.
void DebugVC::onVincularCertMock() {
    // The mock records are created before the registration and stay even when the registration
    // fails.
    UserCertsManager::shared().createMockUserCerts();
    registerSampleCertificate(std::string(sampleCertificateBase64));
}

void DebugVC::registerSampleCertificate(const std::string& base64) {
    const char* function = "onVincularCertMock(_:)";
    const auto der = base64Decode(base64);
    if (!der) {
        printConsoleLine("Error al decodificar el certificado en base64");
        systemLog().error(addSampleError);
        return;
    }
    const auto certificate = SecCertificate::fromData(*der);
    if (!certificate) {
        printConsoleLine("Error al crear el objeto SecCertificate");
        systemLog().error(addSampleError);
        return;
    }
    // The Base64 text, not the decoded certificate, is handed to parseCertificateInformation.
    parseCertificateInformation(base64);
    printConsoleLine("Certificate in PEM format:");
    if (const auto owner = certificate->subjectSummary()) printConsoleLine("Subject (Owner) Name: " + *owner);

    // The same 64-digit hash serves as the identifier of both the certificate item and the key
    // item.
    const std::string identifier = hashAndHexCert(*certificate);
    printConsoleLine("[CTK PROVIDER] AddSorbeItem SHA256 " + identifier);

    auto certificateItem = std::make_shared<TKTokenKeychainCertificate>(*certificate, identifier);
    auto keyItem = TKTokenKeychainKey::make(*certificate, identifier);
    const auto configurations = TKTokenDriverConfiguration::driverConfigurations();
    log("tokenKeychainKey: " + describe(keyItem), function);
    log("tokenDriverConfigurations: " + describe(configurations), function);
    log("tokenDriverConfiguration: " + (configurations.empty() ? std::string("nil")
                                                               : describe(configurations.begin()->second)),
        function);
    // With no key item or no driver configuration, the function stops after logging and registers
    // nothing.
    if (!keyItem || configurations.empty()) return;

    // Adds a new token configuration under the hash to the first driver configuration; its
    // existing items are kept and the two new ones are appended.
    auto configuration = configurations.begin()->second.addTokenConfiguration(identifier);
    auto items = configuration.keychainItems();
    items.push_back(std::move(certificateItem));
    items.push_back(std::move(keyItem));
    // A failed write skips the closing log and console lines.
    if (!configuration.setKeychainItems(std::move(items))) return;

    log("Añadido certificado con label " + identifier, function);
    printConsoleLine("[CTK PROVIDER] AddSorbeItem END");
    printConsoleLine("[CTK PROVIDER] " + std::string(75, '='));
}

std::string DebugVC::hashAndHexCert(const SecCertificate& certificate) { return getAsHex(sha256(certificate.data())); }

std::string DebugVC::getAsHex(const Data& bytes) {
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const auto byte : bytes) {
        char digits[3];
        // Three chars hold two hex digits and the terminator: byte 0x0A gives "0a", so a 32-byte
        // hash gives 64 characters.
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(byte));
        hex += digits;
    }
    return hex;
}

void DebugVC::onMostrarVentana() { mostrarControladorEnVentanaSistema(std::make_shared<WelcomeVC>()); }

// The popover stays as it is; the window lives beside it until the user closes it.
void DebugVC::mostrarControladorEnVentanaSistema(std::shared_ptr<ViewController> vc) {
    // Calling view() loads the controller's view before the window takes ownership of it.
    vc->view();
    // Replacing the pointer drops the previous window's controller, so only the latest window is
    // held here.
    windowController = std::make_unique<WindowController>(new Window(std::move(vc)));
    windowController->showWindow();
}

// A fixed count: the table shows ten placeholder rows, not the stored certificates.
int DebugVC::numberOfRows(TableView*) { return sampleRowCount; }

QWidget* DebugVC::tableView(TableView* tableView, int row) {
    QWidget* made = tableView->makeView(certCellIdentifier);
    auto* cell = qobject_cast<CertView*>(made);
    // A view of any other type is deleted, and the row gets no view.
    if (!cell) {
        delete made;
        log("Cell not FOUND", "tableView(_:viewFor:row:)");
        return nullptr;
    }
    // Rows are numbered from 1: row 0 shows "Celda 1".
    cell->certName->setText(QStringLiteral("Celda %1").arg(row + 1));
    return cell;
}


}  // namespace Vantreo
