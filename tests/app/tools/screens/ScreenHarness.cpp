#include "ScreenHarness.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <nlohmann/json.hpp>

#include "identity/KalvorSessionService.h"
#include "qt/Application.h"
#include "qt/QtWebView.h"
#include "qt/QtRunLoop.h"
#include "platform/RunLoop.h"
#include "qt/TranslationTables.h"
#include "platform/UserNotificationCenter.h"
#include "qt/WebProfile.h"
#include "support/FakeAlertPresenter.h"
#include "support/FakeUserNotificationCenter.h"

namespace {

constexpr int kEventSliceMs = 20;

// The Qt application exists before every member that holds widgets or timers, and lasts to the end of the
// process as the application's own does: services keep screens in their static instances (a login's
// completion holds its screen), which go only with the process.
QApplication* makeQtApplication(int& argc, char** argv) {
    Application::prepare();
    auto* application = new QApplication(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setApplicationName("vantreo");
    return application;
}

}  // namespace

ScreenHarness::ScreenHarness(int& argc, char** argv) : qtApplication_(makeQtApplication(argc, argv)) {
    runLoop_ = std::make_unique<QtRunLoop>();
    RunLoop::setMain(runLoop_.get());
    alerts_ = std::make_shared<FakeAlertPresenter>();
    Alert::setPresenter(alerts_);
    UserNotificationCenter::setCurrent(std::make_shared<FakeUserNotificationCenter>());
    TranslationTables::install(TranslationTables::languageInEffect());
    KalvorSessionService::setWebViewFactory([] { return std::make_shared<QtWebView>(); });
    statusItemManager_.awakeFromNib();
    delegate_.statusItemManager = &statusItemManager_;
    // The login page's redirect to the application's own address reaches the delegate, as in the application.
    WebProfile::setOwnSchemeHandOff([this](const std::string& url) { delegate_.application({url}); });
    delegate_.applicationDidFinishLaunching();
}

ScreenHarness::~ScreenHarness() { RunLoop::setMain(nullptr); }

bool ScreenHarness::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() >= timeout.count()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, kEventSliceMs);
    }
    return true;
}

void ScreenHarness::settle(std::chrono::milliseconds duration) {
    waitFor([] { return false; }, duration);
}

bool ScreenHarness::waitForElement(QWebEngineView* view, const std::string& elementId,
                                   std::chrono::milliseconds timeout, std::string& lastPage) {
    // A check started before the time ran out may answer after this has returned.
    const auto found = std::make_shared<bool>(false);
    lastPage = "none";
    // The id reaches the page as a JSON string literal, so that no character of it can change the script.
    const QString script = QString::fromStdString("document.getElementById(" + nlohmann::json(elementId).dump() +
                                                  ") !== null");
    const auto connection = QObject::connect(view, &QWebEngineView::loadFinished, view, [&](bool ok) {
        lastPage = view->url().toString().toStdString() + (ok ? "" : " (failed)");
        if (ok) view->page()->runJavaScript(script, [found](const QVariant& result) { *found = result.toBool(); });
    });
    const bool shown = waitFor([&] { return *found; }, timeout);
    QObject::disconnect(connection);
    return shown;
}

bool ScreenHarness::savePopover(const std::filesystem::path& file) {
    auto* popover = statusItemManager_.popover.get();
    if (!popover || !popover->isShown()) return false;
    return popover->grab().save(QString::fromStdString(file.string()), "PNG");
}

std::vector<Alert> ScreenHarness::alerts() const { return alerts_->shown(); }
