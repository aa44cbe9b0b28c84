/*
 * Tests the shared OauthTokenManager, which keeps the token AES-CBC encrypted as data under one
 * key in the user-defaults suite of a group container found through XDG_DATA_HOME. The suite setup
 * points the whole process at a single deployment file holding the key and IV before any test
 * touches the shared instance. Each test then gets its own empty data home. capturedGet records
 * what a read prints, so the error messages can be checked. Several tests run token_store_tool in
 * a child process with the same XDG_DATA_HOME to show that writes, reads and clears are seen
 * across processes on the next call.
 */
#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/OauthTokenManager.h"
#include "platform/AppGroup.h"
#include "platform/Crypto.h"
#include "platform/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"
#include "support/TestDeployment.h"

namespace {

const std::string group = "R7MX2KQ4PD.com.kalvor.vantreo-group";
const std::string key = "kalvor-oauth-token";
const Data aesKey = dataFromString("12345678901234567890123456789012");
const Data aesIv = dataFromString("1234567890123456");

// The shared instance reads its key and IV from the deployment once, so every test of this process
// uses the same deployment file and only the group container changes between tests.
class OauthTokenManagerTest : public testing::Test {
protected:
    // The directory is allocated on the heap so it outlives each test; setenv with overwrite 1
    // must run before the first shared() call, which reads the deployment only once.
    static void SetUpTestSuite() {
        deploymentFolder = new TemporaryDirectory;
        deploymentFile = writeTestDeployment(deploymentFolder->path());
        setenv("VANTREO_DEPLOYMENT", deploymentFile.c_str(), 1);
    }
    static void TearDownTestSuite() { delete deploymentFolder; }

    // dataHome is a member, so each test object brings a new empty folder and no stored item
    // carries over from an earlier test.
    void SetUp() override { environment.set("XDG_DATA_HOME", dataHome.path().string()); }

    // The result of suite(group) is dereferenced without a check, so callers assume the group
    // container can be opened.
    UserDefaults groupDefaults() const { return *UserDefaults::suite(group); }
    std::string capturedGet() {
        testing::internal::CaptureStdout();
        std::string token = OauthTokenManager::shared().getOauthToken();
        printed = testing::internal::GetCapturedStdout();
        return token;
    }

