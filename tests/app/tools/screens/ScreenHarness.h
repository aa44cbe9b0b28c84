#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "StatusItemManager.h"
#include "platform/Alert.h"

class FakeAlertPresenter;
class QApplication;
class QWebEngineView;
class QtRunLoop;

// The application's screens in a program of their own, built as the real start-up builds them (the same
// ports, the tray item with its popover, the application delegate) in the language stored for the
// application, so that a program can show them, drive them as a user would and save them as pictures.
// Alerts are answered with their first button at once and kept, so that nothing waits for a person.
class ScreenHarness {
public:
    ScreenHarness(int& argc, char** argv);
    ~ScreenHarness();

    Vantreo::StatusItemManager& statusItemManager() { return statusItemManager_; }
    // Runs the event loop until the condition holds or the time is up; answers the condition.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    // Runs the event loop for this long, for what the screens animate or lay out after an event.
    void settle(std::chrono::milliseconds duration);
    // Runs the event loop until the view has finished loading a page holding the element, or the time is
    // up; then `lastPage` names the last page the view finished, or "none".
    bool waitForElement(QWebEngineView* view, const std::string& elementId, std::chrono::milliseconds timeout,
                        std::string& lastPage);
    // The popover as the user sees it, as a PNG.
    bool savePopover(const std::filesystem::path& file);
    std::vector<Alert> alerts() const;

private:
    QApplication* qtApplication_;
    std::unique_ptr<QtRunLoop> runLoop_;
    std::shared_ptr<FakeAlertPresenter> alerts_;
    Vantreo::StatusItemManager statusItemManager_;
    Vantreo::AppDelegate delegate_;
};
