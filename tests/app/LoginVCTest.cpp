// The login screen on real widgets with the real web engine, against the fake authority server: what it
// wipes when it opens, its height, the page's fade-in, the hidden migration error, the paste, the network
// check and the title.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QClipboard>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPropertyAnimation>

#include "LoginScreenFixture.h"
#include "MainMenuVC.h"
#include "core/NetworkUtils.h"
#include "core/OauthTokenManager.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorUserManager.h"
#include "identity/UserCertsManager.h"
#include "platform/SecCertificate.h"

namespace {

using namespace std::chrono_literals;
using Vantreo::LoginVC;
using Vantreo::MainMenuVC;

// A root whose interface gives it no fixed height.
class FreeHeightLoginVC : public LoginVC {
protected:
    // After the base view is loaded, the fixed height is lifted and the root is resized to 400 by
    // 480. The test can then see whether the screen forces its own height on a root that has none.
    void loadView() override {
        LoginVC::loadView();
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        resize(400, 480);
    }
};

class LoginVCTest : public LoginScreenFixture {
protected:
    // Truncates to whole milliseconds, so the stored expiry and loop().now() compare at
    // millisecond resolution.
    static long long milliseconds(Date moment) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    }

    // How often the screen has told of a page at the address that finished loading.
    std::size_t finishedPages(const std::string& address) const {
        // Counts lines ending with "URL: " plus the address. ends_with keeps a longer address from
        // counting for a shorter one: a line for .../migrate_error?lang=es does not count for
        // .../migrate_error.
        const std::string told = "URL: " + address;
        // A log file that does not exist yet gives a count of 0.
        std::ifstream stream(folder() / "data" / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "kalvor_diagnostic_log.txt");
        std::size_t count = 0;
        for (std::string line; std::getline(stream, line);) {
            if (line.ends_with(told)) ++count;
        }
        return count;
    }

    // Loads the address in the screen's web view; true once the screen has handled the end of its load. The
    // page's own reports do not say when that is: the engine leaves out the end of a page whose navigation
    // began while the page before was still loading.
    bool load(const LoginVC& login, const std::string& address) {
        // Counted before loading, so reloading an address already in the log waits for a new line
        // rather than matching an earlier one.
        const std::size_t before = finishedPages(address);
        login.webView()->load(URLRequest{address});
        return pumpUntil([&] { return finishedPages(address) > before; });
    }

    // Where the keyboard's events go when the user types into the page: the engine's own widget.
    static QWidget* keyTarget(const LoginVC& login) {
        // Falls back to the web view itself when the engine has set no focus proxy.
        QWidget* proxy = login.ui.webView->focusProxy();
        return proxy ? proxy : login.ui.webView;
    }

    // A field of the page with the given text, focused.
    void focusFieldHolding(const LoginVC& login, const QString& text) {
        // Reuses the textarea with id pasted if it exists, otherwise creates and appends it, then
        // sets its value and focuses it. The text goes between single quotes in the script, so
        // callers pass plain text; the clipboard texts under test never go through here.
        evaluate(pageOf(login), QString("let field = document.getElementById('pasted');"
                                        "if (!field) { field = document.createElement('textarea'); field.id = 'pasted';"
                                        " document.body.appendChild(field); }"
                                        "field.value = '%1'; field.focus(); true")
                                    .arg(text));
    }

    // An empty string when evaluate got no answer in time, since an invalid QVariant converts to
    // an empty string.
    std::string fieldValue(const LoginVC& login) {
        return evaluate(pageOf(login), "document.getElementById('pasted').value").toString().toStdString();
    }

    // sendEvent delivers the event synchronously. The event starts out accepted, so the result
    // tells whether the receiver kept it or ignored it.
    static bool press(QWidget* target, Qt::KeyboardModifiers modifiers, int key, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(target, &event);
        return event.isAccepted();
    }
};

