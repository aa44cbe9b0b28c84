/*
 * Keeps typed settings as one JSON document per suite, shaped {"version": 1, "values": {...}}, and
 * every read opens and parses the whole file again. Each change goes through change(): it takes a
 * lock file next to the suite file, reads the file, edits the values and replaces the file with a
 * synced write. A file that can never be read is moved aside before a change, and a file that is
 * unreadable for now blocks the change. Data, dates and non-finite doubles are stored as
 * one-member tagged objects. A per-thread batch holds changes in memory until the outermost Batch
 * ends.
 */
#include "platform/UserDefaults.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <system_error>

#include "platform/AppGroup.h"
#include "platform/Base64.h"
#include "platform/AtomicFile.h"
#include "platform/Bundle.h"
#include "platform/Console.h"
#include "platform/FileLock.h"
#include "platform/JsonParsing.h"

namespace {

// readSuiteFile treats any other version as unsound, so changing this makes the next change set
// aside every existing file.
constexpr int kFormatVersion = 1;
constexpr const char* kDataTag = "$data";
constexpr const char* kDateTag = "$date";
// JSON has no NaN or infinity: such doubles are kept as {"$double": "nan" | "inf" | "-inf"}.
constexpr const char* kDoubleTag = "$double";

using Json = nlohmann::json;

// ---- Reading the file ----------------------------------------------------------------------------------

// Unsound: the file is there but can never be read as defaults (malformed, or refused for good: permissions,
// a folder in its place); Unavailable: reading failed for a reason that may pass (out of descriptors or memory),
// so the file is left alone.
enum class ReadOutcome { Missing, Sound, Unsound, Unavailable };

// Errors listed here make a file Unsound, and change() then moves it aside. Any other errno, such
// as EMFILE, ENOMEM or EAGAIN, gives Unavailable, and the file is left untouched.
bool isLastingReadError(int error) {
    return error == EACCES || error == EPERM || error == EISDIR || error == ELOOP || error == EIO ||
           error == ENXIO || error == ENODEV || error == EINVAL;
}

// The defaults are a Missing outcome with an empty object, which readSuiteFile returns unchanged
// when the file does not exist.
struct FileContents {
    ReadOutcome outcome = ReadOutcome::Missing;
    Json values = Json::object();
    std::string problem;  // why the file is unsound
};

// Reads until end of file and retries reads cut short by a signal. On any other failure it answers
// false and leaves errno as read() set it, for the caller to classify.
bool readAll(int fd, std::string& text) {
    char buffer[16384];
    for (;;) {
        const ssize_t count = read(fd, buffer, sizeof buffer);
        if (count == 0) return true;
        if (count < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
}

FileContents readSuiteFile(const std::filesystem::path& file) {
    FileContents contents;
    // O_NONBLOCK: a FIFO in the file's place must not hang the reader.
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return contents;  // no file: an empty suite
        contents.outcome = isLastingReadError(errno) ? ReadOutcome::Unsound : ReadOutcome::Unavailable;
        contents.problem = std::string("cannot be read: ") + std::strerror(errno);
        return contents;
    }
    std::string text;
    const bool complete = readAll(fd, text);
    // Saved before close(), because close() may overwrite errno.
    const int readError = errno;
    close(fd);
    if (!complete) {
        contents.outcome = isLastingReadError(readError) ? ReadOutcome::Unsound : ReadOutcome::Unavailable;
        contents.problem = std::string("cannot be read: ") + std::strerror(readError);
        return contents;
    }
    Json document = parseJson(text, /*allowExceptions=*/false);
    if (document.is_discarded()) {
        contents.outcome = ReadOutcome::Unsound;
        contents.problem = "is not valid JSON";
        return contents;
    }
    // Both lookups are guarded so that find() runs only on an object; a non-object gets end() and
    // fails the check below.
    const auto version = document.is_object() ? document.find("version") : document.end();
    const auto values = document.is_object() ? document.find("values") : document.end();
    // For example, {"version": 2, "values": {}} and {"version": 1.0, "values": {}} are both
    // unsound: 1.0 parses as a float, not an integer.
    if (!document.is_object() || version == document.end() || !version->is_number_integer() ||
        version->get<std::int64_t>() != kFormatVersion || values == document.end() || !values->is_object()) {
        contents.outcome = ReadOutcome::Unsound;
        contents.problem = "is not a defaults file of version 1";
        return contents;
    }
    contents.outcome = ReadOutcome::Sound;
    contents.values = std::move(*values);
    return contents;
}

// The changes an open batch holds for each suite file: by key, the new value or none for a removal.
using PendingValues = std::map<std::string, std::optional<Json>>;

// depth counts the Batch objects alive on this thread. files holds their pending changes by suite
// path, and the last store for a key wins.
struct OpenBatch {
    int depth = 0;
    std::map<std::filesystem::path, PendingValues> files;
};

// Each thread has its own batch state. Other threads and processes see these changes only once
// they are written.
thread_local OpenBatch openBatch;

// A null pointer means nothing is pending for the key. A pointer to an empty optional means a
// pending removal, which makes the key read as absent without touching the file.
const std::optional<Json>* pendingValue(const std::filesystem::path& file, const std::string& key) {
    if (openBatch.depth == 0) return nullptr;
    const auto values = openBatch.files.find(file);
    if (values == openBatch.files.end()) return nullptr;
    const auto found = values->second.find(key);
    return found == values->second.end() ? nullptr : &found->second;
}

// The stored value under the key, or nothing (missing key, missing or unsound file).
std::optional<Json> storedValue(const std::filesystem::path& file, const std::string& key) {
    // A pending value always wins over what is on disk, but only on the thread whose batch holds
    // it.
    if (const auto* pending = pendingValue(file, key)) return *pending;
    FileContents contents = readSuiteFile(file);
    // An unsound or unavailable file reads the same as a missing one: every key is absent.
    if (contents.outcome != ReadOutcome::Sound) return std::nullopt;
    const auto found = contents.values.find(key);
    if (found == contents.values.end()) return std::nullopt;
    return std::move(*found);
}

// A JSON object is a tagged value when it has exactly one member, named by one of the tags.
bool isTagged(const Json& value, const char* tag) {
    // {"$data": "AAE="} is tagged. {"$data": "AAE=", "x": 1} is not, so the getters treat it as an
    // ordinary object.
    return value.is_object() && value.size() == 1 && value.contains(tag);
}
bool isAnyTag(const Json& value) {
    return isTagged(value, kDataTag) || isTagged(value, kDateTag) || isTagged(value, kDoubleTag);
}

// Only float JSON numbers count as doubles. After set(key, std::int64_t{3}), doubleValue(key) is
// absent, while set(key, 3.0) is written as 3.0 and reads back as 3.0.
std::optional<double> decodeDouble(const Json& value) {
    if (value.is_number_float()) return value.get<double>();
    if (isTagged(value, kDoubleTag) && value.at(kDoubleTag).is_string()) {
        const std::string& name = value.at(kDoubleTag).get_ref<const std::string&>();
        if (name == "nan") return std::numeric_limits<double>::quiet_NaN();
        if (name == "inf") return std::numeric_limits<double>::infinity();
        if (name == "-inf") return -std::numeric_limits<double>::infinity();
    }
    return std::nullopt;
}

// NaN and both infinities become tagged strings that decodeDouble maps back; every other double is
// stored as a plain JSON number.
Json encodeDouble(double value) {
    if (std::isnan(value)) return Json{{kDoubleTag, "nan"}};
    if (std::isinf(value)) return Json{{kDoubleTag, value > 0 ? "inf" : "-inf"}};
    return Json(value);
}

// ---- Writing the file ----------------------------------------------------------------------------------

void complain(const std::filesystem::path& file, const std::string& what) {
    printComplaint("UserDefaults", file.string() + ": " + what);
}

// Keeps an unsound file for the user to look at. Answers false when it could not: the file must then stay
// where it is, untouched.
bool setAside(const std::filesystem::path& file, const std::string& problem) {
    std::error_code error;
    // On success the problem is reported with the new path, and the caller goes on with empty
    // values.
    if (auto aside = moveAside(file, error)) {
        complain(file, problem + "; it was moved aside to " + aside->string() + " and the defaults start again empty");
        return true;
    }
    complain(file, problem + " and could not be moved aside (" + error.message() +
                       "); it is left as it is and the change is not made");
    return false;
}

void replaceFile(const std::filesystem::path& file, const Json& values) {
    const Json document{{"version", kFormatVersion}, {"values", values}};
    // Text that is not UTF-8 cannot be JSON: such bytes are written as U+FFFD rather than failing the change.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    // A failed replacement is only reported: the change is lost, and the old file stays as it was.
    if (auto error = replaceFileAtomically(file, text, Durability::synced))
        complain(file, "cannot replace the file: " + error.message());
}

// One read-modify-write of the suite under its lock.
// The change answers whether it altered anything; an unaltered sound (or missing) file is not rewritten.
void change(const std::filesystem::path& file, const std::function<bool(Json& values)>& apply) {
    if (!makeFolders(file.parent_path())) {
        complain(file, std::string("cannot make its folder: ") + std::strerror(errno));
        return;
    }
    // The lock is held on a separate file because the suite file itself is replaced by a rename,
    // which a lock on the old file would not cover. The lock is released when this scope ends.
    FileLock lock(file.string() + ".lock");
    if (!lock.held()) {
        complain(file, "cannot lock the file: " + lock.error().message());
        return;
    }
    // Runs only while the lock is held, when no other process that uses this lock is in the middle
    // of a write.
    removeStaleTemporaryFiles(file);
    FileContents contents = readSuiteFile(file);
    // A file that could not be read for now must not be overwritten with values that never saw its
    // contents.
    if (contents.outcome == ReadOutcome::Unavailable) {
        complain(file, contents.problem + "; the change is not made");
        return;
    }
    if (contents.outcome == ReadOutcome::Unsound) {
        // If the file cannot be moved aside, the change is dropped, so unsound data is never
        // overwritten in place.
        if (!setAside(file, contents.problem)) return;
        contents.values = Json::object();
    }
    const bool altered = apply(contents.values);
    // A set-aside file is always written again, even when apply altered nothing, such as removing
    // a key that does not exist. The path then holds a sound file.
    if (altered || contents.outcome == ReadOutcome::Unsound) replaceFile(file, contents.values);
}

// Sets the key, or removes it when there is no value; answers whether the values changed.
bool assign(Json& values, const std::string& key, const std::optional<Json>& value) {
    // Removing a key that is not there reports no change, so the file is not rewritten.
    if (!value) return values.erase(key) > 0;
    // A set always counts as a change, even when it stores the same value, so the file is
    // rewritten.
    values[key] = *value;
    return true;
}

void store(const std::filesystem::path& file, const std::string& key, std::optional<Json> value) {
    if (openBatch.depth > 0) {
        // Inside a batch nothing touches the disk. A removal is kept as an empty optional, so it
        // can overwrite an earlier pending set of the same key.
        openBatch.files[file][key] = std::move(value);
        return;
    }
    change(file, [&](Json& values) { return assign(values, key, value); });
}

void writeBatch(const std::filesystem::path& file, const PendingValues& pending) {
    change(file, [&](Json& values) {
        bool altered = false;
        // assign is written first so that it runs for every key; with altered first, the || would
        // skip the rest once one key had changed.
        for (const auto& [key, value] : pending) altered = assign(values, key, value) || altered;
        return altered;
    });
}

// Falls back to a fixed name when /proc/self/exe cannot be read.
std::string executableName() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && !executable.filename().empty()) return executable.filename().string();
    return "vantreo";
}

