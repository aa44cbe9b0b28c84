#include "platform/UserNotificationCenter.h"

#include <mutex>
#include <utility>

namespace {

constexpr const char* unavailable = "Desktop notifications are not available";

// Stands in until the application sets its centre, so that callers never meet a missing centre.
class UnavailableNotificationCenter : public UserNotificationCenter {
public:
    void requestAuthorization(const std::set<AuthorizationOption>&, AuthorizationCompletion completion) override {
        if (completion) completion(false, NotificationError{unavailable});
    }
    void add(const NotificationRequest&, Completion completion) override {
        if (completion) completion(NotificationError{unavailable});
    }
    void removeDeliveredNotifications(const std::vector<std::string>&) override {}
};

struct CenterSlot {
    std::mutex mutex;
    std::shared_ptr<UserNotificationCenter> center = std::make_shared<UnavailableNotificationCenter>();
};

CenterSlot& slot() {
    // Never destroyed: other threads may still use it while the process exits.
    static CenterSlot& instance = *new CenterSlot;
    return instance;
}

}  // namespace

std::shared_ptr<UserNotificationCenter> UserNotificationCenter::current() {
    std::lock_guard lock(slot().mutex);
    return slot().center;
}

void UserNotificationCenter::setCurrent(std::shared_ptr<UserNotificationCenter> center) {
    if (!center) return;
    std::lock_guard lock(slot().mutex);
    slot().center = std::move(center);
}
