// The settings screen on real widgets: what it loads, the switches' rule, saving the visibility choice,
// unlinking, the version label and the language pop-up.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AppTestEnvironment.h"
#include "LanguageService.h"
#include "MainMenuVC.h"
#include "ReportVC.h"
#include "SettingsVC.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserPreferencesManager.h"
#include "platform/Bundle.h"
#include "qt/Layer.h"
#include "support/TemporaryDirectory.h"

namespace {

using Vantreo::LanguageService;
using Vantreo::SettingsVC;
using std::chrono::hours;

// Indices of the alert buttons: the unlink alert lists "Desvincular" then "Cancelar", and the
// language tests use the same second index to cancel.
constexpr int unlink = 0;
constexpr int cancel = 1;

// A minimal cookie per domain; one per kind is enough for webLoginKept to see both login lists as
// non-empty.
HTTPCookie sessionCookie(const std::string& domain) {
    HTTPCookie cookie;
    cookie.name = "session";
    cookie.value = "1";
    cookie.domain = domain;
    return cookie;
}

class SettingsVCTest : public AppTestEnvironment {
protected:
    // Each case of a table starts from the state a test starts from, with its own alerts and process records.
    void beginCase() {
        // Going through TearDown and SetUp gives each table case the state of a fresh test. The
        // fakes are replaced in between, so alerts and process records start empty.
        TearDown();
        alerts = std::make_shared<FakeAlertPresenter>();
        processes = std::make_shared<RecordingProcessControl>();
        SetUp();
    }

    static std::shared_ptr<SettingsVC> loadedScreen() {
        // view() loads the screen without navigating, so it is not in the popover unless a test
        // calls navigateToVC.
        auto screen = std::make_shared<SettingsVC>();
        screen->view();
        return screen;
    }

    static void storeVisibility(bool personal, bool profesional) {
        UserPreferencesManager::setPersonalOptionStatus(personal);
        UserPreferencesManager::setProfessionalStatusOption(profesional);
    }

    // Each flag is set explicitly one way or the other, so the previous state never leaks into a
    // case.
    static void storeAccounts(bool personalLinked, bool profesionalLinked, bool personalActive, bool profesionalActive) {
        auto& users = KalvorUserManager::shared();
        personalLinked ? users.vincularCuentaPersonal() : users.desvincularCuentaPersonal();
        profesionalLinked ? users.vincularCuentaProfesional() : users.desvincularCuentaProfesional();
        personalActive ? users.activarCertificadoPersonal() : users.desactivarCertificadoPersonal();
        profesionalActive ? users.activarCertificadoProfesional() : users.desactivarCertificadoProfesional();
    }

    // A logged-in state of both kinds: one certificate and one registration each, an expiry, the linked
    // user and the web login of both kinds.
    void storeSessionOfBothKinds() {
        // Two certificates, one of each kind (ids p1 and f1), each with a registration. The
        // credentials expire one hour after the run loop's clock.
        storeCertificates({Certificado("p1", "ANA - 111A", "ORG P", "C1", true, TipoCertificado::ciudadano),
                           Certificado("f1", "ANA - 111A", "ORG F", "C2", true, TipoCertificado::profesional)});
        registerIdentity("token-p", "p1", KalvorUserType::citizen);
        registerIdentity("token-f", "f1", KalvorUserType::profesional);
        UserCertsManager::shared().setCredentialsExperationDate(runLoop.now() + hours(1));
        UserCertsManager::shared().saveUserInfo(UserInfo{"ANA", "111A"});
        auto& session = KalvorSessionService::shared();
        session.guardarCookiesCiudadano({sessionCookie("ciud.example")});
        session.guardarCookiesProfesional({sessionCookie("prof.example")});
    }

    // Ids come in stored order, and tests compare whole vectors, so the order matters.
    static std::vector<std::string> storedCertificateIds() {
        std::vector<std::string> ids;
        for (const auto& certificado : UserCertsManager::shared().getAllCertificates()) ids.push_back(certificado.id);
        return ids;
    }

    // True only when both kinds' cookie lists still hold something.
    static bool webLoginKept() {
        const auto& session = KalvorSessionService::shared();
        return !session.cookiesForlu.empty() && !session.cookiesProf.empty();
    }

