#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include "AppDelegate.h"
#include "LoginVC.h"
#include "OwnProcess.h"
#include "StatusItemManager.h"
#include "identity/KalvorSessionService.h"
#include "platform/Alert.h"
#include "platform/ManualRunLoop.h"
#include "qt/QtWebView.h"
#include "platform/TKTokenDriverConfiguration.h"
#include "platform/UserNotificationCenter.h"
#include "qt/WebProfile.h"
#include "support/RegisteredIdentifiers.h"
#include "support/ChildProcess.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeAuthorityServer.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"

// The application as a user runs it, in the test's own process (OwnProcess.h): a fake authority server
// per account kind on loopback, trusted by the web engine through the NSS database of the test's home
// folder and by the HTTP session through SSL_CERT_FILE; data and configuration folders of its own; this
// build's token plug-in; a launched delegate over a loaded status item manager; scripted alerts and
// notifications; a main run loop whose clock moves only by hand. The hand-off of the application's own
// addresses and the session service's hidden web view are wired as the program wires them.
class LoginScreenFixture : public testing::Test {
protected:
    using Clock = std::chrono::steady_clock;

    static constexpr const char* kOwner = "CN=ANA PEREZ GARCIA - 12345678Z";

    // The first call of every test: true in the test program, whose part ends there.
    bool handedToOwnProcess(OwnProcessNetwork network = OwnProcessNetwork::host) {
        if (ranInOwnProcess(network)) return true;
        setStage();
        return false;
    }

    void TearDown() override {
        if (!staged_) return;
        delegate.reset();
        manager.reset();
        Alert::setPresenter(nullptr);
        UserNotificationCenter::setCurrent(nullptr);
    }

    ManualRunLoop& loop() { return *loop_; }
    const std::filesystem::path& folder() const { return folder_->path(); }
    FakeAuthorityServer& serverOf(KalvorUserType type) { return type == KalvorUserType::citizen ? *citizen : *profesional; }

