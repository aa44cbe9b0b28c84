// The installation as a package builder stages it (DESTDIR): the plug-in where p11-kit finds it, named
// relatively by its module file, with bundle information of its own; the deployment only as an example;
// and what a program says when nobody wrote the live deployment file.
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/VirtualCards.h"

namespace {

using e2e::VirtualCards;

const std::string kModuleFile = std::string(P11KIT_CONFIG_DIR) + "/TokenExtensionKalvor.module";
const std::string kModule = std::string(P11KIT_MODULE_DIR) + "/TokenExtensionKalvor.so";
const std::string kBundle = std::string(P11KIT_MODULE_DIR) + "/TokenExtensionKalvor.json";
const std::string kDeploymentExample = std::string(INSTALLED_DATA_DIR) + "/deployment.example.json";

// Every regular file under the folder, as the absolute path it stands for once installed.
std::set<std::string> installedFiles(const std::filesystem::path& staging) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(staging))
        if (entry.is_regular_file()) files.insert("/" + entry.path().lexically_relative(staging).string());
    return files;
}

// The value of the first "<key>: " line of a p11-kit module file; empty when there is none.
std::string moduleFileValue(const std::string& text, const std::string& key) {
    const auto at = text.find("\n" + key + ": ");
    if (at == std::string::npos) return {};
    const auto start = at + key.size() + 3;
    return text.substr(start, text.find('\n', start) - start);
}

class StagedInstallationTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        staging_ = std::make_unique<TemporaryDirectory>();
        for (const auto* component : {"TokenExtensionKalvor", "deployment"})
            installed_[component] = runChild(CMAKE_COMMAND_PATH, {"--install", PROJECT_BUILD_DIR, "--component", component},
                                             {{"DESTDIR", staging_->path().string()}});
    }
    static void TearDownTestSuite() { staging_.reset(); }

    static std::filesystem::path staged(const std::string& installedPath) {
        return staging_->path() / std::filesystem::path(installedPath).relative_path();
    }

    static std::unique_ptr<TemporaryDirectory> staging_;
    static std::map<std::string, ChildResult> installed_;
};

std::unique_ptr<TemporaryDirectory> StagedInstallationTest::staging_;
std::map<std::string, ChildResult> StagedInstallationTest::installed_;

TEST_F(StagedInstallationTest, PutsThePluginInP11KitsFoldersAndTheDeploymentOnlyAsAnExample) {
    for (const auto& [component, result] : installed_) ASSERT_EQ(result.exitCode, 0) << component << "\n" << result.output;

    EXPECT_EQ(installedFiles(staging_->path()), (std::set<std::string>{kModuleFile, kModule, kBundle, kDeploymentExample}));
    // Every user's programs load the module and read its bundle information.
    for (const auto& file : {kModuleFile, kModule, kBundle})
        EXPECT_NE(std::filesystem::status(staged(file)).permissions() & std::filesystem::perms::others_read,
                  std::filesystem::perms::none)
            << file;
}

TEST_F(StagedInstallationTest, EachInstalledFileSaysWhatItMust) {
    const std::string moduleFile = e2e::readFile(staged(kModuleFile));
    EXPECT_EQ(moduleFileValue(moduleFile, "module"), "TokenExtensionKalvor.so") << moduleFile;

    const auto bundle = nlohmann::json::parse(e2e::readFile(staged(kBundle)), nullptr, false);
    ASSERT_TRUE(bundle.is_object()) << e2e::readFile(staged(kBundle));
    const std::map<std::string, std::string> expected{
        {"CFBundleName", "TokenExtensionKalvor"},
        {"CFBundleIdentifier", "com.kalvor.vantreo.TokenExtensionKalvor"},
        {"Configuration", BUILD_CONFIGURATION},
    };
    for (const auto& [key, value] : expected) EXPECT_EQ(bundle.value(key, ""), value) << key;

    EXPECT_EQ(e2e::readFile(staged(kDeploymentExample)), e2e::readFile(DEPLOYMENT_EXAMPLE));
}

