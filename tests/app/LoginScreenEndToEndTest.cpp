// The whole login on the real web engine against the fake authority servers: the user fills the
// authority's form in the login screen, the redirect to the application's own address goes to the
// application delegate, the token is stored, the identities are downloaded and registered, OpenSC's
// pkcs11-tool signs with the virtual card and OpenSSL verifies; then the main screen, and the cookies
// reach the session service. A login the server refuses and a login without identities end elsewhere.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <openssl/pem.h>

#include <QIcon>
#include <QImage>

#include "CertView.h"
#include "LoginScreenFixture.h"
#include "MainMenuVC.h"
#include "core/AppLogger.h"
#include "core/OauthTokenManager.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserCertsManager.h"
#include "identity/UserInfo.h"
#include "identity/UserPreferencesManager.h"
#include "platform/URLComponents.h"
#include "support/TextParts.h"

namespace {

using Vantreo::LoginVC;
using Vantreo::MainMenuVC;

// The text that pkcs11-tool signs and openssl verifies. Its wording does not matter, because both
// tools read the same document.txt written from it.
constexpr const char* kDocument = "Contrato firmado con la identidad descargada en el inicio de sesión.\n";

// One account kind's identity, as the fake server publishes it and as the checks use it. type
// picks the server and the session cookie list. identity is the server-side id, and, passed
// through hex(), the object ID expected on the card. keyKind and labels go to the server.
// mechanism is what pkcs11-tool signs with.
struct Account {
    KalvorUserType type;
    std::string identity;
    SignIdentityKind keyKind;
    std::vector<std::string> labels;
    std::string mechanism;
};

// The citizen's identity is RSA, signed with an RSA PKCS#1 SHA-256 mechanism. The professional's
// is EC, signed with ECDSA over SHA-256. Each mechanism pairs with its key kind, and both hash
// with SHA-256, as the later openssl dgst -sha256 expects.
const Account kCitizen{KalvorUserType::citizen, "citizen-rsa", SignIdentityKind::Rsa, {"kalvor-forlu"}, "SHA256-RSA-PKCS"};
const Account kProfesional{KalvorUserType::profesional, "pro-ec", SignIdentityKind::Ec, {"CIF:B12345678"}, "ECDSA-SHA256"};

// Truncates to whole milliseconds since the clock's epoch, so two Date values compare equal when
// they agree to the millisecond. For example, 1500.7 ms and 1500.2 ms both become 1500.
long long milliseconds(Date moment) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
}

// Adds to the fixture the user's steps of a login and the checks on what a finished login leaves
// behind.
class LoginScreenEndToEndTest : public LoginScreenFixture {
protected:
    // The identity on its server, and its public key where OpenSSL can read it.
    void publish(const Account& account) {
        // Registers the identity on the server of the account's kind, with the fixture's fixed
        // owner name and the account's labels.
        addIdentity(account.type, account.identity, account.keyKind, account.labels);
        // A memory BIO whose unique_ptr deleter calls BIO_free on every way out of the method,
        // including a failed write.
        std::unique_ptr<BIO, decltype(&BIO_free)> pem(BIO_new(BIO_s_mem()), BIO_free);
        // Writes the server-side identity's public key as a PEM SubjectPublicKeyInfo block, the
        // form that openssl dgst -verify reads.
        PEM_write_bio_PUBKEY(pem.get(), serverOf(account.type).identity(account.identity).publicKey());
        char* bytes = nullptr;
        // BIO_get_mem_data points bytes at the BIO's own buffer, which is not NUL-terminated, and
        // returns its length. The string is therefore built with that explicit length and copied
        // out before the BIO is freed.
        const long length = BIO_get_mem_data(pem.get(), &bytes);
        // The temporary ofstream is flushed and closed at the end of this statement, so the file
        // is complete before openssl ever reads it.
        std::ofstream(publicKeyFile(account)) << std::string(bytes, static_cast<std::size_t>(length));
    }

