// The debug screen on real widgets, with the real token registry: test logins in the desktop's browser,
// unlinking, test data, the language relaunch, the driver probe, the sample registration, the welcome
// window and the sample table.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "AppTestEnvironment.h"
#include "CertView.h"
#include "DebugVC.h"
#include "LanguageService.h"
#include "MainMenuVC.h"
#include "SampleCertificate.h"
#include "WelcomeVC.h"
#include "core/OauthTokenManager.h"
#include "identity/IdentityTestData.h"
#include "identity/KalvorUserManager.h"
#include "platform/Base64.h"
#include "qt/Layer.h"
#include "platform/TKTokenDriverConfiguration.h"
#include "platform/TKTokenKeychainCertificate.h"
#include "platform/TKTokenKeychainKey.h"
#include "platform/URLComponents.h"
#include "qt/Window.h"
#include "support/TemporaryDirectory.h"

namespace {

using namespace std::chrono_literals;
using Vantreo::DebugVC;

// Answers for the fake alerts: the first button confirms, and the second cancels.
constexpr int confirm = 0;
constexpr int cancel = 1;
// `sha256sum` of the sample certificate's DER bytes, taken when the certificate was made.
const std::string sampleIdentifier = "42dafc7dbe5785502c0fd3dc1d52f838f0d7c9da5721f893c2911eb243dd721a";
// Where the fake server answers the professional token request.
const std::string tokenPath = identity_test::serverFolder(KalvorUserType::profesional) + "trustedx-authserver/oauth/kalvor/token";

// Stands in for the desktop's browser: the address it is asked to open is written to a file.
class RecordingBrowser {
public:
    // A shell script named xdg-open, placed first on PATH, is found before the desktop's opener.
    // It writes its argument to a temporary file and then renames it, so openedAddress never reads
    // a half-written address.
    RecordingBrowser() {
        const auto opener = folder_ / "xdg-open";
        const std::string opened = (folder_ / "opened").string();
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << opened << ".tmp\"\nmv \"" << opened
                              << ".tmp\" \"" << opened << "\"\n";
        // Owner-only read, write and execute, which is what makes the script runnable.
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        path_.set("PATH", folder_.path().string() + ":" + std::getenv("PATH"));
    }

    // Forgets the address opened before, so that the next login's address is waited for.
    void clear() const { std::filesystem::remove(folder_ / "opened"); }

    // Polls every 5 ms up to 2000 times, about 10 seconds. If nothing was opened by then, the
    // missing file reads as an empty string.
    std::string openedAddress() const {
        for (int attempt = 0; attempt < 2000 && !std::filesystem::exists(folder_ / "opened"); ++attempt)
            std::this_thread::sleep_for(5ms);
        std::ifstream stream(folder_ / "opened");
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    std::string queryValue(const std::string& name) const {
        const auto address = URLComponents::parse(openedAddress());
        return address ? address->queryValue(name).value_or("<none>") : "<no address>";
    }

    // The authority's redirect back to the application, with the state of the opened address.
    void redirect(const std::string& query) const {
        // The state is copied from the address the login opened, so the redirect matches the
        // request the client made.
        KalvorOauthService::shared().oAuthclient->handleRedirectURL("vantreo://oauth-callback?" + query +
                                                                    "&state=" + queryValue("state"));
    }

private:
    // Holds the script and the file it writes.
    TemporaryDirectory folder_;
    // Keeps PATH pointing at the script.
    ScopedEnvironment path_;
};

class DebugVCTest : public AppTestEnvironment {
protected:
    // Each test starts with the debug screen shown through the status item manager.
    void SetUp() override {
        AppTestEnvironment::SetUp();
        screen = std::make_shared<DebugVC>();
        statusItemManager.navigateToVC(screen);
    }

    void TearDown() override {
        // Removes the terminate hook the language test installs, so it does not outlive the test.
        Application::shared().setShouldTerminate(nullptr);
        AppTestEnvironment::TearDown();
    }

    // Each case of a table starts from the state a test starts from, with its own alerts and process records.
    void beginCase() {
        // TearDown, fresh fakes, then SetUp again. Each case gets a new debug screen and empty
        // alert and process records, so earlier cases cannot leak into its counts.
        TearDown();
        alerts = std::make_shared<FakeAlertPresenter>();
        processes = std::make_shared<RecordingProcessControl>();
        SetUp();
    }