    static inline TemporaryDirectory* deploymentFolder = nullptr;
    static inline std::filesystem::path deploymentFile;
    TemporaryDirectory dataHome;
    ScopedEnvironment environment;
    std::string printed;
};

TEST_F(OauthTokenManagerTest, NothingStoredReadsAsEmptyAndPrintsNothing) {
    EXPECT_EQ(capturedGet(), "");
    EXPECT_EQ(printed, "");
}

// With PKCS-style padding in CBC, an empty token still fills one 16-byte block, 15 bytes fill one
// block, and 16 bytes need a second block. The last token is 19 bytes, because ñ takes two bytes
// in UTF-8, so it also stores 32. An exact match with aesEncrypt shows that no length, IV or
// header is added.
TEST_F(OauthTokenManagerTest, StoredItemIsTheCbcCipherTextOfTheTokenWithoutFraming) {
    struct Case {
        std::string token;
        size_t storedBytes;
    };
    for (const Case& c : {Case{"", 16}, Case{std::string(15, 'a'), 16}, Case{std::string(16, 'a'), 32},
                          Case{"eyJhbGciOi.token-ñ", 32}}) {
        OauthTokenManager::shared().saveOauthToken(c.token);
        auto stored = groupDefaults().data(key);
        ASSERT_TRUE(stored) << c.token;
        EXPECT_EQ(stored->size(), c.storedBytes) << c.token;
        EXPECT_EQ(*stored, *aesEncrypt(dataFromString(c.token), aesKey, aesIv)) << c.token;
        EXPECT_EQ(capturedGet(), c.token);
        EXPECT_EQ(printed, "");
    }
}

// Key and IV are fixed, so CBC encryption is deterministic and the same token gives the same
// bytes.
TEST_F(OauthTokenManagerTest, SavingTheSameTokenTwiceStoresTheSameBytes) {
    OauthTokenManager::shared().saveOauthToken("same");
    auto first = groupDefaults().data(key);
    OauthTokenManager::shared().saveOauthToken("same");
    EXPECT_EQ(groupDefaults().data(key), first);
}

// A text value reads as empty and prints nothing. The three data cases all fail decryption and
// print decryptError: 17 bytes is not a multiple of the block size, the zero block is expected to
// fail the padding check, and the last case decrypts to 0xC3 followed by 0x28, which is not valid
// UTF-8.
TEST_F(OauthTokenManagerTest, UnreadableItemsReadAsEmpty) {
    struct Case {
        const char* name;
        std::function<void(UserDefaults&)> store;
        const char* message;
    };
    const char* decryptError = "Error: o se pudo descifrar el mensaje.\n";
    Data invalidUtf8 = *aesEncrypt(Data{0xC3, 0x28}, aesKey, aesIv);
    std::vector<Case> cases{
        {"text value", [](UserDefaults& d) { d.set(key, "plain-token"); }, ""},
        {"17 bytes", [](UserDefaults& d) { d.set(key, Data(17, 0x41)); }, decryptError},
        {"bad padding", [](UserDefaults& d) { d.set(key, Data(16, 0x00)); }, decryptError},
        {"not UTF-8", [&](UserDefaults& d) { d.set(key, invalidUtf8); }, decryptError},
    };
    for (const Case& c : cases) {
        auto defaults = groupDefaults();
        c.store(defaults);
        EXPECT_EQ(capturedGet(), "") << c.name;
        EXPECT_EQ(printed, c.message) << c.name;
        // Reading an item that cannot be read leaves it in place; only clearOauthToken removes it.
        EXPECT_TRUE(groupDefaults().contains(key)) << c.name << ": the unreadable item stays as it was";
    }
}

TEST_F(OauthTokenManagerTest, ClearRemovesTheItem) {
    OauthTokenManager::shared().saveOauthToken("token");
    OauthTokenManager::shared().clearOauthToken();
    EXPECT_FALSE(groupDefaults().contains(key));
    EXPECT_EQ(capturedGet(), "");
}

// XDG_DATA_HOME points at a regular file, so no container folder can exist beneath it. The save is
// lost, and the read returns empty without printing anything.
TEST_F(OauthTokenManagerTest, WithoutAGroupContainerNothingIsStoredAndNothingRead) {
    TemporaryDirectory other;
    auto blocker = other / "file";
    std::ofstream(blocker) << "not a folder";
    ScopedEnvironment noContainer("XDG_DATA_HOME", blocker.string());
    OauthTokenManager::shared().saveOauthToken("token");
    EXPECT_EQ(capturedGet(), "");
    EXPECT_EQ(printed, "");
}

// Masking with 0777 drops the file-type bits, leaving only the permissions, which must be read and
// write for the owner alone.
TEST_F(OauthTokenManagerTest, TheStoreIsPrivateToTheUser) {
    OauthTokenManager::shared().saveOauthToken("token");
    struct stat status {};
    ASSERT_EQ(stat(groupDefaults().file().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(OauthTokenManagerTest, AnotherProcessReadsWhatOneStoredAndSeesItCleared) {
    auto tool = std::filesystem::path(TEST_TOOLS_DIR) / "token_store_tool";
    std::map<std::string, std::string> environment{{"XDG_DATA_HOME", dataHome.path().string()}};

    ASSERT_EQ(runChild(tool, {"save", "token-from-the-application"}, environment).exitCode, 0);
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "token-from-the-application");

    OauthTokenManager::shared().saveOauthToken("refreshed-token");
    // The tool prints the token in brackets, so an empty token shows as "[]" rather than as a
    // blank line.
    EXPECT_EQ(runChild(tool, {"get"}, environment).output, "[refreshed-token]\n");

    ASSERT_EQ(runChild(tool, {"clear"}, environment).exitCode, 0);
    EXPECT_EQ(runChild(tool, {"get"}, environment).output, "[]\n");
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "");
}

// The plug-in keeps the token it read while the application, another process, replaces it: each token is
// as long as the one before, so the file keeps its size, and each is read from the next call on.
TEST_F(OauthTokenManagerTest, ATokenChangedByAnotherProcessIsReadOnTheNextCall) {
    auto tool = std::filesystem::path(TEST_TOOLS_DIR) / "token_store_tool";
    std::map<std::string, std::string> environment{{"XDG_DATA_HOME", dataHome.path().string()}};
    OauthTokenManager::shared().saveOauthToken("token-number-0");
    ASSERT_EQ(OauthTokenManager::shared().getOauthToken(), "token-number-0");

    for (const std::string token : {"token-number-1", "token-number-2", "token-number-3"}) {
        ASSERT_EQ(runChild(tool, {"save", token}, environment).exitCode, 0);
        // Reading twice checks that the second call returns the new token again and does not fall
        // back to the one read earlier.
        EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), token);
        EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), token);
    }

    ASSERT_EQ(runChild(tool, {"clear"}, environment).exitCode, 0);
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "");
    ASSERT_EQ(runChild(tool, {"save", "token-number-4"}, environment).exitCode, 0);
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "token-number-4");
    // Deleting the file, not just clearing the key, must also read as empty.
    std::filesystem::remove(groupDefaults().file());
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "");
}