    // For example, citizen-rsa gives folder()/citizen-rsa.pub.pem. publish writes this file and
    // expectSignatureVerifies reads it, so both must build the name the same way.
    std::filesystem::path publicKeyFile(const Account& account) const { return folder() / (account.identity + ".pub.pem"); }

    // What the user does: opens the login of the account kind and sends the authority's form.
    std::shared_ptr<LoginVC> logIn(KalvorUserType type) {
        auto login = openLogin(type);
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void. A missing form is reported, and the submit is still tried.
        EXPECT_TRUE(loginFormShown(*login));
        // Sends the form with the server's own user number as the user name, so the server accepts
        // the login.
        submitLoginForm(*login, serverOf(type).user().dni);
        return login;
    }

    // The citizen kind reads the citizen cookie list. Any other kind reads the professional list.
    static std::vector<HTTPCookie> sessionCookies(KalvorUserType type) {
        auto& session = KalvorSessionService::shared();
        return type == KalvorUserType::citizen ? session.cookiesCiudadano() : session.cookiesProfesional();
    }

    // The main screen lists the account kind's one certificate as enabled, its session as connected.
    void expectMainScreenWithEnabledCertificateOf(KalvorUserType type) {
        // Null unless the status item manager is now showing the main screen. The ASSERT then ends
        // the check early instead of dereferencing null.
        const auto main = std::dynamic_pointer_cast<MainMenuVC>(manager->viewController);
        ASSERT_TRUE(main);
        const bool personal = type == KalvorUserType::citizen;
        // The citizen kind maps to the personal table and time label. Any other kind maps to the
        // professional ones.
        const TableView* table = personal ? main->personalCertsTableView : main->profesionalCertsTableView;
        ASSERT_EQ(table->numberOfRows(), 1);
        const auto* row = qobject_cast<Vantreo::CertView*>(table->view(0));
        ASSERT_NE(row, nullptr);
        // Both images are converted to ARGB32, and the button's icon is rendered at the resource
        // image's size. Equality then depends on pixels only, not on pixel format or scale.
        const QImage enabled = QImage(":/cert_enabled_icon_48.png").convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(row->certStatusButton->icon().pixmap(enabled.size()).toImage().convertToFormat(QImage::Format_ARGB32),
                  enabled);
        const QLabel* session = personal ? main->personalCertTime : main->profesionalCertTime;
        EXPECT_EQ(session->text().toStdString(), "Conectado");
        EXPECT_FALSE(session->isHidden());
    }

