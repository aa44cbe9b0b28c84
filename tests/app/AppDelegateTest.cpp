// The application delegate: the popover opening by itself, the redirect hand-off, and the terminate request.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "AppDelegate.h"
#include "RecordingProcessControl.h"
#include "WelcomeVC.h"
#include "identity/IdentityStoreFixture.h"
#include "identity/KalvorOauthService.h"
#include "identity/WebViewHandler.h"
#include "qt/Application.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeWebView.h"

namespace {

using namespace std::chrono_literals;
using Vantreo::AppDelegate;
using Vantreo::StatusItemManager;

class AppDelegateTest : public IdentityStoreFixture {
protected:
    void SetUp() override {
        IdentityStoreFixture::SetUp();
        manager.awakeFromNib();
        delegate = std::make_unique<AppDelegate>();
        delegate->statusItemManager = &manager;
        Alert::setPresenter(alerts);
        Application::shared().setProcessControl(process);
        Application::shared().setShouldTerminate([this] { return delegate->applicationShouldTerminate(); });
    }
    void TearDown() override {
        Application::shared().setShouldTerminate(nullptr);
        Application::shared().setProcessControl(nullptr);
        Alert::setPresenter(nullptr);
        delegate.reset();
    }

    static ManualRunLoop& loop() { return IdentityTestEnvironment::shared().runLoop(); }

    StatusItemManager manager;
    std::unique_ptr<AppDelegate> delegate;
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<RecordingProcessControl> process = std::make_shared<RecordingProcessControl>();
};

TEST_F(AppDelegateTest, PopoverOpensByItselfOneSecondAfterLaunchWithTheFirstScreen) {
    loop().runUntilIdle();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(AppDelegate::shared(), delegate.get());
    loop().advance(999ms);
    EXPECT_EQ(manager.viewController, nullptr);
    loop().advance(1ms);
    EXPECT_TRUE(std::dynamic_pointer_cast<Vantreo::WelcomeVC>(manager.viewController));
    EXPECT_TRUE(manager.popover->isShown());
}

TEST_F(AppDelegateTest, RedirectToOurOwnSchemeEndsThePendingLogin) {
    auto webView = std::make_shared<FakeWebView>();
    std::optional<OAuthError> error;
    ASSERT_TRUE(KalvorOauthService::shared().authorize(
        "12345678Z", KalvorUserType::citizen, std::make_shared<WebViewHandler>(webView),
        [&error](std::shared_ptr<const OAuthCredential>, std::optional<OAuthError> failure) { error = failure; }));
    ASSERT_EQ(webView->loads.size(), 1u) << "the login page opened in the handler's web view";

    delegate->application({"https://elsewhere.test/oauth-callback?code=abc&state=x"});
    delegate->application({});
    loop().runUntilIdle();
    EXPECT_FALSE(error) << "other addresses are ignored";

    delegate->application({"vantreo://oauth-callback?code=abc&state=forged", "vantreo://oauth-callback?code=d"});
    loop().runUntilIdle();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, OAuthError::Code::stateMismatch);
}

TEST_F(AppDelegateTest, TerminateRequestCreatesTheLocalStoreAndEndsWithoutAsking) {
    const auto store = std::filesystem::path(Application::dataDirectory()) / "vantreo.sqlite";
    std::filesystem::remove(store);
    Application::shared().terminate();
    EXPECT_EQ(process->exits, std::vector<int>{0});
    EXPECT_TRUE(alerts->shown().empty());
    ASSERT_TRUE(std::filesystem::exists(store));

    sqlite3* database = nullptr;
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
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data.parent_path());
    std::ofstream(data) << "not a folder";
    Application::shared().terminate();
    std::filesystem::remove(data);
    EXPECT_EQ(process->exits, std::vector<int>{0});
}

}  // namespace
