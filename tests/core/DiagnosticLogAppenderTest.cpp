#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/DiagnosticLogAppender.h"
#include "core/DiagnosticLogFile.h"
#include "core/FileLogManager.h"
#include "platform/FileDescriptor.h"
#include "platform/Utf8.h"
#include "support/FileContent.h"
#include "support/ChildProcess.h"
#include "support/ForkedChild.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

namespace {

// Small enough that a long run of appends crosses the cap many times over; the other runs use the real cap.
constexpr std::uintmax_t smallCap = 4096;

// As any program that knows nothing of the lock might add to the file.
void appendPlainly(const std::filesystem::path& file, const std::string& bytes) {
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

// As a program that edits the file where it stands and then puts its modification time back (an editor that
// keeps times, a sync tool): the size and the modification time stay; only the change time tells.
void editInPlaceKeepingTheTime(const std::filesystem::path& file, const std::string& bytes, off_t fromEnd) {
    const FileDescriptor fd(open(file.c_str(), O_WRONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.isOpen());
    struct stat status {};
    ASSERT_EQ(fstat(fd.get(), &status), 0);
    ASSERT_EQ(pwrite(fd.get(), bytes.data(), bytes.size(), status.st_size - fromEnd), static_cast<ssize_t>(bytes.size()));
    const timespec times[2] = {status.st_atim, status.st_mtim};
    ASSERT_EQ(futimens(fd.get(), times), 0);
}

void replaceByRename(const std::filesystem::path& file, const std::string& content) {
    const std::filesystem::path other = file.string() + ".other";
    writeFile(other, content);
    std::filesystem::rename(other, file);
}

// The line breaks as the trim knows them, in UTF-8: LF, VT, FF, CR, NEL, LS and PS.
std::size_t lineBreakAt(std::string_view text, std::size_t at) {
    static constexpr std::string_view lineBreaks[] = {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"};
    for (const std::string_view lineBreak : lineBreaks) {
        if (text.substr(at).starts_with(lineBreak)) return lineBreak.size();
    }
    return 0;
}

// The trim as its description puts it, plainly: the text read with bad bytes as U+FFFD, split at every line
// break, the oldest lines removed (at least one) while the text less the removed lines (breaks not counted) is
// over the cap, and the rest joined with line feeds.
std::string referenceTrim(const std::string& bytes, std::uintmax_t cap) {
    const std::string text = replacingInvalidUtf8(bytes);
    std::vector<std::string_view> lines;
    std::size_t lineStart = 0;
    // Every line break starts with one of these bytes.
    for (std::size_t at = text.find_first_of("\n\v\f\r\xC2\xE2"); at != std::string::npos;
         at = text.find_first_of("\n\v\f\r\xC2\xE2", at)) {
        const std::size_t length = lineBreakAt(text, at);
        if (length == 0) {
            ++at;
            continue;
        }
        lines.push_back(std::string_view(text).substr(lineStart, at - lineStart));
        at += length;
        lineStart = at;
    }
    lines.push_back(std::string_view(text).substr(lineStart));
    std::uintmax_t removed = 0;
    std::size_t first = 0;
    do {
        removed += lines[first++].size();
    } while (first < lines.size() && text.size() - removed > cap);
    std::string joined;
    for (std::size_t line = first; line < lines.size(); ++line) {
        if (line > first) joined += '\n';
        joined += lines[line];
    }
    return joined;
}

// What the file holds when every append is done on its own, from the start.
struct ReferenceFile {
    std::optional<std::string> bytes;

    void append(const std::string& line, std::uintmax_t cap) {
        if (bytes && bytes->size() + line.size() > cap) bytes = referenceTrim(*bytes, cap);
        bytes = bytes.value_or("") + line;
    }
};

// A line of exactly `length` bytes, the line feed included.
std::string lineOf(std::size_t length, const std::string& name) {
    std::string line = name + " ";
    line.resize(length - 1, '.');
    return line + "\n";
}

// Lines of 40 to 139 bytes ending with `lineBreak`, `bytes` bytes in all; the last is padded to fit.
std::string filler(std::size_t bytes, const std::string& lineBreak = "\n") {
    std::string text;
    for (std::size_t number = 0;; ++number) {
        std::string line = "old-" + std::to_string(number) + " ";
        line.resize(40 + number * 37 % 100, 'o');
        if (text.size() + line.size() + lineBreak.size() > bytes) break;
        text += line + lineBreak;
    }
    const std::size_t left = bytes - text.size();
    return text +
           (left > lineBreak.size() ? std::string(left - lineBreak.size(), 'p') + lineBreak : std::string(left, 'p'));
}

// Lines of assorted lengths, as a stream of log lines would have.
std::vector<std::string> stream(int count, const std::string& name) {
    std::vector<std::string> lines;
    for (int number = 0; number < count; ++number) {
        lines.push_back(lineOf(static_cast<std::size_t>(60 + number * 53 % 150), name + "-" + std::to_string(number)));
    }
    return lines;
}

struct Step {
    enum Kind { ours, plainAppend, renamedOver, otherProcess, editedInPlace } kind;
    // Our lines, handed in together; the bytes of a plain append; the content renamed over the file; the bytes
    // written over the file's last bytes but twenty.
    std::vector<std::string> texts;
};

Step ours(std::vector<std::string> lines) { return {Step::ours, std::move(lines)}; }
Step plainAppend(std::string bytes) { return {Step::plainAppend, {std::move(bytes)}}; }
Step renamedOver(std::string content) { return {Step::renamedOver, {std::move(content)}}; }
Step otherProcess() { return {Step::otherProcess, {}}; }
Step editedInPlace(std::string bytes) { return {Step::editedInPlace, {std::move(bytes)}}; }

struct Scenario {
    std::optional<std::string> start;  // no file when absent
    std::vector<Step> steps;
};

struct DifferentialCase {
    const char* name;
    std::function<Scenario(std::size_t cap)> scenario;
};

const DifferentialCase differentialCases[] = {
    {"from no file, below the cap and then across it",
     [](std::size_t cap) {
         return Scenario{std::nullopt, {ours(stream(3, "a")), ours({lineOf(cap - 400, "big")}), ours(stream(20, "b"))}};
     }},
    {"a file at cap-n and a line of n",
     [](std::size_t cap) {
         return Scenario{filler(cap - 77), {ours({lineOf(77, "fits")}), ours({lineOf(50, "next")})}};
     }},
    {"a file at cap-n and a line of n+1",
     [](std::size_t cap) {
         return Scenario{filler(cap - 77), {ours({lineOf(78, "over")}), ours({lineOf(50, "next")})}};
     }},
    {"carriage returns",
     [](std::size_t cap) {
         return Scenario{filler(cap - 30, "\r"), {ours(stream(6, "cr")), ours(stream(40, "more"))}};
     }},
    {"CRLF, each an empty line",
     [](std::size_t cap) {
         return Scenario{filler(cap - 30, "\r\n"), {ours(stream(6, "crlf")), ours(stream(40, "more"))}};
     }},
    {"NEL, LS, PS, VT and FF",
     [](std::size_t cap) {
         return Scenario{"a\u0085b\u2028c\u2029d\ve\ff\n" + filler(cap / 2, "\u2028") + filler(cap / 2, "\u0085"),
                         {ours(stream(5, "x")), ours({lineOf(90, "one")}), ours(stream(60, "y"))}};
     }},
    {"our own lines holding other line breaks, some first",
     [](std::size_t cap) {
         const std::vector<std::string> broken = {"\r\nHTTP/1.1 200 OK\r\nServer: x\r\n\n", "a\u2028b\u0085c\u2029\n",
                                                  "\vtab\fform\n", "\n"};
         return Scenario{filler(cap - 20),
                         {ours(broken), ours(stream(3, "a")), ours(broken), ours(broken), ours(stream(40, "b"))}};
     }},
    {"a line longer than the cap",
     [](std::size_t cap) {
         return Scenario{filler(cap / 2),
                         {ours({lineOf(cap + 100, "huge")}), ours({lineOf(80, "after")}), ours(stream(4, "z"))}};
     }},
    {"a trim that leaves nothing of the file",
     [](std::size_t cap) {
         return Scenario{std::string(cap + 50, 'z'), {ours({lineOf(40, "alone")}), ours(stream(30, "then"))}};
     }},
    {"plain appends by another program between ours",
     [](std::size_t cap) {
         return Scenario{filler(cap - 200),
                         {ours(stream(3, "a")), plainAppend(lineOf(150, "plain")), ours(stream(2, "b")),
                          plainAppend(lineOf(60, "plain2") + "no line feed"), ours({lineOf(60, "c")}),
                          plainAppend(lineOf(60, "same size")), ours({lineOf(60, "d")})}};
     }},
    {"another process's writer between ours",
     [](std::size_t cap) {
         return Scenario{
             filler(cap - 100),
             {ours(stream(5, "a")), otherProcess(), ours(stream(5, "b")), otherProcess(), ours(stream(3, "c"))}};
     }},
    {"bytes that are not UTF-8",
     [](std::size_t cap) {
         return Scenario{
             "\xC3\x28 bad\n" + filler(cap / 2) + "ma\x80l\xED\xA0\x80\n" + filler(cap / 2 - 20) + "cut \xE2\x82",
             {ours(stream(4, "a")), plainAppend("\xFF\xFE stray\n"), ours(stream(30, "b"))}};
     }},
    {"the file renamed over between ours",
     [](std::size_t cap) {
         return Scenario{filler(cap),
                         {ours(stream(3, "a")), renamedOver(filler(cap - 10, "\r")), ours(stream(3, "b")),
                          renamedOver(filler(300)), ours(stream(3, "c"))}};
     }},
    {"an edit in place that puts the modification time back, between trims",
     [](std::size_t cap) {
         return Scenario{filler(cap),
                         {ours(stream(3, "a")), editedInPlace("EDIT!"), ours(stream(3, "b")), editedInPlace("AGAIN"),
                          ours({lineOf(60, "c")})}};
     }},
    // Long enough to drop the small cap's text many times over; at the real cap the plain reference splits the
    // whole mebibyte for every line, so fewer.
    {"a long stream at the cap, handed in at once",
     [](std::size_t cap) {
         const int count = cap == smallCap ? 600 : 100;
         return Scenario{filler(cap), {ours(stream(count, "s")), ours(stream(count, "t"))}};
     }},
};

// How our lines reach the file: each through its own call, or all of a step at once, as the lines of callers
// that waited for the same write do.
enum class Handing { oneAtATime, together };

struct Configuration {
    std::uintmax_t cap;
    Handing handing;
};

std::string configurationName(const Configuration& configuration) {
    return (configuration.cap == smallCap ? std::string("SmallCap") : std::string("RealCap")) +
           (configuration.handing == Handing::oneAtATime ? "OneAtATime" : "Together");
}

void PrintTo(const Configuration& configuration, std::ostream* out) { *out << configurationName(configuration); }

// Whole files make unreadable failure output: report where they differ instead.
testing::AssertionResult sameContent(const std::string& actual, const std::string& expected) {
    if (actual == expected) return testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
    return testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                       << ", first difference at byte " << at << ": actual \"" << actual.substr(at, 60)
                                       << "\", expected \"" << expected.substr(at, 60) << "\"";
}

class DiagnosticLogAppenderTest : public testing::TestWithParam<Configuration> {
protected:
    // Where a FileLogManager of another process writes too.
    std::filesystem::path logFile() const {
        return dataHome / "R7MX2KQ4PD.com.kalvor.vantreo-group" / "kalvor_diagnostic_log.txt";
    }

    void run(const Scenario& scenario) {
        std::filesystem::create_directories(logFile().parent_path());
        if (scenario.start) writeFile(logFile(), *scenario.start);
        ReferenceFile reference{scenario.start};
        DiagnosticLogAppender appender(logFile(), GetParam().cap);
        DiagnosticLogFile file(logFile(), GetParam().cap);
        for (std::size_t index = 0; index < scenario.steps.size(); ++index) {
            SCOPED_TRACE("step " + std::to_string(index));
            const Step& step = scenario.steps[index];
            switch (step.kind) {
                case Step::ours:
                    for (const std::string& line : step.texts) reference.append(line, GetParam().cap);
                    if (GetParam().handing == Handing::together) {
                        for (const auto& outcome : file.append(step.texts)) ASSERT_EQ(outcome, std::nullopt);
                    } else {
                        for (const std::string& line : step.texts) ASSERT_EQ(appender.append(line), std::nullopt);
                    }
                    break;
                case Step::plainAppend:
                    appendPlainly(logFile(), step.texts.front());
                    reference.bytes = *reference.bytes + step.texts.front();
                    break;
                case Step::renamedOver:
                    replaceByRename(logFile(), step.texts.front());
                    reference.bytes = step.texts.front();
                    break;
                case Step::editedInPlace:
                    editInPlaceKeepingTheTime(logFile(), step.texts.front(), 20);
                    reference.bytes->replace(reference.bytes->size() - 20, step.texts.front().size(), step.texts.front());
                    break;
                case Step::otherProcess:
                    ASSERT_EQ(runChild(std::filesystem::path(TEST_TOOLS_DIR) / "diagnostic_log_writer",
                                       {"9", "25", "from the other process"})
                                  .exitCode,
                              0);
                    reference.bytes = readFile(logFile());
                    break;
            }
            ASSERT_TRUE(sameContent(readFile(logFile()), reference.bytes.value_or("")));
        }
    }

    TemporaryDirectory dataHome;
    ScopedEnvironment environment{"XDG_DATA_HOME", dataHome.path().string()};
};

TEST_P(DiagnosticLogAppenderTest, LeavesTheFileAsAppendingEachLineOnItsOwnWould) {
    for (const DifferentialCase& test : differentialCases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove(logFile());
        run(test.scenario(GetParam().cap));
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(CapsAndHandings, DiagnosticLogAppenderTest,
                         testing::Values(Configuration{smallCap, Handing::oneAtATime},
                                         Configuration{smallCap, Handing::together},
                                         Configuration{FileLogManager::maxFileSize, Handing::oneAtATime},
                                         Configuration{FileLogManager::maxFileSize, Handing::together}),
                         [](const auto& info) { return configurationName(info.param); });

ino_t inodeOf(const std::filesystem::path& file) {
    struct stat status {};
    return lstat(file.c_str(), &status) == 0 ? status.st_ino : 0;
}

std::string readAll(int fd) {
    std::string content;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t count = pread(fd, buffer, sizeof buffer, offset);
        if (count <= 0) return content;
        content.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

// A reader that holds the log open (tail -f, a support tool) keeps reading exactly what it held however many
// trims follow; each trim puts a new file in place, and the lines it dropped are in no file left.
TEST(DiagnosticLogAppenderFiles, ATrimLeavesTheOldFileAsItsReadersHadItAndKeepsNoDroppedLines) {
    TemporaryDirectory folder;
    const std::filesystem::path log = folder / "log.txt";
    DiagnosticLogAppender appender(log, smallCap);
    ASSERT_EQ(appender.append(filler(smallCap)), std::nullopt);

    std::vector<std::pair<FileDescriptor, std::string>> readers;
    std::vector<ino_t> inodes;
    for (int trim = 0; trim < 4; ++trim) {
        readers.emplace_back(FileDescriptor(open(log.c_str(), O_RDONLY | O_CLOEXEC)), readFile(log));
        ASSERT_TRUE(readers.back().first.isOpen());
        inodes.push_back(inodeOf(log));
        ASSERT_EQ(appender.append(lineOf(300, "trim-" + std::to_string(trim))), std::nullopt);
    }
    for (std::size_t reader = 0; reader < readers.size(); ++reader) {
        SCOPED_TRACE("reader " + std::to_string(reader));
        EXPECT_EQ(readAll(readers[reader].first.get()), readers[reader].second);
        EXPECT_NE(inodeOf(log), inodes[reader]);
    }
    std::sort(inodes.begin(), inodes.end());
    EXPECT_EQ(std::unique(inodes.begin(), inodes.end()), inodes.end()) << "a trim wrote into an earlier file";

    const std::string dropped = "old-0 ";
    ASSERT_EQ(readers.front().second.rfind(dropped, 0), 0u);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        names.push_back(entry.path().filename().string());
        EXPECT_EQ(readFile(entry.path()).find(dropped), std::string::npos) << names.back();
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, std::vector<std::string>({"log.txt", "log.txt.lock"}));
    struct stat status {};
    ASSERT_EQ(stat(log.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
}

// Waiting callers are let go by whoever writes their lines: each returns only once its own line is in the file,
// whichever caller wrote it and whatever writes follow, and each caller's lines stand in the order it handed them in.
TEST(DiagnosticLogAppenderConcurrency, EveryCallerReturnsWithItsOwnLineInTheFileInItsOrder) {
    TemporaryDirectory folder;
    const std::filesystem::path log = folder / "log.txt";
    DiagnosticLogAppender appender(log, FileLogManager::maxFileSize);
    constexpr int callers = 8;
    constexpr int linesEach = 60;
    const auto lineOfCaller = [](int caller, int number) {
        return "caller-" + std::to_string(caller) + " line-" + std::to_string(number) + "\n";
    };
    std::vector<std::vector<std::string>> notThereOnReturn(callers);
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller) {
        threads.emplace_back([&, caller] {
            for (int number = 0; number < linesEach; ++number) {
                const std::string line = lineOfCaller(caller, number);
                if (appender.append(line) || ("\n" + readFile(log)).find("\n" + line) == std::string::npos)
                    notThereOnReturn[caller].push_back(line);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::vector<std::string> inFile(callers);
    std::vector<std::string> handedIn(callers);
    std::istringstream lines("\n" + readFile(log));
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        inFile[static_cast<std::size_t>(line[7] - '0')] += line + "\n";
    }
    for (int caller = 0; caller < callers; ++caller) {
        SCOPED_TRACE("caller " + std::to_string(caller));
        EXPECT_EQ(notThereOnReturn[caller], std::vector<std::string>());
        for (int number = 0; number < linesEach; ++number) handedIn[caller] += lineOfCaller(caller, number);
        EXPECT_EQ(inFile[caller], handedIn[caller]);
    }
}

std::map<std::string, int> countsOfLines(const std::string& content) {
    std::map<std::string, int> counts;
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);) ++counts[line];
    return counts;
}

int countOf(const std::map<std::string, int>& counts, const std::string& line) {
    const auto found = counts.find(line);
    return found == counts.end() ? 0 : found->second;
}

// The child of a fork() made while another thread appends, a trim perhaps under way: the parent writes its
// lines once, and the child writes its own with a lock file description of its own.
TEST(DiagnosticLogAppenderFork, AChildWritesOnlyItsOwnLinesAndTheParentAllOfIts) {
    TemporaryDirectory folder;
    const std::filesystem::path log = folder / "log.txt";
    writeFile(log, filler(FileLogManager::maxFileSize));
    DiagnosticLogAppender appender(log, FileLogManager::maxFileSize);
    constexpr int parentLines = 3000;
    std::thread parent([&] {
        for (int number = 0; number < parentLines; ++number) appender.append("parent " + std::to_string(number) + "\n");
    });

    const auto status = runInForkedChild(
        [&] {
            for (int number = 0; number < 100; ++number) {
                if (appender.append("child " + std::to_string(number) + "\n")) return 1;
            }
            return 0;
        },
        std::chrono::seconds(60));
    parent.join();

    ASSERT_EQ(status, std::optional<int>(0));
    const auto counts = countsOfLines(readFile(log));
    for (int number = 0; number < parentLines; ++number)
        ASSERT_EQ(countOf(counts, "parent " + std::to_string(number)), 1) << number;
    for (int number = 0; number < 100; ++number)
        ASSERT_EQ(countOf(counts, "child " + std::to_string(number)), 1) << number;
}

}  // namespace