    // The diagnostic file's lines that hold the text.
    std::vector<std::string> diagnosticLinesWith(const std::string& text) const {
        // The log sits under the data folder that the fixture sets as XDG_DATA_HOME. If the file
        // does not exist, the stream fails, no line is read, and the result is empty.
        std::ifstream stream(folder() / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "kalvor_diagnostic_log.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(stream, line);) {
            if (line.find(text) != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    bool mainScreenShown() {
        // True once the current view controller is the main screen. False after pumpUntil's
        // default 60 second wait.
        return pumpUntil([this] { return std::dynamic_pointer_cast<MainMenuVC>(manager->viewController) != nullptr; });
    }

    // Exactly one virtual card, holding the account's certificate and a key, under the sign identity's id.
    void expectOnlyCardOf(const Account& account) {
        // Runs pkcs11-tool through this build's token module. One "token label" line in the output
        // means exactly one virtual card is present.
        const auto cards = pkcs11Tool({"--list-slots"});
        ASSERT_EQ(cards.exitCode, 0) << cards.output;
        EXPECT_EQ(occurrences(cards.output, "token label"), 1u) << cards.output;
        const auto objects = pkcs11Tool({"-O"});
        ASSERT_EQ(objects.exitCode, 0) << objects.output;
        EXPECT_EQ(occurrences(objects.output, "Certificate Object"), 1u) << objects.output;
        EXPECT_EQ(occurrences(objects.output, "Private Key Object"), 1u) << objects.output;
        // The spacing after "ID:" must match pkcs11-tool's output exactly. The three matches are
        // the certificate, the private key and one more object, all carrying the identity's ID.
        EXPECT_EQ(occurrences(objects.output, "ID:         " + hex(account.identity)), 3u) << objects.output;
    }

    void expectSignatureVerifies(const Account& account) {
        // Both files live in the test's temporary folder, so each test run starts without them.
        const auto input = folder() / "document.txt";
        const auto signature = folder() / "document.sig";
        std::ofstream(input) << kDocument;
        // Slot index 0 is the single card that expectOnlyCardOf has just checked. The openssl
        // signature format has pkcs11-tool write ECDSA signatures DER-encoded, which openssl dgst
        // needs; RSA signatures are unchanged.
        const auto signed_ = pkcs11Tool({"--slot-index", "0", "--sign", "-m", account.mechanism, "--signature-format",
                                         "openssl", "--input-file", input.string(), "--output-file", signature.string()});
        ASSERT_EQ(signed_.exitCode, 0) << signed_.output;
        // Verifies with the PEM public key written by publish. Passing requires both exit code 0
        // and the "Verified OK" line.
        const auto verified = client("openssl", {"dgst", "-sha256", "-verify", publicKeyFile(account).string(),
                                                 "-signature", signature.string(), input.string()});
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
        EXPECT_NE(verified.output.find("Verified OK"), std::string::npos) << verified.output;
    }
};

TEST_F(LoginScreenEndToEndTest, EachAccountKindsLoginOnTheAuthoritysPageGivesACardThatSigns) {
    // In the launching test program this returns true and the test ends there. In the test's own
    // process it stages the fixture and returns false, and the test runs.
    if (handedToOwnProcess()) return;
    // Both servers get their identity before either login, so each kind's download finds exactly
    // one identity.
    publish(kCitizen);
    publish(kProfesional);
    // Chosen on the welcome screen: the main screen shows both account kinds.
    UserPreferencesManager::setPersonalOptionStatus(true);
    UserPreferencesManager::setProfessionalStatusOption(true);
    // The citizen logs in first and the professional second. The checks after the loop see what
    // the second login left of the first.
    for (const auto* account : {&kCitizen, &kProfesional}) {
        SCOPED_TRACE(to_string(account->type));
        // Cleared so that each pass sees only the hand-off of its own login.
        handedOff.clear();
        const auto login = logIn(account->type);
        // Cookies reaching the session service mark the end of the login. This waits up to 60
        // seconds of real time.
        ASSERT_TRUE(pumpUntil([&] { return !sessionCookies(account->type).empty(); }))
            << "the login ends when its cookies reach the session service";

        ASSERT_EQ(handedOff.size(), 1u);
        // The one handed-off address must parse as scheme vantreo, host oauth-callback, with a
        // code query value.
        const auto redirect = URLComponents::parse(handedOff[0]);
        ASSERT_TRUE(redirect) << handedOff[0];
        EXPECT_EQ(redirect->scheme, "vantreo");
        EXPECT_EQ(redirect->host, "oauth-callback");
        EXPECT_TRUE(redirect->queryValue("code")) << handedOff[0];
        const std::string token = OauthTokenManager::shared().getOauthToken();
        // The stored token is the newest one that this kind's server issued.
        EXPECT_EQ(token, serverOf(account->type).issuedTokens().back());
        // One entry in the form token|identity|kind. After the professional pass, the citizen's
        // earlier entry is no longer registered.
        EXPECT_EQ(registeredIdentifiers(),
                  std::vector<std::string>{token + "|" + account->identity + "|" + to_string(account->type)});
        // The expiry is later than the manual clock's present moment, which moves only by hand.
        EXPECT_GT(UserCertsManager::shared().getCredentialsExpirationDate().value(), loop().now());
        expectMainScreenWithEnabledCertificateOf(account->type);
        EXPECT_TRUE(alerts->shown().empty());
        // The last removal call removed exactly the expired-session notification identifier.
        EXPECT_EQ(notifications->removedIdentifiers().back(), std::vector<std::string>{"NOTIFICACION_SESION_EXPIRADA"});
        // Every session cookie belongs to the loopback address the fake servers listen on.
        for (const auto& cookie : sessionCookies(account->type)) EXPECT_EQ(cookie.domain, "127.0.0.1") << cookie.name;
        EXPECT_FALSE(KalvorSessionService::shared().sesionHttpExpirada);
        EXPECT_NE(KalvorSessionService::shared().sessionRefreshTimer, nullptr) << "the session refresh runs";
        expectOnlyCardOf(*account);
        expectSignatureVerifies(*account);
    }

    // After both logins, both accounts are still linked. Only the professional certificate is
    // active, and the citizen's session cookies are empty.
    auto& users = KalvorUserManager::shared();
    EXPECT_TRUE(users.cuentaPersonalVinculada()) << "the earlier login's account stays linked";
    EXPECT_TRUE(users.cuentaProfesionalVinculada());
    EXPECT_FALSE(users.certificadoPersonalActivo());
    EXPECT_TRUE(users.certificadoProfesionalActivo());
    EXPECT_TRUE(KalvorSessionService::shared().cookiesCiudadano().empty());
}

TEST_F(LoginScreenEndToEndTest, LoginWhoseTokenTheServerRefusesLeadsToTheMainScreenWithoutAlert) {
    if (handedToOwnProcess()) return;
    publish(kCitizen);
    // The citizen server now expects a secret other than the one set at staging. The token
    // exchange fails, and no token is issued.
    citizen->setOAuthClient("corvale", "otro_secreto");
    logIn(KalvorUserType::citizen);
    // Read right after opening. The manual clock has not moved, so this equals the moment the
    // login screen stored its expiry.
    const Date opened = loop().now();
    // Even with the refused token, the login ends on the main screen.
    ASSERT_TRUE(mainScreenShown());

    EXPECT_EQ(handedOff.size(), 1u);
    EXPECT_TRUE(citizen->issuedTokens().empty());
    EXPECT_TRUE(alerts->shown().empty());
    // The token stays as empty as opening the login left it.
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "");
    EXPECT_TRUE(registeredIdentifiers().empty());
    // The expiry is still the one stored when the login opened; the failed exchange did not change
    // it.
    EXPECT_EQ(milliseconds(UserCertsManager::shared().getCredentialsExpirationDate().value()), milliseconds(opened));
    EXPECT_FALSE(KalvorUserManager::shared().cuentaPersonalVinculada());
    EXPECT_TRUE(KalvorSessionService::shared().cookiesCiudadano().empty());
    EXPECT_EQ(KalvorSessionService::shared().sessionRefreshTimer, nullptr);
}

TEST_F(LoginScreenEndToEndTest, LoginWithoutIdentitiesAlertsAndTheLoginScreenStays) {
    if (handedToOwnProcess()) return;
    // Nothing is published, so the professional server has no identity to download.
    const auto login = logIn(KalvorUserType::profesional);
    const Date opened = loop().now();
    // Waits for the alert that ends this login, for at most 60 seconds.
    ASSERT_TRUE(pumpUntil([this] { return !alerts->shown().empty(); }));

    ASSERT_EQ(alerts->shown().size(), 1u);
    const auto alert = alerts->shown()[0];
    EXPECT_EQ(alert.alertStyle, Alert::Style::warning);
    EXPECT_EQ(alert.messageText, "Error");
    EXPECT_EQ(alert.informativeText, "No se ha encontrado ningún certificado asociado a tu cuenta");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Aceptar"});
    // The same login screen object is still on show; the main screen never came.
    EXPECT_EQ(manager->viewController, login);
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), profesional->issuedTokens().back()) << "the new token stays";
    EXPECT_TRUE(registeredIdentifiers().empty());
    // The expiry is unchanged from the moment the login opened.
    EXPECT_EQ(milliseconds(UserCertsManager::shared().getCredentialsExpirationDate().value()), milliseconds(opened));
    EXPECT_FALSE(KalvorUserManager::shared().cuentaProfesionalVinculada());
    EXPECT_FALSE(KalvorUserManager::shared().certificadoProfesionalActivo());
    EXPECT_TRUE(KalvorSessionService::shared().cookiesProfesional().empty());
    EXPECT_EQ(KalvorSessionService::shared().sessionRefreshTimer, nullptr);
    // Exactly one log line holds this text, matched as written anywhere on the line.
    EXPECT_EQ(diagnosticLinesWith("Error: Login cancelado, signIdentitiesn = 0").size(), 1u);
}

