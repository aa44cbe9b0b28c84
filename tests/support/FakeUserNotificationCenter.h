/*
 * Stands in for the platform notification center in tests, keeping every authorization request,
 * added notification and removal list under one mutex. Completions run synchronously with the
 * error held in the public failure field. The accessors return copies of what was recorded.
 */
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/UserNotificationCenter.h"

// Records requests and removals; completions run at once, with the error the test has set (if any).
class FakeUserNotificationCenter : public UserNotificationCenter {
public:
    void requestAuthorization(const std::set<AuthorizationOption>& options, AuthorizationCompletion completion) override {
        std::optional<NotificationError> error;
        {
            std::lock_guard lock(mutex_);
            authorizationRequests_.push_back(options);
            error = failure;
        }
        // The completion runs after the lock is released, so it may call back into this fake
        // without deadlocking. The grant is true exactly when no failure is set.
        if (completion) completion(!error, error);
    }
    void add(const NotificationRequest& request, Completion completion) override {
        std::optional<NotificationError> error;
        {
            std::lock_guard lock(mutex_);
            added_.push_back(request);
            error = failure;
        }
        if (completion) completion(error);
    }
    void removeDeliveredNotifications(const std::vector<std::string>& identifiers) override {
        std::lock_guard lock(mutex_);
        // Each call is kept as its own entry, an empty list included.
        removedIdentifiers_.push_back(identifiers);
    }

    std::vector<std::set<AuthorizationOption>> authorizationRequests() {
        std::lock_guard lock(mutex_);
        return authorizationRequests_;
    }
    std::vector<NotificationRequest> added() {
        std::lock_guard lock(mutex_);
        return added_;
    }
    std::vector<std::vector<std::string>> removedIdentifiers() {
        std::lock_guard lock(mutex_);
        return removedIdentifiers_;
    }

    // Set before use: the error every request ends with.
    std::optional<NotificationError> failure;

private:
    std::mutex mutex_;
    std::vector<std::set<AuthorizationOption>> authorizationRequests_;
    std::vector<NotificationRequest> added_;
    std::vector<std::vector<std::string>> removedIdentifiers_;
};
