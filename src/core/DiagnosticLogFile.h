#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/LogImage.h"
#include "platform/FileDescriptor.h"

// How a trimmed text takes the log's place.
enum class LogReplacement {
    // Written into a spare file beside the log whose name is then exchanged with the log's: nothing forces the
    // data to disk, and the old log is the spare of the next trim.
    exchangeWithSpare,
    // Written into a temporary file renamed over the log, for file systems that cannot exchange two names.
    renameTemporary,
};

// The diagnostic log file as one process writes it: appends under an flock lock on "<file>.lock" that every
// writer of the file takes, a trim of the oldest lines before an append that would pass the cap, and refusal
// of anything but a regular file in the file's place. Descriptors are kept open from one append to the next,
// and at the cap the text is kept too, as long as no other writer changed the file in between.
class DiagnosticLogFile {
public:
    // Each step gives the description of its failure, or nothing when it succeeded.
    using Failure = std::optional<std::string>;

    DiagnosticLogFile(std::filesystem::path file, std::uintmax_t cap, LogReplacement replacement);

    // Leaves the file as appending the lines one after the other would, each trimming first when the file
    // would pass the cap with it. After a failure none of the lines count as written and the next call
    // starts afresh.
    Failure append(const std::vector<std::string>& lines);

    // Lets the kept text go: the next trim reads the file again. For quiet times, when a mebibyte held for
    // appends that may not come is worth more than the read.
    void releaseImage() { image_.reset(); }

    // For the child of a fork(): the descriptors are the parent's open files (the lock file's with its flock
    // lock), so they are let go and the next append opens its own.
    void abandonAfterFork();

private:
    // An open file and the identity it had when opened, to tell whether the path still names it.
    struct OpenFile {
        FileDescriptor fd{-1};
        dev_t device = 0;
        ino_t inode = 0;

        bool is(const struct stat& status) const;
    };

    // The file as our last write left it, and the count of writes to it that the lock file then held.
    struct OurWrite {
        dev_t device;
        ino_t inode;
        off_t size;
        timespec modified;
        std::uint64_t writes;

        bool matches(const struct stat& status, std::uint64_t writesNow) const;
    };

    Failure lock();
    void unlock();
    Failure appendLocked(const std::vector<std::string>& lines);
    Failure findLog(struct stat& status);
    Failure openLog(struct stat& status);
    bool trims(std::uintmax_t size, const std::vector<std::string>& lines) const;
    Failure appendBelowCap(const std::vector<std::string>& lines);
    Failure trimThroughImage(const std::vector<std::string>& lines);
    Failure replaceContent(std::string_view content);
    bool spareReady();
    Failure fillSpare(std::string_view content);
    Failure takeSpareAsLog();
    void stopExchanging();
    std::uint64_t writesSoFar() const;
    void recordOurWrite(std::uint64_t writes);
    void forget();

    std::filesystem::path file_;
    std::filesystem::path lockFile_;
    std::filesystem::path spareFile_;
    std::uintmax_t cap_;
    LogReplacement replacement_;
    OpenFile lock_;
    OpenFile log_;
    OpenFile spare_;
    std::optional<OurWrite> ourWrite_;
    std::optional<LogImage> image_;
};