    // True while the debug screen is still the one shown.
    bool debugScreenStays() const { return statusItemManager.viewController == screen; }
    // True once a main screen has replaced the debug screen.
    bool showsMainScreen() const {
        return std::dynamic_pointer_cast<Vantreo::MainMenuVC>(statusItemManager.viewController) != nullptr;
    }

    // Ids of the stored certificates, in store order.
    static std::vector<std::string> storedCertificateIds() {
        std::vector<std::string> ids;
        for (const auto& certificado : UserCertsManager::shared().getAllCertificates()) ids.push_back(certificado.id);
        return ids;
    }

    // A registration and a stored list as a real login leaves them.
    void storeLoggedInState() {
        // One professional certificate with id number 111A, one registration under its id and an
        // expiry one hour ahead. These are the three things that unlinking must remove.
        storeCertificates({Certificado("f1", "ANA - 111A", "ORG", "C", true, TipoCertificado::profesional)});
        registerIdentity("token-f", "f1", KalvorUserType::profesional);
        UserCertsManager::shared().setCredentialsExperationDate(runLoop.now() + 1h);
    }

    // The screen's own diagnostic lines that hold the text.
    static std::vector<std::string> debugLines(const std::string& text) {
        // Only lines logged from DebugVC.cpp are kept, so matching lines from other files are not
        // counted.
        std::vector<std::string> lines;
        for (const auto& line : diagnosticLinesWith(text)) {
            if (line.find("DebugVC.cpp[") != std::string::npos) lines.push_back(line);
        }
        return lines;
    }

    // Only visible top-level windows whose content is a welcome screen are collected.
    static std::vector<Window*> welcomeWindows() {
        std::vector<Window*> windows;
        for (auto* widget : QApplication::topLevelWidgets()) {
            auto* window = qobject_cast<Window*>(widget);
            if (window && window->isVisible() &&
                std::dynamic_pointer_cast<Vantreo::WelcomeVC>(window->contentViewController()))
                windows.push_back(window);
        }
        return windows;
    }

    std::shared_ptr<DebugVC> screen;
};

// ---- Test logins ------------------------------------------------------------------------------------------------

class DebugLoginTest : public DebugVCTest {
protected:
    // Clears answers left on the shared server, so each test sets up its own login.
    void SetUp() override {
        DebugVCTest::SetUp();
        server().reset();
    }

    // The token lasts 1800 seconds, which is the expiry the successful login test expects. The
    // user answer lists the given identities.
    static void serveLogin(const nlohmann::json& identities) {
        using namespace identity_test;
        server().answer(tokenPath, R"({"access_token":"debug-login-token-7c2","token_type":"Bearer","expires_in":1800})");
        server().answer(userPath(KalvorUserType::profesional), userAnswer(identities).dump());
    }

