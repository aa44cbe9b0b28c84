// The main screen on real widgets, shown through the status item manager: the session labels against the
// clock, the reload when the session ends, the tables and their account-link buttons, the actions, the exit
// question and the professional login without the login screen.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QColor>
#include <QPalette>

#include <gtest/gtest.h>

#include "AppTestEnvironment.h"
#include "CertView.h"
#include "LoginVC.h"
#include "MainMenuVC.h"
#include "identity/IdentityTestData.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserPreferencesManager.h"
#include "platform/NotificationCenter.h"
#include "support/TemporaryDirectory.h"

namespace {

using namespace std::chrono_literals;
using Vantreo::CertView;
using Vantreo::MainMenuVC;

// The button text color that marks a refresh button as expired.
const QColor kSystemBlue(0x00, 0x7A, 0xFF);
// Short forms for the tables of cases.
constexpr bool T = true;
constexpr bool F = false;
// The owner text shared by both certificate kinds, so that only the id, the issuer fields and the
// kind tell them apart.
const std::string kOwner = "ANA PEREZ GARCIA - 12345678Z";

Certificado personal(const std::string& id) {
    return Certificado(id, kOwner, "KALVOR SOLUCIONES SL", "B12345678", true, TipoCertificado::ciudadano);
}

Certificado profesional(const std::string& id) {
    return Certificado(id, kOwner, "NOTARIA GARCIA", "B87654321", true, TipoCertificado::profesional);
}

// isHidden reflects the widget's own hidden flag, not its ancestors', so this works even when the
// window itself is not on screen.
bool shown(const QWidget* widget) { return !widget->isHidden(); }

// One character per widget: 'x' when it is shown, '.' when it is hidden.
std::string shownPattern(std::initializer_list<const QWidget*> widgets) {
    // For example, a shown, a hidden, a shown and a hidden widget give "x.x.".
    std::string pattern;
    for (const QWidget* widget : widgets) pattern += shown(widget) ? 'x' : '.';
    return pattern;
}

bool looksExpired(const QPushButton* refresh) {
    // Both conditions must hold: enabled and blue button text.
    return refresh->isEnabled() && refresh->palette().color(QPalette::ButtonText) == kSystemBlue;
}

// The two preference options; in the table cases they decide whether each certificate card is
// shown.
void setOptions(bool personalOption, bool profesionalOption) {
    UserPreferencesManager::setPersonalOptionStatus(personalOption);
    UserPreferencesManager::setProfessionalStatusOption(profesionalOption);
}

void setFlags(bool personalFlag, bool profesionalFlag) {
    auto& manager = KalvorUserManager::shared();
    // The conditional is used only for its side effect: each kind is switched on or off.
    personalFlag ? manager.activarCertificadoPersonal() : manager.desactivarCertificadoPersonal();
    profesionalFlag ? manager.activarCertificadoProfesional() : manager.desactivarCertificadoProfesional();
}

std::vector<std::string> rowIds(TableView* table) {
    std::vector<std::string> ids;
    for (int row = 0; row < table->numberOfRows(); ++row) {
        // Rows whose cell is not a CertView, or whose cell has no certificate, become "<no row>",
        // so a row that failed to build still counts.
        const auto* cell = qobject_cast<CertView*>(table->view(row));
        ids.push_back(cell && cell->cert ? cell->cert->id : "<no row>");
    }
    return ids;
}

class MainMenuVCTest : public AppTestEnvironment {
protected:
    // Shows the main screen through the status item manager and casts its current controller;
    // anything else records a failure and returns null.
    std::shared_ptr<MainMenuVC> showMainScreen() {
        statusItemManager.showMainVC();
        auto screen = std::dynamic_pointer_cast<MainMenuVC>(statusItemManager.viewController);
        EXPECT_TRUE(screen);
        return screen;
    }

    void storeExpiry(std::optional<std::chrono::seconds> fromNow) {
        // The expiry is taken from the manual loop's clock, so a negative offset stores one
        // already past; nullopt clears the stored expiry.
        UserCertsManager::shared().setCredentialsExperationDate(fromNow ? std::optional<Date>(runLoop.now() + *fromNow)
                                                                        : std::nullopt);
    }

