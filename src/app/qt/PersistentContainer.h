#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

struct sqlite3;

// A managed object context over the local store; this application never changes objects, so it tracks no
// edits of its own and a save writes nothing new.
class ManagedObjectContext {
public:
    explicit ManagedObjectContext(sqlite3* database) : database_(database) {}
    virtual ~ManagedObjectContext() = default;
    // Nothing edits objects through a user interface here, so there is never an edit to commit.
    virtual bool commitEditing() const { return true; }
    virtual bool hasChanges() const { return false; }
    // Absent on success, else the reason.
    virtual std::optional<std::string> save();

private:
    sqlite3* database_;
};

// The local store "vantreo": an SQLite file "<name>.sqlite" in the application's data folder holding the
// model's one entity, User, with its four optional attributes. The file and its table are made when the
// stores are loaded.
class PersistentContainer {
public:
    PersistentContainer(std::string name, std::string directory);
    ~PersistentContainer();

    // Absent on success, else the error's description.
    std::optional<std::string> loadPersistentStores();
    ManagedObjectContext& viewContext() { return *context_; }
    // A context of another kind over the same store, as a subclass of the model's context would be.
    void setViewContext(std::unique_ptr<ManagedObjectContext> context) { context_ = std::move(context); }
    std::string storeFile() const;

    PersistentContainer(const PersistentContainer&) = delete;
    PersistentContainer& operator=(const PersistentContainer&) = delete;

private:
    std::string name_;
    std::string directory_;
    sqlite3* database_ = nullptr;
    std::unique_ptr<ManagedObjectContext> context_;
};
