#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/NotificationRequest.h"

struct NotificationError {
    std::string localizedDescription;
};

// The desktop's notifications for this application. Completions may run on any thread. The application
// sets its own centre once at start-up; until then every request ends with an error.
class UserNotificationCenter {
public:
    enum class AuthorizationOption { alert, sound };
    using AuthorizationCompletion = std::function<void(bool granted, std::optional<NotificationError>)>;
    using Completion = std::function<void(std::optional<NotificationError>)>;

    virtual ~UserNotificationCenter() = default;

    static std::shared_ptr<UserNotificationCenter> current();
    static void setCurrent(std::shared_ptr<UserNotificationCenter> center);

    virtual void requestAuthorization(const std::set<AuthorizationOption>& options,
                                      AuthorizationCompletion completion) = 0;
    virtual void add(const NotificationRequest& request, Completion completion) = 0;
    virtual void removeDeliveredNotifications(const std::vector<std::string>& identifiers) = 0;
};
