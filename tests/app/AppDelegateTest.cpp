// The application delegate: the popover opening by itself, the redirect hand-off, and the terminate request.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "AppDelegate.h"
#include "RecordingProcessControl.h"
#include "WelcomeVC.h"
#include "identity/IdentityStoreFixture.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorOauthService.h"
#include "identity/Localized.h"
#include "identity/WebViewHandler.h"
#include "qt/Application.h"
#include "platform/TKTokenDriverConfiguration.h"
#include "qt/PersistentContainer.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeWebView.h"

namespace {

using namespace std::chrono_literals;
using Vantreo::AppDelegate;
using Vantreo::StatusItemManager;

// Each test gets a fresh status item manager and a delegate pointing at it. Scripted alerts and
// recorded process control are installed, and a terminate hook makes Application::terminate ask
// the delegate.
class AppDelegateTest : public IdentityStoreFixture {
protected:
    void SetUp() override {
        IdentityStoreFixture::SetUp();
        manager.awakeFromNib();
        delegate = std::make_unique<AppDelegate>();
        delegate->statusItemManager = &manager;
        Alert::setPresenter(alerts);
        Application::shared().setProcessControl(process);
        // The hook captures this. TearDown clears it before resetting the delegate, so no later
        // terminate reaches a destroyed delegate.
        Application::shared().setShouldTerminate([this] { return delegate->applicationShouldTerminate(); });
    }
    void TearDown() override {
        Application::shared().setShouldTerminate(nullptr);
        Application::shared().setProcessControl(nullptr);
        Alert::setPresenter(nullptr);
        delegate.reset();
    }

    // The shared environment's loop, whose clock moves only through advance.
    static ManualRunLoop& loop() { return IdentityTestEnvironment::shared().runLoop(); }

    StatusItemManager manager;
    std::unique_ptr<AppDelegate> delegate;
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<RecordingProcessControl> process = std::make_shared<RecordingProcessControl>();
};

TEST_F(AppDelegateTest, PopoverOpensByItselfOneSecondAfterLaunchWithTheFirstScreen) {
    // Drains work already queued so that the advances below measure only what the launch
    // scheduled.
    loop().runUntilIdle();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(AppDelegate::shared(), delegate.get());
    // At 999 ms nothing is shown yet. The extra 1 ms reaches exactly one second, the boundary
    // where the popover must appear.
    loop().advance(999ms);
    EXPECT_EQ(manager.viewController, nullptr);
    loop().advance(1ms);
    EXPECT_TRUE(std::dynamic_pointer_cast<Vantreo::WelcomeVC>(manager.viewController));
    EXPECT_TRUE(manager.popover->isShown());
}

// A removal of every token configuration that a full disk refused in an earlier run (after a logout, an expiry or
// "Desactivar todo") is made at the start: the identifiers left on disk carry an access token.
TEST_F(AppDelegateTest, AtStartARemovalOwedFromAnEarlierRunIsMade) {
    // Saves one token configuration carrying "token-1", then creates an empty marker file next to
    // the registry. Its presence, not its content, tells the launch that a removal is owed.
    auto& service = KalvorCryptoTokenKitService::shared();
    const auto certificate = service.getCertificateFromB64(certificateBase64({"CN=ANA"}));
    ASSERT_TRUE(certificate);
    const KalvorUser user{KalvorUserType::citizen,
                          std::make_shared<const OAuthCredential>(OAuthCredential{"token-1", {}, {}, {}})};
    ASSERT_TRUE(service.saveCertificate(user, KalvorSignIdentity{"https://server/1", "one", "eidas", {"forlu"}},
                                        *certificate));
    const std::filesystem::path owed = groupFolder() / "tokens.json.removal-owed";
    std::ofstream(owed).flush();

    delegate->applicationDidFinishLaunching();

    // The first driver configuration must be left with no token configurations.
    EXPECT_TRUE(TKTokenDriverConfiguration::driverConfigurations().begin()->second.tokenConfigurations().empty());
    // The marker goes once the removal is made, so the next launch does not repeat it.
    EXPECT_FALSE(std::filesystem::exists(owed));
    // Exactly one deletion trace, matching the one saved certificate.
    EXPECT_EQ(diagnosticLinesWith("removeAll(): [CTK] Certificate deleted: ").size(), 1u);
}

TEST_F(AppDelegateTest, RedirectToOurOwnSchemeEndsThePendingLogin) {
    auto webView = std::make_shared<FakeWebView>();
    std::optional<OAuthError> error;
    // Starts a pending login; the completion records only the failure it receives.
    ASSERT_TRUE(KalvorOauthService::shared().authorize(
        "12345678Z", KalvorUserType::citizen, std::make_shared<WebViewHandler>(webView),
        [&error](std::shared_ptr<const OAuthCredential>, std::optional<OAuthError> failure) { error = failure; }));
    ASSERT_EQ(webView->loads.size(), 1u) << "the login page opened in the handler's web view";

    // A callback on another host, and an empty list of addresses, must leave the login pending.
    delegate->application({"https://elsewhere.test/oauth-callback?code=abc&state=x"});
    delegate->application({});
    loop().runUntilIdle();
    EXPECT_FALSE(error) << "other addresses are ignored";

    // The first address carries a state the login never issued. The stateMismatch code shows the
    // pending login was ended by that check.
    delegate->application({"vantreo://oauth-callback?code=abc&state=forged", "vantreo://oauth-callback?code=d"});
    loop().runUntilIdle();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, OAuthError::Code::stateMismatch);
}

