/*
 * Catches the system log of this process and of every program it starts by taking over /dev/log.
 * install moves the process into a private mount namespace, lays a tmpfs over /dev that links to
 * each entry of the real /dev, and binds a datagram socket at /dev/log. A detached thread reads
 * that socket into a list guarded by a mutex and wakes waiters through a condition variable;
 * messages, messagesContaining, waitForMessage and clear read or empty that list. install must run
 * before other threads exist, because the namespace change belongs to the calling thread and
 * reaches only threads and children started after it.
 */
#include "SyslogCapture.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* kLogSocket = "/dev/log";
// Where the real /dev stays reachable inside the private one.
constexpr const char* kHostDev = "/dev/.host";

// A function-local static holds the single capture; it stays null until install succeeds.
SyslogCapture*& installed() {
    static SyslogCapture* capture = nullptr;
    return capture;
}

// Must be called right after the call that failed, before anything else can change errno.
std::string failure(const std::string& step) { return step + ": " + std::strerror(errno); }

// The real /dev is bound at the staging directory first, so it stays reachable once the tmpfs
// covers /dev; then it is moved under the tmpfs as /dev/.host.
std::string moveDevUnderTmpfs(const char* staging) {
    if (mount("/dev", staging, nullptr, MS_BIND | MS_REC, nullptr) != 0) return failure("bind /dev");
    if (mount("vantreo-dev", "/dev", "tmpfs", MS_NOSUID, "mode=0755") != 0) return failure("tmpfs on /dev");
    if (mkdir(kHostDev, 0755) != 0) return failure("mkdir /dev/.host");
    if (mount(staging, kHostDev, nullptr, MS_MOVE, nullptr) != 0) return failure("move the real /dev");
    return {};
}

// A tmpfs over /dev holding a link to every entry of the real /dev, which is moved underneath it, so that
// programs find their devices, shared memory and terminals where they expect them and /dev/log is free.
std::string mirrorDev() {
    if (unshare(CLONE_NEWNS) != 0) return failure("unshare(CLONE_NEWNS)");
    // Private propagation keeps the mounts made next from reaching the mount namespace the process
    // came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failure("make / private");
    char staging[] = "/tmp/vantreo-dev-XXXXXX";
    if (!mkdtemp(staging)) return failure("mkdtemp");
    const std::string moved = moveDevUnderTmpfs(staging);
    // The staging directory was only a mount point; on success the mount has already been moved
    // away, so detaching and removing the directory leaves nothing in /tmp.
    umount2(staging, MNT_DETACH);
    rmdir(staging);
    if (!moved.empty()) return moved;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(kHostDev, error)) {
        const auto link = std::filesystem::path("/dev") / entry.path().filename();
        // A name that already exists in the tmpfs is skipped; any other failure stops the
        // mirroring.
        if (symlink(entry.path().c_str(), link.c_str()) != 0 && errno != EEXIST) return failure("link " + link.string());
    }
    // An error while listing the directory ends the loop and is reported here.
    return error ? "list /dev: " + error.message() : std::string();
}

}  // namespace

std::string SyslogCapture::install() {
    // A second install does nothing and reports no problem.
    if (installed()) return {};
    if (auto problem = mirrorDev(); !problem.empty()) return problem;
    const int receiver = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // "/dev/log" is well within the size of sun_path.
    std::strcpy(address.sun_path, kLogSocket);
    if (receiver < 0 || bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return failure("bind /dev/log");
    // Mode 0666 lets processes of any user send to the socket.
    chmod(kLogSocket, 0666);
    // Lives as long as the process: its reader blocks on the socket until the end.
    installed() = new SyslogCapture(receiver);
    return {};
}

SyslogCapture* SyslogCapture::shared() { return installed(); }

// The thread captures this, which holds because the capture is never deleted.
SyslogCapture::SyslogCapture(int socket) : socket_(socket) { std::thread([this] { receive(); }).detach(); }

void SyslogCapture::receive() {
    char buffer[16384];
    for (;;) {
        // Each recv takes one datagram; one longer than the buffer is cut to its first 16384
        // bytes.
        const ssize_t count = recv(socket_, buffer, sizeof buffer, 0);
        if (count < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Trailing NUL and newline characters that senders append are removed.
        std::string message(buffer, static_cast<std::size_t>(count));
        while (!message.empty() && (message.back() == '\0' || message.back() == '\n')) message.pop_back();
        {
            std::lock_guard lock(mutex_);
            messages_.push_back(std::move(message));
        }
        // Waiters are woken after the lock is released.
        received_.notify_all();
    }
}

std::vector<std::string> SyslogCapture::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> SyslogCapture::messagesContaining(const std::string& text) const {
    std::vector<std::string> found;
    // The search runs over a copy, so the mutex is not held while matching.
    for (auto& message : messages()) {
        if (message.find(text) != std::string::npos) found.push_back(std::move(message));
    }
    return found;
}

bool SyslogCapture::waitForMessage(const std::string& text, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait, so a message that arrived before the call
    // also counts.
    return received_.wait_for(lock, timeout, [&] {
        for (const auto& message : messages_) {
            if (message.find(text) != std::string::npos) return true;
        }
        return false;
    });
}

void SyslogCapture::clear() {
    std::lock_guard lock(mutex_);
    messages_.clear();
}
