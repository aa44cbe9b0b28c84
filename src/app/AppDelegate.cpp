/*
 * Implements the application's delegate. At launch it records itself as the shared delegate,
 * starts error tracking when breadcrumbs are enabled, removes owed token configurations, and a
 * second later clicks the status item. It builds the persistent container on first use and saves
 * its view context on request or at termination. A failed save is shown in a critical alert with a
 * single button. When saving fails at termination, a second alert asks before the unsaved changes
 * are given up.
 */
#include "AppDelegate.h"

#include <chrono>

#include "Log.h"
#include "MissingSettingsAlert.h"
#include "core/AppConstants.h"
#include "identity/AppDelegateURLHandler.h"
#include "identity/KalvorCryptoTokenKitService.h"
#include "platform/Alert.h"
#include "platform/Deployment.h"
#include "platform/ErrorTracking.h"
#include "platform/RunLoop.h"
#include "platform/SystemLog.h"
#include "identity/Localized.h"

namespace Vantreo {

namespace {

// Returns a reference so that launch and the destructor write the same function-local static; it
// is nullptr until applicationDidFinishLaunching runs.
AppDelegate*& sharedDelegate() {
    static AppDelegate* delegate = nullptr;
    return delegate;
}

const SystemLog& systemLog() {
    static const SystemLog log("com.kalvor.vantreo", "default");
    return log;
}

// Stands for the sender's standard error presentation: the user is told; nothing is recovered.
bool presentError(const std::string& description) {
    Alert alert;
    alert.alertStyle = Alert::Style::critical;
    alert.messageText = description;
    alert.addButton(localized("Aceptar"));
    alert.runModal();
    // The false result tells applicationShouldTerminate that nothing was recovered, so it goes on
    // to ask whether to quit anyway.
    return false;
}

// Compared with the result of runModal; "Quit anyway" is the first button added.
constexpr int kQuitAnywayButton = 0;

}  // namespace

AppDelegate::AppDelegate() = default;

AppDelegate::~AppDelegate() {
    // Clears the shared pointer only if it still names this delegate, so destroying another
    // delegate leaves the registered one in place.
    if (sharedDelegate() == this) sharedDelegate() = nullptr;
}

AppDelegate* AppDelegate::shared() { return sharedDelegate(); }

void AppDelegate::applicationDidFinishLaunching() {
    sharedDelegate() = this;
    if (AppConstants::sentryBreadCrumbsEnabled) {
        // Only the DESA domain counts as development; it picks both the flag and the environment
        // name passed to error tracking.
        const bool development = AppConstants::domain() == AppConstants::DOMAIN_TYPE::DESA;
        try {
            ErrorTracking::shared().start(AppConstants::sentryDsnKalvor(), development,
                                          development ? "desarrollo" : "production");
        } catch (const DeploymentError& error) {
            // A missing setting costs only error tracking: the alert is shown and the launch goes
            // on.
            showMissingSettingsAlert(error);
        }
    }
    // A removal of the token configurations that a full disk refused, in this run's predecessor, is made now:
    // their identifiers carry an access token.
    KalvorCryptoTokenKitService::shared().removeOwedConfigurations();
    // The guarded pointer becomes null if the delegate is destroyed within the second, so the
    // delayed click is skipped instead of reaching a destroyed object.
    QPointer<AppDelegate> self(this);
    RunLoop::main().dispatchAfter(std::chrono::seconds(1), [self] {
        if (self) self->launchStatusItemClick();
    });
}

void AppDelegate::launchStatusItemClick() {
    // Does nothing when no manager is attached, as before applicationMain sets one, or when the
    // manager has no status item yet.
    if (!statusItemManager || !statusItemManager->statusItem) return;
    if (auto* button = statusItemManager->statusItem->button()) button->performClick();
}

void AppDelegate::application(const std::vector<std::string>& urls) { AppDelegateURLHandler().application(urls); }

PersistentContainer& AppDelegate::persistentContainer() {
    // Built on first use, whether that comes from saveAction, from termination or from another
    // caller.
    if (!persistentContainer_) {
        persistentContainer_ = std::make_unique<PersistentContainer>("vantreo", Application::dataDirectory());
        // The store serves nothing else: the application goes on without it.
        if (const auto error = persistentContainer_->loadPersistentStores()) systemLog().error("Unresolved error " + *error);
    }
    return *persistentContainer_;
}

void AppDelegate::saveAction() {
    auto& context = persistentContainer().viewContext();
    if (!context.commitEditing()) systemLog().info("Vantreo.AppDelegate unable to commit editing before saving");
    // With nothing changed no save is tried, so no error alert can appear.
    if (!context.hasChanges()) return;
    if (const auto error = context.save()) presentError(*error);
}

TerminateReply AppDelegate::applicationShouldTerminate() {
    auto& context = persistentContainer().viewContext();
    // An edit that cannot be committed keeps the application running rather than quitting without
    // it.
    if (!context.commitEditing()) {
        systemLog().info("Vantreo.AppDelegate unable to commit editing to terminate");
        return TerminateReply::terminateCancel;
    }
    if (!context.hasChanges()) return TerminateReply::terminateNow;
    const auto error = context.save();
    if (!error) return TerminateReply::terminateNow;
    if (presentError(*error)) return TerminateReply::terminateCancel;
    Alert alert;
    alert.messageText = localized("Could not save changes while quitting. Quit anyway?");
    alert.informativeText = localized("Quitting now will lose any changes you have made since the last successful save");
    alert.addButton(localized("Quit anyway"));
    alert.addButton(localized("Cancel"));
    // Only "Quit anyway" gives up the unsaved changes: "Cancel", Escape and the alert's close keep them.
    return alert.runModal() == kQuitAnywayButton ? TerminateReply::terminateNow : TerminateReply::terminateCancel;
}

}  // namespace Vantreo