    // The text of the lines that the function wrote, in order.
    static std::vector<std::string> loggedBy(const std::string& function) {
        std::vector<std::string> messages;
        // Matches lines written as "... - name(): text" and returns the text after the marker,
        // which may be empty.
        const std::string marker = "- " + function + ": ";
        for (const auto& line : diagnosticLinesWith(marker))
            messages.push_back(line.substr(line.find(marker) + marker.size()));
        return messages;
    }
};

// ---- Session labels ----------------------------------------------------------------------------------------

struct SessionCase {
    const char* name;
    std::optional<std::chrono::seconds> expiry;  // from now; absent: no stored expiry
    // Whether one certificate of each kind is stored; the two flags below set whether each kind is
    // active in the user manager.
    bool personalCerts;
    bool profesionalCerts;
    bool personalFlag;
    bool profesionalFlag;
    // After loading:
    const char* text;   // of both session labels
    const char* shown;  // personal label, personal refresh, professional label, professional refresh: 'x' or '.'
    bool expiredLook;   // both refresh buttons enabled and blue
    bool timerRuns;
};

// Makes gtest print a case by its name instead of its bytes.
void PrintTo(const SessionCase& sessionCase, std::ostream* stream) { *stream << sessionCase.name; }

class MainMenuSessionTest : public MainMenuVCTest, public testing::WithParamInterface<SessionCase> {};

// From the table: an expiry equal to now is still valid; a past expiry shows both cards expired
// whatever the flags, with enabled blue refresh buttons and no timer; with no stored expiry the
// text is expired but visibility is left alone and no timer runs; with no certificates everything
// is hidden and the timer still runs.
TEST_P(MainMenuSessionTest, LabelsFollowTheExpiryTheListsAndTheCertificateFlags) {
    const auto& c = GetParam();
    // Everything is stored before the screen is shown, because the labels are set while it loads.
    if (c.personalCerts) storeCertificates({personal("p1")});
    if (c.profesionalCerts) storeCertificates({profesional("r1")});
    setFlags(c.personalFlag, c.profesionalFlag);
    setOptions(true, true);
    storeExpiry(c.expiry);

    const auto screen = showMainScreen();
    ASSERT_TRUE(screen);

    EXPECT_EQ(screen->personalCertTime->text().toStdString(), c.text);
    EXPECT_EQ(screen->profesionalCertTime->text().toStdString(), c.text);
    EXPECT_EQ(shownPattern({screen->personalCertTime, screen->personalCertRefresh, screen->profesionalCertTime,
                            screen->profesionalCertRefresh}),
              c.shown);
    EXPECT_EQ(looksExpired(screen->personalCertRefresh) && looksExpired(screen->profesionalCertRefresh), c.expiredLook);
    EXPECT_EQ(screen->sessionTimer != nullptr, c.timerRuns);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, MainMenuSessionTest, testing::Values(
    //          name                              expiry        lists flags text               shown   expired  timer
    SessionCase{"valid, both enabled",            3600s,        T, T, T, T, "Conectado",       "x.x.", F,      T},
    SessionCase{"valid, professional disabled",   3600s,        T, T, T, F, "Conectado",       "x...", F,      T},
    SessionCase{"valid, personal disabled",       3600s,        T, T, F, T, "Conectado",       "..x.", F,      T},
    SessionCase{"valid, personal list only",      3600s,        T, F, T, T, "Conectado",       "x...", F,      T},
    SessionCase{"equal to now counts as valid",   0s,           T, T, T, T, "Conectado",       "x.x.", F,      T},
    SessionCase{"passed, whatever the flags",     -1s,          T, T, F, F, "Sesión expirada", "xxxx", T,      F},
    SessionCase{"passed, professional list only", -1s,          F, T, T, T, "Sesión expirada", "..xx", T,      F},
    SessionCase{"absent, visibility untouched",   std::nullopt, T, T, T, T, "Sesión expirada", "x.x.", F,      F},
    SessionCase{"absent, personal list only",     std::nullopt, T, F, T, T, "Sesión expirada", "x...", F,      F},
    SessionCase{"no certificates, valid",         3600s,        F, F, T, T, "",                "....", F,      T},
    SessionCase{"no certificates, none stored",   std::nullopt, F, F, T, T, "",                "....", F,      T}),
    [](const testing::TestParamInfo<SessionCase>& info) { return "Case" + std::to_string(info.index); });
// clang-format on

TEST_F(MainMenuVCTest, ExpiryPassingWhileShownSwitchesBothCardsToExpiredAndEndsTheTicks) {
    storeCertificates({personal("p1"), profesional("r1")});
    setFlags(true, true);
    setOptions(true, true);
    // Expiry two seconds ahead: at exactly two seconds the session is still valid, and one second
    // later it has expired.
    storeExpiry(2s);
    const auto screen = showMainScreen();

    runLoop.advance(2s);
    EXPECT_EQ(screen->personalCertTime->text(), "Conectado");
    ASSERT_NE(screen->sessionTimer, nullptr);

    runLoop.advance(1s);
    // Both cards have to switch together.
    for (auto [label, refresh] : {std::pair{screen->personalCertTime, screen->personalCertRefresh},
                                  std::pair{screen->profesionalCertTime, screen->profesionalCertRefresh}}) {
        EXPECT_EQ(label->text(), "Sesión expirada");
        EXPECT_TRUE(shown(label));
        EXPECT_TRUE(shown(refresh));
        EXPECT_TRUE(looksExpired(refresh));
    }
    EXPECT_EQ(screen->sessionTimer, nullptr);
    // The expiry is logged once, by the tick that stops the timer.
    EXPECT_EQ(loggedBy("actualizarTimerSesion()"), std::vector<std::string>{"SESIÓN EXPIRADA"});

    // Overwrites the label so that any later tick would be visible as a change to it.
    screen->personalCertTime->setText("untouched");
    runLoop.advance(10s);
    EXPECT_EQ(screen->personalCertTime->text(), "untouched") << "no tick after the timer stopped";
}

struct FirstTickCase {
    const char* name;
    std::optional<std::chrono::seconds> expiry;
    const char* text;
    bool timerRuns;
    // The lines the first tick writes through actualizarTimerSesion().
    std::vector<std::string> logged;  // by the update
};

class MainMenuFirstTickTest : public MainMenuVCTest, public testing::WithParamInterface<FirstTickCase> {};

TEST_P(MainMenuFirstTickTest, WithoutCertificatesTheTickSetsLabelsThatStayHidden) {
    const auto& c = GetParam();
    // No certificates are stored and both kinds are inactive, so the load hides all four controls.
    setFlags(false, false);
    setOptions(true, true);
    storeExpiry(c.expiry);
    const auto screen = showMainScreen();

    // The first tick sets the label text but leaves the controls hidden; with no expiry it logs
    // the missing date and stops the timer, as in the session case with nothing stored.
    runLoop.advance(1s);
    for (QWidget* control :
         std::initializer_list<QWidget*>{screen->personalCertTime, screen->personalCertRefresh,
                                         screen->profesionalCertTime, screen->profesionalCertRefresh})
        EXPECT_FALSE(shown(control)) << control->objectName().toStdString();
    EXPECT_EQ(screen->personalCertTime->text(), c.text);
    EXPECT_EQ(screen->profesionalCertTime->text(), c.text);
    EXPECT_EQ(screen->sessionTimer != nullptr, c.timerRuns);
    EXPECT_EQ(loggedBy("actualizarTimerSesion()"), c.logged);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MainMenuFirstTickTest,
    testing::Values(
        FirstTickCase{"NoExpiry", std::nullopt, "Sesión expirada", false, {"invalid profesionalExpirationDate nil"}},
        FirstTickCase{"ValidExpiryBothKindsDisabled", 3600s, "Conectado", true, {}}),
    [](const testing::TestParamInfo<FirstTickCase>& info) { return info.param.name; });

TEST_F(MainMenuVCTest, ReplacedScreenKeepsUpdatingUntilItsTimerStopsAndThenGoes) {
    storeCertificates({personal("p1")});
    setFlags(true, false);
    setOptions(true, true);
    storeExpiry(3s);
    // Held weakly, so only the screen's own timer can keep it alive once a second screen replaces
    // it.
    std::weak_ptr<MainMenuVC> replaced = showMainScreen();
    const auto current = showMainScreen();
    ASSERT_NE(replaced.lock(), current);

    // Two seconds in, with expiry at three, the replaced screen is still ticking and still valid.
    runLoop.advance(2s);
    ASSERT_FALSE(replaced.expired()) << "its running timer holds it";
    EXPECT_EQ(replaced.lock()->personalCertTime->text(), "Conectado");

    runLoop.advance(2s);
    // Lets the stopped timer release the screen before checking that it is gone.
    runLoop.runUntilIdle();
    EXPECT_TRUE(replaced.expired()) << "nothing holds it once its timer has stopped";
    EXPECT_EQ(current->personalCertTime->text(), "Sesión expirada");

    NotificationCenter::defaultCenter().post(sessionStatusNotification);
    runLoop.runUntilIdle();
    // One reload line means the replaced screen no longer observes the notification.
    EXPECT_EQ(loggedBy("recargarListadoCertificados()").size(), 1u) << "only the current screen still observes";
}

// ---- Reload when the session ends ---------------------------------------------------------------------------

TEST_F(MainMenuVCTest, SessionEndedByTheKeepAliveServiceReloadsListsAndShowsExpired) {
    storeCertificates({personal("p1"), profesional("r1")});
    setFlags(true, true);
    setOptions(true, true);
    storeExpiry(1h);
    registerIdentity("access-token-1", "r1", KalvorUserType::profesional);
    const auto screen = showMainScreen();
    ASSERT_EQ(screen->personalCertTime->text(), "Conectado");

    // storeCertificates adds to the stored list: the personal rows expected below are "p1" and
    // then "p2".
    storeCertificates({personal("p2")});
    auto& session = KalvorSessionService::shared();
    // Two hours without interaction makes the background task end the session.
    session.fechaUltimaInteraccion = runLoop.now() - 2h;
    session.performBackgroundTask();
    runLoop.runUntilIdle();

    EXPECT_EQ(rowIds(screen->personalCertsTableView), (std::vector<std::string>{"p1", "p2"}));
    EXPECT_EQ(rowIds(screen->profesionalCertsTableView), std::vector<std::string>{"r1"});
    EXPECT_EQ(screen->certificadosPersonales.size(), 2u);
    // The stored expiry the screen reloads is pinned to one minute before the current clock, so it
    // reads as expired.
    EXPECT_EQ(screen->credentialsExpirationDate, runLoop.now() - 60s);
    for (auto [label, refresh] : {std::pair{screen->personalCertTime, screen->personalCertRefresh},
                                  std::pair{screen->profesionalCertTime, screen->profesionalCertRefresh}}) {
        EXPECT_EQ(label->text(), "Sesión expirada");
        EXPECT_TRUE(shown(refresh));
        EXPECT_TRUE(looksExpired(refresh));
    }
    EXPECT_EQ(screen->sessionTimer, nullptr);
}

TEST_F(MainMenuVCTest, ReloadKeepsTheTimerAndDoesNotTouchTheSessionService) {
    storeCertificates({profesional("r1")});
    setFlags(false, true);
    setOptions(true, true);
    storeExpiry(1h);
    const auto screen = showMainScreen();
    // Keeps the timer, and the last interaction time, to compare them after the reload.
    const auto timer = screen->sessionTimer;
    const auto interaction = KalvorSessionService::shared().fechaUltimaInteraccion;
    // Moves the clock on, so that a reload recording an interaction would leave a different time.
    runLoop.advance(1500ms);

    storeCertificates({profesional("r2")});
    storeExpiry(2h);
    NotificationCenter::defaultCenter().post(sessionStatusNotification);
    runLoop.runUntilIdle();

    EXPECT_EQ(rowIds(screen->profesionalCertsTableView), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(screen->credentialsExpirationDate, runLoop.now() + 2h);
    // The same timer object: a reload does not restart it.
    EXPECT_EQ(screen->sessionTimer, timer);
    EXPECT_EQ(KalvorSessionService::shared().fechaUltimaInteraccion, interaction);
    EXPECT_EQ(screen->profesionalCertTime->text(), "Conectado");
}

TEST_F(MainMenuVCTest, EveryLoadCountsAsAnInteractionAndAsksForASilentRefresh) {
    setOptions(true, true);
    // Moves the clock first, so the interaction time recorded at load can be told apart from any
    // earlier one.
    runLoop.advance(5s);
    showMainScreen();
    EXPECT_EQ(KalvorSessionService::shared().fechaUltimaInteraccion, runLoop.now());
    const auto text = diagnosticText();
    const auto interaction = text.find("guardarFechaInteraccion()");
    ASSERT_NE(interaction, std::string::npos);
    // The search starts at the interaction line, so the refresh must be logged after it.
    EXPECT_NE(text.find("refrescarSesionOauth()", interaction), std::string::npos);
}

// ---- Tables --------------------------------------------------------------------------------------------------

struct RowsCase {
    const char* name;
    bool personalOption;
    bool profesionalOption;
    std::vector<std::string> personalIds;
    std::vector<std::string> profesionalIds;
    // Expected:
    std::vector<std::string> profesionalRows;
    const char* shown;  // personal link button, personal scroll view, professional link button, professional
                        // scroll view: 'x' or '.'
    bool profesionalHeightZero;
    // The first line logged by numberOfRows(in:), which shows which table is counted first.
    const char* firstCountLine;
};

class MainMenuRowsTest : public MainMenuVCTest, public testing::WithParamInterface<RowsCase> {};

// For example, "PersonalOptionOff": two personal rows hide the personal link button and show its
// scroll view, and the empty professional list shows its button and hides its scroll view, giving
// ".xx.". With the professional option off, a stored "r1" still yields no rows, and the height
// becomes zero.
TEST_P(MainMenuRowsTest, TablesShowTheirListsAndALinkButtonOnlyWhenEmpty) {
    const auto& c = GetParam();
    // Stored one certificate at a time; each call adds to the list.
    for (const auto& id : c.personalIds) storeCertificates({personal(id)});
    for (const auto& id : c.profesionalIds) storeCertificates({profesional(id)});
    setOptions(c.personalOption, c.profesionalOption);
    const auto screen = showMainScreen();

    EXPECT_EQ(shown(screen->personalCertsCardView), c.personalOption);
    EXPECT_EQ(shown(screen->profesionalCertsCardView), c.profesionalOption);
    EXPECT_EQ(rowIds(screen->personalCertsTableView), c.personalIds) << "whatever the personal option";
    EXPECT_EQ(rowIds(screen->profesionalCertsTableView), c.profesionalRows);
    EXPECT_EQ(shownPattern({screen->personalAccountLinkButton, screen->personalCertsScrollView,
                            screen->profesionalAccountLinkButton, screen->profesionalCertsScrollView}),
              c.shown);
    EXPECT_EQ(screen->profesionalCertsScrollViewHeight->constant() == 0, c.profesionalHeightZero);
    // The personal table's height is never zero, whatever the options.
    EXPECT_NE(screen->personalCertsScrollViewHeight->constant(), 0);
    EXPECT_EQ(loggedBy("numberOfRows(in:)").front(), c.firstCountLine);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, MainMenuRowsTest, testing::Values(
    //       name                         options personal      professional professional rows shown   zero
    RowsCase{"BothListsFilled",           T, T,   {"p1", "p2"}, {"r1"},      {"r1"},           ".x.x", F,
             "profesional certificates count: 1"},
    RowsCase{"BothListsEmpty",            T, T,   {},           {},          {},               "x.x.", F,
             "profesional certificates count: 0"},
    RowsCase{"PersonalOptionOff",         F, T,   {"p1", "p2"}, {},          {},               ".xx.", F,
             "profesional certificates count: 0"},
    RowsCase{"ProfessionalOptionOff",     T, F,   {},           {"r1"},      {},               "x.xx", T,
             "personal certificates count: 0"}),
    [](const testing::TestParamInfo<RowsCase>& info) { return info.param.name; });
// clang-format on

TEST_F(MainMenuVCTest, RowThatTheTableCannotMakeIsLeftEmptyAndLogged) {
    storeCertificates({personal("p1"), personal("p2")});
    setOptions(true, true);
    const auto screen = showMainScreen();

    // An identifier the table cannot build a CertView for, so each row fails.
    screen->personalCertsTableView->setCellIdentifier("AnotherCellView");
    screen->personalCertsTableView->reloadData();

    EXPECT_EQ(rowIds(screen->personalCertsTableView), (std::vector<std::string>{"<no row>", "<no row>"}));
    // One "Cell not FOUND" per row.
    EXPECT_EQ(loggedBy("tableView(_:viewFor:row:)"), (std::vector<std::string>{"Cell not FOUND", "Cell not FOUND"}));
}

TEST_F(MainMenuVCTest, LoadingWritesEachCertificateToTheLogProfessionalFirst) {
    storeCertificates({personal("p1"), profesional("r1")});
    showMainScreen();
    // The 36-dash rule that closes each certificate block.
    const std::string rule(36, '-');
    // The professional block comes before the personal one; each block is a header, the id, the
    // kind and the rule.
    EXPECT_EQ(loggedBy("mostrarCertificadosEnLog()"),
              (std::vector<std::string>{"------- MOSTRAR CERTIFICADO PROFESIONAL -------", "ID: r1",
                                        "Tipo: PROFESIONAL", rule, "------- MOSTRAR CERTIFICADO PERSONAL -------",
                                        "ID: p1", "Tipo: CIUDADANO", rule}));
    // viewDidLoad() writes one line with empty text.
    EXPECT_EQ(loggedBy("viewDidLoad()"), std::vector<std::string>{""});
}

TEST_F(MainMenuVCTest, EmptyListsAreLoggedAtLoading) {
    setOptions(true, true);
    showMainScreen();
    // With both lists empty, the personal message is logged before the professional one.
    EXPECT_EQ(loggedBy("viewDidLoad()"), (std::vector<std::string>{"", "No hay certificado personal vinculado",
                                                                   "No hay certificado profesional vinculado"}));
}

// ---- Actions ---------------------------------------------------------------------------------------------------

struct AccountButtonCase {
    const char* name;
    // A captureless lambda converts to this function pointer, so a case can name a button that
    // exists only once the screen has been built.
    QPushButton* (*button)(MainMenuVC&);
    KalvorUserType kind;
    const char* action;
};

class MainMenuAccountButtonTest : public MainMenuVCTest, public testing::WithParamInterface<AccountButtonCase> {};

TEST_P(MainMenuAccountButtonTest, OpensTheLoginScreenOfItsKind) {
    const auto& c = GetParam();
    setOptions(true, true);
    const auto screen = showMainScreen();
    // Clicking replaces the main screen with a LoginVC whose user type matches the button: citizen
    // for the personal buttons and profesional for the professional ones.
    c.button(*screen)->click();

    const auto login = std::dynamic_pointer_cast<Vantreo::LoginVC>(statusItemManager.viewController);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->userType, c.kind);
    // Each action logs one line with empty text.
    EXPECT_EQ(loggedBy(c.action), std::vector<std::string>{""});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, MainMenuAccountButtonTest, testing::Values(
    AccountButtonCase{"PersonalLink",
                      [](MainMenuVC& screen) -> QPushButton* { return screen.personalAccountLinkButton; },
                      KalvorUserType::citizen, "onAddPersonalCert(_:)"},
    AccountButtonCase{"PersonalRefresh",
                      [](MainMenuVC& screen) -> QPushButton* { return screen.personalCertRefresh; },
                      KalvorUserType::citizen, "onRefreshPersonalCert(_:)"},
    AccountButtonCase{"ProfessionalLink",
                      [](MainMenuVC& screen) -> QPushButton* { return screen.profesionalAccountLinkButton; },
                      KalvorUserType::profesional, "onAddProfesionalCert(_:)"},
    AccountButtonCase{"ProfessionalRefresh",
                      [](MainMenuVC& screen) -> QPushButton* { return screen.profesionalCertRefresh; },
                      KalvorUserType::profesional, "onRefreshProfesionalCert(_:)"}),
    [](const testing::TestParamInfo<AccountButtonCase>& info) { return info.param.name; });
// clang-format on

struct TitleBarCase {
    const char* name;
    QPushButton* (*button)(MainMenuVC&);
    const char* screen;
    const char* action;
};

class MainMenuTitleBarTest : public MainMenuVCTest, public testing::WithParamInterface<TitleBarCase> {};

TEST_P(MainMenuTitleBarTest, OpensItsScreen) {
    const auto& c = GetParam();
    const auto screen = showMainScreen();
    c.button(*screen)->click();
    ASSERT_TRUE(statusItemManager.viewController);
    // The controller is identified by its runtime class name, for example "Vantreo.SettingsVC".
    EXPECT_EQ(statusItemManager.viewController->runtimeClassName(), c.screen);
    EXPECT_EQ(loggedBy(c.action), std::vector<std::string>{""});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Cases, MainMenuTitleBarTest, testing::Values(
    TitleBarCase{"Settings", [](MainMenuVC& screen) -> QPushButton* { return screen.settingsButton; },
                 "Vantreo.SettingsVC", "onVerAjustes(_:)"},
    TitleBarCase{"Debug", [](MainMenuVC& screen) -> QPushButton* { return screen.debugButton; },
                 "Vantreo.DebugVC", "onMostrarVistaDebug(_:)"}),
    [](const testing::TestParamInfo<TitleBarCase>& info) { return info.param.name; });
// clang-format on

class MainMenuExitTest : public MainMenuVCTest {
protected:
    void SetUp() override {
        // The base setup runs first, so the data below goes into the environment that it prepares.
        MainMenuVCTest::SetUp();
        storeCertificates({personal("p1"), profesional("r1")});
        setFlags(true, true);
        setOptions(true, true);
        storeExpiry(1h);
        registerIdentity("access-token-1", "p1", KalvorUserType::citizen);
        registerIdentity("access-token-2", "r1", KalvorUserType::profesional);
        screen = showMainScreen();
    }

