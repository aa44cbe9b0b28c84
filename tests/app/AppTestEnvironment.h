#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppDelegate.h"
#include "RecordingProcessControl.h"
#include "StatusItemManager.h"
#include "identity/Certificado.h"
#include "identity/IdentityStoreFixture.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "identity/KalvorOauthService.h"
#include "identity/KalvorSessionService.h"
#include "identity/UserCertsManager.h"
#include "platform/Alert.h"
#include "qt/Application.h"
#include "platform/ManualRunLoop.h"
#include "platform/RunLoop.h"
#include "platform/UserNotificationCenter.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeUserNotificationCenter.h"
#include "support/ScopedEnvironment.h"

// A test of the application's screens starts from empty stores (standard defaults, application-group
// defaults with the access token, token registry, diagnostic file) with the real token plug-in counting as
// installed, a main run loop of its own whose clock starts on a whole second and moves only by hand,
// scripted alerts, recorded notifications and process control, a session service with nothing saved, and
// a status item manager with its application delegate launched, so that screens can navigate.
class AppTestEnvironment : public IdentityStoreFixture {
protected:
    void SetUp() override {
        // The stores are emptied by removing their files: they must be the test environment's, never the user's.
        const auto& folder = IdentityTestEnvironment::shared().folder();
        ASSERT_EQ(UserDefaults::standard().file().string().rfind(folder.string(), 0), 0u);
        IdentityStoreFixture::SetUp();
        environment_.set("VANTREO_TOKEN_MODULE", TOKEN_MODULE_PATH);
        std::filesystem::remove(groupFolder() / "Preferences.json");
        resetSessionService();
        KalvorOauthService::shared().oAuthclient.reset();
        previousAlertPresenter_ = Alert::presenter();
        previousNotificationCenter_ = UserNotificationCenter::current();
        Alert::setPresenter(alerts);
        UserNotificationCenter::setCurrent(notifications);
        Application::shared().setProcessControl(processes);
        // The delegate clicks the status item one second after launching; that click goes to a run loop
        // that never runs, so each test decides which screens are shown.
        RunLoop::setMain(&launchRunLoop_);
        statusItemManager.awakeFromNib();
        appDelegate.statusItemManager = &statusItemManager;
        appDelegate.applicationDidFinishLaunching();
        RunLoop::setMain(&runLoop);
    }

    void TearDown() override {
        // A login screen left waiting for its authorization is held by the OAuth client; it must go while the
        // Qt application still exists.
        KalvorOauthService::shared().oAuthclient.reset();
        resetSessionService();
        Application::shared().setProcessControl(nullptr);
        Alert::setPresenter(previousAlertPresenter_);
        UserNotificationCenter::setCurrent(previousNotificationCenter_);
        RunLoop::setMain(&IdentityTestEnvironment::shared().runLoop());
    }

    static void resetSessionService() {
        auto& session = KalvorSessionService::shared();
        if (session.sessionRefreshTimer) session.sessionRefreshTimer->invalidate();
        session.sessionRefreshTimer.reset();
        session.cookiesForlu.clear();
        session.cookiesProf.clear();
        session.sesionHttpExpirada = false;
        session.fechaUltimaInteraccion.reset();
        session.fechaUltimaAutenticacion.reset();
    }

    static void storeCertificates(const std::vector<Certificado>& certificados) {
        for (const auto& certificado : certificados) UserCertsManager::shared().addOrReplaceCertificate(certificado);
    }

    // Registers a sign identity with the token plug-in as a login of that kind with this access token does.
    static void registerIdentity(const std::string& accessToken, const std::string& identityId, KalvorUserType kind) {
        auto& service = KalvorCryptoTokenKitService::shared();
        const auto certificate = service.getCertificateFromB64(certificateBase64({"CN=" + identityId, "O=KALVOR"}));
        ASSERT_TRUE(certificate);
        const KalvorUser user{kind, std::make_shared<const OAuthCredential>(OAuthCredential{accessToken, {}, {}, {}})};
        ASSERT_TRUE(service.saveCertificate(user, KalvorSignIdentity{"", identityId, "", {}}, *certificate));
    }

    static std::size_t registeredIdentityCount() {
        return KalvorCryptoTokenKitService::shared().listTokenCertificates().size();
    }

    static ScriptedHttpsServer& server() { return IdentityTestEnvironment::shared().server(); }

    // Runs the test's main queue until the condition holds, for ten seconds at most (a request to the
    // loopback server answers on its own thread meanwhile).
    template <typename Condition>
    bool runUntil(Condition condition) {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            runLoop.runUntilIdle();
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    ManualRunLoop runLoop{std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
    std::shared_ptr<FakeAlertPresenter> alerts = std::make_shared<FakeAlertPresenter>();
    std::shared_ptr<FakeUserNotificationCenter> notifications = std::make_shared<FakeUserNotificationCenter>();
    std::shared_ptr<RecordingProcessControl> processes = std::make_shared<RecordingProcessControl>();
    Vantreo::StatusItemManager statusItemManager;
    Vantreo::AppDelegate appDelegate;

private:
    ScopedEnvironment environment_;
    ManualRunLoop launchRunLoop_;
    std::shared_ptr<AlertPresenter> previousAlertPresenter_;
    std::shared_ptr<UserNotificationCenter> previousNotificationCenter_;
};
