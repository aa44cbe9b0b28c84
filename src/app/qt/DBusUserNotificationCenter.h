#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/UserNotificationCenter.h"

// Desktop notifications through the freedesktop notification service on the session bus. A delivered
// notification is remembered by its identifier so that it can be closed later, and a new one with the same
// identifier replaces it. Without a session bus or a notification service every request ends with an error.
class DBusUserNotificationCenter : public UserNotificationCenter {
public:
    static constexpr const char* service = "org.freedesktop.Notifications";
    static constexpr const char* path = "/org/freedesktop/Notifications";

    explicit DBusUserNotificationCenter(std::string applicationName);

    void requestAuthorization(const std::set<AuthorizationOption>& options, AuthorizationCompletion completion) override;
    void add(const NotificationRequest& request, Completion completion) override;
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers) override;

private:
    void deliver(const NotificationRequest& request, Completion completion);

    std::string applicationName_;
    std::mutex mutex_;
    std::map<std::string, std::uint32_t> delivered_;
};
