#include "platform/AppGroup.h"

#include "platform/AtomicFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

std::optional<std::filesystem::path> dataHome() {
    // The XDG base directory rules: a relative $XDG_DATA_HOME is invalid and ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return std::filesystem::path(xdg);
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return std::nullopt;
    return std::filesystem::path(home) / ".local" / "share";
}

}  // namespace

std::optional<std::filesystem::path> AppGroup::containerURL(const std::string& groupIdentifier) {
    if (groupIdentifier.empty() || groupIdentifier == "." || groupIdentifier == ".." ||
        groupIdentifier.find('/') != std::string::npos || groupIdentifier.find('\0') != std::string::npos)
        return std::nullopt;
    const auto base = dataHome();
    if (!base) return std::nullopt;
    const std::filesystem::path container = *base / groupIdentifier;
    if (!makeFolders(container)) return std::nullopt;

    // The group folder holds what the two programs share: only its owner may enter it.
    struct stat status {};
    if (stat(container.c_str(), &status) != 0) return std::nullopt;
    if ((status.st_mode & 07777) != 0700 && status.st_uid == geteuid()) chmod(container.c_str(), 0700);
    if (access(container.c_str(), R_OK | W_OK | X_OK) != 0) return std::nullopt;
    return container;
}
