#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>

#include "StatusItemManager.h"
#include "qt/Application.h"
#include "qt/PersistentContainer.h"

namespace Vantreo {

// The application's delegate: finishes the launch, opens the popover by itself a second later, takes the
// addresses the desktop hands to the application, and answers whether the application may end.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // Empty until launching has finished, then this delegate for the rest of the process.
    static AppDelegate* shared();

    QPointer<StatusItemManager> statusItemManager;

    void application(const std::vector<std::string>& urls);
    void applicationDidFinishLaunching();
    void launchStatusItemClick();
    void applicationWillTerminate() {}
    bool applicationSupportsSecureRestorableState() const { return true; }
    PersistentContainer& persistentContainer();
    void saveAction();
    TerminateReply applicationShouldTerminate();

private:
    std::unique_ptr<PersistentContainer> persistentContainer_;
};

}  // namespace Vantreo
