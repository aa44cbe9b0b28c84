// Finishes the launch as the application does and sends one error-tracking message, so that a test sees how
// error tracking was started for the configuration of the Info.json beside this program.
#include <chrono>

#include <QApplication>

#include "AppDelegate.h"
#include "StatusItemManager.h"
#include "platform/ErrorTracking.h"
#include "platform/ManualRunLoop.h"
#include "platform/RunLoop.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ManualRunLoop runLoop;
    RunLoop::setMain(&runLoop);
    Vantreo::StatusItemManager manager;
    manager.awakeFromNib();
    Vantreo::AppDelegate delegate;
    delegate.statusItemManager = &manager;
    delegate.applicationDidFinishLaunching();
    ErrorTracking::shared().captureMessage("launch probe");
    return ErrorTracking::shared().flush(std::chrono::seconds(60)) ? 0 : 1;
}
