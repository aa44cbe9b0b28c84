// Logs in through the application's own screens as a user would: on a first run the welcome screen's switch
// of the account kind and Continue, the main screen's button that links that account, then the authority's
// login page in the login screen's web view, filled in and sent; the login screen downloads and registers
// the user's identities and hands over to the main screen.
//
//   login_driver <citizen|profesional> <user> [<out-dir>]      the password is read from standard input
//
// With an output folder it saves login.png (the page before it is sent) and main.png (the main screen after
// the login). Ends with 0 once the main screen shows the stored certificates, 1 otherwise. Runs in the data
// folders that XDG_DATA_HOME and XDG_CONFIG_HOME name, against the deployment's servers.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <QWebEnginePage>
#include <QWebEngineView>

#include "LoginSteps.h"
#include "ScreenHarness.h"
#include "identity/UserCertsManager.h"

namespace {

using namespace std::chrono_literals;

using LoginSteps::kPageTimeout;
using LoginSteps::kScreenTimeout;
constexpr auto kFadeIn = 1500ms;
constexpr auto kLayout = 500ms;

int fail(const ScreenHarness& harness, const std::string& message) {
    std::cerr << "login_driver: " << message << std::endl;
    for (const auto& alert : harness.alerts())
        std::cerr << "  alert: " << alert.messageText << " - " << alert.informativeText << std::endl;
    return 1;
}

std::optional<KalvorUserType> userTypeNamed(const std::string& name) {
    if (name == "citizen") return KalvorUserType::citizen;
    if (name == "profesional") return KalvorUserType::profesional;
    return std::nullopt;
}

bool save(ScreenHarness& harness, const std::optional<std::filesystem::path>& folder, const std::string& name) {
    if (!folder) return true;
    const bool saved = harness.savePopover(*folder / name);
    if (saved) std::cout << (*folder / name).string() << std::endl;
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    const auto userType = argc >= 3 ? userTypeNamed(argv[1]) : std::nullopt;
    if (!userType || argc > 4) {
        std::cerr << "usage: login_driver <citizen|profesional> <user> [<out-dir>] < password" << std::endl;
        return 2;
    }
    const std::string user = argv[2];
    std::optional<std::filesystem::path> folder;
    if (argc == 4) {
        folder = argv[3];
        std::filesystem::create_directories(*folder);
    }
    std::string password;
    std::getline(std::cin, password);

    ScreenHarness harness(argc, argv);
    auto& navigation = harness.statusItemManager();
    if (!harness.waitFor([&] { return navigation.viewController != nullptr; }, kScreenTimeout))
        return fail(harness, "the popover did not open by itself");

    if (!LoginSteps::openLogin(navigation, *userType))
        return fail(harness, "the main screen did not open the login screen");
    auto* view = navigation.viewController->findChild<QWebEngineView*>();
    if (!view) return fail(harness, "the login screen has no web view");
    std::string lastPage;
    if (!harness.waitForElement(view, LoginSteps::kLoginForm, kPageTimeout, lastPage))
        return fail(harness, "the login page did not load; last page: " + lastPage);
    harness.settle(kFadeIn);
    if (!save(harness, folder, "login.png")) return fail(harness, "cannot save the login screen");

    if (!LoginSteps::logIn(harness, navigation, view, user, password)) return fail(harness, "the login did not reach the main screen with a stored certificate");
    const auto stored = UserCertsManager::shared().getAllCertificates();
    harness.settle(kLayout);
    if (!save(harness, folder, "main.png")) return fail(harness, "cannot save the main screen");
    std::cout << "logged in: " << stored.size() << " certificate(s) stored and registered" << std::endl;
    return 0;
}
