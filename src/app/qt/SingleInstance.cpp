#include "qt/SingleInstance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>

#include "platform/AtomicFile.h"

namespace {

// A start hands over a few addresses; anything larger is not one of ours.
constexpr qint64 kMaximumMessage = 64 * 1024;
constexpr int kTimeoutMs = 2000;

bool tryLock(int descriptor) { return flock(descriptor, LOCK_EX | LOCK_NB) == 0; }

// Whoever can enter the folder receives the addresses of every later start, login callbacks included: it
// must be a real folder of this user that nobody else may enter.
bool isPrivateFolder(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) && status.st_uid == geteuid() &&
           (status.st_mode & 07777) == 0700;
}

bool makePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return isPrivateFolder(path);
}

std::string cacheHome() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') return cache;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::string(home) + "/.cache";
    return {};
}

std::vector<std::string> splitLines(const QByteArray& bytes) {
    std::vector<std::string> lines;
    for (const auto& line : bytes.split('\n')) {
        if (!line.isEmpty()) lines.push_back(line.toStdString());
    }
    return lines;
}

}  // namespace

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)), directory_(findDirectory()) {}

SingleInstance::~SingleInstance() { release(); }

// The runtime folder when it is ours alone; else a private one of our own under /tmp; when another user
// holds that name, or it is not private, one under our own cache folder.
std::string SingleInstance::findDirectory() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && isPrivateFolder(runtime)) return runtime;
    const std::string shared = "/tmp/" + name_ + "-" + std::to_string(geteuid());
    if (makePrivateFolder(shared)) return shared;
    const std::string cache = cacheHome();
    const std::string own = cache.empty() ? std::string() : cache + "/" + name_;
    if (!own.empty() && makeFolders(std::filesystem::path(cache)) && makePrivateFolder(own)) return own;
    folderProblem_ = "neither " + shared + (own.empty() ? std::string() : " nor " + own) +
                     " is a folder of this user alone (a real folder, mode 0700)";
    return {};
}

std::string SingleInstance::socketPath() const { return directory_ + "/" + name_ + ".socket"; }

bool SingleInstance::claim() {
    if (directory_.empty()) return false;
    const std::string lockFile = directory_ + "/" + name_ + ".lock";
    lockDescriptor_ = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockDescriptor_ < 0) return false;
    if (tryLock(lockDescriptor_)) return true;
    if (std::getenv(relaunchedFromVariable)) {
        // The instance being replaced releases the lock as it ends, which may take a moment after our start.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (tryLock(lockDescriptor_)) return true;
        }
    }
    close(lockDescriptor_);
    lockDescriptor_ = -1;
    return false;
}

bool SingleInstance::forward(const std::vector<std::string>& urls) const {
    if (directory_.empty()) return false;
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(socketPath()));
    if (!socket.waitForConnected(kTimeoutMs)) return false;
    QByteArray message;
    for (const auto& url : urls) message += QByteArray::fromStdString(url) + '\n';
    socket.write(message);
    if (!socket.waitForBytesWritten(kTimeoutMs) && socket.bytesToWrite() > 0) return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kTimeoutMs);
    return true;
}

bool SingleInstance::listen(Handler handler) {
    if (directory_.empty()) return false;
    handler_ = std::move(handler);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left here belongs to an instance that is gone.
    QLocalServer::removeServer(QString::fromStdString(socketPath()));
    if (!server_->listen(QString::fromStdString(socketPath()))) return false;
    connect(server_.get(), &QLocalServer::newConnection, this, &SingleInstance::accept);
    return true;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        auto* buffer = new QByteArray;
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            *buffer += socket->readAll();
            if (buffer->size() > kMaximumMessage) socket->abort();
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const bool tooLarge = buffer->size() > kMaximumMessage;
            const auto urls = splitLines(*buffer);
            delete buffer;
            socket->deleteLater();
            if (!tooLarge && handler_) handler_(urls);
        });
    }
}

void SingleInstance::release() {
    if (server_) {
        server_->close();
        server_.reset();
    }
    if (lockDescriptor_ >= 0) {
        close(lockDescriptor_);
        lockDescriptor_ = -1;
    }
}