// Rejects names that would escape or nest the folder, such as "..", "a/b" or an empty identifier.
bool isFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::filesystem::path configHome() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only absolute values count; a relative $HOME also falls through to the per-user folder in
    // the temporary directory.
    if (xdg != nullptr && xdg[0] == '/') return xdg;  // a relative value is invalid by the XDG rules
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::filesystem::path(home) / ".config";
    std::error_code error;
    return std::filesystem::temp_directory_path(error) / ("vantreo-config-" + std::to_string(geteuid()));
}

}  // namespace

// ---- Suites ----------------------------------------------------------------------------------------------

UserDefaults& UserDefaults::standard() {
    // Never destroyed: threads may still read and write it while the process exits.
    static UserDefaults& defaults = *new UserDefaults([] {
        // The bundle identifier becomes the folder name when it is a single valid name; otherwise
        // the executable's name is used.
        std::string identifier = Bundle::main().string("CFBundleIdentifier").value_or("");
        if (!isFolderName(identifier)) identifier = executableName();
        return UserDefaults(configHome() / identifier / "Preferences.json");
    }());
    return defaults;
}

std::optional<UserDefaults> UserDefaults::suite(const std::string& suiteName) {
    const auto container = AppGroup::containerURL(suiteName);
    // No container for the name means no suite.
    if (!container) return std::nullopt;
    return UserDefaults(*container / "Preferences.json");
}

