#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/LogImage.h"
#include "platform/FileDescriptor.h"

// The diagnostic log file as one process writes it: appends under an flock lock on "<file>.lock" that every
// writer of the file takes, a trim of the oldest lines before an append that would pass the cap, and refusal
// of anything but a regular file in the file's place. A trim puts a new file in the log's place and never
// writes into the old one again, so a reader that holds the old file open keeps reading what it held, and the
// lines the trim dropped leave the disk with it. Descriptors are kept open from one append to the next, and at
// the cap the text is kept too, as long as no other writer changed the file in between.
class DiagnosticLogFile {
public:
    // Each step gives the description of its failure, or nothing when it succeeded.
    using Failure = std::optional<std::string>;

    DiagnosticLogFile(std::filesystem::path file, std::uintmax_t cap);

    // Leaves the file as appending the lines one after the other would, each trimming first when the file
    // would pass the cap with it. Answers each line's outcome: a line that cannot be appended leaves the file
    // as it was and costs no other line.
    std::vector<Failure> append(const std::vector<std::string>& lines);

    // For the child of a fork(): the descriptors are the parent's open files (the lock file's with its flock
    // lock), so they are closed and the next append opens its own.
    void abandonAfterFork() { forget(); }

private:
    // An open file and the identity it had when opened, to tell whether the path still names it.
    struct OpenFile {
        FileDescriptor fd{-1};
        dev_t device = 0;
        ino_t inode = 0;

        bool is(const struct stat& status) const;
        void take(FileDescriptor opened, const struct stat& status);
    };

    // The file as our last write left it, and the count of writes to it that the lock file then held.
    struct OurWrite {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        timespec changed;
        std::uint64_t writes;

        bool matches(const struct stat& status, std::uint64_t writesNow) const;
    };

    Failure lock();
    void unlock();
    Failure appendLocked(std::span<const std::string> lines);
    Failure findLog(struct stat& status);
    Failure openLog(struct stat& status);
    bool trims(std::uintmax_t size, std::span<const std::string> lines) const;
    Failure appendBelowCap(std::span<const std::string> lines, off_t size);
    Failure trimThroughImage(std::span<const std::string> lines);
    Failure replaceContent(std::string_view content);
    Failure putInPlace(const std::string& temporary);
    std::uint64_t writesSoFar() const;
    void recordOurWrite(std::uint64_t writes);
    void forgetLog();
    void forget();

    std::filesystem::path file_;
    std::filesystem::path lockFile_;
    std::uintmax_t cap_;
    // Cleared for the life of this writer once the file system turns the exchange of two names down.
    bool exchangeNames_ = true;
    OpenFile lock_;
    OpenFile log_;
    std::optional<OurWrite> ourWrite_;
    std::optional<LogImage> image_;
};