// p11-kit resolves the module file's relative name in its module folder: that is the installed module,
// and a program that loads it from there, with no VANTREO_TOKEN_MODULE, sees every registered card.
TEST_F(StagedInstallationTest, TheModuleTheModuleFileNamesServesTheRegisteredCards) {
    const auto resolved = staged(std::string(P11KIT_MODULE_DIR) + "/" +
                                 moduleFileValue(e2e::readFile(staged(kModuleFile)), "module"));
    ASSERT_TRUE(std::filesystem::is_regular_file(resolved)) << resolved;
    VirtualCards cards;

    const auto listed = e2e::runClient("pkcs11-tool", {"--module", resolved.string(), "--list-slots"}, cards.environment());

    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_EQ(occurrences(listed.output, "token label"), 2u) << listed.output;
}

// Another package's generically named bundle information in the same folder is not the module's.
TEST_F(StagedInstallationTest, TheModuleReadsItsOwnBundleInformationBesideAnotherPackages) {
    const auto folder = staged(P11KIT_MODULE_DIR);
    e2e::writeFile(folder / "Info.json", R"({"CFBundleShortVersionString": "9.8", "Configuration": "PROD"})");
    VirtualCards cards;

    const auto shown = e2e::runClient("pkcs11-tool", {"--module", staged(kModule).string(), "--show-info"},
                                      cards.environment());
    std::filesystem::remove(folder / "Info.json");

    ASSERT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("(ver " SHORT_VERSION_MAJOR_MINOR ")"), std::string::npos) << shown.output;
}

// Whatever the installation puts down, links included, its manifest lists: removing what the manifest lists
// removes the whole installation and leaves no link behind. The command on PATH leads to the program.
TEST(CompleteStagedInstallationTest, ItsManifestListsEveryInstalledFileAndLink) {
    const TemporaryDirectory staging;
    const auto installed = runChild(CMAKE_COMMAND_PATH, {"--install", PROJECT_BUILD_DIR},
                                    {{"DESTDIR", staging.path().string()}});
    ASSERT_EQ(installed.exitCode, 0) << installed.output;

    // The manifest names each file where it is installed, without the staging folder.
    std::set<std::string> put;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(staging.path()))
        if (entry.is_symlink() || !entry.is_directory())
            put.insert("/" + entry.path().lexically_relative(staging.path()).string());
    std::set<std::string> listed;
    std::istringstream manifest(e2e::readFile(std::filesystem::path(PROJECT_BUILD_DIR) / "install_manifest.txt"));
    for (std::string line; std::getline(manifest, line);) listed.insert(line);
    EXPECT_EQ(listed, put);

    const auto command = staging.path() / std::filesystem::path(INSTALLED_BIN_DIR).relative_path() / "vantreo";
    ASSERT_TRUE(std::filesystem::is_symlink(command)) << command;
    EXPECT_TRUE(listed.count(std::string(INSTALLED_BIN_DIR) + "/vantreo"));
    EXPECT_TRUE(std::filesystem::equivalent(command, staging.path() /
                                                         std::filesystem::path(INSTALLED_PROGRAM).relative_path()));
}

// Nobody wrote the live deployment file: signing fails as any failed signature does, and the program
// says once which file is missing and how to name another.
TEST(MissingDeploymentTest, IsOneClearErrorNamingTheFileAndTheVariable) {
    VirtualCards cards;
    const auto missing = cards.folder() / "absent" / "deployment.json";
    e2e::Environment environment = cards.environment();
    environment["VANTREO_DEPLOYMENT"] = missing.string();
    const auto input = cards.folder() / "document.txt";
    e2e::writeFile(input, "Documento sin despliegue.\n");

    const auto signed_ = e2e::runClient("pkcs11-tool",
                                        {"--module", e2e::tokenModule().string(), "--slot-index",
                                         cards.slotOf(e2e::kRsaIdentity), "--sign", "-m", "SHA256-RSA-PKCS",
                                         "--input-file", input.string(), "--output-file",
                                         (cards.folder() / "document.sig").string()},
                                        environment);

    EXPECT_TRUE(e2e::failedCleanly(signed_.exitCode)) << "exit " << signed_.exitCode << "\n" << signed_.output;
    EXPECT_EQ(occurrences(signed_.output, missing.string()), 1u) << signed_.output;
    EXPECT_EQ(occurrences(signed_.output, "VANTREO_DEPLOYMENT"), 1u) << signed_.output;
    EXPECT_EQ(cards.server().requests().size(), 0u);
}

}  // namespace
