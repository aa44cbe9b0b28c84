// Renders the screens of the popover in one language to PNG files, from a first run on:
//
//   screenshot_harness <out-dir> <es|eu>
//
// writes, each as <screen>-<lang>.png:
//   welcome        the screen the popover opens with by itself
//   language-list  the welcome screen with its language list open
//   main-empty     the main screen with both cards shown before any account is linked
//   login          the authority's login page in the login screen's web view
//   main           the main screen of a user with a personal and a professional certificate, both cards shown
//                  and a valid session
//   settings       the settings screen of that user
//   report         the problem report form with a report being typed
//   debug          the developer screen
//   settings-dark, report-dark   the same two screens under a dark desktop palette
//   language-list-dark           the settings screen with its language list open, under that palette
// The language is stored as the user's choice first, so that the screens start in it as the application
// does. Runs in the data folders that XDG_DATA_HOME and XDG_CONFIG_HOME name, which must be empty, against
// the deployment's servers.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWebEngineView>

#include "LanguageService.h"
#include "LoginSteps.h"
#include "app/DarkDesktopPalette.h"
#include "MainMenuVC.h"
#include "PopUpButtonWithHover.h"
#include "ReportVC.h"
#include "ScreenHarness.h"
#include "WelcomeVC.h"
#include "identity/Certificado.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserCertsManager.h"
#include "identity/UserPreferencesManager.h"
#include "platform/RunLoop.h"
#include "qt/Popover.h"

namespace {

using namespace std::chrono_literals;

using LoginSteps::kLoginForm;
using LoginSteps::kPageTimeout;
using LoginSteps::kScreenTimeout;
// The login page fades in over a second once loaded; layouts settle within a few frames.
constexpr auto kFadeIn = 1500ms;
constexpr auto kLayout = 500ms;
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
    harness.settle(kLayout);
    const bool saved = harness.savePopover(file);
    if (saved) std::cout << file.string() << std::endl;
    return saved;
}

// The screen with its language list open. The open list is a window of its own: it is drawn over the
// popover where the desktop shows it.
bool saveWithLanguageListOpen(ScreenHarness& harness, Vantreo::StatusItemManager& navigation,
                              const std::filesystem::path& file) {
    auto* list = navigation.viewController->findChild<Vantreo::PopUpButtonWithHover*>(QStringLiteral("selectorIdioma"));
    if (!list) return false;
    list->showPopup();
    harness.settle(kLayout);
    const QWidget* popover = navigation.popover.get();
    QWidget* open = list->view()->window();
    const QPoint origin = popover->mapToGlobal(QPoint(0, 0));
    const QRect openArea(open->mapToGlobal(QPoint(0, 0)) - origin, open->size());
    const QRect area = popover->rect().united(openArea);
    QPixmap picture(area.size());
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.drawPixmap(-area.topLeft(), navigation.popover->grab());
    painter.drawPixmap(openArea.topLeft() - area.topLeft(), open->grab());
    painter.end();
    list->hidePopup();
    const bool saved = picture.save(QString::fromStdString(file.string()), "PNG");
    if (saved) std::cout << file.string() << std::endl;
    return saved;
}

// A report as a user types it, with the address still being written (so shown as not valid yet).
void typeReport(Vantreo::StatusItemManager& navigation) {
    auto* report = dynamic_cast<Vantreo::ReportVC*>(navigation.viewController.get());
    if (!report) return;
    report->nombreTextField->setFocus();
    for (auto* field : {report->nombreTextField, report->correoTextField, report->aplicacionTextField})
        field->clear();
    report->nombreTextField->insert(QStringLiteral("Ana Pérez"));
    report->correoTextField->insert(QStringLiteral("ana.perez@"));
    report->aplicacionTextField->insert(QStringLiteral("LibreOffice"));
}

void useDarkDesktopPalette() { QApplication::setPalette(darkDesktopPalette()); }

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
    const auto save = [&](const std::string& screen) {
        return saveScreen(harness, folder / (screen + "-" + language + ".png"));
    };
    if (!save("welcome")) return fail("cannot save the welcome screen");
    if (!saveWithLanguageListOpen(harness, navigation, folder / ("language-list-" + language + ".png")))
        return fail("cannot save the welcome screen's open language list");

    UserPreferencesManager::setPersonalOptionStatus(true);
    UserPreferencesManager::setProfessionalStatusOption(true);
    navigation.navigateToVC(std::make_shared<Vantreo::MainMenuVC>());
    if (!save("main-empty")) return fail("cannot save the main screen before any account is linked");

    navigation.showLoginVC(KalvorUserType::citizen);
    auto* page = navigation.viewController->findChild<QWebEngineView*>();
    if (!page) return fail("the login screen has no web view");
    std::string lastPage;
    if (!harness.waitForElement(page, kLoginForm, kPageTimeout, lastPage))
        return fail("the login page did not load; last page: " + lastPage);
    harness.settle(kFadeIn);
    if (!save("login")) return fail("cannot save the login screen");

    storeSignedInUser();
    navigation.navigateToVC(std::make_shared<Vantreo::MainMenuVC>());
    if (!save("main")) return fail("cannot save the main screen");
    navigation.showSettingsVC();
    if (!save("settings")) return fail("cannot save the settings screen");
    navigation.showReportVC();
    typeReport(navigation);
    if (!save("report")) return fail("cannot save the problem report screen");
    navigation.showDebugVC();
    if (!save("debug")) return fail("cannot save the debug screen");

    useDarkDesktopPalette();
    navigation.showSettingsVC();
    if (!save("settings-dark")) return fail("cannot save the settings screen under a dark palette");
    if (!saveWithLanguageListOpen(harness, navigation, folder / ("language-list-dark-" + language + ".png")))
        return fail("cannot save the settings screen's open language list under a dark palette");
    navigation.showReportVC();
    typeReport(navigation);
    if (!save("report-dark")) return fail("cannot save the problem report screen under a dark palette");

    for (const auto& alert : harness.alerts()) std::cerr << "alert shown: " << alert.messageText << std::endl;
    return 0;
}
