/*
 * Opens the local SQLite store. loadPersistentStores makes the data folder, creates the store file
 * or restricts an existing one to its owner, opens it and creates the User table when absent. Only
 * on success does the container keep the handle and replace the view context with one over it.
 * Until then the context holds no database and its save reports the store as not loaded. The
 * destructor closes the handle.
 */
#include "qt/PersistentContainer.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

#include "platform/AtomicFile.h"

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS User (accessToken TEXT, certID TEXT, expirationDate REAL, type TEXT)";

// The store is the user's alone, like every file of ours; SQLite gives its journal the same mode. A store
// left readable by others is closed to them again.
std::optional<std::string> makePrivateFile(const std::string& file) {
    // O_NOFOLLOW refuses a symbolic link in the file's place; mode 0600 applies only when the file
    // is created, so fchmod also tightens an existing one.
    const int descriptor = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) return "cannot open " + file + ": " + std::strerror(errno);
    const bool closed = fchmod(descriptor, 0600) == 0;
    // Saved before close, which may change errno.
    const int reason = errno;
    close(descriptor);
    if (!closed) return "cannot make " + file + " private: " + std::strerror(reason);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> ManagedObjectContext::save() {
    if (!database_) return "the store is not loaded";
    return std::nullopt;
}

PersistentContainer::PersistentContainer(std::string name, std::string directory)
    : name_(std::move(name)), directory_(std::move(directory)), context_(std::make_unique<ManagedObjectContext>(nullptr)) {}

PersistentContainer::~PersistentContainer() {
    // Set only after a successful load, so a failed load leaves nothing to close.
    if (database_) sqlite3_close(database_);
}

std::string PersistentContainer::storeFile() const { return directory_ + "/" + name_ + ".sqlite"; }

std::optional<std::string> PersistentContainer::loadPersistentStores() {
    if (!makeFolders(directory_)) return "cannot make " + directory_ + ": " + std::strerror(errno);
    if (const auto error = makePrivateFile(storeFile())) return error;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(storeFile().c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // A null handle means SQLite could not allocate one; a handle given despite the failure
        // must still be closed.
        std::string reason = database ? sqlite3_errmsg(database) : "out of memory";
        sqlite3_close(database);
        return "cannot open " + storeFile() + ": " + reason;
    }
    char* message = nullptr;
    if (sqlite3_exec(database, kSchema, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string reason = message ? message : "unknown error";
        sqlite3_free(message);
        sqlite3_close(database);
        return storeFile() + ": " + reason;
    }
    database_ = database;
    // Replaces the context made in the constructor, which had no database.
    context_ = std::make_unique<ManagedObjectContext>(database_);
    return std::nullopt;
}
