/*
 * Writes a file by filling a temporary sibling and renaming it over the target, removes
 * temporaries left behind by dead writers, makes private folder chains and moves unsound files
 * aside. A temporary's name is the file's name plus a fixed suffix whose six X's mkostemp
 * replaces, and removeStaleTemporaryFiles finds exactly that prefix and length.
 */
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/FileDescriptor.h"

namespace {

// mkostemp needs the six X's at the end of its template, and removeStaleTemporaryFiles matches
// names by this suffix's length.
constexpr std::string_view temporarySuffix = ".tmp-XXXXXX";

// The rename is durable only once the folder that holds the name is.
void syncFolder(const std::filesystem::path& folder) {
    FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen()) fsync(fd.get());
}

}  // namespace

FileDescriptor makeTemporaryFileBeside(const std::filesystem::path& file, std::string& name) {
    name = file.string() + std::string(temporarySuffix);
    return FileDescriptor(mkostemp(name.data(), O_CLOEXEC));  // made 0600
}

std::error_code replaceFileAtomically(const std::filesystem::path& file, std::string_view content,
                                      Durability durability) {
    std::string temporary;
    FileDescriptor fd = makeTemporaryFileBeside(file, temporary);
    if (!fd.isOpen()) return lastSystemError();
    std::error_code error = writeAll(fd.get(), content);
    if (!error && durability == Durability::synced && fsync(fd.get()) != 0) error = lastSystemError();
    // The close runs even after a failed write, so the descriptor is not leaked; its error counts
    // only when nothing failed before.
    const std::error_code closeError = fd.closeReportingError();
    if (!error) error = closeError;
    if (!error && std::rename(temporary.c_str(), file.c_str()) != 0) error = lastSystemError();
    // On any failure the temporary is unlinked, so no partial file stays beside the target.
    if (error) {
        unlink(temporary.c_str());
        return error;
    }
    if (durability == Durability::synced) syncFolder(file.parent_path());
    return {};
}

void removeStaleTemporaryFiles(const std::filesystem::path& file) {
    const std::string prefix = file.filename().string() + ".tmp-";
    // For "data.json" the length is 9 + 11 = 20: the 14-character prefix "data.json.tmp-" plus six
    // random characters.
    const std::size_t length = file.filename().string().size() + temporarySuffix.size();
    std::error_code error;
    for (std::filesystem::directory_iterator it(file.parent_path(), error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() == length && name.starts_with(prefix)) {
            std::error_code ignored;
            std::filesystem::remove(it->path(), ignored);
        }
    }
}

bool makeFolders(const std::filesystem::path& folder) {
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        // A part that already exists gives EEXIST and is passed over, its permissions left as
        // found.
        if (mkdir(partial.c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return false;
    }
    struct stat status {};
    return stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool makePrivateFolders(const std::filesystem::path& folder) {
    if (!makeFolders(folder)) return false;
    struct stat status {};
    if (stat(folder.c_str(), &status) != 0) return false;
    // Only the owner can chmod, so a folder owned by another user is left as it is and still
    // answers true.
    if ((status.st_mode & 07777) != 0700 && status.st_uid == geteuid()) chmod(folder.c_str(), 0700);
    return true;
}

std::optional<std::filesystem::path> moveAside(const std::filesystem::path& file, std::error_code& error) {
    const std::string base = file.string() + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string aside = base;
    for (int attempt = 1; attempt < 1000; ++attempt) {
        struct stat status {};
        // Stops at the first name that is not taken: base, then base-1, base-2 and so on.
        if (lstat(aside.c_str(), &status) != 0 && errno == ENOENT) break;
        aside = base + "-" + std::to_string(attempt);
    }
    if (std::rename(file.c_str(), aside.c_str()) != 0) {
        error = lastSystemError();
        return std::nullopt;
    }
    error.clear();
    return std::filesystem::path(aside);
}