// A token endpoint that gives no lifetime: the credential has no expiry, and the one stored goes.
TEST_F(LoginScreenEndToEndTest, CredentialWithoutExpiryRemovesTheStoredExpiry) {
    if (handedToOwnProcess()) return;
    publish(kProfesional);
    // The professional server accepts this token, so the identity download that follows succeeds.
    profesional->acceptToken("token-sin-caducidad");
    // Opened directly, without the form: the test calls the success handler itself.
    const auto login = openLogin(KalvorUserType::profesional);
    ASSERT_TRUE(UserCertsManager::shared().getCredentialsExpirationDate()) << "opening the login stores one";

    // The credential carries only the token; its other three fields are empty, so there is no
    // lifetime.
    login->onLoginSuccess(std::make_shared<const OAuthCredential>(OAuthCredential{"token-sin-caducidad", {}, {}, {}}));

    // The expiry stored when the login opened is now gone.
    EXPECT_FALSE(UserCertsManager::shared().getCredentialsExpirationDate());
    EXPECT_EQ(registeredIdentifiers(), std::vector<std::string>{"token-sin-caducidad|" + kProfesional.identity + "|" +
                                                                to_string(KalvorUserType::profesional)});
    EXPECT_TRUE(KalvorUserManager::shared().certificadoProfesionalActivo());
    EXPECT_TRUE(std::dynamic_pointer_cast<MainMenuVC>(manager->viewController));
    EXPECT_TRUE(alerts->shown().empty());
}

