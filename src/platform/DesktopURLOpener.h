#pragma once

#include <string>

// Opens an address with the desktop's preferred application (xdg-open).
class DesktopURLOpener {
public:
    // Starts the opener with the address as its one argument, without a shell; false when it cannot be
    // started. The opener is reaped in the background; its own outcome is not awaited.
    static bool open(const std::string& url);
};
