// The local store and the web profile's folder are the user's alone, whatever the process's umask.
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "qt/Application.h"
#include "qt/PersistentContainer.h"
#include "qt/WebProfile.h"
#include "support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

// Keeps the setuid, setgid and sticky bits too; lstat describes a link itself rather than its
// target, and 0 marks a path that can't be read, which equals no expected mode.
unsigned modeOf(const fs::path& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// The usual umask, which leaves new files readable by everybody.
class PrivateFilesTest : public testing::Test {
protected:
    // umask returns the mask it replaces, which TearDown restores for the tests that follow.
    void SetUp() override { previousMask_ = umask(022); }
    void TearDown() override { umask(previousMask_); }

    TemporaryDirectory folder_;

private:
    mode_t previousMask_ = 0;
};

TEST_F(PrivateFilesTest, NewLocalStoreAndItsFolderAreOnlyTheUsers) {
    const fs::path data = folder_ / "data" / "com.kalvor.vantreo";
    PersistentContainer container("vantreo", data.string());
    ASSERT_FALSE(container.loadPersistentStores());
    // Under umask 022 a new file would be 0644 and a folder 0755, so 0600 and 0700 show the modes
    // are set on purpose.
    EXPECT_EQ(modeOf(data / "vantreo.sqlite"), 0600u);
    EXPECT_EQ(modeOf(data), 0700u);
}

TEST_F(PrivateFilesTest, LocalStoreLeftOpenToOthersIsClosedAgain) {
    fs::create_directories(folder_ / "data");
    std::ofstream(folder_ / "data" / "vantreo.sqlite").close();
    // A store that already exists with 0644 must be narrowed to 0600 on load.
    fs::permissions(folder_ / "data" / "vantreo.sqlite", fs::perms(0644));
    PersistentContainer container("vantreo", (folder_ / "data").string());
    ASSERT_FALSE(container.loadPersistentStores());
    EXPECT_EQ(modeOf(folder_ / "data" / "vantreo.sqlite"), 0600u);
}

TEST_F(PrivateFilesTest, LocalStoreBehindALinkIsRefused) {
    fs::create_directories(folder_ / "data");
    // The link's target does not exist; loading must fail with an error naming the store and must
    // not create the target through the link.
    fs::create_symlink(folder_ / "elsewhere.sqlite", folder_ / "data" / "vantreo.sqlite");
    PersistentContainer container("vantreo", (folder_ / "data").string());
    const auto error = container.loadPersistentStores();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("vantreo.sqlite"), std::string::npos) << *error;
    EXPECT_FALSE(fs::exists(folder_ / "elsewhere.sqlite"));
}

TEST_F(PrivateFilesTest, WebProfileFolderIsOnlyTheUsers) {
    // Called only so the profile creates its folder.
    WebProfile::shared();
    EXPECT_EQ(modeOf(fs::path(Application::dataDirectory()) / "WebProfile"), 0700u);
}

}  // namespace