TEST_F(AppDelegateTest, TerminateRequestCreatesTheLocalStoreAndEndsWithoutAsking) {
    // The store is deleted first, so its existence afterwards shows that the terminate request
    // created it.
    const auto store = std::filesystem::path(Application::dataDirectory()) / "vantreo.sqlite";
    std::filesystem::remove(store);
    Application::shared().terminate();
    // Exactly one exit, with code 0, and no alert shown.
    EXPECT_EQ(process->exits, std::vector<int>{0});
    EXPECT_TRUE(alerts->shown().empty());
    ASSERT_TRUE(std::filesystem::exists(store));

    sqlite3* database = nullptr;
    // Opened read-only so that inspecting the schema cannot change the store.
    ASSERT_EQ(sqlite3_open_v2(store.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT name FROM pragma_table_info('User') ORDER BY cid", -1, &statement,
                                 nullptr),
              SQLITE_OK);
    std::vector<std::string> columns;
    while (sqlite3_step(statement) == SQLITE_ROW) columns.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    sqlite3_close(database);
    EXPECT_EQ(columns, (std::vector<std::string>{"accessToken", "certID", "expirationDate", "type"}));
}

TEST_F(AppDelegateTest, TerminateRequestWithAStoreThatCannotBeMadeStillEnds) {
    // A file where the data folder should be: the store cannot be loaded, and the application must not hang on it.
    const std::filesystem::path data(Application::dataDirectory());
    // A plain file is put where the data folder belongs: the folder is removed, its parent is
    // kept, and the file takes the path.
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data.parent_path());
    std::ofstream(data) << "not a folder";
    Application::shared().terminate();
    // Removed before the checks so later tests find no file in the data folder's place.
    std::filesystem::remove(data);
    EXPECT_EQ(process->exits, std::vector<int>{0});
}

// A context whose commit and save answer as a test says, over the delegate's real store.
class ScriptedContext : public ManagedObjectContext {
public:
    ScriptedContext(bool commits, std::optional<std::string> saveError)
        : ManagedObjectContext(nullptr), commits_(commits), saveError_(std::move(saveError)) {}
    bool commitEditing() const override { return commits_; }
    // Reports unsaved changes on every call, so each case has something to save.
    bool hasChanges() const override { return true; }
    // Counts calls and returns the scripted error; nullopt stands for a successful save.
    std::optional<std::string> save() override {
        ++saves;
        return saveError_;
    }

    int saves = 0;

private:
    bool commits_;
    std::optional<std::string> saveError_;
};

struct QuitCase {
    const char* name;
    bool commits;
    std::optional<std::string> saveError;
    std::vector<int> answers;  // to the error's presentation, then to "Quit anyway"
    // Whether a single exit with code 0 is expected.
    bool ends;
    // Number of alerts the presenter must have shown.
    std::size_t alertsShown;
};

// Lets gtest print a failing case by its name instead of its raw bytes.
void PrintTo(const QuitCase& testCase, std::ostream* stream) { *stream << testCase.name; }

class AppDelegateQuitTest : public AppDelegateTest, public testing::WithParamInterface<QuitCase> {};

TEST_P(AppDelegateQuitTest, UnsavedChangesDecideWhetherTheTerminateRequestEnds) {
    const auto& c = GetParam();
    // Ownership moves into the container, so a reference is kept to read the save count
    // afterwards.
    auto scripted = std::make_unique<ScriptedContext>(c.commits, c.saveError);
    ScriptedContext& context = *scripted;
    delegate->persistentContainer().setViewContext(std::move(scripted));
    // Answers are queued in order for the alerts as they are presented.
    for (const int answer : c.answers) alerts->answerWith(answer);

    Application::shared().terminate();

    EXPECT_EQ(process->exits, c.ends ? std::vector<int>{0} : std::vector<int>{});
    EXPECT_EQ(context.saves, c.commits ? 1 : 0) << "nothing is saved when pending edits cannot be committed";
    ASSERT_EQ(alerts->shown().size(), c.alertsShown);
    // With fewer than two alerts there is nothing more to compare, and shown()[1] is not indexed.
    if (c.alertsShown < 2) return;
    const Alert& presented = alerts->shown()[0];
    EXPECT_EQ(presented.messageText, *c.saveError);
    const Alert& quitAnyway = alerts->shown()[1];
    EXPECT_EQ(quitAnyway.messageText, localized("Could not save changes while quitting. Quit anyway?"));
    EXPECT_EQ(quitAnyway.informativeText,
              localized("Quitting now will lose any changes you have made since the last successful save"));
    EXPECT_EQ(quitAnyway.buttons, (std::vector<std::string>{localized("Quit anyway"), localized("Cancel")}));
}

// FailedSaveThenCancelStays traces as follows: the commit succeeds and save returns "disk full".
// The error alert is answered 0, and "Quit anyway?" is answered 1, its second button "Cancel".
// That gives two alerts and no exit. Alert::noButton plays the escape key.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppDelegateQuitTest,
    testing::Values(QuitCase{"CommitFailsAndTheApplicationStays", false, std::nullopt, {}, false, 0},
                    QuitCase{"SavedChangesEndWithoutAsking", true, std::nullopt, {}, true, 0},
                    QuitCase{"FailedSaveThenQuitAnywayEnds", true, "disk full", {0, 0}, true, 2},
                    QuitCase{"FailedSaveThenCancelStays", true, "disk full", {0, 1}, false, 2},
                    QuitCase{"FailedSaveThenEscapeStays", true, "disk full", {0, Alert::noButton}, false, 2}),
    [](const testing::TestParamInfo<QuitCase>& info) { return info.param.name; });

}  // namespace
