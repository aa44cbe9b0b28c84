#include "qt/PersistentContainer.h"

#include <filesystem>
#include <system_error>

#include <sqlite3.h>

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS User (accessToken TEXT, certID TEXT, expirationDate REAL, type TEXT)";

}  // namespace

std::optional<std::string> ManagedObjectContext::save() {
    if (!database_) return "the store is not loaded";
    return std::nullopt;
}

PersistentContainer::PersistentContainer(std::string name, std::string directory)
    : name_(std::move(name)), directory_(std::move(directory)), context_(std::make_unique<ManagedObjectContext>(nullptr)) {}

PersistentContainer::~PersistentContainer() {
    if (database_) sqlite3_close(database_);
}

std::string PersistentContainer::storeFile() const { return directory_ + "/" + name_ + ".sqlite"; }

std::optional<std::string> PersistentContainer::loadPersistentStores() {
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) return "cannot make " + directory_ + ": " + error.message();
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(storeFile().c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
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
    context_ = std::make_unique<ManagedObjectContext>(database_);
    return std::nullopt;
}