// The user who logs in is not the one this computer is linked to: the download refuses the certificates
// with its own alert, and the login still ends on the main screen with its account kind enabled.
TEST_F(LoginScreenEndToEndTest, AnotherUserThanTheLinkedOneIsToldAndGetsNoCard) {
    if (handedToOwnProcess()) return;
    publish(kProfesional);
    // A linked user whose number differs from the one the form is sent with.
    UserCertsManager::shared().saveUserInfo(UserInfo{"LUIS GOMEZ RUIZ", "87654321X"});
    logIn(KalvorUserType::profesional);
    ASSERT_TRUE(mainScreenShown());

    // The only alert is the mismatch one.
    ASSERT_EQ(alerts->shown().size(), 1u);
    const auto alert = alerts->shown()[0];
    EXPECT_EQ(alert.messageText, "Error");
    EXPECT_EQ(alert.informativeText, "La cuenta vinculada es diferente a la introducida");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Aceptar"});
    // No identity is registered, so no card comes of this login.
    EXPECT_TRUE(registeredIdentifiers().empty());
    EXPECT_TRUE(KalvorUserManager::shared().cuentaProfesionalVinculada());
    EXPECT_TRUE(KalvorUserManager::shared().certificadoProfesionalActivo());
    // The user info saved before the login is kept, not replaced by the user who logged in.
    EXPECT_EQ(UserCertsManager::shared().getUserInfo()->dniCif, "87654321X") << "the linked user stays";
}

}  // namespace