TEST_F(LoginVCTest, OpeningWipesThePreviousLoginAndTheTitleLeavesItWiped) {
    if (handedToOwnProcess()) return;
    // What an earlier login left: a cookie of the server in the web profile, the token, an expiry to come,
    // a registered identity, the session service's cookies and the linked user.
    const auto earlier = openLogin(KalvorUserType::citizen);
    ASSERT_TRUE(loginFormShown(*earlier));
    evaluate(pageOf(*earlier), "document.cookie = 'KALVOR_SESSION=earlier; path=/'; true");
    // Waits until the cookie set by the page's script is visible in the shared web profile.
    ASSERT_TRUE(pumpUntil([] { return !WebProfile::shared().cookies().empty(); }));
    addIdentity(KalvorUserType::citizen, "citizen-rsa", SignIdentityKind::Rsa, {"kalvor-forlu"});
    const auto certificate = SecCertificate::fromData(citizen->identity("citizen-rsa").certificateDer());
    ASSERT_TRUE(certificate);
    // Zero-initialised apart from the id, the only field set here.
    KalvorSignIdentity identity{};
    identity.id = "citizen-rsa";
    const KalvorUser user{KalvorUserType::citizen,
                          std::make_shared<const OAuthCredential>(OAuthCredential{"earlier-token", {}, {}, {}})};
    ASSERT_TRUE(KalvorCryptoTokenKitService::shared().saveCertificate(user, identity, *certificate));
    OauthTokenManager::shared().saveOauthToken("earlier-token");
    // One hour ahead of the manual clock, so a wipe that resets the expiry is visible.
    KalvorUserManager::shared().setCredentialsExperationDate(loop().now() + 1h);
    HTTPCookie saved;
    saved.name = "KALVOR_SESSION";
    saved.value = "earlier";
    saved.domain = "127.0.0.1";
    KalvorSessionService::shared().guardarCookiesCiudadano({saved});
    UserCertsManager::shared().saveUserInfo(UserInfo{"ANA PEREZ GARCIA", "12345678Z"});
    ASSERT_EQ(registeredIdentifiers().size(), 1u);
    // Cleared so that only the requests of the new login are checked for cookies.
    citizen->clearRequests();

    // The checks right after this run before any page loads. Opening alone empties the token, the
    // registrations and the citizen cookies, and sets the expiry to the opening moment.
    const auto login = openLogin(KalvorUserType::citizen);
    const Date opened = loop().now();
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "");
    EXPECT_EQ(milliseconds(UserCertsManager::shared().getCredentialsExpirationDate().value()), milliseconds(opened));
    EXPECT_TRUE(registeredIdentifiers().empty());
    EXPECT_TRUE(KalvorSessionService::shared().cookiesCiudadano().empty());

    ASSERT_TRUE(loginFormShown(*login));
    // The fake page shows the login hint it received, here the linked user's number.
    EXPECT_EQ(evaluate(pageOf(*login), "document.getElementById('login_hint').textContent").toString().toStdString(),
              "12345678Z")
        << "the linked user's number is the login hint";
    // Every request of the new login was sent without a Cookie header.
    for (const auto& request : citizen->requests())
        EXPECT_EQ(request.header("Cookie"), "") << request.path << ": the session of before is gone";
    EXPECT_TRUE(WebProfile::shared().cookies().empty());

    // Going back through the title leads to the main screen without alert, and restores none of
    // what opening wiped.
    login->ui.tituloButton->click();
    EXPECT_TRUE(std::dynamic_pointer_cast<MainMenuVC>(manager->viewController));
    EXPECT_TRUE(alerts->shown().empty());
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "");
    EXPECT_EQ(milliseconds(UserCertsManager::shared().getCredentialsExpirationDate().value()), milliseconds(opened));
    EXPECT_TRUE(registeredIdentifiers().empty());
}

TEST_F(LoginVCTest, TitleAndLoginPageAreNamedForScreenReaders) {
    if (handedToOwnProcess()) return;
    const auto login = openLogin(KalvorUserType::citizen);
    EXPECT_EQ(login->ui.tituloButton->accessibleName().toStdString(), "Volver");
    EXPECT_EQ(login->ui.webView->accessibleName().toStdString(), "Página de inicio de sesión");
}

TEST_F(LoginVCTest, RootHeightFollowsTheAccountKindUnlessTheRootHasNoFixedHeight) {
    if (handedToOwnProcess()) return;
    // The citizen gets 720 and the professional 600. viewHeight, the minimum, the maximum and the
    // actual height all take that value.
    for (const auto& [type, height] : {std::pair{KalvorUserType::citizen, 720}, {KalvorUserType::profesional, 600}}) {
        SCOPED_TRACE(to_string(type));
        const auto login = openLogin(type);
        EXPECT_EQ(login->viewHeight, height);
        EXPECT_EQ(login->minimumHeight(), height);
        EXPECT_EQ(login->maximumHeight(), height);
        EXPECT_EQ(login->height(), height);
    }

    const auto free = std::make_shared<FreeHeightLoginVC>();
    free->userType = KalvorUserType::citizen;
    free->view();
    // viewHeight still follows the account kind. The height stays the 480 set in loadView, because
    // the root has no fixed height.
    EXPECT_EQ(free->viewHeight, 720);
    EXPECT_EQ(free->height(), 480);
    EXPECT_TRUE(loginFormShown(*free)) << "the screen works on";
}

