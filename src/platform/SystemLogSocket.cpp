#include "platform/SystemLogSocket.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>

#include "platform/DateFormatter.h"

namespace {

using Clock = std::chrono::steady_clock;

// How often a missing receiver is looked for: often enough to lose little once it is back, seldom enough
// that a machine without one does not pay for a connection attempt on every line.
constexpr Clock::duration retryInterval = std::chrono::seconds(1);

std::int64_t now() { return Clock::now().time_since_epoch().count(); }

// In place of the time of the next attempt while one is being made.
constexpr std::int64_t attemptUnderWay = std::numeric_limits<std::int64_t>::max();

// Errors of a receiver that has gone, or of a socket whose receiver has: worth a new connection.
bool receiverGone(int error) {
    return error == ECONNREFUSED || error == ENOTCONN || error == ECONNRESET || error == EPIPE ||
           error == EDESTADDRREQ;
}

// syslog(3)'s "%h %e %T " in local time, with the month names of the C locale whatever the program's locale.
std::string timestamp() {
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::time(nullptr);
    const std::tm local = localCalendarFields(seconds).value_or(std::tm{});
    char text[32];
    std::snprintf(text, sizeof text, "%s %2d %02d:%02d:%02d ", months[local.tm_mon % 12], local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

}  // namespace

SystemLogSocket& SystemLogSocket::system() {
    static auto* const socket = new SystemLogSocket("/dev/log");
    static const int registered = pthread_atfork(nullptr, nullptr, [] { socket->afterForkInChild(); });
    static_cast<void>(registered);
    return *socket;
}

// A path too long for an address never connects: every line is dropped, as with a missing receiver.
SystemLogSocket::SystemLogSocket(const std::string& path) {
    address_.sun_family = AF_UNIX;
    addressFits_ = path.size() < sizeof address_.sun_path && path.find('\0') == std::string::npos;
    if (addressFits_) std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
}

SystemLogSocket::~SystemLogSocket() {
    if (const int fd = fd_.load(); fd >= 0) close(fd);
}

void SystemLogSocket::write(int priority, std::string_view message) {
    if (!connected_.load() && !connectIfDue()) return;
    const std::string datagram = datagramOf(priority, message);
    if (send(datagram) || !receiverGone(errno)) return;
    // The receiver went away, a restarted journal say: one new connection and one more try.
    if (connectNow() && (send(datagram) || !receiverGone(errno))) return;
    connected_ = false;
    scheduleNextAttempt();
}

// "<priority>Mmm dd hh:mm:ss program: message", as syslog(3) sends it when openlog(3) was never called: the
// program's short name as the tag, no process ID, no line end.
std::string SystemLogSocket::datagramOf(int priority, std::string_view message) {
    std::string datagram = "<" + std::to_string(priority) + ">" + timestamp() + program_invocation_short_name + ": ";
    datagram.append(message);
    return datagram;
}

// One thread makes the attempt when one is due, and the others wait for its outcome rather than drop their
// lines; until the next is due, lines are dropped without an attempt.
bool SystemLogSocket::connectIfDue() {
    for (;;) {
        std::int64_t due = nextAttempt_.load();
        if (due == attemptUnderWay) {
            nextAttempt_.wait(attemptUnderWay);
            return connected_.load();
        }
        if (now() < due) return connected_.load();
        if (nextAttempt_.compare_exchange_strong(due, attemptUnderWay)) break;
    }
    const bool connected = connectNow();
    scheduleNextAttempt();
    return connected;
}

// Connecting the one socket again, rather than making a new one, leaves no moment when another thread could
// send on a descriptor that is closed, or already reused for something else.
bool SystemLogSocket::connectNow() {
    const int fd = descriptor();
    connected_ = fd >= 0 && addressFits_ &&
                 connect(fd, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) == 0;
    return connected_;
}

void SystemLogSocket::scheduleNextAttempt() {
    nextAttempt_ = now() + retryInterval.count();
    nextAttempt_.notify_all();
}

// A thread that was connecting when the process forked does not exist in the child: the attempt is over.
void SystemLogSocket::afterForkInChild() {
    std::int64_t underWay = attemptUnderWay;
    nextAttempt_.compare_exchange_strong(underWay, 0);
}

int SystemLogSocket::descriptor() {
    int fd = fd_.load();
    if (fd >= 0) return fd;
    const int made = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (made < 0) return -1;
    if (fd_.compare_exchange_strong(fd, made)) return made;
    close(made);  // another thread made one first: fd is now that one
    return fd;
}

bool SystemLogSocket::send(const std::string& datagram) const {
    ssize_t sent = -1;
    do {
        sent = ::send(fd_.load(), datagram.data(), datagram.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent >= 0;
}
