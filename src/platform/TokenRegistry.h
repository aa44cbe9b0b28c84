#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class TKTokenKeychainItem;

// The registered token configurations, shared by the application (which writes them) and the plug-in
// (another process, which reads them): the file "tokens.json" in the application group's container,
// 0600, {"version":1,"tokens":[{"instanceID":..,"keychainItems":[..]}]} with certificates as Base64 DER.
// Every change is a read-modify-write under an exclusive flock on "tokens.json.lock" and lands by an
// atomic rename, so a reader never sees a torn file and no change of another process is lost.
class TokenRegistry {
public:
    struct Entry {
        std::string instanceID;
        std::vector<std::shared_ptr<TKTokenKeychainItem>> keychainItems;
    };

    // Cheap to take: what a reader compares to learn that the registry changed. Every change replaces
    // the file, so the inode and change time move even when the size does not.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::timespec modified{};
        std::timespec changed{};
        bool operator==(const Stamp& other) const;
    };

    // The registry of this user's application group; its file is absent when the container cannot be made.
    static TokenRegistry forApplicationGroup();
    explicit TokenRegistry(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

    const std::optional<std::filesystem::path>& file() const { return file_; }
    // In file order. An entry that cannot be read is reported on standard error and skipped; a file that is
    // no registry at all (or anything but a regular file) is reported and reads as empty (and is left alone).
    std::vector<Entry> read() const;
    Stamp stamp() const;
    // One read-modify-write under the lock. The change sees the readable entries; the others are written back
    // as they were, at their places, unless the change leaves a readable entry with the same identifier. A
    // file that is no registry at all (or anything but a regular file) is moved aside first. False, with the
    // reason on standard error, when the change could not be written.
    bool change(const std::function<void(std::vector<Entry>&)>& apply) const;

private:
    std::optional<std::filesystem::path> file_;
};