TEST_F(LoginVCTest, FirstPageFadesInFromTransparentAndLaterPagesFindItOpaque) {
    if (handedToOwnProcess()) return;
    const auto login = openLogin(KalvorUserType::profesional);
    // A QPointer, so that it turns null once the effect is deleted; the wait below depends on
    // that.
    QPointer opacity = qobject_cast<QGraphicsOpacityEffect*>(login->ui.webView->graphicsEffect());
    ASSERT_NE(opacity, nullptr);
    EXPECT_EQ(opacity->opacity(), 0.0) << "invisible until a page has loaded";
    std::vector<qreal> fade;
    // Records every opacity value the effect takes during the fade.
    QObject::connect(opacity, &QGraphicsOpacityEffect::opacityChanged, [&fade](qreal value) { fade.push_back(value); });

    ASSERT_TRUE(loginFormShown(*login));
    // The first QPropertyAnimation among the login screen's children.
    const auto* fadeIn = login->findChild<QPropertyAnimation*>();
    ASSERT_NE(fadeIn, nullptr);
    EXPECT_EQ(fadeIn->targetObject(), opacity);
    EXPECT_EQ(fadeIn->propertyName(), "opacity");
    EXPECT_EQ(fadeIn->duration(), 1000);
    EXPECT_EQ(fadeIn->endValue(), QVariant(1.0));
    // An effect left on the web view would freeze what it shows: it goes once the page is opaque.
    ASSERT_TRUE(pumpUntil([&] { return opacity.isNull(); }));
    ASSERT_FALSE(fade.empty());
    EXPECT_EQ(fade.back(), 1.0);
    // The recorded values never decrease, so the fade only goes from transparent toward opaque.
    EXPECT_TRUE(std::is_sorted(fade.begin(), fade.end()));
    EXPECT_EQ(login->ui.webView->graphicsEffect(), nullptr);

    // A reload of the same page adds no new effect and does not restart the stopped animation.
    ASSERT_TRUE(load(*login, login->webView()->url().value()));
    EXPECT_EQ(login->ui.webView->graphicsEffect(), nullptr);
    EXPECT_EQ(fadeIn->state(), QAbstractAnimation::Stopped);
    EXPECT_FALSE(login->ui.webView->isHidden());
}

TEST_F(LoginVCTest, PageAtAMigrationErrorAddressHidesTheWebViewUntilAPageWithout) {
    if (handedToOwnProcess()) return;
    const auto login = openLogin(KalvorUserType::citizen);
    ASSERT_TRUE(loginFormShown(*login));
    const std::string loginPage = login->webView()->url().value();
    struct Case {
        std::string address;
        bool hidden;
    };
    // An address holding lowercase migrate_error, in the path or in the query, hides the web view.
    // The login page shows it again. The uppercase form does not hide it.
    for (const auto& step : {Case{citizen->baseUrl() + "kalvor/migrate_error?lang=es", true}, Case{loginPage, false},
                             Case{citizen->baseUrl() + "kalvor/MIGRATE_ERROR", false},
                             Case{citizen->baseUrl() + "kalvor/error?code=migrate_error", true}}) {
        SCOPED_TRACE(step.address);
        ASSERT_TRUE(load(*login, step.address));
        EXPECT_EQ(login->ui.webView->isHidden(), step.hidden);
    }
    EXPECT_FALSE(login->isHidden()) << "the rest of the screen stays";
}

