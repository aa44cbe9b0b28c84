#pragma once

#include <chrono>
#include <string>

// A local notification for the user, shown once after the delay. A new request replaces a delivered
// notification with the same identifier.
struct NotificationRequest {
    std::string identifier;
    std::string title;
    std::string body;
    bool defaultSound = true;
    std::chrono::milliseconds delay{100};
};