    // Each test gets its own browser record.
    RecordingBrowser browser;
};

// The hint is the id number of the last professional certificate that has one. In the third case,
// f3 has none and p1 is personal, so f2's "222B" is sent. With no such certificate the parameter
// is sent empty.
TEST_F(DebugLoginTest, LoginWithHintSendsTheDniOfTheLastProfessionalCertificateThatHasOne) {
    auto withoutDni = [](Certificado certificado) {
        certificado.dni.reset();
        return certificado;
    };
    struct Case {
        const char* name;
        std::vector<Certificado> stored;
        std::string hint;
    };
    for (const auto& c : std::vector<Case>{
             {"nothing stored", {}, ""},
             {"none with a dni", {withoutDni(Certificado("f1", "ANA", "ORG", "C", true, TipoCertificado::profesional))}, ""},
             {"two with a dni",
              {Certificado("f1", "ANA - 111A", "ORG", "C", true, TipoCertificado::profesional),
               Certificado("f2", "ANA - 222B", "ORG", "C", true, TipoCertificado::profesional),
               withoutDni(Certificado("f3", "ANA", "ORG", "C", true, TipoCertificado::profesional)),
               Certificado("p1", "ANA - 333C", "ORG", "C", true, TipoCertificado::ciudadano)},
              "222B"},
         }) {
        beginCase();
        // A new recorder after beginCase, put in front of the fixture's on PATH, so only this
        // case's address is read.
        const RecordingBrowser opened;
        storeCertificates(c.stored);

        screen->loginButton->click();

        EXPECT_EQ(opened.queryValue("login_hint"), c.hint) << c.name;
    }
}

// The hinted login, once refused, goes back to the main screen with no alert and logs one failure
// line.
TEST_F(DebugLoginTest, FailedLoginWithHintReturnsToTheMainScreenWithoutAlert) {
    screen->loginButton->click();
    browser.redirect("error=access_denied");

    ASSERT_TRUE(runUntil([this] { return showsMainScreen(); }));
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(diagnosticLinesWith("loginAction(_:): login FAILURE").size(), 1u);
}

// Without the hint the login opens with an empty login_hint. A refusal then shows one "Error"
// alert with a single button, and the debug screen stays.
TEST_F(DebugLoginTest, FailedLoginWithoutHintShowsTheErrorAndStays) {
    storeCertificates({Certificado("f1", "ANA - 111A", "ORG", "C", true, TipoCertificado::profesional)});
    screen->addProfesionalCertButton->click();
    EXPECT_EQ(browser.queryValue("login_hint"), "");
    browser.redirect("error=access_denied");

    ASSERT_TRUE(runUntil([this] { return !alerts->shown().empty(); }));
    const Alert alert = alerts->shown()[0];
    EXPECT_EQ(alert.messageText, "Error");
    EXPECT_FALSE(alert.informativeText.empty());
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Aceptar"});
    EXPECT_TRUE(debugScreenStays());
}

// Unlike the login screen, a test login leaves the shared access token and the account flags alone.
TEST_F(DebugLoginTest, SuccessfulTestLoginRegistersStoresTheExpiryAndShowsTheMainScreen) {
    using namespace identity_test;
    // Both login buttons take the same successful path and differ only in the hint and their log
    // lines.
    struct Case {
        const char* action;
        bool withHint;
        const char* successLine;
    };
    for (const auto& c : {Case{"loginAction(_:)", true, "success - signIdentities count: 1"},
                          Case{"onAddProfesionalCert(_:)", false, "success - signIdentities : ["}}) {
        beginCase();
        serveLogin(nlohmann::json::array({identityElement(KalvorUserType::profesional, "pro-1", {"CIF:B12345678"})}));
        serveIdentity(KalvorUserType::profesional, "pro-1", "ANE - 12345678Z");
        // Taken before the click. Time passes during the login, so the expiry is compared after
        // both sides are floored to whole seconds.
        const Date loggedIn = runLoop.now();
        // Forgets the previous case's address, so the redirect carries this login's state.
        browser.clear();

        (c.withHint ? screen->loginButton : screen->addProfesionalCertButton)->click();
        browser.redirect("code=debug-code");

        ASSERT_TRUE(runUntil([this] { return showsMainScreen(); })) << c.action;
        EXPECT_EQ(registeredIdentityCount(), 1u) << c.action;
        EXPECT_EQ(storedCertificateIds(), std::vector<std::string>{"pro-1"}) << c.action;
        const auto expiry = UserCertsManager::shared().getCredentialsExpirationDate();
        ASSERT_TRUE(expiry) << c.action;
        EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*expiry), std::chrono::floor<std::chrono::seconds>(loggedIn + 1800s));
        // The shared access token stays empty, and neither professional flag is set.
        EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "") << c.action;
        EXPECT_FALSE(KalvorUserManager::shared().cuentaProfesionalVinculada()) << c.action;
        EXPECT_FALSE(KalvorUserManager::shared().certificadoProfesionalActivo()) << c.action;
        EXPECT_EQ(diagnosticLinesWith(std::string(c.action) + ": " + c.successLine).size(), 1u) << c.action;
        // Only the hinted login logs "login SUCCESS".
        EXPECT_EQ(diagnosticLinesWith(std::string(c.action) + ": login SUCCESS").size(), c.withHint ? 1u : 0u);
        // No line from the debug screen may contain the served access token.
        for (const auto& line : diagnosticLinesWith("DebugVC.cpp"))
            EXPECT_EQ(line.find("debug-login-token-7c2"), std::string::npos) << line;
    }
}

