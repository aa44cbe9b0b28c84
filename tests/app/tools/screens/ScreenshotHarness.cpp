// Renders the screens of the popover in one language to PNG files, from a first run on:
//
//   screenshot_harness <out-dir> <es|eu>
//
// writes welcome-<lang>.png (the screen the popover opens with by itself), login-<lang>.png (the authority's
// login page in the login screen's web view) and main-<lang>.png (the main screen of a user with a personal
// and a professional certificate, both cards shown and a valid session). The language is stored as the
// user's choice first, so that the screens start in it as the application does. Runs in the data folders
// that XDG_DATA_HOME and XDG_CONFIG_HOME name, which must be empty, against the deployment's servers.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <QWebEngineView>

#include "LanguageService.h"
#include "MainMenuVC.h"
#include "ScreenHarness.h"
#include "WelcomeVC.h"
#include "identity/Certificado.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserCertsManager.h"
#include "identity/UserPreferencesManager.h"
#include "platform/RunLoop.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kScreenTimeout = 20s;
constexpr auto kPageTimeout = 60s;
// The login page fades in over a second once loaded; layouts settle within a few frames.
constexpr auto kFadeIn = 1500ms;
constexpr auto kLayout = 500ms;
// The authority's login form.
constexpr const char* kLoginForm = "login";

int fail(const std::string& message) {
    std::cerr << "screenshot_harness: " << message << std::endl;
    return 1;
}

// A user who has logged in with both account kinds and chose to see both cards.
void storeSignedInUser() {
    auto& certificates = UserCertsManager::shared();
    certificates.addOrReplaceCertificate(Certificado("forlu-ana-perez", "ANA PEREZ GARCIA - 12345678Z", "Forlu",
                                                     "12345678Z", true, TipoCertificado::ciudadano));
    certificates.addOrReplaceCertificate(Certificado("kalvor-soluciones", "ANA PEREZ GARCIA - 12345678Z",
                                                     "KALVOR SOLUCIONES SL", "B12345678", true,
                                                     TipoCertificado::profesional));
    UserPreferencesManager::setPersonalOptionStatus(true);
    UserPreferencesManager::setProfessionalStatusOption(true);
    auto& user = KalvorUserManager::shared();
    user.vincularCuentaPersonal();
    user.vincularCuentaProfesional();
    user.activarCertificadoPersonal();
    user.activarCertificadoProfesional();
    user.setCredentialsExperationDate(RunLoop::main().now() + std::chrono::hours(1));
}

bool saveScreen(ScreenHarness& harness, const std::filesystem::path& file) {
    const bool saved = harness.savePopover(file);
    if (saved) std::cout << file.string() << std::endl;
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::string(argv[2]) != "es" && std::string(argv[2]) != "eu")) {
        std::cerr << "usage: screenshot_harness <out-dir> <es|eu>" << std::endl;
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const std::string language = argv[2];
    std::filesystem::create_directories(folder);
    Vantreo::LanguageService::shared().changeLanguage(language);

    ScreenHarness harness(argc, argv);
    auto& navigation = harness.statusItemManager();
    if (!harness.waitFor([&] { return navigation.viewController != nullptr; }, kScreenTimeout))
        return fail("the popover did not open by itself");
    if (!std::dynamic_pointer_cast<Vantreo::WelcomeVC>(navigation.viewController))
        return fail("not a first run: the first screen is " + navigation.viewController->runtimeClassName());
    harness.settle(kLayout);
    if (!saveScreen(harness, folder / ("welcome-" + language + ".png"))) return fail("cannot save the welcome screen");

    navigation.showLoginVC(KalvorUserType::citizen);
    auto* page = navigation.viewController->findChild<QWebEngineView*>();
    if (!page) return fail("the login screen has no web view");
    std::string lastPage;
    if (!harness.waitForElement(page, kLoginForm, kPageTimeout, lastPage))
        return fail("the login page did not load; last page: " + lastPage);
    harness.settle(kFadeIn);
    if (!saveScreen(harness, folder / ("login-" + language + ".png"))) return fail("cannot save the login screen");

    storeSignedInUser();
    navigation.navigateToVC(std::make_shared<Vantreo::MainMenuVC>());
    harness.settle(kLayout);
    if (!saveScreen(harness, folder / ("main-" + language + ".png"))) return fail("cannot save the main screen");

    for (const auto& alert : harness.alerts()) std::cerr << "alert shown: " << alert.messageText << std::endl;
    return 0;
}