    // Held weakly, so the fixture does not keep the screen alive once another controller replaces
    // it; tests lock it when they need it.
    std::weak_ptr<MainMenuVC> screen;
};

TEST_F(MainMenuExitTest, ConfirmedExitDisablesEverythingKeepsTheListAndEndsWithStatusZero) {
    // Answer index 0 is the first button, "Salir".
    alerts->answerWith(0);
    screen.lock()->exitButton->click();

    ASSERT_EQ(alerts->shown().size(), 1u);
    const auto shownAlerts = alerts->shown();
    const Alert& alert = shownAlerts[0];
    EXPECT_EQ(alert.messageText, "Salir");
    EXPECT_EQ(alert.informativeText, "¿Salir de la aplicación y desactivar los certificados?");
    EXPECT_EQ(alert.alertStyle, Alert::Style::warning);
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Salir", "Cancelar"}));

    // The exit is recorded by the fake processes, with status 0.
    EXPECT_EQ(processes->exits, std::vector<int>{0});
    // A confirmed exit clears the expiry, switches off both kinds and unregisters every identity,
    // but the two stored certificates stay.
    EXPECT_FALSE(UserCertsManager::shared().getCredentialsExpirationDate().has_value());
    EXPECT_FALSE(KalvorUserManager::shared().certificadoPersonalActivo());
    EXPECT_FALSE(KalvorUserManager::shared().certificadoProfesionalActivo());
    EXPECT_EQ(registeredIdentityCount(), 0u);
    EXPECT_EQ(UserCertsManager::shared().getAllCertificates().size(), 2u);
    EXPECT_EQ(loggedBy("onDesactivarTodoYsalir(_:)"), std::vector<std::string>{""});
}

TEST_F(MainMenuExitTest, CancelledExitShowsAFreshMainScreenAndChangesNothing) {
    // Answer index 1 is "Cancelar".
    alerts->answerWith(1);
    const auto before = screen.lock();
    before->exitButton->click();

    EXPECT_TRUE(processes->exits.empty());
    const auto now = std::dynamic_pointer_cast<MainMenuVC>(statusItemManager.viewController);
    ASSERT_TRUE(now);
    // A new main screen replaces the one whose button was clicked.
    EXPECT_NE(now, before);
    EXPECT_EQ(UserCertsManager::shared().getCredentialsExpirationDate(), runLoop.now() + 1h);
    EXPECT_TRUE(KalvorUserManager::shared().certificadoPersonalActivo());
    EXPECT_TRUE(KalvorUserManager::shared().certificadoProfesionalActivo());
    EXPECT_EQ(registeredIdentityCount(), 2u);
    EXPECT_TRUE(loggedBy("onDesactivarTodoYsalir(_:)").empty()) << "only a confirmed exit is logged";
}

// ---- Professional login without the login screen ----------------------------------------------------------------

// Stands in for the desktop's browser: the authorize address that the OAuth client opens is written to a file.
class FakeBrowser {
public:
    FakeBrowser() {
        // The script writes its first argument to a temporary file and renames it, so the reader
        // never sees a half-written address.
        const auto opener = folder_ / "xdg-open";
        std::ofstream(opener) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << (folder_ / "opened").string()
                              << ".tmp\"\nmv \"" << (folder_ / "opened").string() << ".tmp\" \""
                              << (folder_ / "opened").string() << "\"\n";
        // owner_all makes the script executable.
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        // The folder goes first in PATH, so this script is found before any real opener;
        // "/usr/bin:/bin" is used when PATH is unset.
        path_.set("PATH", folder_.path().string() + ":" + (path ? path : "/usr/bin:/bin"));
    }

