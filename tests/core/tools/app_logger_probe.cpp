// Logs one line through the application's logging call, as the login screen would, and waits until the
// logging framework has delivered it. With a DSN argument, error tracking is started first and a message
// is captured afterwards, so that the breadcrumb can be seen on the wire.
#include <chrono>

#include "core/AppLogger.h"
#include "platform/ErrorTracking.h"
#include "platform/LogDispatcher.h"

int main(int argc, char** argv) {
    if (argc > 1) ErrorTracking::shared().start(argv[1], false, "desarrollo");
    logMessage("hello", "/Users/dev/vantreo/features/login/LoginVC.swift", 91, "viewDidAppear()");
    LogDispatcher::shared().flush();
    if (argc > 1) {
        ErrorTracking::shared().captureMessage("probe");
        ErrorTracking::shared().flush(std::chrono::seconds(10));
    }
}