// What this process writes is what it reads next, whatever the file's time stamps say.
TEST_F(OauthTokenManagerTest, ATokenWrittenHereIsReadOnTheNextCall) {
    for (const std::string token : {"token-number-5", "token-number-6"}) {
        OauthTokenManager::shared().saveOauthToken(token);
        EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), token);
    }
    // The plain-text item reads as empty without a message, like the "text value" case, and the
    // next encrypted save replaces it.
    OauthTokenManager::shared().saveNonEncryptedOauthToken("plain");
    EXPECT_EQ(capturedGet(), "");
    OauthTokenManager::shared().saveOauthToken("token-number-7");
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "token-number-7");
    OauthTokenManager::shared().clearOauthToken();
    EXPECT_EQ(OauthTokenManager::shared().getOauthToken(), "");
}

TEST_F(OauthTokenManagerTest, SeventeenBytesStoredByOneProcessReadAsEmptyWithTheMessageInAnother) {
    // This item is written by the test process, so the child's first line of output is the
    // decryption message, followed by its empty "[]" read.
    groupDefaults().set(key, Data(17, 0x41));
    auto result = runChild(std::filesystem::path(TEST_TOOLS_DIR) / "token_store_tool", {"get"},
                           {{"XDG_DATA_HOME", dataHome.path().string()}});
    EXPECT_EQ(result.output, "Error: o se pudo descifrar el mensaje.\n[]\n");
}

TEST_F(OauthTokenManagerTest, MissingKeyInTheDeploymentGivesTheKeyMessageAndNoToken) {
    TemporaryDirectory folder;
    // This deployment is assumed to omit oauthTokenIV; the child's save exit code is not checked
    // because only its effect, an absent item, matters.
    auto deployment = writeTestDeployment(folder.path(), {{"oauthTokenIV", nullptr}});
    auto tool = std::filesystem::path(TEST_TOOLS_DIR) / "token_store_tool";
    std::map<std::string, std::string> environment{{"XDG_DATA_HOME", dataHome.path().string()},
                                                   {"VANTREO_DEPLOYMENT", deployment.string()}};
    runChild(tool, {"save", "token"}, environment);
    EXPECT_FALSE(groupDefaults().contains(key));
    EXPECT_EQ(runChild(tool, {"get"}, environment).output, "Error: Clave de cifrado o IV no válidos.\n[]\n");
}

}  // namespace