    // The address opened, once the browser has been started with it.
    std::string openedAddress() const {
        // Polls every 5 ms, up to 2000 times (about 10 seconds); when the file never appears, an
        // empty string is read.
        for (int attempt = 0; attempt < 2000 && !std::filesystem::exists(folder_ / "opened"); ++attempt)
            std::this_thread::sleep_for(5ms);
        std::ifstream stream(folder_ / "opened");
        return std::string(std::istreambuf_iterator<char>(stream), {});
    }

    // The authority's redirect back to the application for that address.
    void redirect(const std::string& query) const {
        const std::string address = openedAddress();
        // The state runs from after "state=" up to the next '&'; when there is no '&', find
        // returns npos and substr takes the rest of the address.
        const auto start = address.find("state=") + 6;
        const std::string state = address.substr(start, address.find('&', start) - start);
        // Carries the state from the opened address back in the callback, as the authority's
        // redirect would.
        KalvorOauthService::shared().oAuthclient->handleRedirectURL("vantreo://oauth-callback?" + query +
                                                                    "&state=" + state);
    }

private:
    TemporaryDirectory folder_;
    ScopedEnvironment path_;
};

class MainMenuLoginActionTest : public MainMenuVCTest {
protected:
    void SetUp() override {
        MainMenuVCTest::SetUp();
        // Clears the fake server's answers before the screen loads.
        server().reset();
        screen = showMainScreen();
    }

