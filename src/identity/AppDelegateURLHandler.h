#pragma once

#include <functional>
#include <string>
#include <vector>

// The application's entry for addresses the desktop opens with it: the OAuth redirect to the
// application's own scheme ends the waiting login; any other address is ignored.
class AppDelegateURLHandler {
public:
    using LogLine = std::function<void(const std::string& message)>;
    using CallbackHook = std::function<void(const std::string& url)>;

    // Logs to the system log at info level and hands the redirect to the OAuth service's current client.
    AppDelegateURLHandler();
    AppDelegateURLHandler(LogLine info, CallbackHook hook);

    // Only the first address counts.
    void application(const std::vector<std::string>& urls) const;

private:
    LogLine info_;
    CallbackHook hook_;
};
