/*
 * Tests a key-value store that keeps typed values in a JSON file shaped as a version number plus a
 * "values" object, with binary data and dates written as one-key objects tagged "$data" and
 * "$date". Each fixture test gets a fresh temporary folder and a UserDefaults on a
 * Preferences.json inside a "suite" subfolder that does not yet exist. The tests cover several
 * areas: round trips and strict typing of the getters; file and folder modes; moving unsound files
 * aside; per-thread batches; and that no finished change is lost. That last check covers threads,
 * two child processes and writers killed at random points. The small helpers read files back and
 * list folder contents so tests can compare what is on disk with what the getters answer.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

// Declared here because posix_spawn in Writer passes this process's own environment on to the
// spawned writer.
extern char** environ;

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The helper executable run by the multi-process and standard-file tests; TEST_TOOLS_DIR must be
// defined as a macro when this file is compiled.
const std::filesystem::path kTool = std::filesystem::path(TEST_TOOLS_DIR) / "StorageTool";

// Masking with 07777 drops the file-type bits so results compare directly against 0700 or 0600; if
// stat fails, the expectation records it and the zeroed mode 0 is returned.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// Reads the whole file as bytes, with no text-mode translation; a file that cannot be opened
// yields an empty string.
std::string readText(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
}

// Throws a parse error on empty or malformed text, so tests call it only where the file is
// expected to be sound.
Json readJson(const std::filesystem::path& file) { return Json::parse(readText(file)); }

// Collects bare file names and sorts them, so comparisons against an expected list do not depend
// on directory iteration order.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

// What each getter answers for one key, as a text, so that a table row can say which getters see a value.
struct Seen {
    // Each field is true when the getter of the matching type returned a value.
    bool boolean, integer, real, text, data, date, array, dictionary;
};

// Calls all eight getters on the same key; the brace initializer must keep the field order of
// Seen.
Seen seen(const UserDefaults& defaults, const std::string& key) {
    return {defaults.boolValue(key).has_value(), defaults.integer(key).has_value(),
            defaults.doubleValue(key).has_value(), defaults.string(key).has_value(),
            defaults.data(key).has_value(),       defaults.date(key).has_value(),
            defaults.array(key).has_value(),      defaults.dictionary(key).has_value()};
}

// Members initialise in declaration order: folder_ first, then file_ built from it, then defaults_
// from file_. Reordering them would use an unbuilt path.
class UserDefaultsTest : public ::testing::Test {
protected:
    TemporaryDirectory folder_;
    std::filesystem::path file_ = folder_ / "suite" / "Preferences.json";
    // Constructing on a path creates nothing on disk; the missing-key test checks that the file
    // still does not exist after reads.
    UserDefaults defaults_{file_};
};

// Every row writes the same key "k", replacing the previous row's value. The exclusivity check
// therefore also shows that replacing a value changes which getter sees it.
TEST_F(UserDefaultsTest, RoundTripOfEveryTypeAndOnlyItsOwnGetterAnswers) {
    const Date date{std::chrono::seconds(1797226925)};
    // Includes 0x00 and 0xff so the round trip proves the encoding keeps arbitrary bytes, not just
    // printable text.
    const Data bytes{0x00, 0x01, 0xfe, 0xff, 'a'};
    struct Row {
        const char* type;
        std::function<void(UserDefaults&)> store;
        std::function<bool(const UserDefaults&)> readsBack;
        Seen seen;
    };
    // Rows cover both int64 limits, a plain int and whole, infinite and NaN doubles. A whole
    // double such as 2.0 must stay a double and not read back as an integer. NaN is checked with
    // std::isnan because NaN never compares equal to itself. The array and dictionary rows embed
    // UserDefaults::encode results, so tagged forms may sit inside containers.
    const Row rows[] = {
        {"bool true", [](UserDefaults& d) { d.set("k", true); }, [](const UserDefaults& d) { return d.boolValue("k") == true; },
         {true, false, false, false, false, false, false, false}},
        {"bool false", [](UserDefaults& d) { d.set("k", false); }, [](const UserDefaults& d) { return d.boolValue("k") == false; },
         {true, false, false, false, false, false, false, false}},
        {"integer", [](UserDefaults& d) { d.set("k", std::int64_t{-42}); }, [](const UserDefaults& d) { return d.integer("k") == -42; },
         {false, true, false, false, false, false, false, false}},
        {"integer max", [](UserDefaults& d) { d.set("k", std::numeric_limits<std::int64_t>::max()); },
         [](const UserDefaults& d) { return d.integer("k") == std::numeric_limits<std::int64_t>::max(); },
         {false, true, false, false, false, false, false, false}},
        {"integer min", [](UserDefaults& d) { d.set("k", std::numeric_limits<std::int64_t>::min()); },
         [](const UserDefaults& d) { return d.integer("k") == std::numeric_limits<std::int64_t>::min(); },
         {false, true, false, false, false, false, false, false}},
        {"int", [](UserDefaults& d) { d.set("k", 7); }, [](const UserDefaults& d) { return d.integer("k") == 7; },
         {false, true, false, false, false, false, false, false}},
        {"double", [](UserDefaults& d) { d.set("k", 0.1); }, [](const UserDefaults& d) { return d.doubleValue("k") == 0.1; },
         {false, false, true, false, false, false, false, false}},
        {"whole double", [](UserDefaults& d) { d.set("k", 2.0); }, [](const UserDefaults& d) { return d.doubleValue("k") == 2.0; },
         {false, false, true, false, false, false, false, false}},
        {"infinite double", [](UserDefaults& d) { d.set("k", -std::numeric_limits<double>::infinity()); },
         [](const UserDefaults& d) { return d.doubleValue("k") == -std::numeric_limits<double>::infinity(); },
         {false, false, true, false, false, false, false, false}},
        {"NaN", [](UserDefaults& d) { d.set("k", std::numeric_limits<double>::quiet_NaN()); },
         [](const UserDefaults& d) { return d.doubleValue("k") && std::isnan(*d.doubleValue("k")); },
         {false, false, true, false, false, false, false, false}},
        {"text", [](UserDefaults& d) { d.set("k", "Sesión expirada"); },
         [](const UserDefaults& d) { return d.string("k") == "Sesión expirada"; },
         {false, false, false, true, false, false, false, false}},
        {"empty text", [](UserDefaults& d) { d.set("k", std::string()); }, [](const UserDefaults& d) { return d.string("k") == ""; },
         {false, false, false, true, false, false, false, false}},
        {"data", [&](UserDefaults& d) { d.set("k", bytes); }, [&](const UserDefaults& d) { return d.data("k") == bytes; },
         {false, false, false, false, true, false, false, false}},
        {"empty data", [](UserDefaults& d) { d.set("k", Data()); }, [](const UserDefaults& d) { return d.data("k") == Data(); },
         {false, false, false, false, true, false, false, false}},
        {"date", [&](UserDefaults& d) { d.set("k", date); }, [&](const UserDefaults& d) { return d.date("k") == date; },
         {false, false, false, false, false, true, false, false}},
        {"array", [&](UserDefaults& d) { d.setArray("k", Json::array({1, "two", UserDefaults::encode(bytes)})); },
         [&](const UserDefaults& d) { return d.array("k") == Json::array({1, "two", UserDefaults::encode(bytes)}); },
         {false, false, false, false, false, false, true, false}},
        {"dictionary", [&](UserDefaults& d) { d.setDictionary("k", Json{{"a", 1}, {"when", UserDefaults::encode(date)}}); },
         [&](const UserDefaults& d) { return d.dictionary("k") == Json{{"a", 1}, {"when", UserDefaults::encode(date)}}; },
         {false, false, false, false, false, false, false, true}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        row.store(defaults_);
        EXPECT_TRUE(row.readsBack(defaults_));
        // Reading through a second object built on the same file shows that set wrote the value to
        // disk, not only into this object.
        EXPECT_TRUE(row.readsBack(UserDefaults(file_)));  // another object on the same file
        EXPECT_TRUE(defaults_.contains("k"));
        const Seen s = seen(defaults_, "k");
        EXPECT_EQ(s.boolean, row.seen.boolean);
        EXPECT_EQ(s.integer, row.seen.integer);
        EXPECT_EQ(s.real, row.seen.real);
        EXPECT_EQ(s.text, row.seen.text);
        EXPECT_EQ(s.data, row.seen.data);
        EXPECT_EQ(s.date, row.seen.date);
        EXPECT_EQ(s.array, row.seen.array);
        EXPECT_EQ(s.dictionary, row.seen.dictionary);
        // Checking synchronize after each row shows every stored type leaves the file sound for
        // the next read.
        EXPECT_TRUE(defaults_.synchronize());
    }
}

// Reads the raw JSON and checks the layout: integers stay JSON integers, doubles stay floats, and
// data is an object tagged "$data" holding Base64 text. A date is tagged "$date" holding seconds
// as a double; for example, 1797226925500 ms is written as 1797226925.5.
TEST_F(UserDefaultsTest, FileFormat) {
    defaults_.set("flag", true);
    defaults_.set("count", 3);
    defaults_.set("ratio", 0.5);
    defaults_.set("name", "x");
    defaults_.set("blob", dataFromString("hi"));
    defaults_.set("when", Date{std::chrono::milliseconds(1797226925500)});
    const Json document = readJson(file_);
    EXPECT_EQ(document["version"], 1);
    const Json& values = document["values"];
    EXPECT_EQ(values["flag"], true);
    EXPECT_TRUE(values["count"].is_number_integer());
    EXPECT_EQ(values["count"], 3);
    EXPECT_TRUE(values["ratio"].is_number_float());
    EXPECT_EQ(values["name"], "x");
    EXPECT_EQ(values["blob"], (Json{{"$data", "aGk="}}));
    ASSERT_TRUE(values["when"]["$date"].is_number_float());
    EXPECT_EQ(values["when"]["$date"].get<double>(), 1797226925.5);
    // A whole-second date is still written as a double.
    defaults_.set("when", Date{std::chrono::seconds(1797226925)});
    // Searched in the raw text because the exact spelling matters: the ".0" keeps the number a
    // float when parsed back.
    EXPECT_NE(readText(file_).find("1797226925.0"), std::string::npos) << readText(file_);
}

// A date is stored as seconds in a double; 1797226925.123456 needs 16 significant digits, about
// what a double holds. The read-back may therefore differ by rounding, which the one-microsecond
// tolerance allows.
TEST_F(UserDefaultsTest, DatesKeepSubMicrosecondPrecisionAndOldDates) {
    const Date precise = Date{std::chrono::microseconds(1797226925123456)};
    defaults_.set("d", precise);
    const auto back = defaults_.date("d");
    ASSERT_TRUE(back.has_value());
    EXPECT_LE(std::chrono::abs(*back - precise), std::chrono::microseconds(1));
    // A date thirty 365-day years before the epoch is negative; whole hours are exact in a double,
    // so an exact match is expected.
    const Date old = Date{} - std::chrono::hours(24 * 365 * 30);
    defaults_.set("old", old);
    EXPECT_EQ(defaults_.date("old"), old);
}

// Absent values come back as empty optionals rather than failures, and a missing file counts as
// sound for synchronize.
TEST_F(UserDefaultsTest, MissingKeyMissingFileAndWrongTypeAreAbsent) {
    EXPECT_FALSE(defaults_.string("nothing").has_value());  // no file yet
    EXPECT_FALSE(defaults_.contains("nothing"));
    EXPECT_TRUE(defaults_.synchronize());
    EXPECT_FALSE(std::filesystem::exists(file_));  // reading makes nothing

    defaults_.set("int", 1);
    defaults_.set("real", 1.0);
    defaults_.set("bool", true);
    defaults_.set("text", "1");
    EXPECT_FALSE(defaults_.integer("missing").has_value());
    // The getters are strict about JSON type. An integer, a double, a Boolean and a string are
    // never converted into one another, even when the text "1" or a value of 1.0 would convert
    // cleanly.
    EXPECT_FALSE(defaults_.doubleValue("int").has_value());  // an integer is not a double
    EXPECT_FALSE(defaults_.integer("real").has_value());     // nor a double an integer
    EXPECT_FALSE(defaults_.integer("bool").has_value());     // nor a Boolean an integer
    EXPECT_FALSE(defaults_.boolValue("int").has_value());
    EXPECT_FALSE(defaults_.integer("text").has_value());
    EXPECT_FALSE(defaults_.data("text").has_value());  // text is not data, even if it were Base64
    EXPECT_FALSE(defaults_.string("int").has_value());
}

TEST_F(UserDefaultsTest, TaggedFormsThatAreNotSoundReadAsAbsent) {
    std::filesystem::create_directories(file_.parent_path());
    // Writes the file directly, bypassing UserDefaults, so each entry is a tag-shaped form the
    // store itself would not write.
    std::ofstream(file_) << R"({"version": 1, "values": {
        "badBase64": {"$data": "not base64!"},
        "dataNumber": {"$data": 5},
        "dateText": {"$date": "yesterday"},
        "tooFar": {"$date": 1e300},
        "wholeDate": {"$date": 1797226925},
        "extra": {"$data": "aGk=", "other": 1},
        "hugeUnsigned": 18446744073709551615
    }})";
    // A "$data" tag with invalid Base64 or a non-string payload reads as absent rather than as
    // empty data.
    EXPECT_FALSE(defaults_.data("badBase64").has_value());
    EXPECT_FALSE(defaults_.data("dataNumber").has_value());
    EXPECT_FALSE(defaults_.date("dateText").has_value());
    // 1e300 seconds lies beyond what Date can hold, so it reads as absent instead of overflowing;
    // an integer "$date" payload still reads as a date.
    EXPECT_FALSE(defaults_.date("tooFar").has_value());
    EXPECT_EQ(defaults_.date("wholeDate"), Date{std::chrono::seconds(1797226925)});
    // An object with a second key beside "$data" is no tag, so it answers only as a dictionary. A
    // well-formed tag such as "badBase64" never answers as a dictionary, even when its payload is
    // unsound.
    EXPECT_FALSE(defaults_.data("extra").has_value());
    EXPECT_TRUE(defaults_.dictionary("extra").has_value());  // not a tag: an ordinary dictionary
    EXPECT_FALSE(defaults_.dictionary("badBase64").has_value());
    // 18446744073709551615 is the largest 64-bit unsigned value and exceeds int64, so the integer
    // getter answers nothing rather than a wrapped number.
    EXPECT_FALSE(defaults_.integer("hugeUnsigned").has_value());
}

TEST_F(UserDefaultsTest, RemoveObject) {
    defaults_.set("keep", "k");
    defaults_.set("gone", dataFromString("x"));
    defaults_.removeObject("gone");
    EXPECT_FALSE(defaults_.contains("gone"));
    EXPECT_FALSE(defaults_.data("gone").has_value());
    EXPECT_EQ(defaults_.string("keep"), "k");
    // Checking the file shows that removal rewrites the document, not just the in-memory view.
    EXPECT_FALSE(readJson(file_)["values"].contains("gone"));
    defaults_.removeObject("never there");  // no effect, no failure
    EXPECT_EQ(defaults_.string("keep"), "k");
}

// Removing from a store with no file must not create an empty document.
TEST_F(UserDefaultsTest, RemovingFromAMissingFileMakesNoFile) {
    defaults_.removeObject("anything");
    EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(UserDefaultsTest, FilesAre0600AndFoldersAre0700) {
    // With umask 0, any restriction to 0700 or 0600 must come from the store itself; the previous
    // mask is restored at once so later tests run unchanged.
    const mode_t previous = umask(0);  // even with a permissive umask
    defaults_.set("k", 1);
    umask(previous);
    EXPECT_EQ(modeOf(file_.parent_path()), 0700u);
    EXPECT_EQ(modeOf(file_), 0600u);
    // The lock file sits beside the data file under the same name plus ".lock" and is kept to 0600
    // as well.
    EXPECT_EQ(modeOf(file_.string() + ".lock"), 0600u);
    // An existing file of another mode is replaced by one of 0600.
    chmod(file_.c_str(), 0644);
    defaults_.set("k", 2);
    EXPECT_EQ(modeOf(file_), 0600u);
    // Nothing but the file and its lock is left behind.
    EXPECT_EQ(filesIn(file_.parent_path()),
              (std::vector<std::filesystem::path>{"Preferences.json", "Preferences.json.lock"}));
}

TEST_F(UserDefaultsTest, MalformedFileIsMovedAsideNotLost) {
    std::filesystem::create_directories(file_.parent_path());
    // A document cut off mid-value, which no JSON parser accepts.
    const std::string garbage = "{\"version\": 1, \"values\": {\"token\": ";  // cut short
    std::ofstream(file_) << garbage;

    // synchronize reports false on an unsound file, while getters simply answer absent.
    EXPECT_FALSE(defaults_.synchronize());
    EXPECT_FALSE(defaults_.string("token").has_value());  // reading a malformed file: absent, no crash
    EXPECT_FALSE(defaults_.contains("token"));

    // stderr is captured around the first set, the call expected to move the bad file aside and
    // report it.
    testing::internal::CaptureStderr();
    defaults_.set("fresh", true);
    const std::string message = testing::internal::GetCapturedStderr();

    EXPECT_TRUE(defaults_.synchronize());
    EXPECT_EQ(defaults_.boolValue("fresh"), true);
    std::vector<std::filesystem::path> aside;
    for (const auto& name : filesIn(file_.parent_path()))
        if (name.string().rfind("Preferences.json.corrupt-", 0) == 0) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(file_.parent_path() / aside[0]), garbage);
    // The captured message must name both the original path and where its content was moved.
    EXPECT_NE(message.find(file_.string()), std::string::npos) << message;
    EXPECT_NE(message.find((file_.parent_path() / aside[0]).string()), std::string::npos) << message;
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAsideNotLost) {
    // Mode 0 does not stop root from reading, so the failure this test needs cannot happen when
    // running as root.
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    defaults_.set("old", 1);
    chmod(file_.c_str(), 0);
    EXPECT_FALSE(defaults_.synchronize());
    // An unreadable file reads as absent, just as a malformed one does.
    EXPECT_FALSE(defaults_.integer("old").has_value());
    testing::internal::CaptureStderr();
    defaults_.set("new", 2);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find(file_.string()), std::string::npos) << message;
    EXPECT_EQ(defaults_.integer("new"), 2);
    EXPECT_FALSE(defaults_.integer("old").has_value());
    std::vector<std::filesystem::path> aside;
    for (const auto& name : filesIn(file_.parent_path()))
        if (name.string().rfind("Preferences.json.corrupt-", 0) == 0) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    // The moved-aside file keeps mode 0, so it is opened up again before a second store reads it
    // back. This proves the old value was kept, not lost.
    chmod((file_.parent_path() / aside[0]).c_str(), 0600);
    EXPECT_EQ(UserDefaults(file_.parent_path() / aside[0]).integer("old"), 1);
}

TEST_F(UserDefaultsTest, FilesOfAnotherShapeAreMovedAsideToo) {
    // A document nested this deep would overflow the stack of whoever copies or writes it.
    const std::string tooDeep =
        "{\"version\": 1, \"values\": {\"k\": " + std::string(100000, '[') + std::string(100000, ']') + "}}";
    // The cases are a top-level array, a missing version, an unknown version 2, a "values" member
    // that is not an object, an empty file and the deep nesting; each is treated as unsound.
    for (const std::string& content : std::vector<std::string>{"[]", "{\"values\": {}}", "{\"version\": 2, \"values\": {}}",
                                                               "{\"version\": 1, \"values\": []}", "", tooDeep}) {
        SCOPED_TRACE(content.substr(0, 40));
        // Each case gets its own folder so files moved aside by earlier cases do not change the
        // count below.
        TemporaryDirectory folder;
        UserDefaults defaults(folder / "Preferences.json");
        // Written after the store object exists, so the store must read the file when called, not
        // when constructed.
        std::ofstream(folder / "Preferences.json") << content;
        EXPECT_FALSE(defaults.synchronize());
        testing::internal::CaptureStderr();
        defaults.set("k", 1);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(defaults.integer("k"), 1);
        EXPECT_EQ(filesIn(folder.path()).size(), 3u);  // the file, its lock and the one moved aside
    }
}

TEST_F(UserDefaultsTest, ValuesThatAreNotArraysOrDictionariesAreNotStoredAsSuch) {
    // Capturing stderr keeps whatever the rejected calls print out of the test output.
    testing::internal::CaptureStderr();
    defaults_.setArray("a", Json{{"not", "an array"}});
    defaults_.setDictionary("d", Json::array({1}));
    testing::internal::GetCapturedStderr();
    // A value of the wrong shape for setArray or setDictionary is refused and leaves the key
    // unset.
    EXPECT_FALSE(defaults_.contains("a"));
    EXPECT_FALSE(defaults_.contains("d"));
}

// Four threads, each with its own object on the same file, write 40 distinct keys each, giving 160
// in total. A set that rewrote the file without re-reading it under the lock would drop another
// thread's keys.
TEST_F(UserDefaultsTest, ThreadsOfOneProcessLoseNoChange) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            UserDefaults own(file_);
            for (int i = 0; i < 40; ++i) own.set("t" + std::to_string(t) + "-" + std::to_string(i), i);
        });
    }
    for (auto& thread : threads) thread.join();
    const Json values = readJson(file_)["values"];
    EXPECT_EQ(values.size(), 160u);
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 40; ++i) EXPECT_EQ(defaults_.integer("t" + std::to_string(t) + "-" + std::to_string(i)), i);
}

// A batch's changes are this thread's until it ends; then they land in one write over what others changed.
TEST_F(UserDefaultsTest, ABatchIsSeenByItsThreadAndLandsOnceWhenItEnds) {
    defaults_.set("replaced", "old");
    defaults_.set("removed", 1);
    const std::string before = readText(file_);
    {
        // The batch takes no store argument, yet it changes how defaults_ behaves, so a batch
        // belongs to the calling thread rather than to one object.
        const UserDefaults::Batch batch;
        defaults_.set("replaced", "new");
        defaults_.removeObject("removed");
        defaults_.set("added", dataFromString("d"));
        defaults_.set("transient", true);
        {
            // The inner batch ends inside the outer one, so its removal of "transient" joins the
            // outer batch instead of reaching the file on its own.
            const UserDefaults::Batch inner;
            defaults_.removeObject("transient");
        }
        // A write from another thread is outside the batch: it lands on disk at once and this
        // thread still sees it alongside its own pending changes.
        std::thread([this] { UserDefaults(file_).set("other thread", 7); }).join();

        EXPECT_EQ(defaults_.string("replaced"), "new");
        EXPECT_FALSE(defaults_.contains("removed"));
        EXPECT_EQ(defaults_.data("added"), dataFromString("d"));
        EXPECT_FALSE(defaults_.contains("transient"));
        EXPECT_EQ(defaults_.integer("other thread"), 7);
        // Apart from the other thread's key, the file must still equal its content from before the
        // batch, showing that nothing in the batch has landed yet.
        Json onDisk = readJson(file_)["values"];
        onDisk.erase("other thread");
        EXPECT_EQ(onDisk, Json::parse(before)["values"]);
    }
    const Json values = readJson(file_)["values"];
    // Three keys remain: "replaced", "added" and "other thread". "removed" was deleted, and
    // "transient" was added and removed within the batch.
    EXPECT_EQ(values.size(), 3u) << values;
    EXPECT_EQ(defaults_.string("replaced"), "new");
    EXPECT_EQ(defaults_.data("added"), dataFromString("d"));
    EXPECT_EQ(defaults_.integer("other thread"), 7);
}

TEST_F(UserDefaultsTest, TwoProcessesLoseNoChangeAndReadersNeverSeeAHalfWrittenFile) {
    constexpr int kCount = 150;
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    std::atomic<int> unsoundReads{0};
    // Polls synchronize the whole time both children write; any false result means a reader saw a
    // partly written or otherwise unsound file.
    std::thread reader([&] {
        while (writing) {
            if (!defaults_.synchronize()) ++unsoundReads;
            ++reads;
        }
    });
    std::thread other([&] {
        // Run from a second thread so that both children write at the same time as the one started
        // below.
        EXPECT_EQ(runChild(kTool, {"write-keys", file_.string(), "b-", std::to_string(kCount)}).exitCode, 0);
    });
    EXPECT_EQ(runChild(kTool, {"write-keys", file_.string(), "a-", std::to_string(kCount)}).exitCode, 0);
    other.join();
    writing = false;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(unsoundReads.load(), 0) << "of " << reads.load() << " reads";
    const Json values = readJson(file_)["values"];
    EXPECT_EQ(values.size(), 2u * kCount);
    for (const char* prefix : {"a-", "b-"})
        for (int i = 0; i < kCount; ++i) EXPECT_EQ(values.value(prefix + std::to_string(i), -1), i) << prefix << i;
}

// A writer that runs until it is killed; every line it prints names a set that had returned.
class Writer {
public:
    // The spawned tool runs "write-forever" and prints one line per finished set, which the parent
    // reads through a pipe.
    Writer(const std::filesystem::path& file, const std::string& prefix) {
        int ends[2];
        // O_CLOEXEC keeps both pipe ends out of the child; the dup2 copy on stdout carries no such
        // flag and survives the exec.
        if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        std::vector<std::string> texts{kTool.string(), "write-forever", file.string(), prefix};
        std::vector<char*> argv;
        for (auto& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        // On success, posix_spawn stores the child's id in pid_, which the destructor and
        // killAndCollect rely on.
        const int spawned = posix_spawn(&pid_, kTool.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes its write end so that reads reach end-of-file once the child is dead.
        close(ends[1]);
        output_ = ends[0];
        if (spawned != 0) throw std::runtime_error("cannot start the writer");
    }
    // Kills a writer that is still running, for instance when an assertion returned early, so no
    // child outlives the test.
    ~Writer() {
        if (pid_ > 0) killAndCollect();
        if (output_ >= 0) close(output_);
    }
    // Returns once the writer has reported `count` sets as done (or has ended).
    void awaitSets(int count) {
        char buffer[4096];
        // Counts newlines across everything read so far, since one read may deliver part of a line
        // or several lines.
        while (std::count(text_.begin(), text_.end(), '\n') < count) {
            const ssize_t got = read(output_, buffer, sizeof buffer);
            if (got <= 0) return;
            text_.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // Kills the writer and answers the numbers of the sets it reported as done.
    std::vector<long> killAndCollect() {
        // SIGKILL gives the child no chance to clean up, so it stops wherever it happens to be,
        // even in the middle of a write.
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        char buffer[4096];
        // With the child reaped, every write end is closed, so this drains whatever was still
        // buffered and stops at end-of-file.
        for (ssize_t got; (got = read(output_, buffer, sizeof buffer)) > 0;) text_.append(buffer, static_cast<std::size_t>(got));
        std::vector<long> done;
        std::istringstream lines(text_);
        for (std::string line; std::getline(lines, line);) {
            // getline sets eof only on a final segment with no newline. Text "1\n2\n" yields 1 and
            // 2, while "1\n2" yields only 1 because "2" was cut short.
            if (!lines.eof()) done.push_back(std::stol(line));  // a line cut by the kill is not counted
        }
        return done;
    }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string text_;
};

TEST_F(UserDefaultsTest, KilledWritersNeverLeaveABrokenFileOrLoseAFinishedSet) {
    // A fixed seed makes the sequence of waits and delays the same on every run.
    std::mt19937 random(20261214);
    // Most kills wait for a few finished sets and then land at any point of a later one; every sixth round
    // kills without waiting, so that some land before the first set, however fast the writer starts.
    std::uniform_int_distribution<int> delayMicroseconds(0, 20000);
    std::uniform_int_distribution<int> setsBeforeTheKill(1, 4);
    std::map<std::string, long> finished;
    std::set<int> roundsWithWrites;
    // finished collects sets across all rounds, so each round also checks that every set from
    // earlier rounds survived later kills.
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string prefix = "r" + std::to_string(round) + "-";
        Writer writer(file_, prefix);
        // Rounds 0, 6, 12, 18 and 24 skip the wait, leaving 25 rounds that wait for at least one
        // finished set; this is the bound checked after the loop.
        if (round % 6 != 0) writer.awaitSets(setsBeforeTheKill(random));
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        for (long n : writer.killAndCollect()) finished[prefix + std::to_string(n)] = n;

        // After any kill, the file must read as sound; a broken file would fail here.
        ASSERT_TRUE(defaults_.synchronize());
        // No file can exist only if no writer has finished a set yet, which can happen only when
        // round 0 is killed before its first set.
        if (!std::filesystem::exists(file_)) {
            ASSERT_TRUE(finished.empty());
            continue;
        }
        const Json values = readJson(file_)["values"];
        for (const auto& [key, n] : finished) {
            ASSERT_TRUE(values.contains(key)) << key;
            ASSERT_EQ(values[key], n) << key;
        }
        for (const auto& [key, n] : finished)
            if (key.rfind(prefix, 0) == 0) {
                // Checks this round's sets through the fixture's object as well as the raw file,
                // and counts the round as one with finished sets.
                ASSERT_EQ(defaults_.integer(key), n) << key;
                roundsWithWrites.insert(round);
            }
    }
    RecordProperty("finishedSets", static_cast<int>(finished.size()));
    RecordProperty("roundsWithSets", static_cast<int>(roundsWithWrites.size()));
    EXPECT_GT(finished.size(), 0u);
    EXPECT_GE(roundsWithWrites.size(), 25u) << "the rounds that wait for finished sets";
    // The next change clears what a killed writer left half made.
    defaults_.set("after", true);
    EXPECT_EQ(filesIn(file_.parent_path()),
              (std::vector<std::filesystem::path>{"Preferences.json", "Preferences.json.lock"}));
    // At least one more than the finished sets, because the added key counts and a writer may have
    // stored sets it never got to report.
    EXPECT_GE(readJson(file_)["values"].size(), finished.size() + 1);
}

// A suite's file lies at XDG_DATA_HOME, then the group name, then Preferences.json; the second
// suite call builds a new object that reads the same file.
TEST(UserDefaultsSuiteTest, SuiteLivesInTheGroupContainer) {
    TemporaryDirectory folder;
    ScopedEnvironment environment("XDG_DATA_HOME", folder.path().string());
    const std::string group = "R7MX2KQ4PD.com.kalvor.vantreo-group";
    auto suite = UserDefaults::suite(group);
    ASSERT_TRUE(suite.has_value());
    EXPECT_EQ(suite->file(), folder / group / "Preferences.json");
    // Thirty-two bytes, each of value 7.
    suite->set("kalvor-oauth-token", Data(32, 7));
    EXPECT_EQ(UserDefaults::suite(group)->data("kalvor-oauth-token"), Data(32, 7));
    EXPECT_EQ(modeOf(folder / group), 0700u);
    EXPECT_EQ(modeOf(folder / group / "Preferences.json"), 0600u);
}

TEST(UserDefaultsSuiteTest, SuiteIsAbsentWithoutAContainer) {
    TemporaryDirectory folder;
    std::ofstream(folder / "file") << "x";
    // XDG_DATA_HOME pointing at a regular file leaves no place for a container, so no suite is
    // returned.
    ScopedEnvironment environment("XDG_DATA_HOME", (folder / "file").string());
    EXPECT_FALSE(UserDefaults::suite("R7MX2KQ4PD.com.kalvor.vantreo-group").has_value());
    environment.set("XDG_DATA_HOME", folder.path().string());
    // With a usable base folder, names that are empty, "." or "..", or that contain a slash, are
    // still refused.
    for (const std::string name : {"", ".", "..", "a/b"}) EXPECT_FALSE(UserDefaults::suite(name).has_value()) << name;
}

TEST(UserDefaultsSuiteTest, StandardIsUnderXdgConfigHomeByBundleIdentifier) {
    TemporaryDirectory folder;
    // Run in a child because the standard file depends on that process's environment and
    // executable. The child also stores "probe", which the next lines read back.
    auto result = runChild(kTool, {"standard-file"}, {{"XDG_CONFIG_HOME", (folder / "config").string()}});
    ASSERT_EQ(result.exitCode, 0);
    const auto expected = folder / "config" / "com.kalvor.vantreo.tests.platform" / "Preferences.json";
    EXPECT_EQ(result.output, expected.string() + "\n");
    EXPECT_EQ(UserDefaults(expected).boolValue("probe"), true);
    EXPECT_EQ(modeOf(folder / "config"), 0700u);
    EXPECT_EQ(modeOf(expected.parent_path()), 0700u);

    // Without XDG_CONFIG_HOME: $HOME/.config.
    result = runChild(kTool, {"standard-file"}, {{"XDG_CONFIG_HOME", ""}, {"HOME", (folder / "home").string()}});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              (folder / "home" / ".config" / "com.kalvor.vantreo.tests.platform" / "Preferences.json").string() + "\n");
}

TEST(UserDefaultsSuiteTest, StandardFallsBackToTheExecutableName) {
    TemporaryDirectory folder;
    // The copied tool gets bundle information without an identifier, so the folder name falls back
    // to the executable's name.
    const auto copy = bundledCopy(kTool, folder / "bin", R"({"CFBundleName": "no identifier here"})");
    const auto result = runChild(copy, {"standard-file"}, {{"XDG_CONFIG_HOME", (folder / "config").string()}});
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, (folder / "config" / "StorageTool" / "Preferences.json").string() + "\n");
}

}  // namespace
