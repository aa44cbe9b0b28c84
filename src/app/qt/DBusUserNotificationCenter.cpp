/*
 * Shows desktop notifications by calling the freedesktop notification service on the session bus.
 * add defers delivery by the request's delay on the application object's event loop; deliver then
 * sends Notify and records the returned id under the request's identifier. A later request with
 * that identifier replaces the shown notification, and removeDeliveredNotifications closes
 * recorded ones. The mutex guards only the identifier-to-id map and is released before any bus
 * call.
 */
#include "qt/DBusUserNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

namespace {

// Absent when the bus is connected and the service name is registered; otherwise the reason,
// checked before every delivery and close.
std::optional<NotificationError> serviceMissing() {
    const auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return NotificationError{"No session bus: desktop notifications are not available"};
    const auto* interface = bus.interface();
    if (!interface || !interface->isServiceRegistered(DBusUserNotificationCenter::service).value()) {
        return NotificationError{"No notification service on the session bus"};
    }
    return std::nullopt;
}

// The service name also serves as the interface name of the method call.
QDBusMessage call(const char* method) {
    return QDBusMessage::createMethodCall(DBusUserNotificationCenter::service, DBusUserNotificationCenter::path,
                                          DBusUserNotificationCenter::service, method);
}

}  // namespace

DBusUserNotificationCenter::DBusUserNotificationCenter(std::string applicationName)
    : applicationName_(std::move(applicationName)) {}

void DBusUserNotificationCenter::requestAuthorization(const std::set<AuthorizationOption>&,
                                                      AuthorizationCompletion completion) {
    // The desktop asks no permission for notifications: having a service to show them is the grant.
    const auto error = serviceMissing();
    // Granted exactly when no error was found.
    if (completion) completion(!error, error);
}

void DBusUserNotificationCenter::add(const NotificationRequest& request, Completion completion) {
    // The request and completion are copied into the timer's callback, so delivery needs nothing
    // from the caller after the delay.
    QTimer::singleShot(request.delay, QCoreApplication::instance(), [this, request, completion] { deliver(request, completion); });
}

void DBusUserNotificationCenter::deliver(const NotificationRequest& request, Completion completion) {
    if (const auto error = serviceMissing()) {
        if (completion) completion(error);
        return;
    }
    // An id of zero asks the service for a new notification; a recorded id makes it replace that
    // one.
    std::uint32_t replaces = 0;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = delivered_.find(request.identifier); found != delivered_.end()) replaces = found->second;
    }
    QVariantMap hints;
    if (!request.defaultSound) hints["suppress-sound"] = true;
    // Arguments follow Notify's order: application name, replaced id, icon, summary, body,
    // actions, hints, and a timeout of -1, which leaves the duration to the server.
    auto message = call("Notify");
    message << QString::fromStdString(applicationName_) << replaces << QString("dialog-information")
            << QString::fromStdString(request.title) << QString::fromStdString(request.body) << QStringList() << hints
            << static_cast<qint32>(-1);
    // A blocking call whose reply carries the id the service assigned.
    const QDBusReply<std::uint32_t> reply = QDBusConnection::sessionBus().call(message);
    if (!reply.isValid()) {
        if (completion) completion(NotificationError{reply.error().message().toStdString()});
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The new id overwrites any older one, so the next request with this identifier replaces
        // this notification.
        delivered_[request.identifier] = reply.value();
    }
    if (completion) completion(std::nullopt);
}

void DBusUserNotificationCenter::removeDeliveredNotifications(const std::vector<std::string>& identifiers) {
    for (const auto& identifier : identifiers) {
        std::uint32_t id = 0;
        {
            std::lock_guard lock(mutex_);
            const auto found = delivered_.find(identifier);
            // Identifiers never delivered are skipped; a known one is forgotten even when the
            // service is gone and nothing can be closed.
            if (found == delivered_.end()) continue;
            id = found->second;
            delivered_.erase(found);
        }
        if (serviceMissing()) continue;
        auto message = call("CloseNotification");
        message << id;
        // Sent without waiting for a reply.
        QDBusConnection::sessionBus().call(message, QDBus::NoBlock);
    }
}
