#pragma once

#include <memory>

#include <QObject>

#include "ViewController.h"
#include "identity/KalvorUserType.h"
#include "qt/Popover.h"
#include "qt/StatusItem.h"

namespace Vantreo {

// Owns the tray item and the one popover beside it, chooses the first screen, and carries every change of
// the popover's screen.
class StatusItemManager : public QObject {
    Q_OBJECT
public:
    StatusItemManager();
    ~StatusItemManager() override;

    std::unique_ptr<StatusItem> statusItem;
    std::unique_ptr<Popover> popover;
    std::shared_ptr<ViewController> prevViewController;
    std::shared_ptr<ViewController> viewController;

    // Builds the tray item and the popover, as loading the main interface file does.
    void awakeFromNib();
    void initStatusItem();
    void initPopOver();

    void showLoginVC(KalvorUserType userType);
    void navigateToVC(std::shared_ptr<ViewController> vc);

public slots:
    void showWelcomeVC();
    void showDebugVC();
    void showMainVC();
    void showSettingsVC();
    void showReportVC();
    void showPrevVC();
    void reloadCurrentVC();

private:
    bool canShowPopover() const;
    void showPopover();
    void logSomethingIsMissing() const;
};

}  // namespace Vantreo
