#include "platform/AppGroup.h"

#include "platform/AtomicFile.h"

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace {

std::optional<std::filesystem::path> dataHome() {
    // The XDG base directory rules: a relative $XDG_DATA_HOME is invalid and ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::nullopt;
    return std::filesystem::path(home) / ".local" / "share";
}

bool isFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

bool makeContainer(const std::filesystem::path& container) {
    // The group folder holds what the two programs share: only its owner may enter it.
    if (!makePrivateFolders(container)) return false;
    return access(container.c_str(), R_OK | W_OK | X_OK) == 0;
}

// The containers made and checked so far, by their full path: the group identifier and the data home it was
// found under (which the environment may change at any time) together. Every signature asks for the
// container, and making it again each time would cost a folder check per level of its path. Never destroyed:
// threads may still ask while the process exits.
std::set<std::string>& knownContainers() {
    static auto* const known = new std::set<std::string>;
    return *known;
}

// Held across fork(), so that a child never inherits it locked by a thread that it does not have.
std::mutex& knownContainersMutex() {
    static auto* const mutex = new std::mutex;
    static const int registered =
        pthread_atfork([] { mutex->lock(); }, [] { mutex->unlock(); }, [] { mutex->unlock(); });
    static_cast<void>(registered);
    return *mutex;
}

// Known, and still there: a folder removed while the program runs is made again on the next call.
bool isKnown(const std::filesystem::path& container) {
    {
        std::lock_guard lock(knownContainersMutex());
        if (knownContainers().count(container.native()) == 0) return false;
    }
    struct stat status {};
    return stat(container.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

void remember(const std::filesystem::path& container) {
    std::lock_guard lock(knownContainersMutex());
    knownContainers().insert(container.native());
}

}  // namespace

std::optional<std::filesystem::path> AppGroup::containerURL(const std::string& groupIdentifier) {
    if (!isFolderName(groupIdentifier)) return std::nullopt;
    const auto base = dataHome();
    if (!base) return std::nullopt;
    const std::filesystem::path container = *base / groupIdentifier;
    if (isKnown(container)) return container;
    if (!makeContainer(container)) return std::nullopt;
    remember(container);
    return container;
}