TEST_F(LoginVCTest, ControlVPutsTheClipboardTextAsItIsInPlaceOfTheFocusedFieldsValue) {
    if (handedToOwnProcess()) return;
    const auto login = openLogin(KalvorUserType::citizen);
    ASSERT_TRUE(loginFormShown(*login));
    // A marker that would change if pasted text ran as script. The title is also recorded, for the
    // same check.
    evaluate(pageOf(*login), "window.pwned = 0; true");
    const std::string title = evaluate(pageOf(*login), "document.title").toString().toStdString();
    // The texts hold quotes, backslashes, script tags, template-literal syntax, newlines, Unicode
    // line and paragraph separators, tab and control characters, non-ASCII letters, an emoji and a
    // literal backslash-u sequence. Each one must land in the field exactly as it is.
    for (const QString& text : {QString("abc"), QString("x'; window.pwned = 1; '"), QString("\\'; window.pwned = 1; //"),
                                QString("\"</script><script>window.pwned = 1</script>"),
                                QString("${window.pwned = 1}` + (window.pwned = 1) + `"),
                                QString("línea 1\nlínea 2\u2028línea 3\u2029\tfin\x01\x1f\x7f"),
                                QString("'); document.title = 'pwned'; ('"), QString("ñ 漢字 😀 \\u0027")}) {
        SCOPED_TRACE(text.toStdString());
        // Reset to the same value each time, so the check shows the pasted text replacing the
        // field's value rather than adding to it.
        focusFieldHolding(*login, "antes");
        QGuiApplication::clipboard()->setText(text);
        // The key goes to the engine's own widget with the control character that Ctrl+V produces,
        // and must be taken.
        EXPECT_TRUE(press(keyTarget(*login), Qt::ControlModifier, Qt::Key_V, "\x16"));
        EXPECT_EQ(fieldValue(*login), text.toStdString());
        EXPECT_EQ(evaluate(pageOf(*login), "String(window.pwned)").toString(), "0");
        EXPECT_EQ(evaluate(pageOf(*login), "document.title").toString().toStdString(), title);
    }
}

TEST_F(LoginVCTest, ControlVWithoutClipboardTextDoesNothingAndOtherKeysGoToTheBaseClass) {
    if (handedToOwnProcess()) return;
    const auto login = openLogin(KalvorUserType::citizen);
    ASSERT_TRUE(loginFormShown(*login));
    struct Case {
        const char* what;
        std::optional<QString> clipboard;
        Qt::KeyboardModifiers modifiers;
        int key;
        QString text;
        bool taken;
        QString value;
    };
    // Ctrl+V with an empty clipboard is taken but changes nothing. Ctrl+Shift+V and a plain v are
    // not taken and change nothing. Ctrl+V with text is taken and replaces "antes" with "abc".
    for (const auto& key : {Case{"no text", std::nullopt, Qt::ControlModifier, Qt::Key_V, "\x16", true, "antes"},
                            Case{"shift", "abc", Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_V, "\x16", false, "antes"},
                            Case{"plain v", "abc", Qt::NoModifier, Qt::Key_V, "v", false, "antes"},
                            Case{"control v", "abc", Qt::ControlModifier, Qt::Key_V, "\x16", true, "abc"}}) {
        SCOPED_TRACE(key.what);
        focusFieldHolding(*login, "antes");
        // Cleared first, so the no-text case really has an empty clipboard.
        QGuiApplication::clipboard()->clear();
        if (key.clipboard) QGuiApplication::clipboard()->setText(*key.clipboard);
        // Sent to the login screen itself, not to the engine's widget, so the screen's own key
        // handling decides whether the key is taken.
        EXPECT_EQ(press(login.get(), key.modifiers, key.key, key.text), key.taken);
        EXPECT_EQ(fieldValue(*login), key.value.toStdString());
    }
}

TEST_F(LoginVCTest, WithoutNetworkTheMainScreenComesEveryTimeAndTheAlertOnce) {
    // Runs in its own process with loopback-only networking, so the check for an outside network
    // fails.
    if (handedToOwnProcess(OwnProcessNetwork::loopback)) return;
    ASSERT_FALSE(NetworkUtils::isConnectedToNetwork());
    // With no network, opening the login goes straight to the main screen and shows the alert.
    const auto login = openLogin(KalvorUserType::citizen);
    EXPECT_TRUE(std::dynamic_pointer_cast<MainMenuVC>(manager->viewController));
    ASSERT_EQ(alerts->shown().size(), 1u);
    const auto alert = alerts->shown()[0];
    EXPECT_EQ(alert.messageText, "No hay conexión a Internet");
    EXPECT_EQ(alert.informativeText, "Por favor, verifica tu conexión a Internet e intenta nuevamente.");
    EXPECT_EQ(alert.buttons, std::vector<std::string>{"Aceptar"});

    // Navigating to the same login again leads to the main screen again, but adds no second alert.
    manager->navigateToVC(login);
    EXPECT_TRUE(std::dynamic_pointer_cast<MainMenuVC>(manager->viewController));
    EXPECT_EQ(alerts->shown().size(), 1u);
    // The login page still loads, because the fake server is reachable over loopback.
    EXPECT_TRUE(loginFormShown(*login)) << "the authorization goes on";
}

}  // namespace
