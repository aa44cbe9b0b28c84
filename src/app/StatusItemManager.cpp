#include "StatusItemManager.h"

#include <utility>

#include <QImage>
#include <QPixmap>

#include "Log.h"
#include "LoginVC.h"
#include "DebugVC.h"
#include "MainMenuVC.h"
#include "ReportVC.h"
#include "SettingsVC.h"
#include "WelcomeVC.h"
#include "identity/UserCertsManager.h"
#include "identity/UserPreferencesManager.h"
#include "qt/DeferredRelease.h"

namespace Vantreo {

namespace {

// The tray draws the icon at its own size; a 16-point template keeps the mark crisp at 16 to 24 pixels.
QIcon statusIcon() {
    const QPixmap image(":/logo_00.png");
    if (image.isNull()) return {};
    // Installed, it also has the name of the application's icon, which a status notifier host draws itself.
    return QIcon::fromTheme("vantreo", QIcon(image.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool firstScreenIsMain() {
    if (!UserCertsManager::shared().getAllCertificates().empty()) return true;
    return UserPreferencesManager::personalOptionStatus() || UserPreferencesManager::professionalStatusOption();
}

}  // namespace

StatusItemManager::StatusItemManager() = default;

StatusItemManager::~StatusItemManager() {
    // The popover lets go of its screen before the screens themselves go.
    popover.reset();
}

void StatusItemManager::awakeFromNib() {
    initStatusItem();
    initPopOver();
}

void StatusItemManager::initStatusItem() {
    if (!StatusItem::isTrayAvailable())
        log("No system tray: the popover opens at the top right, and starting the application again shows it",
            "initStatusItem()");
    statusItem = std::make_unique<StatusItem>(StatusItem::variableLength);
    auto* button = statusItem->button();
    button->setImage(statusIcon());
    button->setTarget(this);
    button->setAction(firstScreenIsMain() ? "showMainVC" : "showWelcomeVC");
}

void StatusItemManager::initPopOver() {
    popover = std::make_unique<Popover>();
    popover->setBehavior(Popover::Behavior::transient);
    popover->setShouldHideAnchor(true);
}

bool StatusItemManager::canShowPopover() const { return popover && statusItem && statusItem->button(); }

void StatusItemManager::showPopover() {
    popover->show(statusItem->button()->bounds(), Qt::BottomEdge);
}

void StatusItemManager::logSomethingIsMissing() const {
    log("Something is missing: Popover -> " + (popover ? popover->description() : std::string("nil")) +
            ", TrayIconButton -> " + (statusItem ? statusItem->description() : std::string("nil")),
        "navigateToVC(vc:)");
}

void StatusItemManager::navigateToVC(std::shared_ptr<ViewController> vc) {
    log(vc ? vc->runtimeClassName() : std::string("nil"), "navigateToVC(vc:)");
    if (!canShowPopover()) {
        logSomethingIsMissing();
        return;
    }
    // The screen being replaced may be the one whose button asked for this navigation, or one whose handler
    // waits in an alert: it lives until that handler has returned.
    if (auto previous = std::exchange(viewController, vc)) DeferredRelease::release(std::move(previous));
    if (viewController) viewController->view();
    popover->setContentViewController(viewController);
    showPopover();
    statusItem->button()->setAction("showMainVC");
}

void StatusItemManager::showWelcomeVC() { navigateToVC(std::make_shared<WelcomeVC>()); }

void StatusItemManager::showDebugVC() { navigateToVC(std::make_shared<DebugVC>()); }

void StatusItemManager::showMainVC() {
    if (std::dynamic_pointer_cast<LoginVC>(viewController)) {
        navigateToVC(viewController);
        return;
    }
    navigateToVC(std::make_shared<MainMenuVC>());
}

void StatusItemManager::showLoginVC(KalvorUserType userType) {
    auto login = std::make_shared<LoginVC>();
    login->userType = userType;
    navigateToVC(login);
}

void StatusItemManager::showSettingsVC() { navigateToVC(std::make_shared<SettingsVC>()); }

void StatusItemManager::showReportVC() {
    prevViewController = viewController;
    navigateToVC(std::make_shared<ReportVC>());
}

void StatusItemManager::showPrevVC() {
    if (prevViewController) navigateToVC(prevViewController);
}

void StatusItemManager::reloadCurrentVC() {
    logEntry("reloadCurrentVC()");
    if (!canShowPopover()) {
        logSomethingIsMissing();
        return;
    }
    showPopover();
}

}  // namespace Vantreo
