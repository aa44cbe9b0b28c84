/*
 * Tests `AppGroup::containerURL`, which gives a folder named after the group under the XDG data
 * home, or under `HOME/.local/share`. The folder is made or tightened to mode 0700. Each test
 * points `XDG_DATA_HOME` and `HOME` at a `TemporaryDirectory` through `ScopedEnvironment` and
 * checks the returned optional. The rules shown: the environment is read on every call, a
 * container once had is remembered for its data home and not checked again, a refusal is not
 * remembered, and names or places that cannot be a folder give no value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "platform/AppGroup.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

namespace {

// The group name becomes the container folder's last path component.
const std::string kGroup = "R7MX2KQ4PD.com.kalvor.vantreo-group";

// Keeps the permission, setuid, setgid and sticky bits and drops the file type, so results compare
// directly with 0700. A failed `stat` is reported and yields 0, since `status` starts zeroed.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

TEST(AppGroupTest, ContainerIsMade0700UnderXdgDataHome) {
    TemporaryDirectory folder;
    // The data home does not exist yet, so the call must also make the folders above the
    // container.
    ScopedEnvironment environment("XDG_DATA_HOME", (folder / "data" / "home").string());
    const auto container = AppGroup::containerURL(kGroup);
    ASSERT_TRUE(container.has_value());
    EXPECT_EQ(*container, folder / "data" / "home" / kGroup);
    EXPECT_TRUE(std::filesystem::is_directory(*container));
    EXPECT_EQ(modeOf(*container), 0700u);
    // A second call finds the same folder.
    EXPECT_EQ(AppGroup::containerURL(kGroup), container);
}

TEST(AppGroupTest, ExistingContainerIsTightenedTo0700) {
    TemporaryDirectory folder;
    ScopedEnvironment environment("XDG_DATA_HOME", folder.path().string());
    std::filesystem::create_directory(folder / kGroup);
    // A container that already exists with 0755 is expected to be narrowed, not left as found.
    chmod((folder / kGroup).c_str(), 0755);
    ASSERT_TRUE(AppGroup::containerURL(kGroup).has_value());
    EXPECT_EQ(modeOf(folder / kGroup), 0700u);
}

TEST(AppGroupTest, DefaultsToHomeLocalShare) {
    TemporaryDirectory folder;
    ScopedEnvironment environment;
    // `nullopt` unsets the variable, so the base falls back to `HOME`.
    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("HOME", folder.path().string());
    EXPECT_EQ(AppGroup::containerURL(kGroup), folder / ".local" / "share" / kGroup);
    environment.set("XDG_DATA_HOME", "");  // empty counts as unset
    EXPECT_EQ(AppGroup::containerURL(kGroup), folder / ".local" / "share" / kGroup);
    environment.set("XDG_DATA_HOME", "relative/data");  // relative is invalid by the XDG rules
    EXPECT_EQ(AppGroup::containerURL(kGroup), folder / ".local" / "share" / kGroup);
}

TEST(AppGroupTest, EnvironmentIsReadOnEveryCall) {
    TemporaryDirectory first;
    TemporaryDirectory second;
    ScopedEnvironment environment("XDG_DATA_HOME", first.path().string());
    EXPECT_EQ(AppGroup::containerURL(kGroup), first / kGroup);
    environment.set("XDG_DATA_HOME", second.path().string());
    EXPECT_EQ(AppGroup::containerURL(kGroup), second / kGroup);
}

// Once made and checked for a data home, the container is answered without touching the file system: a
// folder removed meanwhile is not made again. Another data home gets a container of its own.
TEST(AppGroupTest, AKnownContainerIsAnsweredWithoutMakingItAgain) {
    TemporaryDirectory folder;
    ScopedEnvironment environment("XDG_DATA_HOME", (folder / "first").string());
    const auto container = AppGroup::containerURL(kGroup);
    ASSERT_EQ(container, folder / "first" / kGroup);

    // Making it again would set its mode back to 0700.
    std::filesystem::permissions(*container, std::filesystem::perms(0750));
    EXPECT_EQ(AppGroup::containerURL(kGroup), container);
    EXPECT_EQ(modeOf(*container), 0750u);

    std::filesystem::remove_all(folder / "first");
    EXPECT_EQ(AppGroup::containerURL(kGroup), container);
    EXPECT_TRUE(std::filesystem::is_directory(*container)) << "a removed container is made again";

    environment.set("XDG_DATA_HOME", (folder / "second").string());
    EXPECT_EQ(AppGroup::containerURL(kGroup), folder / "second" / kGroup);
    // A data home not seen before takes the full path again, making the folder with 0700.
    EXPECT_EQ(modeOf(folder / "second" / kGroup), 0700u);
}

// Only containers that could be had are remembered: one refused before is made once it can be.
TEST(AppGroupTest, ARefusedContainerIsTriedAgainOnTheNextCall) {
    TemporaryDirectory folder;
    // A file sits where the data home should be, so the container cannot be made under it.
    std::ofstream(folder / "home") << "not a folder";
    ScopedEnvironment environment("XDG_DATA_HOME", (folder / "home").string());
    EXPECT_FALSE(AppGroup::containerURL(kGroup).has_value());

    std::filesystem::remove(folder / "home");
    // The same data home succeeds once the file is gone, showing the earlier refusal was not
    // cached.
    EXPECT_EQ(AppGroup::containerURL(kGroup), folder / "home" / kGroup);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "home" / kGroup));
}

TEST(AppGroupTest, AbsentWhenTheFolderCannotBeMade) {
    TemporaryDirectory folder;
    std::ofstream(folder / "file") << "not a folder";
    ScopedEnvironment environment;

    // The data home is a file, and then a path below a file; neither can hold a folder.
    environment.set("XDG_DATA_HOME", (folder / "file").string());
    EXPECT_FALSE(AppGroup::containerURL(kGroup).has_value());
    environment.set("XDG_DATA_HOME", (folder / "file" / "below").string());
    EXPECT_FALSE(AppGroup::containerURL(kGroup).has_value());

    // The group folder's own place taken by a file.
    environment.set("XDG_DATA_HOME", folder.path().string());
    std::ofstream(folder / "taken") << "x";
    // The group name itself is taken by a file, so the container's own place cannot become a
    // folder.
    EXPECT_FALSE(AppGroup::containerURL("taken").has_value());

    environment.set("XDG_DATA_HOME", std::nullopt);
    environment.set("HOME", std::nullopt);
    // With neither variable set there is no base folder at all.
    EXPECT_FALSE(AppGroup::containerURL(kGroup).has_value());
    // A `HOME` that is a file gives no value either.
    environment.set("HOME", (folder / "file").string());
    EXPECT_FALSE(AppGroup::containerURL(kGroup).has_value());
}

TEST(AppGroupTest, AbsentForNamesThatCannotBeAFolder) {
    TemporaryDirectory folder;
    ScopedEnvironment environment("XDG_DATA_HOME", folder.path().string());
    // Empty, dot entries, names with a separator, absolute and trailing-slash names are all
    // refused.
    for (const std::string name : {"", ".", "..", "a/b", "/abs", "group/"}) {
        EXPECT_FALSE(AppGroup::containerURL(name).has_value()) << '"' << name << '"';
    }
    // Nothing may be created for any refused name.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

}  // namespace
