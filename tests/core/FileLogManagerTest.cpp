/*
 * Tests for FileLogManager, the line-per-call diagnostic log. Each fixture test points
 * XDG_DATA_HOME at a fresh temporary folder, builds a manager, calls logMessage and reads the file
 * back. It checks the result with the regex and size helpers at the top. The tests cover the line
 * format and file creation, the fallback to TMPDIR, and trimming at the size cap. They also cover
 * UTF-8 repair, refusal of a FIFO or a folder at the path, and cleanup of stale temporary files.
 * Other tests run concurrent writers (threads and spawned diagnostic_log_writer processes), a
 * process that dies right after logging, a fork while another process holds the lock, and writes
 * cut short by a file size limit.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/FileLogManager.h"
#include "platform/Bundle.h"
#include "platform/DateFormatter.h"
#include "platform/FileLock.h"
#include "platform/ProcessInfo.h"
#include "platform/Utf8.h"
#include "support/FileContent.h"
#include "support/ForkedChild.h"
#include "support/TextParts.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

// Passed to posix_spawn so spawned writers inherit this process's environment, including the
// XDG_DATA_HOME the fixture sets, and so write to the same file.
extern char** environ;

namespace {

// Fixtures are sized against this cap so that the file plus the new line lands exactly at it, or
// over it by a chosen number of bytes.
constexpr std::uintmax_t cap = FileLogManager::maxFileSize;
constexpr const char* groupFolder = "R7MX2KQ4PD.com.kalvor.vantreo-group";
// Every failure the manager prints starts with this text; the tests check it with rfind(prefix, 0)
// == 0, which holds only at position 0.
constexpr const char* errorPrefix = "Error al escribir en el archivo de registro: ";

// Puts a backslash before each regex metacharacter ("$&" is the whole match), so "[ok]" becomes
// "\[ok\]" and the text matches only itself.
std::string escapeForRegex(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// A whole line as the file holds it, date left open.
std::regex lineFormat(const std::string& tag, const std::string& message) {
    // The date is any run of characters other than ']' and a newline. Used with regex_match, the
    // pattern must cover the whole content, so a file holding more than this one line fails; a
    // message with an embedded '\n' still matches.
    return std::regex("\\[[^\\]\\n]+\\] " + escapeForRegex(tag) + " \\[Linux:" +
                      escapeForRegex(ProcessInfo::operatingSystemVersionString()) + "\\] " + escapeForRegex(message) +
                      "\n");
}

// The line that a "[unknown]" writer would append now.
std::size_t expectedLineLength(const std::string& message) {
    // Formats the date for the current time, just as an append would; the trim cases use this
    // length to size their fixtures to the byte.
    return ("[" + localizedMediumDateTime(std::chrono::system_clock::now()) + "] [unknown] [Linux:" +
            ProcessInfo::operatingSystemVersionString() + "] " + message + "\n")
        .size();
}

// Numbered lines of 100 bytes, the last one shorter, `bytes` bytes in all.
std::string numberedLines(std::size_t bytes) {
    // Each full line is "old-N " padded with dots to 99 bytes plus '\n', so 100 bytes; the loop
    // adds lines while another one fits. For 250 bytes: two full lines, then 49 dashes and '\n'.
    // Zero bytes gives an empty string.
    std::string lines;
    for (std::size_t number = 0; lines.size() + 100 <= bytes; ++number) {
        std::string line = "old-" + std::to_string(number) + " ";
        line.resize(99, '.');
        lines += line + "\n";
    }
    // The remainder is at least one byte here, so the subtraction cannot wrap; a one-byte
    // remainder is a bare '\n'.
    if (lines.size() < bytes) lines += std::string(bytes - lines.size() - 1, '-') + "\n";
    return lines;
}

std::string lastLine(const std::string& content) {
    // Searching from size - 2 skips the final newline. For "a\nb\n" it finds index 1 and returns
    // "b\n". With no earlier newline, or fewer than two bytes, the whole content is the last line.
    const std::size_t newline = content.size() < 2 ? std::string::npos : content.rfind('\n', content.size() - 2);
    return content.substr(newline == std::string::npos ? 0 : newline + 1);
}

// Whole files of a mebibyte make unreadable failure output: report where they part instead.
testing::AssertionResult sameContent(const std::string& actual, const std::string& expected) {
    // On a mismatch, scans to the first differing byte and shows 60 bytes of each side from there.
    if (actual == expected) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at << ": actual \""
                                       << actual.substr(at, 60) << "\", expected \"" << expected.substr(at, 60)
                                       << "\"";
}

// dataHome is declared before environment, so the folder exists before XDG_DATA_HOME is set to it,
// and the variable is restored before the folder goes.
class FileLogManagerTest : public testing::Test {
protected:
    std::filesystem::path groupLogFile() const { return dataHome / groupFolder / "kalvor_diagnostic_log.txt"; }

    TemporaryDirectory dataHome;
    ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
};

// Only "app-logger" and "extension-logger" get their own tags; any other category, the empty one
// included, is written as "[unknown]".
TEST_F(FileLogManagerTest, LineCarriesTheCategoryTagTheSystemVersionAndTheMessage) {
    const std::string appVersion = Bundle::main().string("CFBundleShortVersionString").value_or("");
    // Without a version the app tag would be "[app:]" and the first case would prove little.
    ASSERT_FALSE(appVersion.empty());
    const struct {
        std::string category;
        std::string tag;
    } cases[] = {{"app-logger", "[app:" + appVersion + "]"},
                 {"extension-logger", "[token-extension]"},
                 {"app", "[unknown]"},
                 {"", "[unknown]"}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.category);
        // Each case must start without a file, since regex_match expects exactly one line.
        std::filesystem::remove(groupLogFile());
        FileLogManager manager("com.kalvor.vantreo", test.category);
        EXPECT_EQ(manager.category(), test.category);
        EXPECT_EQ(manager.appVersionString(), appVersion);
        EXPECT_EQ(manager.systemVersionString(), ProcessInfo::operatingSystemVersionString());

        // The brackets and the non-ASCII letter check that the message is written unaltered, and
        // the helper's escaping is what makes them match literally.
        manager.logMessage("Sesión iniciada [ok]");
        const std::string content = readFile(groupLogFile());
        EXPECT_TRUE(std::regex_match(content, lineFormat(test.tag, "Sesión iniciada [ok]"))) << content;
    }
}

TEST_F(FileLogManagerTest, FirstMessageCreatesTheFileInTheGroupContainerWithThatLineOnly) {
    testing::internal::CaptureStdout();
    FileLogManager manager("com.kalvor.vantreo.tokenExtension", "extension-logger");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FileLogManager init: com.kalvor.vantreo.tokenExtension extension-logger\n"
              "FileLogManager logFileURL: file://" + groupLogFile().string() + "\n");
    EXPECT_EQ(manager.getLogFilePath(), groupLogFile());
    // Building a manager does not create the file; the first logMessage does.
    EXPECT_FALSE(std::filesystem::exists(groupLogFile()));

    manager.logMessage("first");
    EXPECT_TRUE(std::regex_match(readFile(groupLogFile()), lineFormat("[token-extension]", "first")));
    EXPECT_EQ(manager.getLogFilePath(), groupLogFile());
    struct stat status {};
    ASSERT_EQ(stat(groupLogFile().c_str(), &status), 0);
    // Only the permission bits are compared, so file-type bits in st_mode do not matter.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// XDG_DATA_HOME names a regular file, so no folder can be made under it; the manager then uses
// TMPDIR with a file name of its own, and keeps that path after writing.
TEST(FileLogManagerFallback, WithoutAContainerTheFileIsInTheTemporaryDirectory) {
    TemporaryDirectory folder;
    writeFile(folder / "data-home", "a file where the data folder should be");
    std::filesystem::create_directory(folder / "tmp");
    ScopedEnvironment environment("XDG_DATA_HOME", (folder / "data-home").string());
    environment.set("TMPDIR", (folder / "tmp").string());

    FileLogManager manager("com.kalvor.vantreo", "app-logger");
    const auto expected = folder / "tmp" / "kalvor_app_diagnostic_log.txt";
    EXPECT_EQ(manager.getLogFilePath(), expected);
    manager.logMessage("sin contenedor");
    EXPECT_EQ(manager.getLogFilePath(), expected);
    EXPECT_NE(readFile(expected).find("] sin contenedor\n"), std::string::npos);
}

// One trim scenario: how to build the file from the estimated new-line length, and which suffix of
// it must survive.
struct TrimCase {
    const char* name;
    // The file before the append, for a new line of the given length.
    std::function<std::string(std::size_t lineLength)> fixture;
    // What the append leaves of that file in front of the new line.
    std::function<std::string(const std::string& fixture)> kept;
};

// CR, CR LF, VT, FF, NEL, LS and PS, then an LF. The expected result shows each of them, including
// each byte of CR LF, coming out as a line feed, and only the first line, "a", goes.
const std::string otherBreaks = "a\rb\r\nc\vd\fe\u0085f\u2028g\u2029h\n";

// In the line-sized cases the file plus the new line reaches cap or goes one byte over. For
// example, "oldest\n" (7 bytes) plus cap - line + 1 - 7 bytes overshoots by one, so exactly those
// 7 bytes go. The other cases ignore the line length and overshoot by a fixed amount.
const TrimCase trimCases[] = {
    {"exactly at the cap: nothing goes", [](std::size_t line) { return numberedLines(cap - line); },
     [](const std::string& fixture) { return fixture; }},
    {"one byte over: the oldest line goes",
     [](std::size_t line) { return "oldest\n" + numberedLines(cap - line + 1 - 7); },
     [](const std::string& fixture) { return fixture.substr(7); }},
    {"full file: only the oldest line goes", [](std::size_t) { return numberedLines(cap); },
     [](const std::string& fixture) { return fixture.substr(100); }},
    {"over the cap by less than the oldest line: only it goes",
     [](std::size_t) { return std::string(199, 'o') + "\n" + numberedLines(cap + 150 - 200); },
     [](const std::string& fixture) { return fixture.substr(200); }},
    {"over the cap by several lines: as many go as needed, in order",
     // 298 bytes over: three lines hold only 297 bytes without their breaks, so four go.
     [](std::size_t) { return numberedLines(cap + 298); },
     [](const std::string& fixture) { return fixture.substr(400); }},
    {"other line breaks become line feeds",
     [](std::size_t line) { return otherBreaks + numberedLines(cap - line + 1 - otherBreaks.size()); },
     [](const std::string& fixture) { return "b\n\nc\nd\ne\nf\ng\nh\n" + fixture.substr(otherBreaks.size()); }},
    {"one line past the cap: the file empties", [](std::size_t) { return std::string(cap + 10, 'z') + "\n"; },
     [](const std::string&) { return std::string(); }},
};

// Each case writes its fixture over the log file, appends one message, and compares what is left
// against kept(fixture) plus the new line.
TEST_F(FileLogManagerTest, TrimDropsTheOldestLinesBeforeAnAppendPastTheCap) {
    const std::string message = "nueva línea";
    for (const TrimCase& test : trimCases) {
        SCOPED_TRACE(test.name);
        // "test-logger" is not one of the two known categories, so its lines carry the "[unknown]"
        // tag that expectedLineLength assumes.
        FileLogManager manager("com.kalvor.vantreo", "test-logger");
        // The date's length can change between the estimate and the append (9:59:59 to 10:00:00): try again.
        std::string content, fixture;
        // A retry is needed only when the written line's length differs from the estimate; three
        // attempts cover one change of date length.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const std::size_t lineLength = expectedLineLength(message);
            fixture = test.fixture(lineLength);
            writeFile(groupLogFile(), fixture);
            manager.logMessage(message);
            content = readFile(groupLogFile());
            if (lastLine(content).size() == lineLength) break;
        }
        const std::string newLine = lastLine(content);
        EXPECT_TRUE(std::regex_match(newLine, lineFormat("[unknown]", message))) << newLine;
        EXPECT_TRUE(sameContent(content, test.kept(fixture) + newLine));
    }
}

// The message's line feed is written as is, so the file holds one line ending in "alpha" and a
// second line "beta".
TEST_F(FileLogManagerTest, AMessageWithALineFeedIsTwoLinesAndATrimMayDropTheFirstAlone) {
    FileLogManager manager("com.kalvor.vantreo", "extension-logger");
    manager.logMessage("alpha\nbeta");
    const std::string twoLines = readFile(groupLogFile());
    ASSERT_TRUE(std::regex_match(twoLines, lineFormat("[token-extension]", "alpha\nbeta")));

    // Filled to exactly cap bytes, so appending "gamma" forces a trim. The first line (header plus
    // "alpha") is long enough to make room by itself, and "beta" must stay.
    writeFile(groupLogFile(), twoLines + numberedLines(cap - twoLines.size()));
    manager.logMessage("gamma");
    const std::string content = readFile(groupLogFile());
    EXPECT_TRUE(sameContent(content, "beta\n" + numberedLines(cap - twoLines.size()) + lastLine(content)));
    EXPECT_TRUE(std::regex_match(lastLine(content), lineFormat("[token-extension]", "gamma")));
}

// A lone 0xE9 becomes one U+FFFD. C3 followed by '(' is one U+FFFD and the '(' stays. The three
// bytes of an encoded surrogate each become one U+FFFD. Valid UTF-8 passes unchanged.
TEST_F(FileLogManagerTest, BytesOfAMessageThatAreNotUtf8AreWrittenAsReplacementCharacters) {
    const struct {
        std::string message;
        std::string written;
    } cases[] = {
        {"Server: caf\xE9", "Server: caf\xEF\xBF\xBD"},
        {"X-Id: \xC3\x28 \xED\xA0\x80", "X-Id: \xEF\xBF\xBD( \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"Señor €", "Señor €"},
    };
    FileLogManager manager("com.kalvor.vantreo.tokenExtension", "extension-logger");
    for (const auto& test : cases) {
        // Removed per case so that each file holds only that case's line.
        std::filesystem::remove(groupLogFile());
        manager.logMessage(test.message);
        const std::string content = readFile(groupLogFile());
        EXPECT_TRUE(std::regex_match(content, lineFormat("[token-extension]", test.written))) << content;
    }
}

// Another writer may leave bytes that are not UTF-8: they are read as U+FFFD, and the trim goes on.
TEST_F(FileLogManagerTest, AFileOverTheCapThatIsNotUtf8IsStillTrimmed) {
    FileLogManager manager("com.kalvor.vantreo", "app-logger");
    // Half the cap on each side of the bad line puts the file over the cap, so the append must
    // trim while reading past invalid bytes.
    const std::string half = numberedLines(cap / 2);
    const struct {
        const char* name;
        std::string fixture;
        std::string keptText;  // what must survive, replaced
    } cases[] = {
        {"broken sequence in the oldest line", "\xC3\x28 no UTF-8\n" + numberedLines(cap), "old-1 "},
        {"stray continuation byte amid ASCII", half + "ma\x80l\n" + half, "ma\xEF\xBF\xBDl\n"},
        {"encoded surrogate after valid text", half + "Se\xC3\xB1or \xED\xA0\x80\n" + half,
         "Se\xC3\xB1or \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        writeFile(groupLogFile(), test.fixture);
        testing::internal::CaptureStdout();
        manager.logMessage("kept");
        // Nothing printed means the invalid bytes did not make the append fail.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        const std::string content = readFile(groupLogFile());
        // The rewrite leaves the surviving bad bytes as U+FFFD, so the whole file is valid UTF-8.
        EXPECT_TRUE(isValidUtf8(content));
        // Everything in front of the new line fits within the cap.
        EXPECT_LE(content.size() - lastLine(content).size(), cap);
        EXPECT_TRUE(std::regex_match(lastLine(content), lineFormat("[app:" + manager.appVersionString() + "]", "kept")));
        EXPECT_NE(content.find(test.keptText), std::string::npos);
    }
}

// A FIFO opened for writing waits for a reader: the writer must neither wait nor write into one.
TEST_F(FileLogManagerTest, AFifoInPlaceOfTheFileIsRefusedWithoutWaiting) {
    FileLogManager manager("com.kalvor.vantreo", "app-logger");
    std::filesystem::create_directories(groupLogFile().parent_path());
    // The FIFO takes the log file's own path, so the manager finds it where the regular file would
    // be.
    ASSERT_EQ(mkfifo(groupLogFile().c_str(), 0600), 0);

    testing::internal::CaptureStdout();
    // Run off the main thread so that an append stuck in open() on the FIFO shows up as a timeout,
    // not a hung test.
    auto appending = std::async(std::launch::async, [&] { manager.logMessage("dropped"); });
    if (appending.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) {
        ADD_FAILURE() << "the append waits on the FIFO";
        // Opening the read end without blocking completes a writer's blocked open, so get() below
        // can return.
        close(open(groupLogFile().c_str(), O_RDONLY | O_NONBLOCK));  // lets the writer go
    }
    appending.get();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind(errorPrefix, 0), 0u) << printed;
    EXPECT_NE(printed.find("not a regular file"), std::string::npos) << printed;
    struct stat status {};
    ASSERT_EQ(lstat(groupLogFile().c_str(), &status), 0);
    // lstat shows the FIFO is still there: the manager neither removed nor replaced it.
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// A temporary file with the log name, ".tmp-" and six characters counts as left by a dead trim and
// is removed; a longer suffix is left alone.
TEST_F(FileLogManagerTest, TemporaryFilesOfATrimThatDiedGoWithTheNextTrim) {
    FileLogManager manager("com.kalvor.vantreo", "app-logger");
    std::filesystem::create_directories(groupLogFile().parent_path());
    const auto folder = groupLogFile().parent_path();
    const std::string stale = "kalvor_diagnostic_log.txt.tmp-Q1w2E3";
    const std::string notOurs = "kalvor_diagnostic_log.txt.tmp-longer-name";
    writeFile(folder / stale, numberedLines(cap));
    writeFile(folder / notOurs, "x");

    // A full file makes the append trim, and that trim is where the stale temporary file must go.
    writeFile(groupLogFile(), numberedLines(cap));
    manager.logMessage("after the trim");

    EXPECT_FALSE(std::filesystem::exists(folder / stale));
    EXPECT_TRUE(std::filesystem::exists(folder / notOurs));
    EXPECT_NE(lastLine(readFile(groupLogFile())).find("after the trim"), std::string::npos);
}

TEST_F(FileLogManagerTest, AFileThatCannotBeOpenedForWritingFailsTheAppendWithThePrintedError) {
    FileLogManager manager("com.kalvor.vantreo", "app-logger");
    // A folder at the log path makes opening it for writing fail.
    std::filesystem::create_directories(groupLogFile());

    testing::internal::CaptureStdout();
    manager.logMessage("dropped");
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind(errorPrefix, 0), 0u) << printed;
    EXPECT_TRUE(std::filesystem::is_directory(groupLogFile()));
    // The folder stays empty: the failed append created nothing inside it.
    EXPECT_TRUE(std::filesystem::is_empty(groupLogFile()));
}

// Concurrent writers

const std::string padding = "0123456789abcdefghijklmnopqrstuvwxyz-ABCDEFGHIJKLMNOPQRSTUVWXYZ";

std::string prefill() {
    // Just under the cap, so that from the first appends on every append trims.
    return numberedLines(cap - 50);
}

// Lines that the writers of one test write in all: fewer bytes than the prefill holds, so that the trims drop
// only prefilled lines and every line written must survive, however the writers' pace and order turn out.
constexpr long linesInAll = 5000;

// Every line whole and well-formed; each writer's lines all there, in order; the cap held before the last
// append; and no more lost than the trim had to drop.
void expectIntactLog(const std::string& content, int writers, long count) {
    // Captures the writer id and the sequence number; the system version must look like three
    // dot-separated numbers.
    static const std::regex writerLine("\\[[^\\]\\n]+\\] \\[token-extension\\] \\[Linux:[0-9]+\\.[0-9]+\\.[0-9]+\\] "
                                       "writer-([0-9]+) ([0-9]+) " +
                                       padding);
    // A prefilled line: numbered with dots, or the dash remainder, which may be empty.
    static const std::regex oldLine("old-[0-9]+ \\.+|-*");
    ASSERT_FALSE(content.empty());
    // With a final newline, getline yields only whole lines, and a torn last line would show as a
    // mismatch.
    ASSERT_EQ(content.back(), '\n');

    std::map<int, std::vector<long>> sequences;
    std::size_t longest = 0;
    bool writerSeen = false;
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) {
        // The +1 counts the newline that getline strips, so longest is a line's size in the file.
        longest = std::max(longest, line.size() + 1);
        std::smatch match;
        if (std::regex_match(line, match, writerLine)) {
            writerSeen = true;
            sequences[std::stoi(match[1])].push_back(std::stol(match[2]));
        } else {
            // Trims drop from the front, so prefilled lines may only come before the first writer
            // line; anything else is a torn line or one out of place.
            ASSERT_TRUE(!writerSeen && std::regex_match(line, oldLine)) << "torn or misplaced line: " << line;
        }
    }
    for (int writer = 0; writer < writers; ++writer) {
        SCOPED_TRACE("writer-" + std::to_string(writer));
        const std::vector<long>& seen = sequences[writer];
        // Exact count, then 1..count in order: no line lost, repeated or reordered within one
        // writer.
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], static_cast<long>(i) + 1) << "at line " << i;
    }
    EXPECT_EQ(sequences.size(), static_cast<std::size_t>(writers));
    EXPECT_LE(content.size() - lastLine(content).size(), cap);
    // A trim that dropped more than needed would leave the file well under cap; two of the longest
    // lines is the slack allowed.
    EXPECT_GT(content.size(), cap - 2 * longest);
}

// Spawns the helper tool with the id, line count, padding and ending as arguments. Its stdout goes
// to output, truncated, for the error check. Returns the pid, or -1 if the spawn fails.
pid_t startWriter(int id, long count, const std::filesystem::path& output, const std::string& ending = "exit") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string program = std::string(TEST_TOOLS_DIR) + "/diagnostic_log_writer";
    std::string idText = std::to_string(id), countText = std::to_string(count), paddingText = padding;
    std::string endingText = ending;
    char* argv[] = {program.data(), idText.data(), countText.data(), paddingText.data(), endingText.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

TEST_F(FileLogManagerTest, TwoProcessesAppendingAtOnceLoseAndTearNothing) {
    constexpr int writers = 2;
    constexpr long count = linesInAll / writers;
    std::filesystem::create_directories(groupLogFile().parent_path());
    writeFile(groupLogFile(), prefill());

    std::vector<pid_t> children;
    for (int id = 0; id < writers; ++id) {
        children.push_back(startWriter(id, count, dataHome / ("writer-" + std::to_string(id) + ".out")));
        // A failed spawn gives -1, which stops the test before waitpid is called on it.
        ASSERT_GT(children.back(), 0);
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int id = 0; id < writers; ++id) {
        const std::string printed = readFile(dataHome / ("writer-" + std::to_string(id) + ".out"));
        // The helper prints any append failure to stdout, so a clean output file means every
        // append succeeded.
        EXPECT_EQ(printed.find(errorPrefix), std::string::npos) << printed;
    }
    expectIntactLog(readFile(groupLogFile()), writers, count);
}

TEST_F(FileLogManagerTest, ThreadsOfOneProcessAppendingAtOnceLoseAndTearNothing) {
    constexpr int writers = 8;
    constexpr long count = linesInAll / writers;
    std::filesystem::create_directories(groupLogFile().parent_path());
    writeFile(groupLogFile(), prefill());
    FileLogManager manager("com.kalvor.vantreo.tokenExtension", "extension-logger");

    testing::internal::CaptureStdout();
    std::vector<std::thread> threads;
    for (int id = 0; id < writers; ++id) {
        // Each thread logs count numbered lines through the one shared manager.
        threads.emplace_back([&manager, id] {
            for (long sequence = 1; sequence <= count; ++sequence)
                manager.logMessage("writer-" + std::to_string(id) + " " + std::to_string(sequence) + " " + padding);
        });
    }
    for (std::thread& thread : threads) thread.join();
    // Appends that failed would have printed errorPrefix lines to stdout.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    expectIntactLog(readFile(groupLogFile()), writers, count);
}

// Support reads the file after a crash: a line is there as soon as the call that logs it returns, however the
// process ends right after.
TEST_F(FileLogManagerTest, ALineIsInTheFileWhenTheCallReturnsThoughTheProcessDiesRightAfter) {
    std::filesystem::create_directories(groupLogFile().parent_path());
    // The helper logs three lines, then ends by being killed, by abort or by _exit, so exit
    // handlers and stream flushing may not run.
    for (const char* ending : {"kill", "abort", "_exit"}) {
        SCOPED_TRACE(ending);
        std::filesystem::remove(groupLogFile());
        const pid_t child = startWriter(0, 3, dataHome / "writer.out", ending);
        ASSERT_GT(child, 0);
        int status = 0;
        // The exit status is not checked, since a killed or aborted child does not exit normally.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::string content = readFile(groupLogFile());
        std::istringstream lines(content);
        long sequence = 0;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(line.ends_with("] writer-0 " + std::to_string(++sequence) + " " + padding)) << line;
        }
        // Exactly three lines, in order, each with the expected sequence number and padding.
        EXPECT_EQ(sequence, 3) << content;
    }
}

// Holds the log's lock from a process of its own until told to let go.
class OtherProcessHoldingTheLock {
public:
    explicit OtherProcessHoldingTheLock(const std::filesystem::path& lockFile) {
        int held[2], release[2];
        // If pipe creation fails the constructor returns early; pid_ stays -1 and holding() is
        // false.
        if (pipe(held) != 0 || pipe(release) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(held[0]);
            close(release[1]);
            // The lock is held from here until the child's _exit.
            const FileLock lock(lockFile);
            const char byte = lock.held() ? 'y' : 'n';
            if (write(held[1], &byte, 1) != 1) _exit(1);
            char ignored;
            _exit(read(release[0], &ignored, 1) == 1 ? 0 : 1);
        }
        close(held[1]);
        close(release[0]);
        release_ = release[1];
        char byte = 'n';
        // Only a successful fork and a 'y' from the child count as holding; a child that dies
        // before writing makes read return 0.
        holding_ = pid_ > 0 && read(held[0], &byte, 1) == 1 && byte == 'y';
        close(held[0]);
    }
    ~OtherProcessHoldingTheLock() { letGo(); }
    OtherProcessHoldingTheLock(const OtherProcessHoldingTheLock&) = delete;
    OtherProcessHoldingTheLock& operator=(const OtherProcessHoldingTheLock&) = delete;

    bool holding() const { return holding_; }

    // Said with a byte rather than by closing the pipe: the forks of the test keep copies of its end open.
    void letGo() {
        // A second call, including the one from the destructor, does nothing.
        if (release_ < 0) return;
        static_cast<void>(write(release_, "x", 1));
        close(release_);
        release_ = -1;
        // Waits for the child, which has exited by now and released the lock.
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

// A host may fork while one of its threads waits for another process's lock: the fork goes on at once, and
// the child logs lines of its own once the lock is free.
TEST_F(FileLogManagerTest, AForkWhileAnotherProcessHoldsTheLockGoesOnAtOnce) {
    FileLogManager manager("com.kalvor.vantreo.tokenExtension", "extension-logger");
    std::filesystem::create_directories(groupLogFile().parent_path());
    // The test locks the log path plus ".lock", the lock file the manager is expected to use, so
    // the manager must wait for it.
    std::filesystem::path lockFile = groupLogFile();
    lockFile += ".lock";
    OtherProcessHoldingTheLock other(lockFile);
    ASSERT_TRUE(other.holding());

    // This append blocks until the other process lets go of the lock.
    std::thread waitingForTheLock([&] { manager.logMessage("parent line"); });
    // Forking happens on another thread while the first waits for the lock; twenty children end at
    // once, and a last one logs through the same manager.
    auto forking = std::async(std::launch::async, [&] {
        // Children that end at once, and a last one that logs.
        for (int child = 0; child < 20; ++child) {
            const pid_t pid = fork();
            if (pid == 0) _exit(0);
            if (pid > 0) waitpid(pid, nullptr, 0);
        }
        const pid_t pid = fork();
        if (pid == 0) {
            manager.logMessage("child line");
            _exit(0);
        }
        return pid;
    });
    // Twenty seconds with no return means fork() was held up by the waiting append.
    if (forking.wait_for(std::chrono::seconds(20)) == std::future_status::timeout) ADD_FAILURE() << "fork() waits";
    // Released before get() and join(): the parent's append and the last child's append can finish
    // only once the lock is free.
    other.letGo();
    const pid_t child = forking.get();
    waitingForTheLock.join();
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const std::string content = readFile(groupLogFile());
    // Each line exactly once: the child logs its own line, and the parent's line is neither lost
    // nor doubled by the fork.
    EXPECT_EQ(occurrences(content, "] parent line\n"), 1u) << content;
    EXPECT_EQ(occurrences(content, "] child line\n"), 1u) << content;
}

// A full disk, as a file size limit stands in for one: each line goes in whole or not at all, a line cut short
// is cut back off, and the lines after it are tried afresh, however many callers wrote together.
TEST_F(FileLogManagerTest, AnAppendThatCannotBeCompletedCostsOnlyItsOwnLine) {
    constexpr int writers = 8;
    constexpr int linesEach = 10;
    const std::string longPadding(200, 'x');
    std::filesystem::create_directories(groupLogFile().parent_path());
    // The first line, 9 bytes with its newline, is subtracted below to get one log line's length.
    writeFile(groupLogFile(), "old line\n");
    // A pipe, which the size limit does not reach; it holds the few kilobytes printed.
    int printed[2];
    ASSERT_EQ(pipe(printed), 0);

    // Runs in a forked child so that the file size limit and the ignored SIGXFSZ do not reach the
    // test process; the status is empty if the child does not finish within 120 seconds.
    const auto status = runInForkedChild(
        [&] {
            FileLogManager manager("com.kalvor.vantreo.tokenExtension", "extension-logger");
            // Redirected after the manager is built, so the two lines printed at init stay out of
            // the pipe and the failure count below.
            if (dup2(printed[1], STDOUT_FILENO) < 0) return 10;
            // Ignored so that writes past the limit fail with an error instead of killing the
            // child.
            signal(SIGXFSZ, SIG_IGN);
            manager.logMessage("writer-0 00 " + longPadding);
            const auto lineLength = static_cast<rlim_t>(std::filesystem::file_size(groupLogFile()) - 9);
            // Room for one more such line and half of the next.
            const rlimit limit{9 + lineLength * 5 / 2, RLIM_INFINITY};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 11;
            std::vector<std::thread> threads;
            for (int id = 0; id < writers; ++id) {
                threads.emplace_back([&, id] {
                    for (int sequence = 1; sequence <= linesEach; ++sequence)
                        manager.logMessage("writer-" + std::to_string(id) + " " + std::to_string(sequence / 10) +
                                           std::to_string(sequence % 10) + " " + longPadding);
                });
            }
            for (std::thread& thread : threads) thread.join();
            // Written after the threads, into the room the cut-back line freed; "short" is less
            // than half a long line, so it fits.
            manager.logMessage("short");
            return 0;
        },
        std::chrono::seconds(120));
    // The parent closes its copy of the write end so that read returns 0 once the child's copies
    // are closed.
    close(printed[1]);
    std::string printedText;
    char buffer[4096];
    for (ssize_t count; (count = read(printed[0], buffer, sizeof buffer)) > 0;)
        printedText.append(buffer, static_cast<std::size_t>(count));
    close(printed[0]);
    // Codes 10 and 11 mark a failed setup step in the child.
    ASSERT_EQ(status, std::optional<int>(0));

    const std::string content = readFile(groupLogFile());
    std::istringstream lines(content);
    std::vector<std::string> kept;
    for (std::string line; std::getline(lines, line);) kept.push_back(line);
    // The old line, the first writer line, exactly one concurrent line, and "short": every other
    // append failed whole.
    ASSERT_EQ(kept.size(), 4u) << content;
    EXPECT_EQ(kept[0], "old line");
    EXPECT_TRUE(kept[1].ends_with("] writer-0 00 " + longPadding)) << kept[1];
    // Any writer's line may be the one that got in, but it must be complete.
    EXPECT_TRUE(std::regex_search(kept[2], std::regex("\\] writer-[0-9] [0-9]{2} x{200}$"))) << kept[2];
    EXPECT_TRUE(kept[3].ends_with("] short")) << kept[3];
    EXPECT_EQ(content.back(), '\n');

    std::istringstream errors(printedText);
    std::size_t failures = 0;
    for (std::string line; std::getline(errors, line); ++failures) EXPECT_EQ(line.rfind(errorPrefix, 0), 0u) << line;
    // 80 concurrent appends, of which one succeeded, each print one error line; "short" succeeds
    // and prints none.
    EXPECT_EQ(failures, static_cast<std::size_t>(writers * linesEach - 1));
}

}  // namespace
