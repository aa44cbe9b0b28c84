// A separate process for the platform tests of Bundle, Deployment, UserDefaults and SystemLog.
//
//   StorageTool write-keys <file> <prefix> <count>   sets <prefix><i> = i for i in [0, count)
//   StorageTool write-forever <file> <prefix>        sets <prefix><n> = n for n = 0, 1, ... and prints
//                                                          "n" on standard output after each set returns
//   StorageTool standard-file                         prints UserDefaults::standard().file() and sets
//                                                          "probe" = true in it
//   StorageTool bundle-identifier                     prints Bundle::main()'s CFBundleIdentifier
//   StorageTool deployment-text <key>                 prints Deployment::shared().text(key), or
//                                                          "error: <message>" (exit 3)
//   StorageTool syslog-capture <subsystem> <category> <info-message> <error-message>
//                                                          in a mount namespace of its own, binds a receiver at
//                                                          /dev/log, logs both messages through SystemLog and
//                                                          prints each datagram received on a line; prints "skip: ..."
//                                                          (exit 5) when no namespace can be had
//   StorageTool syslog-compare <subsystem> <category> <message>
//                                                          the same, with the message logged at info and at error
//                                                          through syslog(3) and through SystemLog in turn; prints
//                                                          the four datagrams, each as received, on a line
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "platform/Bundle.h"
#include "platform/Deployment.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

namespace {

int usage() {
    std::cerr << "usage: StorageTool write-keys|write-forever|standard-file|bundle-identifier|deployment-text ..."
              << std::endl;
    return 2;
}

void say(const std::string& line) {
    const std::string text = line + "\n";
    // Unbuffered, so that a line on the pipe means the set before it has returned.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (count <= 0) std::_Exit(4);
        done += static_cast<std::size_t>(count);
    }
}

bool writeProcFile(const char* path, const std::string& text) {
    std::ofstream stream(path);
    stream << text;
    stream.flush();
    return static_cast<bool>(stream);
}

// A mount namespace of this process's own, so that /dev/log can be replaced without touching the system's.
std::string enterPrivateDev() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWNS) != 0) {
        // Without the privilege: a user namespace of our own, with ourselves mapped to its root.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (!writeProcFile("/proc/self/setgroups", "deny") ||
            !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            return "cannot map the user namespace";
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("mount --make-rprivate /: ") + std::strerror(errno);
    if (mount("vantreo-test-dev", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=0755") != 0)
        return std::string("mount tmpfs on /dev: ") + std::strerror(errno);
    return {};
}

// The receiver bound at /dev/log in a private /dev, or -1 after saying why (exit code in `failure`).
int bindPrivateDevLog(int& failure) {
    if (const std::string problem = enterPrivateDev(); !problem.empty()) {
        say("skip: " + problem);
        failure = 5;
        return -1;
    }
    const int receiver = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    if (receiver < 0 || bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        say(std::string("error: cannot bind /dev/log: ") + std::strerror(errno));
        failure = 6;
        return -1;
    }
    timeval timeout{5, 0};
    setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return receiver;
}

std::optional<std::string> receiveDatagram(int receiver) {
    char buffer[8192];
    const ssize_t count = recv(receiver, buffer, sizeof buffer, 0);
    if (count < 0) {
        say(std::string("error: nothing received: ") + std::strerror(errno));
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(count));
}

int syslogCapture(const std::string& subsystem, const std::string& category, const std::string& infoMessage,
                  const std::string& errorMessage) {
    int failure = 0;
    const int receiver = bindPrivateDevLog(failure);
    if (receiver < 0) return failure;

    const SystemLog log(subsystem, category);
    log.info(infoMessage);
    log.error(errorMessage);
    for (int i = 0; i < 2; ++i) {
        auto line = receiveDatagram(receiver);
        if (!line) return 7;
        while (!line->empty() && (line->back() == '\0' || line->back() == '\n')) line->pop_back();
        say(*line);
    }
    return 0;
}

// The time stamp: "<14>Mmm dd hh:mm:ss ".
std::string stampOf(const std::string& datagram) { return datagram.substr(0, datagram.find(' ', 11)); }

// The two datagrams of one message, syslog(3)'s first, sent within one second so that their time stamps agree:
// a pair that straddles a second is sent again.
std::optional<std::pair<std::string, std::string>> samePair(int receiver, int priority, const std::string& subsystem,
                                                            const std::string& category, const std::string& message) {
    const SystemLog log(subsystem, category);
    for (int attempt = 0; attempt < 3; ++attempt) {
        syslog(priority, "%s", ("[" + subsystem + ":" + category + "] " + message).c_str());
        if ((priority & LOG_PRIMASK) == LOG_ERR)
            log.error(message);
        else
            log.info(message);
        auto theirs = receiveDatagram(receiver);
        auto ours = theirs ? receiveDatagram(receiver) : std::nullopt;
        if (!ours) return std::nullopt;
        if (stampOf(*theirs) == stampOf(*ours)) return std::make_pair(*theirs, *ours);
    }
    say("error: the time stamps never agreed");
    return std::nullopt;
}

int syslogCompare(const std::string& subsystem, const std::string& category, const std::string& message) {
    int failure = 0;
    const int receiver = bindPrivateDevLog(failure);
    if (receiver < 0) return failure;
    for (const int priority : {LOG_USER | LOG_INFO, LOG_USER | LOG_ERR}) {
        const auto pair = samePair(receiver, priority, subsystem, category, message);
        if (!pair) return 7;
        say(pair->first);
        say(pair->second);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    if (command == "write-keys" && argc == 5) {
        UserDefaults defaults(argv[2]);
        const std::string prefix = argv[3];
        const long count = std::strtol(argv[4], nullptr, 10);
        for (long i = 0; i < count; ++i) defaults.set(prefix + std::to_string(i), static_cast<std::int64_t>(i));
        return 0;
    }
    if (command == "write-forever" && argc == 4) {
        UserDefaults defaults(argv[2]);
        const std::string prefix = argv[3];
        for (std::int64_t n = 0;; ++n) {
            defaults.set(prefix + std::to_string(n), n);
            say(std::to_string(n));
        }
    }
    if (command == "standard-file" && argc == 2) {
        UserDefaults& defaults = UserDefaults::standard();
        defaults.set("probe", true);
        say(defaults.file().string());
        return 0;
    }
    if (command == "bundle-identifier" && argc == 2) {
        say(Bundle::main().string("CFBundleIdentifier").value_or("<none>"));
        return 0;
    }
    if (command == "deployment-text" && argc == 3) {
        try {
            say(Deployment::shared().text(argv[2]));
            return 0;
        } catch (const DeploymentError& error) {
            say(std::string("error: ") + error.what());
            return 3;
        }
    }
    if (command == "syslog-capture" && argc == 6) return syslogCapture(argv[2], argv[3], argv[4], argv[5]);
    if (command == "syslog-compare" && argc == 5) return syslogCompare(argv[2], argv[3], argv[4]);
    return usage();
}
