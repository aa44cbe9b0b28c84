#pragma once

#include <chrono>
#include <string>

// A page load for a web view, with the web view's default cache policy.
struct URLRequest {
    std::string url;
    std::chrono::seconds timeoutInterval{60};
};