    // Runs the Qt events and the main queue until the condition holds; real time only bounds the wait for
    // the web engine and the network.
    bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60)) {
        const auto deadline = Clock::now() + limit;
        while (Clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            loop().runUntilIdle();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The script's result in the page; an invalid value when it gave none in time.
    QVariant evaluate(QWebEnginePage* page, const QString& script) {
        auto answer = std::make_shared<std::optional<QVariant>>();
        page->runJavaScript(script, [answer](const QVariant& value) { *answer = value; });
        pumpUntil([&] { return answer->has_value(); }, std::chrono::seconds(10));
        return answer->value_or(QVariant());
    }

    // A new login screen of the account kind, shown as the status item manager shows it.
    std::shared_ptr<Vantreo::LoginVC> openLogin(KalvorUserType type) {
        auto login = std::make_shared<Vantreo::LoginVC>();
        login->userType = type;
        manager->navigateToVC(login);
        return login;
    }

    static QWebEnginePage* pageOf(const Vantreo::LoginVC& login) { return login.ui.webView->page(); }

    // The authority's login form is on show in the screen's web view.
    bool loginFormShown(const Vantreo::LoginVC& login) {
        return pumpUntil([&] {
            return evaluate(pageOf(login), "document.getElementById('login') !== null").toBool();
        });
    }

    // What a user does on the authority's page: types the user name and a password and sends the form.
    void submitLoginForm(const Vantreo::LoginVC& login, const std::string& username) {
        evaluate(pageOf(login), QString("document.querySelector('input[name=username]').value = '%1';"
                                        "document.querySelector('input[name=password]').value = 'contraseña';"
                                        "document.getElementById('login').submit(); true")
                                    .arg(QString::fromStdString(username)));
    }

    void addIdentity(KalvorUserType type, const std::string& id, SignIdentityKind kind,
                     std::vector<std::string> labels) {
        serverOf(type).addIdentity(id, kind, {kOwner});
        serverOf(type).setIdentityLabels(id, std::move(labels));
    }

    // A client program with this process's environment, standard error folded into its output.
    static ChildResult client(const std::string& program, const std::vector<std::string>& arguments) {
        std::vector<std::string> command{"--kill-after=5", "120", "/bin/sh", "-c", "exec \"$@\" 2>&1 </dev/null",
                                         "sh", program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return runChild("/usr/bin/timeout", command);
    }

    static ChildResult pkcs11Tool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--module", TOKEN_MODULE_PATH});
        return client("pkcs11-tool", arguments);
    }

    static std::string readFile(const std::filesystem::path& file) {
        std::ifstream stream(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(stream)), {});
    }

    std::unique_ptr<FakeAuthorityServer> citizen;
    std::unique_ptr<FakeAuthorityServer> profesional;
    std::unique_ptr<Vantreo::StatusItemManager> manager;
    std::unique_ptr<Vantreo::AppDelegate> delegate;
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<FakeUserNotificationCenter> notifications = std::make_shared<FakeUserNotificationCenter>();
    // The addresses the web engine handed to the application.
    std::vector<std::string> handedOff;

private:
    void setStage() {
        staged_ = true;
        folder_ = std::make_unique<TemporaryDirectory>();
        citizen = std::make_unique<FakeAuthorityServer>();
        profesional = std::make_unique<FakeAuthorityServer>();
        for (auto* server : {citizen.get(), profesional.get()}) server->setOAuthClient("corvale", "desa_secret_01");
        for (const auto* name : {"data", "config", "home"}) std::filesystem::create_directories(folder() / name);
        std::ofstream(folder() / "ca-bundle.pem") << readFile(citizen->caFile()) << readFile(profesional->caFile());
        trustInWebEngine(folder() / "home" / ".pki" / "nssdb");
        environment_.set("HOME", (folder() / "home").string());
        environment_.set("XDG_DATA_HOME", (folder() / "data").string());
        environment_.set("XDG_CONFIG_HOME", (folder() / "config").string());
        environment_.set("SSL_CERT_FILE", (folder() / "ca-bundle.pem").string());
        environment_.set("VANTREO_TOKEN_MODULE", TOKEN_MODULE_PATH);
        // Both server sets lead to the fake servers, whichever set the plug-in's own bundle asks for.
        const auto deployment = writeTestDeployment(folder(), {{"desaCiudDomain", citizen->baseUrl()},
                                                               {"desaProfDomain", profesional->baseUrl()},
                                                               {"prodCiudDomain", citizen->baseUrl()},
                                                               {"prodProfDomain", profesional->baseUrl()}});
        environment_.set("VANTREO_DEPLOYMENT", deployment.string());
        installPorts();
        manager = std::make_unique<Vantreo::StatusItemManager>();
        manager->awakeFromNib();
        delegate = std::make_unique<Vantreo::AppDelegate>();
        delegate->statusItemManager = manager.get();
        delegate->applicationDidFinishLaunching();
    }

    void trustInWebEngine(const std::filesystem::path& database) {
        std::filesystem::create_directories(database);
        const std::string store = "sql:" + database.string();
        ASSERT_EQ(runChild("/usr/bin/certutil", {"-N", "-d", store, "--empty-password"}).exitCode, 0);
        for (const auto* server : {citizen.get(), profesional.get()}) {
            const auto added = runChild("/usr/bin/certutil", {"-A", "-d", store, "-n", server->baseUrl(), "-t", "C,,",
                                                              "-i", server->caFile().string()});
            ASSERT_EQ(added.exitCode, 0) << added.output;
        }
    }

    void installPorts() {
        // Tasks of the HTTP session may still reach the main queue while the process ends.
        loop_ = new ManualRunLoop;
        RunLoop::setMain(loop_);
        Alert::setPresenter(alerts);
        UserNotificationCenter::setCurrent(notifications);
        KalvorSessionService::setWebViewFactory([] { return std::make_shared<QtWebView>(); });
        WebProfile::setOwnSchemeHandOff([this](const std::string& url) {
            handedOff.push_back(url);
            Vantreo::AppDelegate::shared()->application({url});
        });
    }

    bool staged_ = false;
    std::unique_ptr<TemporaryDirectory> folder_;
    ScopedEnvironment environment_;
    ManualRunLoop* loop_ = nullptr;
};