    // Members are built with the fixture, before SetUp runs, so PATH already points at the fake
    // opener when the screen loads.
    FakeBrowser browser;
    std::shared_ptr<MainMenuVC> screen;
};

TEST_F(MainMenuLoginActionTest, ProfessionalLoginInTheBrowserDownloadsAndRegistersTheIdentities) {
    using namespace identity_test;
    const std::string token = "login-action-token-5d1";
    // Answers for the token exchange, the user lookup and the identity, all for the professional
    // kind.
    server().answer(serverFolder(KalvorUserType::profesional) + "trustedx-authserver/oauth/kalvor/token",
                    R"({"access_token":")" + token + R"(","token_type":"Bearer","expires_in":1800})");
    server().answer(userPath(KalvorUserType::profesional),
                    userAnswer({identityElement(KalvorUserType::profesional, "pro-1", {"CIF:B12345678"})}).dump());
    serveIdentity(KalvorUserType::profesional, "pro-1", kOwner);

    screen->loginAction();
    const std::string opened = browser.openedAddress();
    // The authorize address is under the server's "prof/" folder and carries an empty login_hint.
    EXPECT_NE(opened.find(server().baseUrl() + "prof/"), std::string::npos) << opened;
    EXPECT_NE(opened.find("login_hint=&"), std::string::npos) << opened;
    browser.redirect("code=code-41");

    // The login finishes off the test thread; this waits until an identity is registered.
    ASSERT_TRUE(runUntil([] { return !registeredIdentifiers().empty(); }));
    // Registered as "token|identity id|kind".
    EXPECT_EQ(registeredIdentifiers(), std::vector<std::string>{token + "|pro-1|profesional"});
    EXPECT_EQ(UserCertsManager::shared().getProfessionalCertificates().size(), 1u);
    const auto lines = loggedBy("loginAction(_:)");
    ASSERT_EQ(lines.size(), 4u);
    // The first of the four lines is not checked; the other three are checked by their prefixes.
    EXPECT_EQ(lines[1].rfind("success - credential : ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("user: ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("signIdentities: [", 0), 0u);
    EXPECT_EQ(diagnosticText().find(token), std::string::npos) << "the access token never reaches the log";
    EXPECT_TRUE(alerts->shown().empty());
}

TEST_F(MainMenuLoginActionTest, RefusedLoginShowsTheErrorAndChangesNothing) {
    screen->loginAction();
    // The authority's refusal arrives in place of a code.
    browser.redirect("error=access_denied");
    // Waits until the error alert is shown.
    ASSERT_TRUE(runUntil([this] { return !alerts->shown().empty(); }));

    const auto shownAlerts = alerts->shown();
    const Alert& alert = shownAlerts[0];
    EXPECT_EQ(alert.alertStyle, Alert::Style::warning);
    EXPECT_EQ(alert.messageText, "Error");
    EXPECT_EQ(alert.informativeText.rfind("The authorization was refused", 0), 0u) << alert.informativeText;
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Aceptar"});
    EXPECT_TRUE(registeredIdentifiers().empty());
    EXPECT_TRUE(UserCertsManager::shared().getAllCertificates().empty());
    // The main screen stays the current controller.
    EXPECT_EQ(statusItemManager.viewController, screen);
}

}  // namespace
