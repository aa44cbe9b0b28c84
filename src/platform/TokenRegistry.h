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

    // While one lives, the changes this thread makes to a registry are made to a copy in memory, which this
    // thread's reads see, and land together, in one change of the file, when the outermost batch ends: another
    // process finds either none or all of them, and many changes cost one write.
    class Batch {
    public:
        Batch();
        // Ends the batch when write() has not; a failure is then only reported.
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

        // Ends the batch now. The outermost one lands its changes and answers whether they were written (a
        // full disk, say, writes none of them); an inner one answers true, its changes landing with the outer.
        bool write();

    private:
        bool ended_ = false;
        bool landed_ = true;
    };

    // What became of a change of an entry's items.
    enum class ItemsChange { stored, notRegistered, notWritten };

    // The registry of this user's application group; its file is absent when the container cannot be made.
    static TokenRegistry forApplicationGroup();
    explicit TokenRegistry(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

    const std::optional<std::filesystem::path>& file() const { return file_; }
    // In file order. An entry that cannot be read is reported (printComplaint) and skipped; a file that is
    // no registry at all (or anything but a regular file) is reported and reads as empty (and is left alone).
    std::vector<Entry> read() const;
    Stamp stamp() const;

    // Each change is one read-modify-write under the lock (or a change of the open batch). It sees the readable
    // entries; the others are written back as they were, at their places, unless the change replaces or removes
    // them by their identifier. A file that is no registry at all (or anything but a regular file) is moved
    // aside first. A change that cannot be written is reported and answered as a failure;
    // inside a batch, the batch's write() answers for it.

    // The entry goes at the end, in place of every entry, readable or not, with its identifier. False when
    // it could not be written.
    bool add(Entry entry) const;
    // Replaces the items of the entry with that identifier; nothing is written when there is none.
    ItemsChange setKeychainItems(const std::string& instanceID,
                                 const std::vector<std::shared_ptr<TKTokenKeychainItem>>& keychainItems) const;
    // Removes every entry, readable or not, whose identifier `matches`, and answers their identifiers in
    // ascending order; nothing is written when none matches. An entry without a readable identifier stays.
    // None when the removal could not be written: every entry is still there.
    std::optional<std::vector<std::string>> remove(
        const std::function<bool(const std::string& instanceID)>& matches) const;

    // A removal that could not be written is owed until one is: an empty file beside the registry remembers
    // it across runs, so that the next start can make it.
    bool removalOwed() const;
    void setRemovalOwed(bool owed) const;

private:
    std::optional<std::filesystem::path> file_;
};
