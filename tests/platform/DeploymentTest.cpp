/*
 * Checks how a deployment JSON file is loaded and read by key. Every failure must be a
 * DeploymentError whose message names the file: a missing or malformed file, a folder, a FIFO, an
 * endless device, an oversized file, or a missing or non-string key. The default path comes from
 * an environment variable when it is set and not empty, and from an installed location otherwise.
 * A helper tool run as a child shows that the shared deployment reads that variable.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "platform/Deployment.h"
#include "support/ChildProcess.h"
#include "support/ForkedChild.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

namespace {

// Returns the DeploymentError message; if the action returns normally the test is marked failed
// and an empty string comes back, so the caller's find checks fail too.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const DeploymentError& error) {
        return error.what();
    }
    ADD_FAILURE() << "no DeploymentError";
    return {};
}

TEST(DeploymentTest, ReadsTextValues) {
    TemporaryDirectory folder;
    std::ofstream(folder / "deployment.json") << R"({"papertrailHost": "logs.example.invalid", "oauthTokenIV": "0123456789012345"})";
    const Deployment deployment = Deployment::fromFile(folder / "deployment.json");
    EXPECT_EQ(deployment.text("papertrailHost"), "logs.example.invalid");
    EXPECT_EQ(deployment.text("oauthTokenIV"), "0123456789012345");
    EXPECT_EQ(deployment.file(), folder / "deployment.json");
}

TEST(DeploymentTest, MissingFileErrorNamesTheFile) {
    TemporaryDirectory folder;
    const auto file = folder / "absent.json";
    const std::string message = errorOf([&] { Deployment::fromFile(file); });
    EXPECT_NE(message.find(file.string()), std::string::npos) << message;
}

TEST(DeploymentTest, MalformedFilesErrorsNameTheFile) {
    // A cut-off object, an empty file, an array, a bare string and a number all fail, so only a
    // top-level JSON object loads.
    for (const std::string content : {"{\"a\": ", "", "[\"a\"]", "\"text\"", "42"}) {
        SCOPED_TRACE(content);
        TemporaryDirectory folder;
        const auto file = folder / "deployment.json";
        std::ofstream(file) << content;
        const std::string message = errorOf([&] { Deployment::fromFile(file); });
        EXPECT_NE(message.find(file.string()), std::string::npos) << message;
    }
}

TEST(DeploymentTest, AFolderInPlaceOfTheFileIsAnErrorNamingIt) {
    TemporaryDirectory folder;
    std::filesystem::create_directory(folder / "deployment.json");
    const std::string message = errorOf([&] { Deployment::fromFile(folder / "deployment.json"); });
    EXPECT_NE(message.find((folder / "deployment.json").string()), std::string::npos) << message;
}

struct NoDeploymentCase {
    const char* name;
    // Puts something that is no deployment file at the path, or answers another path that names one.
    std::function<std::filesystem::path(const std::filesystem::path& path)> make;
};

const NoDeploymentCase noDeploymentCases[] = {
    {"a FIFO, which would wait for a writer",
     [](const std::filesystem::path& path) {
         // Opening a FIFO for reading blocks until a writer appears, so a plain open-and-read
         // would hang the child until the 60-second limit.
         EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
         return path;
     }},
    {"a folder",
     [](const std::filesystem::path& path) {
         std::filesystem::create_directory(path);
         return path;
     }},
    {"a device without end", [](const std::filesystem::path&) { return std::filesystem::path("/dev/zero"); }},
    {"a JSON object of two mebibytes",
     [](const std::filesystem::path& path) {
         // Two mebibytes of 'x' still form a valid object, so refusing this case rests on size
         // alone.
         std::ofstream(path) << "{\"papertrailHost\": \"" << std::string(2 * 1024 * 1024, 'x') << "\"}";
         return path;
     }},
};

// Only a regular file of a deployment's size is read: anything else is the error that names the file, at once,
// and neither waits (a host's signature would wait with it) nor fills the memory.
TEST(DeploymentTest, WhatIsNoDeploymentFileIsTheErrorNamingItWithoutWaitingOrReadingWithoutEnd) {
    for (const NoDeploymentCase& test : noDeploymentCases) {
        SCOPED_TRACE(test.name);
        TemporaryDirectory folder;
        const std::filesystem::path file = test.make(folder / "deployment.json");
        // The fork keeps a hang or a runaway allocation out of the test process; 0 means the right
        // message, 2 a wrong message, 3 no error at all.
        const auto status = runInForkedChild(
            [&] {
                // Caps the child's address space at 1 GiB (1024 * 1024 * 1024 bytes), so reading
                // without bound fails rather than filling the machine's memory.
                const rlimit memory{1024L * 1024 * 1024, RLIM_INFINITY};
                setrlimit(RLIMIT_AS, &memory);
                try {
                    Deployment::fromFile(file);
                } catch (const DeploymentError& error) {
                    const std::string message = error.what();
                    // rfind at position 0 is a prefix test: the message must start with "<path>: "
                    // and end with ", not a deployment file".
                    return message.rfind(file.string() + ": ", 0) == 0 &&
                                   message.ends_with(", not a deployment file")
                               ? 0
                               : 2;
                }
                return 3;
            },
            std::chrono::seconds(60));
        // An empty status means the child did not end within the 60 seconds.
        EXPECT_EQ(status, std::optional<int>(0));
    }
}

TEST(DeploymentTest, MissingOrNonTextKeyErrorNamesFileAndKey) {
    TemporaryDirectory folder;
    const auto file = folder / "deployment.json";
    std::ofstream(file) << R"({"number": 5, "flag": true, "list": ["a"], "nothing": null, "text": "t"})";
    const Deployment deployment = Deployment::fromFile(file);
    // A missing key, a number, a Boolean, an array and null all give the same message naming file
    // and key; only a JSON string counts as text.
    for (const std::string key : {"absent", "number", "flag", "list", "nothing"}) {
        const std::string message = errorOf([&] { deployment.text(key); });
        EXPECT_EQ(message, file.string() + ": key \"" + key +
                               "\" is missing or not text (add it, or name another file in VANTREO_DEPLOYMENT)");
    }
    EXPECT_EQ(deployment.text("text"), "t");
}

TEST(DeploymentTest, EnvironmentOverridesTheInstalledFile) {
    {
        // With the override variable unset, the default is the installed path, whose file and
        // folder names are fixed.
        ScopedEnvironment environment("VANTREO_DEPLOYMENT", std::nullopt);
        EXPECT_EQ(Deployment::defaultFile().filename(), "deployment.json");
        EXPECT_EQ(Deployment::defaultFile().parent_path().filename(), "vantreo");
    }
    // The installed path is captured once with the variable unset, for comparison with the
    // empty-value case below.
    const auto installed = [] {
        ScopedEnvironment environment("VANTREO_DEPLOYMENT", std::nullopt);
        return Deployment::defaultFile();
    }();
    {
        ScopedEnvironment environment("VANTREO_DEPLOYMENT", "");
        // An empty value counts as unset and gives the installed path, not an empty one.
        EXPECT_EQ(Deployment::defaultFile(), installed);
    }
    {
        ScopedEnvironment environment("VANTREO_DEPLOYMENT", "/somewhere/else.json");
        EXPECT_EQ(Deployment::defaultFile(), "/somewhere/else.json");
    }
}

TEST(DeploymentTest, SharedReadsTheFileNamedByTheEnvironment) {
    TemporaryDirectory folder;
    const auto file = folder / "demo.json";
    std::ofstream(file) << R"({"papertrailHostKalvor": "collector.demo.invalid"})";
    const auto tool = std::filesystem::path(TEST_TOOLS_DIR) / "StorageTool";

    // Success exits 0 and prints the value; a missing key exits 3 and prints "error: " plus the
    // same message text that fromFile callers get.
    auto result = runChild(tool, {"deployment-text", "papertrailHostKalvor"}, {{"VANTREO_DEPLOYMENT", file.string()}});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "collector.demo.invalid\n");

    result = runChild(tool, {"deployment-text", "absentKey"}, {{"VANTREO_DEPLOYMENT", file.string()}});
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.output, "error: " + file.string() +
                                 ": key \"absentKey\" is missing or not text (add it, or name another file in "
                                 "VANTREO_DEPLOYMENT)\n");

    const auto missing = folder / "missing.json";
    result = runChild(tool, {"deployment-text", "papertrailHostKalvor"}, {{"VANTREO_DEPLOYMENT", missing.string()}});
    // A missing file also exits 3, and the output must name that file.
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_NE(result.output.find(missing.string()), std::string::npos) << result.output;
}

}  // namespace
