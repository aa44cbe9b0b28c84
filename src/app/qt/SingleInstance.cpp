#include "qt/SingleInstance.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <QByteArray>
#include <QLocalServer>
#include <QLocalSocket>

namespace {

// A start hands over a few addresses; anything larger is not one of ours.
constexpr qint64 kMaximumMessage = 64 * 1024;
constexpr int kTimeoutMs = 2000;

bool tryLock(int descriptor) { return flock(descriptor, LOCK_EX | LOCK_NB) == 0; }

std::vector<std::string> splitLines(const QByteArray& bytes) {
    std::vector<std::string> lines;
    for (const auto& line : bytes.split('\n')) {
        if (!line.isEmpty()) lines.push_back(line.toStdString());
    }
    return lines;
}

}  // namespace

SingleInstance::SingleInstance(std::string name) : name_(std::move(name)) {}

SingleInstance::~SingleInstance() { release(); }

std::string SingleInstance::directory() const {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/') return runtime;
    // Without a runtime folder, a private one of our own under /tmp.
    const std::string fallback = "/tmp/" + name_ + "-" + std::to_string(getuid());
    mkdir(fallback.c_str(), 0700);
    return fallback;
}

std::string SingleInstance::socketPath() const { return directory() + "/" + name_ + ".socket"; }

bool SingleInstance::claim() {
    const std::string lockFile = directory() + "/" + name_ + ".lock";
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
            const auto urls = buffer->size() > kMaximumMessage ? std::vector<std::string>{} : splitLines(*buffer);
            delete buffer;
            socket->deleteLater();
            if (!urls.empty() && handler_) handler_(urls);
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