// An empty identity list leads to the same alert from either button. The alert count taken before
// each click lets the second button's alert be told apart from the first.
TEST_F(DebugLoginTest, TestLoginWithoutIdentitiesAlertsAndStaysWithoutStoringTheExpiry) {
    for (auto* button : {screen->loginButton, screen->addProfesionalCertButton}) {
        serveLogin(nlohmann::json::array());
        // Alert count before this button's login, so the wait below looks for a new alert.
        const auto before = alerts->shown().size();
        browser.clear();
        button->click();
        browser.redirect("code=debug-code");

        ASSERT_TRUE(runUntil([&] { return alerts->shown().size() > before; }));
        const Alert alert = alerts->shown().back();
        EXPECT_EQ(alert.messageText, "Error");
        EXPECT_EQ(alert.informativeText, "No se ha encontrado ningún certificado asociado a tu cuenta");
        EXPECT_EQ(alert.buttons, std::vector<std::string>{"Aceptar"});
        EXPECT_FALSE(UserCertsManager::shared().getCredentialsExpirationDate());
        EXPECT_TRUE(debugScreenStays());
    }
}

// ---- Unlinking and test data ------------------------------------------------------------------------------------

TEST_F(DebugVCTest, QuitAndUnlinkRemovesEverythingAndExitsWithZero) {
    // UserInfo is saved to show that quitting leaves it in place while everything else goes.
    storeLoggedInState();
    UserCertsManager::shared().saveUserInfo(UserInfo{"ANA", "111A"});
    alerts->answerWith(confirm);

    screen->salirButton->click();

    ASSERT_EQ(alerts->shown().size(), 1u);
    const Alert alert = alerts->shown()[0];
    EXPECT_EQ(alert.alertStyle, Alert::Style::warning);
    EXPECT_EQ(alert.messageText, "Salir");
    EXPECT_EQ(alert.informativeText, "¿Salir de la aplicación y desvincular los certificados?");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Salir", "Cancelar"}));
    // Process exit is recorded by the fake process control, not performed, so the test keeps
    // running.
    EXPECT_EQ(processes->exits, std::vector<int>{0});
    EXPECT_EQ(registeredIdentityCount(), 0u);
    EXPECT_TRUE(storedCertificateIds().empty());
    EXPECT_FALSE(UserCertsManager::shared().getCredentialsExpirationDate());
    EXPECT_TRUE(UserCertsManager::shared().getUserInfo());
}

// Cancelling either question keeps the registration, the certificate and the expiry. Only a
// confirmed unlink removes them. Every case ends on the main screen, and none exits.
TEST_F(DebugVCTest, UnlinkRemovesEverythingOnlyWhenConfirmedAndAlwaysShowsTheMainScreen) {
    struct Case {
        const char* name;
        bool quit;
        int answer;
        bool removed;
    };
    for (const auto& c : {Case{"quit cancelled", true, cancel, false}, Case{"unlink confirmed", false, confirm, true},
                          Case{"unlink cancelled", false, cancel, false}}) {
        beginCase();
        storeLoggedInState();
        alerts->answerWith(c.answer);

        (c.quit ? screen->salirButton : screen->removeProfesionalCertButton)->click();

        // A cancelled quit shows a different alert, so only the unlink cases check the text of
        // theirs.
        if (!c.quit) {
            ASSERT_EQ(alerts->shown().size(), 1u);
            EXPECT_EQ(alerts->shown()[0].messageText, "Desvincular certificado");
            EXPECT_EQ(alerts->shown()[0].informativeText, "¿Quieres desvincular el certificado actual?");
            EXPECT_EQ(alerts->shown()[0].buttons, (std::vector<std::string>{"Desvincular", "Cancelar"}));
        }
        EXPECT_EQ(registeredIdentityCount(), c.removed ? 0u : 1u) << c.name;
        EXPECT_EQ(storedCertificateIds().empty(), c.removed) << c.name;
        EXPECT_EQ(UserCertsManager::shared().getCredentialsExpirationDate().has_value(), !c.removed) << c.name;
        EXPECT_TRUE(showsMainScreen()) << c.name;
        EXPECT_TRUE(processes->exits.empty()) << c.name;
    }
}

