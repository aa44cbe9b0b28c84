/*
 * Checks how a bundle reads a JSON info file. A table of file contents sets what the dictionary
 * check and the "Configuration" lookup must give for each one. The process-wide main bundle is
 * then checked in this test program. It is also checked in copies of a helper tool run as
 * children: one copy sits beside a written Info.json and one has none.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "platform/Bundle.h"
#include "support/ChildProcess.h"
#include "support/TemporaryDirectory.h"

namespace {

// One table case: hasDictionary says the file parsed to a JSON object, and configuration stays
// absent for any non-string value even when that dictionary exists.
struct Row {
    const char* name;
    std::optional<std::string> content;  // absent: no Info.json at all
    bool hasDictionary;
    std::optional<std::string> configuration;  // what string("Configuration") answers
};

const Row kRows[] = {
    {"missing file", std::nullopt, false, std::nullopt},
    {"empty file", std::string(""), false, std::nullopt},
    {"malformed JSON", std::string("{\"Configuration\": \"PROD\""), false, std::nullopt},
    {"not an object", std::string("[\"Configuration\", \"PROD\"]"), false, std::nullopt},
    {"number value", std::string("{\"Configuration\": 1}"), true, std::nullopt},
    {"Boolean value", std::string("{\"Configuration\": true}"), true, std::nullopt},
    {"null value", std::string("{\"Configuration\": null}"), true, std::nullopt},
    {"missing key", std::string("{\"CFBundleName\": \"x\"}"), true, std::nullopt},
    {"text value", std::string("{\"Configuration\": \"PROD\"}"), true, std::string("PROD")},
    {"text kept as written", std::string("{\"Configuration\": \" prod \"}"), true, std::string(" prod ")},
};

TEST(BundleTest, StringFromInfoFileTable) {
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        TemporaryDirectory folder;
        // With no content nothing is written, so the "missing file" row reads a path that does not
        // exist; the temporary stream closes at the end of this statement, before fromFile reads.
        if (row.content) std::ofstream(folder / "Info.json") << *row.content;
        const Bundle bundle = Bundle::fromFile(folder / "Info.json");
        EXPECT_EQ(bundle.hasInfoDictionary(), row.hasDictionary);
        EXPECT_EQ(bundle.string("Configuration"), row.configuration);
        // The directory is the file's parent folder in every row, the missing file included, so it
        // does not depend on the file parsing.
        EXPECT_EQ(bundle.directory(), folder.path());
    }
}

TEST(BundleTest, AFolderInPlaceOfTheFileGivesNoDictionary) {
    TemporaryDirectory folder;
    // A folder at the file's path must give an empty bundle rather than an error.
    std::filesystem::create_directory(folder / "Info.json");
    EXPECT_FALSE(Bundle::fromFile(folder / "Info.json").hasInfoDictionary());
}

TEST(BundleTest, MainIsTheInfoJsonBesideTheTestProgram) {
    const Bundle& bundle = Bundle::main();
    ASSERT_TRUE(bundle.hasInfoDictionary());
    EXPECT_EQ(bundle.string("CFBundleIdentifier"), "com.kalvor.vantreo.tests.platform");
    // /proc/self/exe resolves to the running binary, so the main bundle's directory must be the
    // folder this test program actually lives in.
    EXPECT_EQ(bundle.directory(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
    // A second call giving the same address shows main() hands out one shared object instead of
    // reading the file again.
    EXPECT_EQ(&Bundle::main(), &bundle);  // read once
}

TEST(BundleTest, MainOfAnotherProgramIsTheInfoJsonBesideThatProgram) {
    TemporaryDirectory folder;
    // The copy gets its own Info.json, so the child printing the copied identifier shows main
    // follows the running program's location.
    const auto copy = bundledCopy(std::filesystem::path(TEST_TOOLS_DIR) / "StorageTool", folder / "bundle",
                                  R"({"CFBundleIdentifier": "com.example.copied"})");
    const auto result = runChild(copy, {"bundle-identifier"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "com.example.copied\n");
}

TEST(BundleTest, MainOfAProgramWithoutInfoJsonHasNoDictionary) {
    TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "bare");
    const auto copy = folder / "bare" / "StorageTool";
    std::filesystem::copy_file(std::filesystem::path(TEST_TOOLS_DIR) / "StorageTool", copy);
    const auto result = runChild(copy, {"bundle-identifier"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "<none>\n");
}

}  // namespace