UserDefaults::UserDefaults(std::filesystem::path file) : file_(std::move(file)) {}

UserDefaults::Batch::Batch() { ++openBatch.depth; }

// Only the outermost batch writes. Each suite with pending changes is written in one change(), so
// it takes one lock and at most one rewrite.
UserDefaults::Batch::~Batch() {
    if (--openBatch.depth > 0) return;
    // The pending map is taken out and cleared before writing, so this thread's later reads and
    // stores work on a fresh batch state.
    auto files = std::move(openBatch.files);
    openBatch.files.clear();
    for (const auto& [file, pending] : files) writeBatch(file, pending);
}

// ---- Getters -----------------------------------------------------------------------------------------------

std::optional<bool> UserDefaults::boolValue(const std::string& key) const {
    const auto value = storedValue(file_, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

std::optional<std::int64_t> UserDefaults::integer(const std::string& key) const {
    const auto value = storedValue(file_, key);
    if (!value) return std::nullopt;
    // Non-negative numbers parse as unsigned. A value above INT64_MAX, such as
    // 18446744073709551615, reads as absent rather than wrapping to a negative number.
    if (value->is_number_unsigned()) {
        const auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    return std::nullopt;
}

std::optional<double> UserDefaults::doubleValue(const std::string& key) const {
    const auto value = storedValue(file_, key);
    if (!value) return std::nullopt;
    return decodeDouble(*value);
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
    const auto value = storedValue(file_, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<Data> UserDefaults::data(const std::string& key) const {
    const auto value = storedValue(file_, key);
    if (!value || !isTagged(*value, kDataTag) || !value->at(kDataTag).is_string()) return std::nullopt;
    return base64Decode(value->at(kDataTag).get_ref<const std::string&>());
}

std::optional<Date> UserDefaults::date(const std::string& key) const {
    const auto value = storedValue(file_, key);
    if (!value || !isTagged(*value, kDateTag) || !value->at(kDateTag).is_number()) return std::nullopt;
    const double seconds = value->at(kDateTag).get<double>();
    // Beyond about ±292 years the clock's nanosecond count cannot hold the instant.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9) return std::nullopt;
    // Rounds to the nearest clock tick rather than truncating.
    return Date(std::chrono::round<Date::duration>(std::chrono::duration<double>(seconds)));
}

std::optional<nlohmann::json> UserDefaults::array(const std::string& key) const {
    auto value = storedValue(file_, key);
    if (!value || !value->is_array()) return std::nullopt;
    // The array comes back as stored: data and dates inside it stay in their tagged form.
    return value;
}

std::optional<nlohmann::json> UserDefaults::dictionary(const std::string& key) const {
    auto value = storedValue(file_, key);
    // Tagged objects hold data, dates or doubles, so they are not offered as dictionaries.
    if (!value || !value->is_object() || isAnyTag(*value)) return std::nullopt;
    return value;
}

// True for a value of any type. A pending removal in this thread's batch makes it false.
bool UserDefaults::contains(const std::string& key) const { return storedValue(file_, key).has_value(); }

bool UserDefaults::synchronize() const {
    // Only reads the file. An unavailable or unsound file answers false.
    const ReadOutcome outcome = readSuiteFile(file_).outcome;
    return outcome == ReadOutcome::Missing || outcome == ReadOutcome::Sound;
}

// ---- Setters -----------------------------------------------------------------------------------------------

nlohmann::json UserDefaults::encode(const Data& value) { return Json{{kDataTag, base64Encode(value)}}; }

nlohmann::json UserDefaults::encode(Date value) {
    // Seconds are stored as a double. Near 1.7e9 seconds a double resolves only about 0.24
    // microseconds, so nanosecond precision does not round-trip.
    const double seconds = std::chrono::duration<double>(value.time_since_epoch()).count();
    return Json{{kDateTag, seconds}};
}

void UserDefaults::set(const std::string& key, bool value) {
    store(file_, key, value);
}

void UserDefaults::set(const std::string& key, std::int64_t value) {
    store(file_, key, value);
}

void UserDefaults::set(const std::string& key, double value) {
    store(file_, key, encodeDouble(value));
}

void UserDefaults::set(const std::string& key, const std::string& value) {
    store(file_, key, value);
}

void UserDefaults::set(const std::string& key, const Data& value) {
    store(file_, key, encode(value));
}

void UserDefaults::set(const std::string& key, Date value) {
    store(file_, key, encode(value));
}

void UserDefaults::setArray(const std::string& key, const nlohmann::json& value) {
    if (!value.is_array()) {
        // A wrong-typed value is reported and dropped, leaving any stored value under the key
        // unchanged.
        complain(file_, "setArray(\"" + key + "\") was given a value that is not an array; nothing is stored");
        return;
    }
    store(file_, key, value);
}

void UserDefaults::setDictionary(const std::string& key, const nlohmann::json& value) {
    if (!value.is_object()) {
        complain(file_, "setDictionary(\"" + key + "\") was given a value that is not an object; nothing is stored");
        return;
    }
    store(file_, key, value);
}

void UserDefaults::removeObject(const std::string& key) {
    // An empty value is what assign reads as a removal, both directly and when a batch is written.
    store(file_, key, std::nullopt);
}