// The sample registration adds one registration to the one already stored, making two. Removing
// test data then clears both, every certificate and the expiry, without asking.
TEST_F(DebugVCTest, RemovingTestDataAsksNothingAndLoadsTheScreenAgain) {
    storeLoggedInState();
    screen->vincularCertMockButton->click();
    ASSERT_EQ(registeredIdentityCount(), 2u);

    screen->desvincularCertMockButton->click();

    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(registeredIdentityCount(), 0u);
    EXPECT_TRUE(registeredIdentifiers().empty());
    EXPECT_TRUE(storedCertificateIds().empty());
    EXPECT_FALSE(UserCertsManager::shared().getCredentialsExpirationDate());
    EXPECT_TRUE(debugScreenStays());
    // The debug screen logs its load line when first shown and again after the removal.
    EXPECT_EQ(debugLines("viewDidLoad(): ").size(), 2u) << "the load's trace line, then again";
}

// ---- Language ---------------------------------------------------------------------------------------------------

TEST_F(DebugVCTest, LanguageButtonsWriteTheListAloneAndRelaunchWithoutAsking) {
    // Which button to press, and the language code it must write.
    struct Case {
        bool basque;
        const char* code;
    };
    for (const auto& c : {Case{false, "es"}, Case{true, "eu"}}) {
        beginCase();
        // Starting from the other language makes each click a real change.
        Vantreo::LanguageService::shared().changeLanguage(c.basque ? "es" : "eu");
        // Saved so that the test can check the click leaves it unchanged.
        const auto record = defaults().dictionary("UserDefaultLanguage");
        std::vector<std::size_t> startsSeenAtTerminate;
        // Records how many processes had been started when termination was asked for. Cancelling
        // the termination keeps the test process running.
        Application::shared().setShouldTerminate([&] {
            startsSeenAtTerminate.push_back(processes->starts.size());
            return TerminateReply::terminateCancel;
        });

        (c.basque ? screen->idiomaEUSButton : screen->idiomaESButton)->click();

        EXPECT_EQ(defaults().array("AppleLanguages"), nlohmann::json::array({c.code}));
        EXPECT_EQ(defaults().dictionary("UserDefaultLanguage"), record) << "the language record stays";
        ASSERT_EQ(processes->starts.size(), 1u);
        EXPECT_EQ(processes->starts[0].program, "/bin/sh");
        // The shell waits half a second, then replaces itself with this program, so the new copy
        // starts after the current one has exited.
        EXPECT_EQ(processes->starts[0].arguments,
                  (std::vector<std::string>{
                      "-c", "sleep 0.5; exec \"" + QCoreApplication::applicationFilePath().toStdString() + "\""}));
        // The value 1 shows that the relaunch was started before the application asked to
        // terminate.
        EXPECT_EQ(startsSeenAtTerminate, std::vector<std::size_t>{1});
        EXPECT_EQ(processes->exits, std::vector<int>{0});
        EXPECT_TRUE(alerts->shown().empty());
    }
}

// ---- Driver probe and sample registration -----------------------------------------------------------------------

TEST_F(DebugVCTest, DriverProbeTellsWhetherThePluginIsInstalled) {
    // First probe with the environment as the tests set it up, where the plugin loads. Second
    // probe with the module path pointed at a file that does not exist.
    screen->probarDriverButton->click();
    {
        ScopedEnvironment noPlugin("VANTREO_TOKEN_MODULE", "/nonexistent/TokenExtensionKalvor.so");
        screen->probarDriverButton->click();
    }

    ASSERT_EQ(alerts->shown().size(), 2u);
    EXPECT_EQ(alerts->shown()[0].messageText, "Driver disponible");
    EXPECT_NE(alerts->shown()[0].informativeText.find(TKTokenDriverConfiguration::tokenDriverClassID), std::string::npos);
    EXPECT_EQ(alerts->shown()[0].buttons, std::vector<std::string>{"Aceptar"});
    EXPECT_EQ(alerts->shown()[1].messageText, "Error");
    EXPECT_EQ(alerts->shown()[1].informativeText, "Driver no disponible");
    EXPECT_EQ(alerts->shown()[1].buttons, std::vector<std::string>{"Aceptar"});
    // Each probe logs its configurations line, whether or not the driver loads.
    EXPECT_EQ(debugLines("onProbarDriver(_:): configurations: ").size(), 2u);
}

