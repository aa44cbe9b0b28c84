/*
 * Starts a private desktop piece by piece and releases it in reverse order. First an Xvfb server
 * on a display number that it alone holds, then a dbus session bus whose socket sits in the
 * object's temporary folder, then either trayer on that display or a status notifier watcher
 * script on that bus. Each start polls with eventually until the piece shows it is ready or its
 * process has ended, and throws runtime_error if the process is not running after that. The
 * display name and bus address from the first two steps feed the later steps and environment().
 */
#include "VirtualDesktop.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <unistd.h>

#include "Eventually.h"
#include "X11Windows.h"

namespace {

// Display numbers start at kFirstDisplay plus the process id modulo 200, and kDisplayTries numbers
// in a row are tried from there.
constexpr auto kStartTimeout = std::chrono::seconds(20);
constexpr int kFirstDisplay = 120;
constexpr int kDisplayTries = 40;

// PATH is split at ':' and empty entries are skipped. When PATH is unset, "/usr/bin:/bin" is
// searched instead. For example, "/a::/b" checks /a and /b. The bound start <= size lets a
// trailing colon give one last empty entry, which the break then ends.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string directories = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= directories.size();) {
        const auto end = directories.find(':', start);
        const auto directory = directories.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!directory.empty() && access((std::filesystem::path(directory) / program).c_str(), X_OK) == 0) return true;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return false;
}

// The X server that holds the display's lock: its lock file holds the server's process id as text.
pid_t lockHolder(int number) {
    // When the file is missing or does not begin with a number, the stream fails and -1 comes
    // back, which never equals a running server's pid.
    std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
    long pid = -1;
    lock >> pid;
    return lock ? static_cast<pid_t>(pid) : -1;
}

bool displayAnswers(const std::string& display) {
    // xwininfo on the root window exits with 0 only once a server accepts clients on that display.
    // Each try is limited to 5 seconds.
    return BackgroundProcess::run("xwininfo", {"-root"}, std::chrono::seconds(5), {{"DISPLAY", display}}).exitCode == 0;
}

}  // namespace

// For example, with trayer and xdotool absent this gives "trayer xdotool".
std::string VirtualDesktop::missingPrograms() {
    std::string missing;
    for (const char* program : {"Xvfb", "trayer", "dbus-daemon", "xdotool", "xwininfo"}) {
        if (!onPath(program)) missing += (missing.empty() ? "" : " ") + std::string(program);
    }
    return missing;
}

// The bus must start after the server. The xembed tray needs display_, the watcher needs
// busAddress_, and Tray::none starts neither.
VirtualDesktop::VirtualDesktop(Tray tray) {
    startServer();
    startBus();
    if (tray == Tray::xembed) startTray();
    if (tray == Tray::statusNotifier) startStatusNotifierWatcher();
}

VirtualDesktop::~VirtualDesktop() {
    // The tray and the bus are clients of the server: they go first.
    tray_.reset();
    // The bus is released before the server, the last thing every other piece depends on.
    bus_.reset();
    server_.reset();
}

void VirtualDesktop::startServer() {
    // Several test programs may look for a display at once: the server's own lock decides, and a server
    // that finds its number taken ends at once, so the next number is tried.
    const int first = kFirstDisplay + static_cast<int>(getpid() % 200);
    for (int number = first; number < first + kDisplayTries; ++number) {
        // A lock file that already exists, stale or not, makes the number be skipped without
        // starting a server.
        if (std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) continue;
        const std::string display = ":" + std::to_string(number);
        auto server = std::make_unique<BackgroundProcess>(
            "Xvfb", std::vector<std::string>{display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
            BackgroundProcess::Options{{}, folder_ / ("xvfb" + std::to_string(number) + ".log")});
        // Another program's server that won the number answers on it too, while ours is still on its way out:
        // the display is ours only while our server holds its lock.
        const auto ours = [&] { return server->running() && lockHolder(number) == server->pid(); };
        // The wait ends early when our server exits because it lost the number, and otherwise once
        // it holds the lock and the display answers. It polls every 100 ms up to kStartTimeout.
        const bool up = eventually([&] { return !server->running() || (ours() && displayAnswers(display)); },
                                   kStartTimeout, std::chrono::milliseconds(100));
        // ours() is checked again because the wait can also end on timeout, or because the server
        // ended.
        if (up && ours()) {
            display_ = display;
            server_ = std::move(server);
            return;
        }
    }
    throw std::runtime_error("no X server could be started (Xvfb)");
}

void VirtualDesktop::startBus() {
    // The socket lives in this object's folder, so each desktop gets its own bus.
    const auto socket = folder_ / "bus";
    busAddress_ = "unix:path=" + socket.string();
    bus_ = std::make_unique<BackgroundProcess>(
        "dbus-daemon", std::vector<std::string>{"--session", "--nofork", "--nopidfile", "--address=" + busAddress_},
        BackgroundProcess::Options{{}, folder_ / "bus.log"});
    // Polling stops at the socket's appearance or at the daemon's exit. The second running() check
    // turns an exit before the socket appeared into the failure.
    if (!eventually([&] { return std::filesystem::exists(socket) || !bus_->running(); }, kStartTimeout) ||
        !bus_->running())
        throw std::runtime_error("the session bus did not start (dbus-daemon)");
}

void VirtualDesktop::startTray() {
    tray_ = std::make_unique<BackgroundProcess>(
        "trayer", std::vector<std::string>{"--edge", "top", "--align", "right"},
        BackgroundProcess::Options{{{"DISPLAY", display_}}, folder_ / "trayer.log"});
    // Readiness means xdotool finds trayer's "panel" window on our display.
    const X11Windows windows(display_);
    if (!eventually([&] { return windows.trayPanel().has_value() || !tray_->running(); }, kStartTimeout) ||
        !tray_->running())
        throw std::runtime_error("the system tray did not start (trayer)");
}

void VirtualDesktop::startStatusNotifierWatcher() {
    // The watcher's output goes to this log. It counts as ready when the log's first line reads
    // exactly "ready", and the file is reopened on each poll.
    const auto output = folder_ / "watcher.log";
    tray_ = std::make_unique<BackgroundProcess>(
        "/usr/bin/python3", std::vector<std::string>{STATUS_NOTIFIER_WATCHER},
        BackgroundProcess::Options{{{"DBUS_SESSION_BUS_ADDRESS", busAddress_}}, output});
    const auto ready = [&] {
        std::ifstream log(output);
        std::string line;
        return std::getline(log, line) && line == "ready";
    };
    if (!eventually([&] { return ready() || !tray_->running(); }, kStartTimeout) || !tray_->running())
        throw std::runtime_error("the status notifier watcher did not start (" STATUS_NOTIFIER_WATCHER ")");
}

std::map<std::string, std::string> VirtualDesktop::environment() const {
    // QT_QPA_PLATFORM=xcb makes Qt use its X11 backend, so a program shows on this Xvfb display.
    return {{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", busAddress_}, {"QT_QPA_PLATFORM", "xcb"}};
}
