#pragma once

#include <map>
#include <memory>
#include <string>

#include "BackgroundProcess.h"
#include "support/TemporaryDirectory.h"

// A desktop of our own for the life of the object: an X server (Xvfb on a free display number), a session
// bus and a tray: an X11 system tray at the top right of the screen (trayer), a status notifier watcher
// on the bus (as KDE's panel), or none (as stock GNOME). Nothing of the machine's own desktop is touched;
// everything is ended with the object.
class VirtualDesktop {
public:
    enum class Tray { xembed, statusNotifier, none };

    // Throws std::runtime_error naming the part that did not come up.
    explicit VirtualDesktop(Tray tray = Tray::xembed);
    ~VirtualDesktop();

    // The programs the desktop needs that are not installed, separated by spaces; empty when all are.
    static std::string missingPrograms();

    const std::string& display() const { return display_; }
    // What a program needs to show itself on this desktop: DISPLAY, the session bus, the X11 platform.
    std::map<std::string, std::string> environment() const;

private:
    void startServer();
    void startBus();
    void startTray();
    void startStatusNotifierWatcher();

    TemporaryDirectory folder_;
    std::string display_;
    std::string busAddress_;
    std::unique_ptr<BackgroundProcess> server_;
    std::unique_ptr<BackgroundProcess> bus_;
    std::unique_ptr<BackgroundProcess> tray_;
};
