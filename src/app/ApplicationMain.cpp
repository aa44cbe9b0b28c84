#include "ApplicationMain.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "AppDelegate.h"
#include "StatusItemManager.h"
#include "identity/KalvorSessionService.h"
#include "platform/Alert.h"
#include "platform/CryptoLibrary.h"
#include "platform/HttpSession.h"
#include "qt/Application.h"
#include "qt/DBusUserNotificationCenter.h"
#include "qt/QtAlertPresenter.h"
#include "qt/QtRunLoop.h"
#include "qt/QtWebView.h"
#include "qt/QuitSignals.h"
#include "platform/RunLoop.h"
#include "qt/SingleInstance.h"
#include "qt/TranslationTables.h"
#include "platform/UserNotificationCenter.h"
#include "qt/WebProfile.h"

namespace Vantreo {

namespace {

std::vector<std::string> urlsFrom(int argc, char** argv) {
    std::vector<std::string> urls;
    for (int index = 1; index < argc; ++index) urls.emplace_back(argv[index]);
    return urls;
}

// Every port the services below the screens rely on, in place before the first screen exists.
void installPorts(QtRunLoop& runLoop) {
    RunLoop::setMain(&runLoop);
    Alert::setPresenter(std::make_shared<QtAlertPresenter>());
    UserNotificationCenter::setCurrent(std::make_shared<DBusUserNotificationCenter>("Vantreo"));
    TranslationTables::install(TranslationTables::languageInEffect());
    KalvorSessionService::setWebViewFactory([] { return std::make_shared<QtWebView>(); });
}

}  // namespace

int applicationMain(int argc, char** argv) {
    // The application may quit while a download's completion still runs.
    initializeCryptoLibraryWithoutExitCleanup();
    Application::prepare();
    QApplication qtApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    // Also the title that a status notifier host shows for the tray item.
    QApplication::setApplicationName("Vantreo");
    const auto urls = urlsFrom(argc, argv);

    SingleInstance instance("vantreo");
    if (!instance.folderProblem().empty()) {
        std::cerr << "vantreo: " << instance.folderProblem() << std::endl;
        return 1;
    }
    if (!instance.claim()) return instance.forward(urls) || urls.empty() ? 0 : 1;

    QtRunLoop runLoop;
    installPorts(runLoop);

    StatusItemManager statusItemManager;
    statusItemManager.awakeFromNib();
    AppDelegate delegate;
    delegate.statusItemManager = &statusItemManager;
    Application::shared().setShouldTerminate([&delegate] { return delegate.applicationShouldTerminate(); });
    Application::shared().setBeforeExit([&instance] { instance.release(); });
    const QuitSignals quitSignals([] { Application::shared().terminate(); });
    // A start without an address stands for a click on the status item, the way back to the application
    // where the desktop shows no tray.
    instance.listen([&delegate](const std::vector<std::string>& received) {
        if (received.empty()) delegate.launchStatusItemClick();
        else delegate.application(received);
    });
    WebProfile::setOwnSchemeHandOff([&delegate](const std::string& url) { delegate.application({url}); });

    delegate.applicationDidFinishLaunching();
    if (!urls.empty()) delegate.application(urls);
    const int status = QApplication::exec();
    // Completions still running on the network session's thread may post to the main run loop.
    HttpSession::shared().close();
    RunLoop::setMain(nullptr);
    return status;
}

}  // namespace Vantreo