// The sample adds three placeholder certificates. It also adds one token configuration, keyed by
// the certificate's hash, that holds the certificate and then a key with the same id, no label and
// no signing.
TEST_F(DebugVCTest, SampleRegistrationAddsThePlaceholdersAndRegistersTheCertificateUnderItsHash) {
    screen->vincularCertMockButton->click();

    EXPECT_EQ(storedCertificateIds(), (std::vector<std::string>{"123abc", "456def", "789ghi"}));
    // Exactly one driver configuration must exist.
    const auto drivers = TKTokenDriverConfiguration::driverConfigurations();
    ASSERT_EQ(drivers.size(), 1u);
    const auto configurations = drivers.begin()->second.tokenConfigurations();
    ASSERT_EQ(configurations.size(), 1u);
    const auto& [instanceID, configuration] = *configurations.begin();
    EXPECT_EQ(instanceID, sampleIdentifier);
    const auto& items = configuration.keychainItems();
    ASSERT_EQ(items.size(), 2u);
    const auto certificate = std::dynamic_pointer_cast<TKTokenKeychainCertificate>(items[0]);
    const auto key = std::dynamic_pointer_cast<TKTokenKeychainKey>(items[1]);
    ASSERT_TRUE(certificate);
    ASSERT_TRUE(key);
    EXPECT_EQ(certificate->objectID(), sampleIdentifier);
    EXPECT_EQ(certificate->data(), base64Decode(Vantreo::sampleCertificateBase64).value());
    EXPECT_EQ(key->objectID(), sampleIdentifier);
    EXPECT_FALSE(key->label);
    EXPECT_FALSE(key->canSign);
    EXPECT_EQ(diagnosticLinesWith("Añadido certificado con label " + sampleIdentifier).size(), 1u);
    EXPECT_TRUE(alerts->shown().empty());
}

// Without the plugin, only the placeholders are stored: no token file is written and no
// registration is logged.
TEST_F(DebugVCTest, SampleRegistrationWithoutThePluginOnlyAddsThePlaceholders) {
    ScopedEnvironment noPlugin("VANTREO_TOKEN_MODULE", "/nonexistent/TokenExtensionKalvor.so");

    screen->vincularCertMockButton->click();

    EXPECT_EQ(storedCertificateIds(), (std::vector<std::string>{"123abc", "456def", "789ghi"}));
    EXPECT_FALSE(std::filesystem::exists(groupFolder() / "tokens.json"));
    EXPECT_TRUE(diagnosticLinesWith("Añadido certificado").empty());
}

struct BrokenSampleCase {
    const char* name;
    const char* base64;
    const char* told;
};

// Lets test output name the case rather than print its bytes.
void PrintTo(const BrokenSampleCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class DebugVCBrokenSampleTest : public DebugVCTest, public testing::WithParamInterface<BrokenSampleCase> {};

TEST_P(DebugVCBrokenSampleTest, SaysWhatIsWrongAndRegistersNothing) {
    // The reason is printed to standard output, so it is captured to be compared.
    testing::internal::CaptureStdout();
    screen->registerSampleCertificate(GetParam().base64);
    const std::string printed = testing::internal::GetCapturedStdout();

    EXPECT_EQ(printed, std::string(GetParam().told) + "\n");
    // No driver may hold any token configuration after a failed sample.
    for (const auto& [driver, configuration] : TKTokenDriverConfiguration::driverConfigurations())
        EXPECT_TRUE(configuration.tokenConfigurations().empty()) << driver;
    EXPECT_TRUE(diagnosticLinesWith("Añadido certificado").empty());
    EXPECT_TRUE(alerts->shown().empty());
}

// The first text is not base64. The second decodes, but not to a certificate.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugVCBrokenSampleTest,
    testing::Values(BrokenSampleCase{"NotBase64", "esto no es base64", "Error al decodificar el certificado en base64"},
                    BrokenSampleCase{"NotACertificate", "aG9sYSBtdW5kbw==", "Error al crear el objeto SecCertificate"}),
    [](const testing::TestParamInfo<BrokenSampleCase>& info) { return info.param.name; });

