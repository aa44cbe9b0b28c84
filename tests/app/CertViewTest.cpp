// The certificate row: what a bound row shows, and its status button on rows of the real main screen:
// disabling a kind after confirmation, cancelling, and enabling through the login screen.
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QPointer>

#include <gtest/gtest.h>

#include "AlertDriver.h"
#include "AppTestEnvironment.h"
#include "CertView.h"
#include "ImageResource.h"
#include "LoginVC.h"
#include "MainMenuVC.h"
#include "core/OauthTokenManager.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserPreferencesManager.h"
#include "qt/QtAlertPresenter.h"

namespace {

using Vantreo::CertView;
using Vantreo::MainMenuVC;

// Holder text in the form "name - id number". A bound row shows only the part before " - ", as the
// binding cases expect.
const std::string kOwner = "ANA PEREZ GARCIA - 12345678Z";

// The button's icon is rendered at the resource's own size, and both images are converted to one
// pixel format so the comparison checks pixels, not storage. A missing resource gives a null image
// and so false, even if the icon is empty too.
bool showsImage(const QAbstractButton* button, const char* name) {
    const QImage expected =
        Vantreo::resourceBundle().imageForResource(name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage shown =
        button->icon().pixmap(expected.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return !expected.isNull() && shown == expected;
}

// A session cookie for the local test host. Tests check how many of these each kind keeps, not
// what they contain.
HTTPCookie sessionCookie(const std::string& value) {
    HTTPCookie cookie;
    cookie.name = "KALVOR_SESSION";
    cookie.value = value;
    cookie.domain = "127.0.0.1";
    return cookie;
}

// Whether a row shows as enabled follows these per-kind flags. The certificate's own stored activo
// value does not decide it, as the last binding case shows.
void setFlags(bool personalFlag, bool profesionalFlag) {
    auto& manager = KalvorUserManager::shared();
    personalFlag ? manager.activarCertificadoPersonal() : manager.desactivarCertificadoPersonal();
    profesionalFlag ? manager.activarCertificadoProfesional() : manager.desactivarCertificadoProfesional();
}

// ---- Binding ---------------------------------------------------------------------------------------------------

struct BindingCase {
    // Used as the generated test name.
    const char* name;
    // Certificate to bind.
    Certificado certificado;
    // Personal-kind flag to set before binding.
    bool personalFlag;
    // Professional-kind flag to set before binding.
    bool profesionalFlag;
    // Expected text of the row's first label.
    const char* firstLine;
    // Expected text of the row's second label.
    const char* secondLine;
    // Expected enabled state, which also picks the icon that must be shown.
    bool enabled;
};

class CertViewBindingTest : public AppTestEnvironment, public testing::WithParamInterface<BindingCase> {};

// Flags must be set before bindModel, because binding reads them to choose the row's state and
// icon.
TEST_P(CertViewBindingTest, ShowsHolderOrganisationAndTheStateOfItsKind) {
    const auto& c = GetParam();
    setFlags(c.personalFlag, c.profesionalFlag);
    CertView row;
    row.bindModel(c.certificado);

    EXPECT_EQ(row.certName->text().toStdString(), c.firstLine);
    EXPECT_EQ(row.certCif->text().toStdString(), c.secondLine);
    EXPECT_EQ(row.certificadoHabilitado, c.enabled);
    EXPECT_TRUE(showsImage(row.certStatusButton, c.enabled ? "cert_enabled_icon_48" : "cert_disabled_icon_48"));
    ASSERT_TRUE(row.cert);
    EXPECT_EQ(row.cert->id, c.certificado.id);
}

// The personal kind shows "organisation - cif" and the professional kind shows the organisation
// alone. An owner without " - " is shown whole, and an empty cif still leaves "X - ". The last
// case stores activo true, but the professional flag is off, so the row is disabled.
INSTANTIATE_TEST_SUITE_P(
    Cases, CertViewBindingTest,
    testing::Values(BindingCase{"PersonalShowsOrganisationAndCif",
                                Certificado("p1", kOwner, "X", "123", true, TipoCertificado::ciudadano), true, false,
                                "ANA PEREZ GARCIA", "X - 123", true},
                    BindingCase{"ProfessionalShowsOrganisationAlone",
                                Certificado("r1", kOwner, "X", "123", true, TipoCertificado::profesional), false, true,
                                "ANA PEREZ GARCIA", "X", true},
                    BindingCase{"WithoutNameShowsTheOwnerAndAnEmptyCifKeepsTheDash",
                                Certificado("p2", "SELLO DE ENTIDAD", "X", "", true, TipoCertificado::ciudadano), false,
                                true, "SELLO DE ENTIDAD", "X - ", false},
                    BindingCase{"StoredActivoDoesNotDecideTheState",
                                Certificado("r2", kOwner, "X", "123", true, TipoCertificado::profesional), true, false,
                                "ANA PEREZ GARCIA", "X", false}),
    [](const testing::TestParamInfo<BindingCase>& info) { return info.param.name; });

class CertViewTest : public AppTestEnvironment {};

// A row with no bound certificate has nothing to act on. Clicking it must show no alert and must
// not navigate anywhere.
TEST_F(CertViewTest, UnboundRowIgnoresItsStatusButton) {
    CertView row;
    row.certStatusButton->click();
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(statusItemManager.viewController, nullptr);
}

// ---- The status button on the main screen ----------------------------------------------------------------------

// One personal and two professional certificates, both kinds enabled and linked to a login whose cookies,
// access token, expiry and three registrations are in place, on a shown main screen.
class CertViewActionTest : public AppTestEnvironment {
protected:
    // r2 is stored with activo false, yet its row still shows enabled, because both kinds' flags
    // are set. The three registrations under one access token are what nothingChanged and the
    // disable tests count.
    void SetUp() override {
        AppTestEnvironment::SetUp();
        storeCertificates(
            {Certificado("p1", kOwner, "KALVOR SOLUCIONES SL", "B12345678", true, TipoCertificado::ciudadano),
             Certificado("r1", kOwner, "NOTARIA GARCIA", "B87654321", true, TipoCertificado::profesional),
             Certificado("r2", kOwner, "REGISTRO CIVIL", "B11111111", false, TipoCertificado::profesional)});
        UserPreferencesManager::setPersonalOptionStatus(true);
        UserPreferencesManager::setProfessionalStatusOption(true);
        // The expiry is one hour past the run loop's clock. nothingChanged compares against the
        // same expression.
        UserCertsManager::shared().setCredentialsExperationDate(runLoop.now() + std::chrono::hours(1));
        OauthTokenManager::shared().saveOauthToken("access-token-7");
        KalvorSessionService::shared().guardarCookiesCiudadano({sessionCookie("c")});
        KalvorSessionService::shared().guardarCookiesProfesional({sessionCookie("p")});
        registerIdentity("access-token-7", "p1", KalvorUserType::citizen);
        registerIdentity("access-token-7", "r1", KalvorUserType::profesional);
        registerIdentity("access-token-7", "r2", KalvorUserType::profesional);
    }

    // Returns null when the status item is not showing a main screen, so callers assert on the
    // result.
    std::shared_ptr<MainMenuVC> showMainScreen() {
        statusItemManager.showMainVC();
        return std::dynamic_pointer_cast<MainMenuVC>(statusItemManager.viewController);
    }

    // Null when the table's view at that index is not a certificate row.
    static CertView* row(TableView* table, int index) { return qobject_cast<CertView*>(table->view(index)); }

    // One entry per row, in table order: true when the row shows the enabled icon.
    static std::vector<bool> enabledIcons(TableView* table) {
        std::vector<bool> icons;
        for (int index = 0; index < table->numberOfRows(); ++index)
            icons.push_back(showsImage(row(table, index)->certStatusButton, "cert_enabled_icon_48"));
        return icons;
    }

    // Diagnostic lines from the status button's handler, with everything up to and including the
    // marker cut off. Personal rows log under this same marker, as the personal disable case
    // expects.
    static std::vector<std::string> loggedByTheButton() {
        std::vector<std::string> messages;
        const std::string marker = "- onEnableDisableProfesionalCert(_:): ";
        for (const auto& line : diagnosticLinesWith(marker))
            messages.push_back(line.substr(line.find(marker) + marker.size()));
        return messages;
    }

    // True only when both kinds are still on, all three registrations remain, each kind still
    // holds one cookie, and the expiry is unchanged.
    bool nothingChanged() {
        return KalvorUserManager::shared().certificadoPersonalActivo() &&
               KalvorUserManager::shared().certificadoProfesionalActivo() && registeredIdentityCount() == 3 &&
               KalvorSessionService::shared().cookiesForlu.size() == 1 &&
               KalvorSessionService::shared().cookiesProf.size() == 1 &&
               UserCertsManager::shared().getCredentialsExpirationDate() == runLoop.now() + std::chrono::hours(1);
    }
};

struct DisableCase {
    const char* name;
    // Whether the clicked row is in the personal table rather than the professional one.
    bool personalRow;
    // Row index within that table.
    int index;
};

class CertViewDisableTest : public CertViewActionTest, public testing::WithParamInterface<DisableCase> {};

// Answer 0 picks the first button, "Desactivar". A confirmed disable turns off only the clicked
// row's kind. It still removes every registration, both kinds' cookies and the expiry, while
// keeping the three stored certificates and the access token.
TEST_P(CertViewDisableTest, ConfirmedDisableEndsTheKindsSigningAndShowsTheMainScreenAnew) {
    const auto& c = GetParam();
    setFlags(true, true);
    const auto before = showMainScreen();
    ASSERT_TRUE(before);
    // r2's stored activo is false, but both professional rows start enabled, because the kind flag
    // decides.
    EXPECT_EQ(enabledIcons(before->profesionalCertsTableView), (std::vector<bool>{true, true}));
    TableView* table = c.personalRow ? before->personalCertsTableView : before->profesionalCertsTableView;

    alerts->answerWith(0);
    row(table, c.index)->certStatusButton->click();

    ASSERT_EQ(alerts->shown().size(), 1u);
    const auto shownAlerts = alerts->shown();
    const Alert& alert = shownAlerts[0];
    EXPECT_EQ(alert.alertStyle, Alert::Style::warning);
    EXPECT_EQ(alert.messageText, "Desactivar certificado");
    EXPECT_EQ(alert.informativeText, "¿Quieres desactivar el certificado?");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Desactivar", "Cancelar"}));

    EXPECT_EQ(KalvorUserManager::shared().certificadoPersonalActivo(), !c.personalRow);
    EXPECT_EQ(KalvorUserManager::shared().certificadoProfesionalActivo(), c.personalRow);
    EXPECT_EQ(registeredIdentityCount(), 0u) << "every kind's registrations go";
    EXPECT_TRUE(KalvorSessionService::shared().cookiesForlu.empty());
    EXPECT_TRUE(KalvorSessionService::shared().cookiesProf.empty());
    EXPECT_FALSE(UserCertsManager::shared().getCredentialsExpirationDate().has_value());
    EXPECT_EQ(UserCertsManager::shared().getAllCertificates().size(), 3u);
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "access-token-7");
    // The first logged line carries the clicked certificate's stored activo value: true for p1 and
    // r1 (index 0), false for r2 (index 1).
    const std::string activo = c.personalRow || c.index == 0 ? "true" : "false";
    EXPECT_EQ(loggedByTheButton(),
              (std::vector<std::string>{kOwner + ", activo: " + activo, "Desactivar certificado: " + kOwner}));

    // The button shows a new main screen, so the rows are read from the new controller, not from
    // the one that was clicked.
    const auto after = std::dynamic_pointer_cast<MainMenuVC>(statusItemManager.viewController);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(enabledIcons(after->personalCertsTableView), std::vector<bool>{!c.personalRow});
    EXPECT_EQ(enabledIcons(after->profesionalCertsTableView), (std::vector<bool>{c.personalRow, c.personalRow}));
    // Lets work queued by the button run before the environment is torn down.
    runLoop.runUntilIdle();
}

INSTANTIATE_TEST_SUITE_P(Cases, CertViewDisableTest,
                         testing::Values(DisableCase{"PersonalRow", true, 0},
                                         DisableCase{"FirstProfessionalRow", false, 0},
                                         DisableCase{"SecondProfessionalRow", false, 1}),
                         [](const testing::TestParamInfo<DisableCase>& info) { return info.param.name; });

// Answer 1 picks "Cancelar". Nothing is undone or removed, and only the first log line is written,
// yet a new main screen is still shown.
TEST_F(CertViewActionTest, CancelledDisableChangesNothingAndShowsTheMainScreenAnew) {
    setFlags(true, true);
    const auto before = showMainScreen();
    ASSERT_TRUE(before);

    alerts->answerWith(1);
    row(before->profesionalCertsTableView, 0)->certStatusButton->click();

    EXPECT_EQ(alerts->shown().size(), 1u);
    EXPECT_TRUE(nothingChanged());
    const auto after = std::dynamic_pointer_cast<MainMenuVC>(statusItemManager.viewController);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    EXPECT_EQ(enabledIcons(after->profesionalCertsTableView), (std::vector<bool>{true, true}));
    EXPECT_EQ(loggedByTheButton(), std::vector<std::string>{kOwner + ", activo: true"});
}

// The real alert runs a nested event loop; the session ends inside it, the screen rebuilds its rows, and the
// user confirms on an alert whose row has left the table: the row's kind goes off while its certificate is
// still stored, and nothing changes once the certificate has left the store as well.
struct SessionEndCase {
    const char* name;
    // Whether the professional certificates are removed from the store before the user confirms.
    bool certificateRemoved;
};

class CertViewSessionEndTest : public CertViewActionTest, public testing::WithParamInterface<SessionEndCase> {};

// The clicked row is the first professional one. It is deleted with the rebuilt table while its
// alert is still open.
TEST_P(CertViewSessionEndTest, ConfirmingAfterTheSessionEndedUnderTheAlertDisablesOnlyAStoredCertificate) {
    const bool disables = !GetParam().certificateRemoved;
    setFlags(true, true);
    const auto before = showMainScreen();
    ASSERT_TRUE(before);
    // QPointer turns null once the row is deleted, which lets the test tell when the row is gone.
    QPointer<CertView> clicked = row(before->profesionalCertsTableView, 0);
    // A real Qt alert, so the click runs a nested event loop and the driver acts inside it.
    Alert::setPresenter(std::make_shared<QtAlertPresenter>());
    // The driver runs while the message box is open, before the click has returned.
    const AlertDriver user([&](QMessageBox& box) {
        if (GetParam().certificateRemoved) UserCertsManager::shared().removeProfesionalCertificates();
        // The keep-alive task finds the user gone for two hours and ends the session.
        KalvorSessionService::shared().fechaUltimaInteraccion = runLoop.now() - std::chrono::hours(2);
        KalvorSessionService::shared().performBackgroundTask();
        runLoop.runUntilIdle();  // the main queue turns inside the alert's loop, as it does in the application
        EXPECT_NE(row(before->profesionalCertsTableView, 0), clicked) << "the session's end rebuilt the rows";
        AlertDriver::button(box, "Desactivar")->click();
    });

    // The click stays inside the alert's loop until the driver presses "Desactivar".
    clicked->certStatusButton->click();

    ASSERT_TRUE(user.ran());
    // With the certificate still stored, the professional kind goes off while the personal kind
    // stays on. With it removed, both stay on and only the first log line appears.
    EXPECT_EQ(KalvorUserManager::shared().certificadoProfesionalActivo(), !disables);
    EXPECT_TRUE(KalvorUserManager::shared().certificadoPersonalActivo());
    std::vector<std::string> logged{kOwner + ", activo: true"};
    if (disables) logged.push_back("Desactivar certificado: " + kOwner);
    EXPECT_EQ(loggedByTheButton(), logged);
    const auto after = std::dynamic_pointer_cast<MainMenuVC>(statusItemManager.viewController);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
    if (disables) {
        EXPECT_EQ(enabledIcons(after->profesionalCertsTableView), (std::vector<bool>{false, false}));
        EXPECT_EQ(enabledIcons(after->personalCertsTableView), std::vector<bool>{true});
    }
    // The row that ran the handler is still alive here because its deletion is deferred. It only
    // goes once the queued work runs.
    EXPECT_TRUE(clicked) << "the row outlives its own handler";
    runLoop.runUntilIdle();
    EXPECT_FALSE(clicked) << "and goes once the handler has returned";
}

INSTANTIATE_TEST_SUITE_P(Cases, CertViewSessionEndTest,
                         testing::Values(SessionEndCase{"CertificateStillStored", false},
                                         SessionEndCase{"CertificateGoneFromTheStore", true}),
                         [](const testing::TestParamInfo<SessionEndCase>& info) { return info.param.name; });

struct EnableCase {
    const char* name;
    // Whether the clicked row is in the personal table rather than the professional one.
    bool personalRow;
    // Kind the login screen must open for.
    KalvorUserType kind;
};

class CertViewEnableTest : public CertViewActionTest, public testing::WithParamInterface<EnableCase> {};

// With both flags off, every row is disabled. Clicking one asks nothing and replaces the screen
// with a login screen for that row's kind.
TEST_P(CertViewEnableTest, DisabledRowOpensTheLoginScreenOfItsKindWithoutAsking) {
    const auto& c = GetParam();
    setFlags(false, false);
    const auto screen = showMainScreen();
    ASSERT_TRUE(screen);

    row(c.personalRow ? screen->personalCertsTableView : screen->profesionalCertsTableView, 0)
        ->certStatusButton->click();

    EXPECT_TRUE(alerts->shown().empty());
    const auto login = std::dynamic_pointer_cast<Vantreo::LoginVC>(statusItemManager.viewController);
    ASSERT_TRUE(login);
    EXPECT_EQ(login->userType, c.kind);
    // Only the last logged line is checked; it names the certificate being enabled.
    EXPECT_EQ(loggedByTheButton().back(), "Activar certificado: " + kOwner);
    runLoop.runUntilIdle();
}

INSTANTIATE_TEST_SUITE_P(Cases, CertViewEnableTest,
                         testing::Values(EnableCase{"PersonalRow", true, KalvorUserType::citizen},
                                         EnableCase{"ProfessionalRow", false, KalvorUserType::profesional}),
                         [](const testing::TestParamInfo<EnableCase>& info) { return info.param.name; });

}  // namespace