    // The whole defaults file as text, so tests can compare before and after byte for byte.
    static std::string storedDefaultsText() {
        std::ifstream stream(UserDefaults::standard().file());
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    // True when the current controller's runtime class is "Vantreo." plus the given name and it is
    // the popover's content; newness itself is not checked.
    bool showsNew(const char* className) const {
        return statusItemManager.viewController &&
               statusItemManager.viewController->runtimeClassName() == std::string("Vantreo.") + className &&
               statusItemManager.popover->contentViewController() == statusItemManager.viewController;
    }
};

TEST_F(SettingsVCTest, LoadingShowsTheStoredChoiceLanguageAndOnlyTheLinkedAccountsUnlinkButtons) {
    struct Case {
        bool personalShown;
        bool profesionalShown;
        bool personalLinked;
        bool profesionalLinked;
        const char* language;
        int tag;
    };
    // Tag 0 is Spanish and tag 1 is Basque. The first case sets no language and expects 0, the
    // same as an explicit "es".
    for (const auto& c : {Case{false, false, false, false, nullptr, 0}, Case{true, false, true, false, "eu", 1},
                          Case{false, true, false, true, "es", 0}, Case{true, true, true, true, "eu", 1}}) {
        beginCase();
        storeVisibility(c.personalShown, c.profesionalShown);
        storeAccounts(c.personalLinked, c.profesionalLinked, false, false);
        if (c.language) LanguageService::shared().changeLanguage(c.language);

        const auto screen = loadedScreen();

        EXPECT_EQ(screen->personalSwitch->isOn(), c.personalShown);
        EXPECT_EQ(screen->profesionalSwitch->isOn(), c.profesionalShown);
        EXPECT_EQ(screen->selectorIdioma->selectedTag(), c.tag);
        // Each unlink button is visible only when its account is linked, and the personal one
        // stays enabled either way.
        EXPECT_EQ(!screen->desvincularCuentaPersonalButton->isHidden(), c.personalLinked);
        EXPECT_EQ(!screen->desvincularCuentaProfesionalButton->isHidden(), c.profesionalLinked);
        EXPECT_TRUE(screen->desvincularCuentaPersonalButton->isEnabled());
        EXPECT_EQ(Layer::of(screen.get())->backgroundColor(), QColor(Qt::white));
        // beginCase starts a fresh environment, so one load writes exactly one line naming
        // SettingsVC.cpp.
        EXPECT_EQ(diagnosticLinesWith("SettingsVC.cpp").size(), 1u) << "the load's trace line";
    }
}

TEST_F(SettingsVCTest, PopUpOffersSpanishAndBasqueByTag) {
    const auto screen = loadedScreen();
    ASSERT_EQ(screen->selectorIdioma->count(), 2);
    // selectItemWithTag returns false when no item has the tag; each tag selects the item with the
    // expected label.
    EXPECT_TRUE(screen->selectorIdioma->selectItemWithTag(LanguageService::LANGUAGE_EU_INDEX));
    EXPECT_EQ(screen->selectorIdioma->currentText(), "Euskera");
    EXPECT_TRUE(screen->selectorIdioma->selectItemWithTag(LanguageService::LANGUAGE_ES_INDEX));
    EXPECT_EQ(screen->selectorIdioma->currentText(), "Español");
}

TEST_F(SettingsVCTest, TurningTheLastShownKindOffTurnsTheOtherOnAndStoresNothing) {
    enum Which { personal, profesional };
    struct Case {
        bool personalBefore;
        bool profesionalBefore;
        Which clicked;
        bool personalAfter;
        bool profesionalAfter;
    };
    // A click flips the switch, and if both would then be off the other turns on. For example,
    // (true,false) clicking personal gives (false,true), while (false,false) clicking personal
    // gives (true,false).
    for (const auto& c : {Case{true, false, personal, false, true}, Case{false, true, profesional, true, false},
                          Case{true, true, personal, false, true}, Case{true, true, profesional, true, false},
                          Case{false, false, personal, true, false}, Case{false, false, profesional, false, true}}) {
        beginCase();
        storeVisibility(c.personalBefore, c.profesionalBefore);
        const auto screen = loadedScreen();

        (c.clicked == personal ? screen->personalSwitch : screen->profesionalSwitch)->click();

        EXPECT_EQ(screen->personalSwitch->isOn(), c.personalAfter);
        EXPECT_EQ(screen->profesionalSwitch->isOn(), c.profesionalAfter);
        // Clicking stores nothing: the stored values remain the "before" ones.
        EXPECT_EQ(UserPreferencesManager::personalOptionStatus(), c.personalBefore);
        EXPECT_EQ(UserPreferencesManager::professionalStatusOption(), c.profesionalBefore);
    }
}

TEST_F(SettingsVCTest, SwitchMovedThenLeftAnotherWayIsNotKept) {
    storeVisibility(true, true);
    auto screen = loadedScreen();
    screen->personalSwitch->click();
    // Leaving through navigation, not the title or report button, drops the moved switch, so a
    // fresh screen loads the stored true.
    statusItemManager.navigateToVC(screen);
    statusItemManager.showMainVC();

    EXPECT_TRUE(UserPreferencesManager::personalOptionStatus());
    EXPECT_TRUE(loadedScreen()->personalSwitch->isOn());
}

// Saving through the title button: a kind that is hidden or not linked stops being offered on the virtual
// card; its account and its stored certificates stay.
TEST_F(SettingsVCTest, TitleSavesTheChoiceAndStopsOfferingHiddenOrUnlinkedKinds) {
    struct Case {
        const char* name;
        bool personalShown, profesionalShown;
        bool personalLinked, profesionalLinked;
        bool personalActive, profesionalActive;
        // registrationsStay covers the registrations, the credential expiry and the web login
        // together; they drop whenever a kind that was active stops being offered.
        bool registrationsStay;
        bool personalActiveAfter, profesionalActiveAfter;
    };
    for (const auto& c : {
             // Compare "enabled kind hidden" with "disabled kind hidden": hiding personal while it
             // is active deactivates it and drops the registrations, while hiding it when inactive
             // keeps all of them.
             Case{"both shown and linked", true, true, true, true, true, true, true, true, true},
             Case{"enabled kind hidden", false, true, true, true, true, true, false, false, true},
             Case{"enabled professional hidden", true, false, true, true, false, true, false, false, false},
             Case{"shown but not linked", true, true, false, true, true, false, false, false, false},
             Case{"disabled kind hidden", false, true, true, true, false, true, true, false, true},
         }) {
        beginCase();
        storeSessionOfBothKinds();
        storeVisibility(true, true);
        storeAccounts(c.personalLinked, c.profesionalLinked, c.personalActive, c.profesionalActive);
        const auto screen = loadedScreen();
        // Both kinds are stored as shown, so a click is what hides a kind; no case hides both.
        if (!c.personalShown) screen->personalSwitch->click();
        if (!c.profesionalShown) screen->profesionalSwitch->click();

        screen->tituloButton->click();

        auto& users = KalvorUserManager::shared();
        EXPECT_EQ(UserPreferencesManager::personalOptionStatus(), c.personalShown) << c.name;
        EXPECT_EQ(UserPreferencesManager::professionalStatusOption(), c.profesionalShown) << c.name;
        EXPECT_EQ(users.certificadoPersonalActivo(), c.personalActiveAfter) << c.name;
        EXPECT_EQ(users.certificadoProfesionalActivo(), c.profesionalActiveAfter) << c.name;
        EXPECT_EQ(registeredIdentityCount(), c.registrationsStay ? 2u : 0u) << c.name;
        EXPECT_EQ(UserCertsManager::shared().getCredentialsExpirationDate().has_value(), c.registrationsStay) << c.name;
        EXPECT_EQ(webLoginKept(), c.registrationsStay) << c.name;
        EXPECT_EQ(users.cuentaPersonalVinculada(), c.personalLinked) << c.name;
        EXPECT_EQ(users.cuentaProfesionalVinculada(), c.profesionalLinked) << c.name;
        // In every case both certificates and the user info stay: saving only stops offering a
        // kind.
        EXPECT_EQ(storedCertificateIds(), (std::vector<std::string>{"p1", "f1"})) << c.name;
        EXPECT_TRUE(UserCertsManager::shared().getUserInfo()) << c.name;
        EXPECT_TRUE(showsNew("MainMenuVC")) << c.name;
        EXPECT_TRUE(alerts->shown().empty()) << c.name;
    }
}

TEST_F(SettingsVCTest, ReportButtonSavesTheChoiceAndRemembersThisScreen) {
    storeSessionOfBothKinds();
    storeVisibility(true, true);
    // Personal is active and then hidden, so the report button must save, deactivate it and drop
    // the registrations, just as the title button does.
    storeAccounts(true, true, true, false);
    const auto screen = loadedScreen();
    // The screen is made current first, so the report screen remembers it as prevViewController.
    statusItemManager.navigateToVC(screen);
    screen->personalSwitch->click();

    screen->reportarProblemaButton->click();

    EXPECT_FALSE(UserPreferencesManager::personalOptionStatus());
    EXPECT_TRUE(UserPreferencesManager::professionalStatusOption());
    EXPECT_FALSE(KalvorUserManager::shared().certificadoPersonalActivo());
    EXPECT_EQ(registeredIdentityCount(), 0u);
    EXPECT_TRUE(showsNew("ReportVC"));
    EXPECT_EQ(statusItemManager.prevViewController, screen);
}

TEST_F(SettingsVCTest, UnlinkAsksWithTheAccountsQuestion) {
    struct Case {
        bool personal;
        const char* question;
    };
    for (const auto& c : {Case{true, "¿Desvincular Forlu?"}, Case{false, "¿Desvincular Profesional en la nube?"}}) {
        beginCase();
        storeAccounts(true, true, false, false);
        const auto screen = loadedScreen();
        // Cancelling keeps anything from changing; only the alert's text and buttons are checked
        // here.
        alerts->answerWith(cancel);

        (c.personal ? screen->desvincularCuentaPersonalButton : screen->desvincularCuentaProfesionalButton)->click();

        ASSERT_EQ(alerts->shown().size(), 1u);
        const Alert alert = alerts->shown()[0];
        EXPECT_EQ(alert.alertStyle, Alert::Style::warning);
        EXPECT_EQ(alert.messageText, "Desvincular");
        EXPECT_EQ(alert.informativeText, c.question);
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Desvincular", "Cancelar"}));
    }
}

TEST_F(SettingsVCTest, CancelledUnlinkShowsTheMainScreenAndChangesNothing) {
    for (const bool personal : {true, false}) {
        beginCase();
        storeSessionOfBothKinds();
        storeVisibility(true, true);
        storeAccounts(true, true, true, true);
        const auto screen = loadedScreen();
        // A moved switch together with a cancelled unlink: the defaults file must stay
        // byte-identical.
        screen->personalSwitch->click();
        const auto before = storedDefaultsText();
        alerts->answerWith(cancel);

        (personal ? screen->desvincularCuentaPersonalButton : screen->desvincularCuentaProfesionalButton)->click();

        EXPECT_EQ(storedDefaultsText(), before) << "neither the unlink nor the moved switch reached the stores";
        EXPECT_EQ(registeredIdentityCount(), 2u);
        EXPECT_TRUE(webLoginKept());
        EXPECT_TRUE(showsNew("MainMenuVC"));
    }
}

TEST_F(SettingsVCTest, UnlinkDropsTheKindsCertificatesAndForgetsTheWebLogin) {
    struct Case {
        const char* name;
        bool unlinkPersonal;
        bool personalLinked, profesionalLinked;
        bool personalActive, profesionalActive;
        std::size_t registrationsAfter;
        std::vector<std::string> certificatesAfter;
        bool userInfoStays;
    };
    for (const auto& c : {
             // Registrations drop only when the unlinked kind was active. That kind's certificate
             // goes, and the expiry and both web logins are cleared in every case; the user info
             // stays only while the other account is still linked.
             Case{"personal, only professional enabled", true, true, true, false, true, 2, {"f1"}, true},
             Case{"personal while enabled", true, true, true, true, false, 0, {"f1"}, true},
             Case{"professional while enabled", false, true, true, false, true, 0, {"p1"}, true},
             Case{"professional, only personal enabled", false, true, true, true, false, 2, {"p1"}, true},
             Case{"the only linked account", true, true, false, true, false, 0, {"f1"}, false},
             Case{"the only linked professional account", false, false, true, false, false, 2, {"p1"}, false},
         }) {
        beginCase();
        storeSessionOfBothKinds();
        storeAccounts(c.personalLinked, c.profesionalLinked, c.personalActive, c.profesionalActive);
        const auto screen = loadedScreen();
        alerts->answerWith(unlink);

        (c.unlinkPersonal ? screen->desvincularCuentaPersonalButton : screen->desvincularCuentaProfesionalButton)
            ->click();

        auto& users = KalvorUserManager::shared();
        EXPECT_EQ(registeredIdentityCount(), c.registrationsAfter) << c.name;
        EXPECT_EQ(storedCertificateIds(), c.certificatesAfter) << c.name;
        EXPECT_FALSE(UserCertsManager::shared().getCredentialsExpirationDate()) << c.name;
        EXPECT_TRUE(KalvorSessionService::shared().cookiesForlu.empty()) << c.name;
        EXPECT_TRUE(KalvorSessionService::shared().cookiesProf.empty()) << c.name;
        // The unlinked kind becomes unlinked and inactive, and the other kind keeps its stored
        // flags. For example, unlinking personal gives profesional linked equal to
        // profesionalLinked && true.
        EXPECT_EQ(users.cuentaPersonalVinculada(), c.personalLinked && !c.unlinkPersonal) << c.name;
        EXPECT_EQ(users.cuentaProfesionalVinculada(), c.profesionalLinked && c.unlinkPersonal) << c.name;
        EXPECT_EQ(users.certificadoPersonalActivo(), c.personalActive && !c.unlinkPersonal) << c.name;
        EXPECT_EQ(users.certificadoProfesionalActivo(), c.profesionalActive && c.unlinkPersonal) << c.name;
        EXPECT_EQ(UserCertsManager::shared().getUserInfo().has_value(), c.userInfoStays) << c.name;
        EXPECT_TRUE(showsNew("MainMenuVC")) << c.name;
    }
}

TEST_F(SettingsVCTest, UnlinkDoesNotSaveTheMovedSwitches) {
    storeVisibility(true, true);
    storeAccounts(true, true, false, false);
    const auto screen = loadedScreen();
    // The professional switch is moved off, yet after a confirmed unlink both stored choices are
    // still true.
    screen->profesionalSwitch->click();
    alerts->answerWith(unlink);

    screen->desvincularCuentaPersonalButton->click();

    EXPECT_TRUE(UserPreferencesManager::personalOptionStatus());
    EXPECT_TRUE(UserPreferencesManager::professionalStatusOption());
}

TEST_F(SettingsVCTest, VersionLabelShowsTheShortVersionElseTheNameElseKeepsItsText) {
    const auto installed = loadedScreen();
    // The installed bundle must have a short version; the label shows it after "v.".
    ASSERT_TRUE(Bundle::main().string("CFBundleShortVersionString"));
    EXPECT_EQ(installed->appVersionLabel->text().toStdString(), "v." + *Bundle::main().string("CFBundleShortVersionString"));

    struct Case {
        const char* info;
        std::optional<std::string> shown;
    };
    const TemporaryDirectory folder;
    // The short version wins when it is a string. A non-string version falls back to the name.
    // With neither, the label keeps its text, which the marker below makes visible.
    for (const auto& c : {Case{R"({"CFBundleName": "Vantreo", "CFBundleShortVersionString": "2.3.1"})", "v.2.3.1"},
                          Case{R"({"CFBundleShortVersionString": "2.3.1"})", "v.2.3.1"},
                          Case{R"({"CFBundleName": "Vantreo", "CFBundleShortVersionString": 2})", "Vantreo"},
                          Case{R"({"CFBundleName": "Vantreo"})", "Vantreo"},
                          Case{R"({"CFBundleIdentifier": "com.kalvor.vantreo"})", std::nullopt}}) {
        // trunc rewrites the file for each case, so no earlier JSON remains.
        std::ofstream(folder / "Info.json", std::ios::trunc) << c.info;
        const auto screen = loadedScreen();
        screen->appVersionLabel->setText("texto del archivo");

        screen->mostrarVersionApp(Bundle::fromFile(folder / "Info.json"));

        EXPECT_EQ(screen->appVersionLabel->text().toStdString(), c.shown.value_or("texto del archivo")) << c.info;
    }
}

TEST_F(SettingsVCTest, CancelledLanguageChangeShowsANewSettingsScreenWithTheStoredLanguage) {
    const auto screen = loadedScreen();
    statusItemManager.navigateToVC(screen);
    alerts->answerWith(cancel);

    ASSERT_TRUE(screen->selectorIdioma->selectItemWithTag(LanguageService::LANGUAGE_EU_INDEX));
    // Selecting by tag alone does not emit activated, so the signal is sent by hand as a user's
    // choice would send it.
    emit screen->selectorIdioma->activated(screen->selectorIdioma->currentIndex());

    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].messageText, "restart");
    // Cancelling replaces the screen with a new settings screen that shows the stored Spanish tag
    // and starts no process.
    const auto shown = std::dynamic_pointer_cast<SettingsVC>(statusItemManager.viewController);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown, screen);
    EXPECT_EQ(shown->selectorIdioma->selectedTag(), LanguageService::LANGUAGE_ES_INDEX);
    EXPECT_TRUE(processes->starts.empty());
}

TEST_F(SettingsVCTest, ConfirmedLanguageChangeRelaunches) {
    const auto screen = loadedScreen();
    alerts->answerWith(0);

    ASSERT_TRUE(screen->selectorIdioma->selectItemWithTag(LanguageService::LANGUAGE_EU_INDEX));
    emit screen->selectorIdioma->activated(screen->selectorIdioma->currentIndex());

    // Confirming stores "eu" as the only preferred language. The recording control then shows one
    // detached start through /bin/sh and an exit with status 0, instead of a real relaunch.
    EXPECT_EQ(defaults().array("AppleLanguages"), nlohmann::json::array({"eu"}));
    ASSERT_EQ(processes->starts.size(), 1u);
    EXPECT_EQ(processes->starts[0].program, "/bin/sh");
    EXPECT_EQ(processes->exits.back(), 0);
}

}  // namespace