// The identifier must equal the SHA-256 digest of the DER bytes computed here with OpenSSL,
// written as hex. A second certificate object made from the same bytes must give the same
// identifier.
TEST_F(DebugVCTest, CertificateIdentifierIsTheLowerCaseHexSha256OfTheDer) {
    const Data der = base64Decode(Vantreo::sampleCertificateBase64).value();
    const auto certificate = SecCertificate::fromData(der);
    ASSERT_TRUE(certificate);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(der.data(), der.size(), digest);

    const std::string identifier = DebugVC::hashAndHexCert(*certificate);

    EXPECT_EQ(identifier, sampleIdentifier);
    EXPECT_EQ(identifier, DebugVC::getAsHex(Data(digest, digest + SHA256_DIGEST_LENGTH)));
    EXPECT_EQ(DebugVC::hashAndHexCert(*SecCertificate::fromData(der)), identifier);
}

// Each byte gives exactly two lower-case digits: an empty input gives "", and 0x0a keeps its
// leading zero as "0a".
TEST(DebugVCHexTest, EveryByteIsTwoLowerCaseDigits) {
    struct Case {
        Data bytes;
        std::string hex;
    };
    for (const auto& c : {Case{{}, ""}, Case{{0x0a}, "0a"}, Case{{0x00, 0xff, 0x10, 0xab}, "00ff10ab"}}) {
        EXPECT_EQ(DebugVC::getAsHex(c.bytes), c.hex);
    }
}

// ---- Welcome window and sample table ----------------------------------------------------------------------------

TEST_F(DebugVCTest, EachWelcomeWindowIsANewWindowBesideThePopover) {
    // Each click makes a new window with its own welcome screen. The first window stays open, and
    // the popover keeps showing the debug screen.
    screen->mostrarVentanaButton->click();
    ASSERT_TRUE(screen->windowController);
    Window* first = screen->windowController->window();
    screen->mostrarVentanaButton->click();
    Window* second = screen->windowController->window();

    const auto windows = welcomeWindows();
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isVisible());
    EXPECT_NE(first->contentViewController(), second->contentViewController());
    EXPECT_TRUE(std::static_pointer_cast<Vantreo::WelcomeVC>(second->contentViewController())->isViewLoaded());
    EXPECT_EQ(statusItemManager.popover->contentViewController(), screen);
    EXPECT_EQ(statusItemManager.viewController, screen);

    // Closing a window queues its deletion. Sending the deferred deletes runs them now, after
    // which the controller's window reads as null.
    for (auto* window : windows) window->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(welcomeWindows().empty());
    EXPECT_EQ(screen->windowController->window(), nullptr);
}

// The sample table builds ten certificate rows, labelled "Celda 1" to "Celda 10".
TEST_F(DebugVCTest, SampleTableShowsTenCertificateRowsCeldaOneToTen) {
    TableView* table = screen->Ui::DebugView::tableView;
    ASSERT_EQ(table->numberOfRows(), 10);
    for (int row = 0; row < 10; ++row) {
        auto* cell = qobject_cast<Vantreo::CertView*>(table->view(row));
        ASSERT_TRUE(cell) << row;
        EXPECT_EQ(cell->certName->text(), QString("Celda %1").arg(row + 1));
    }
    EXPECT_EQ(Layer::of(screen.get())->backgroundColor(), QColor(Qt::white));
}

TEST_F(DebugVCTest, SampleTableWithoutCertificateCellsKeepsTenEmptyRows) {
    TableView* table = screen->Ui::DebugView::tableView;
    // An identifier that makes no certificate row.
    table->setCellIdentifier("OtherCell");

    // With that identifier, reloading still gives ten rows, but each is left with no view.
    table->reloadData();

    ASSERT_EQ(table->numberOfRows(), 10);
    for (int row = 0; row < 10; ++row) EXPECT_EQ(table->view(row), nullptr) << row;
    // One "Cell not FOUND" line is logged for each of the ten rows.
    EXPECT_EQ(debugLines("tableView(_:viewFor:row:): Cell not FOUND").size(), 10u);
}

}  // namespace
