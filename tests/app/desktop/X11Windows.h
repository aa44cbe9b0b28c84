#pragma once

#include <optional>
#include <string>
#include <vector>

// One X window as xwininfo describes it.
struct WindowInfo {
    std::string id;  // "0x400017"
    int x = 0;       // absolute, on the screen
    int y = 0;
    int width = 0;
    int height = 0;
    bool viewable = false;  // mapped, and every ancestor mapped too
};

// What is on an X display, asked of xwininfo and xdotool the way a person at the desktop would see it.
class X11Windows {
public:
    explicit X11Windows(std::string display);

    std::optional<WindowInfo> info(const std::string& id) const;
    // Windows of the program (the instance name of WM_CLASS) placed inside the system tray's panel (trayer's
    // "panel" window).
    std::vector<WindowInfo> trayIcons(const std::string& windowClass) const;
    // Windows of the program that are direct children of the root window (the application's own top-levels,
    // popups included) and can be seen.
    std::vector<WindowInfo> visibleTopLevels(const std::string& windowClass) const;
    // The tray's panel window, once trayer has made it.
    std::optional<std::string> trayPanel() const;

private:
    std::string query(const std::string& program, const std::vector<std::string>& arguments) const;
    std::vector<std::string> windowsOfClass(const std::string& treeText, const std::string& windowClass) const;

    std::string display_;
};
