// The lock and the socket that make one running application per user: a runtime folder, or a folder under
// /tmp, that someone else made first, or made open, never receives a later start's addresses.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLocalServer>

#include <gtest/gtest.h>

#include "qt/SingleInstance.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

// The address a later launch forwards; the running instance must receive it unchanged, so it is
// compared string for string.
constexpr const char* kCallback = "vantreo://oauth-callback?code=c0de&state=5tate";
// Owner given to the folder planted in the OwnedByAnotherUser case, through chown.
constexpr uid_t kOtherUser = 4242;

// The kinds of folder planted before a start: a folder with mode 0777, a folder with mode 0700
// owned by kOtherUser, or a symbolic link to a 0700 folder under the test's home.
enum class Planted { wideOpen, otherOwner, link };

struct PlantedCase {
    const char* name;
    Planted planted;
};

// Both parameterised suites below are instantiated from this table, so each suite runs once per
// entry.
const PlantedCase kPlantedCases[] = {
    {"WideOpen", Planted::wideOpen},
    {"OwnedByAnotherUser", Planted::otherOwner},
    {"LinkToAFolderOfOurs", Planted::link},
};

// gtest calls this to print a parameter in failure messages, so a failing case is shown by its
// name rather than as raw bytes.
void PrintTo(const PlantedCase& testCase, std::ostream* stream) { *stream << testCase.name; }

// Runs the main loop until the condition holds; the time limit only ends a test that has already failed.
template <typename Condition>
bool processEventsUntil(Condition condition) {
    const QDeadlineTimer deadline(std::chrono::seconds(20));
    while (!condition() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return condition();
}

class SingleInstanceTest : public testing::Test {
protected:
    // The process id and a counter that grows with each fixture make every test's /tmp folder,
    // lock and socket names distinct, even across processes running these tests at once; for
    // example, pid 1234 and the third fixture give "vantreo-test-1234-3".
    SingleInstanceTest() : name_("vantreo-test-" + std::to_string(getpid()) + "-" + uniqueSuffix()) {
        // With no runtime folder set, the instance can only choose between the folder under /tmp
        // and the one under the cache home, until a test calls useRuntimeFolder.
        environment_.set("XDG_RUNTIME_DIR", std::nullopt);
        environment_.set("XDG_CACHE_HOME", (home_ / "cache").string());
        environment_.set("HOME", home_.path().string());
    }

    // Closing the held descriptor releases the planted flock. The /tmp folder lies outside home_,
    // so it is removed here, and errors are ignored because many tests never create it.
    ~SingleInstanceTest() override {
        if (heldLock_ >= 0) close(heldLock_);
        std::error_code ignored;
        fs::remove_all(sharedFolder(), ignored);
    }

    // The effective uid ends the name, so for uid 1000 this is "/tmp/vantreo-test-1234-3-1000";
    // tests expect it as the first choice when no runtime folder is set.
    fs::path sharedFolder() const { return "/tmp/" + name_ + "-" + std::to_string(geteuid()); }
    // The folder the tests expect as the fallback when the /tmp folder is planted: it sits under
    // XDG_CACHE_HOME, which the constructor points into home_.
    fs::path ownFolder() const { return home_ / "cache" / name_; }
    fs::path runtimeFolder() const { return home_ / "runtime"; }

    void useRuntimeFolder() { environment_.set("XDG_RUNTIME_DIR", runtimeFolder().string()); }

    // Somebody else's instance: the folder, its lock held and a listener on its socket.
    void plant(Planted planted) { plantIn(sharedFolder(), planted); }

    // For a link, the target is given mode 0700 so that only the link itself makes the folder
    // unfit. In every case the lock file is then exclusively locked without blocking, and
    // listener_ takes the socket name, so a start that chose this folder would fail to claim and
    // would forward into listener_.
    void plantIn(const fs::path& folder, Planted planted) {
        if (planted == Planted::link) {
            fs::create_directories(home_ / "elsewhere");
            chmod((home_ / "elsewhere").c_str(), 0700);
            fs::create_directory_symlink(home_ / "elsewhere", folder);
        } else {
            fs::create_directory(folder);
            chmod(folder.c_str(), planted == Planted::wideOpen ? 0777 : 0700);
            if (planted == Planted::otherOwner) {
                ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
            }
        }
        // heldLock_ keeps the lock held until the fixture is destroyed.
        heldLock_ = open((folder / (name_ + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        ASSERT_GE(heldLock_, 0);
        ASSERT_EQ(flock(heldLock_, LOCK_EX | LOCK_NB), 0);
        // World access lets any process connect, so a wrong connection shows up in
        // hasPendingConnections instead of failing silently.
        listener_.setSocketOptions(QLocalServer::WorldAccessOption);
        ASSERT_TRUE(listener_.listen(QString::fromStdString((folder / (name_ + ".socket")).string())));
    }

    // The instance that runs keeps its lock and socket in `folder`, and a later launch's callback reaches it
    // and nothing that was planted.
    void expectTheCallbackReachesOnlyTheRealInstanceIn(const fs::path& folder) {
        // Claiming despite the planted lock shows the instance chose a different folder.
        SingleInstance running(name_);
        ASSERT_TRUE(running.claim()) << "the planted lock decided who runs";
        EXPECT_EQ(fs::path(running.socketPath()).parent_path(), folder);
        std::vector<std::vector<std::string>> received;
        ASSERT_TRUE(running.listen([&](const std::vector<std::string>& urls) { received.push_back(urls); }));

        // The second instance must lose the claim to running, which still holds the lock, and then
        // forward to running's socket.
        SingleInstance later(name_);
        ASSERT_FALSE(later.claim());
        ASSERT_TRUE(later.forward({kCallback}));
        // forward only sends the message; delivery happens in running's event handling, so events
        // are processed until the callback has run.
        ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
        EXPECT_EQ(received, (std::vector<std::vector<std::string>>{{kCallback}}));
        // Checked after delivery, so any connection made to the planted socket has had time to
        // arrive.
        EXPECT_FALSE(listener_.hasPendingConnections()) << "the planted listener was reached";
    }

    const std::string name_;
    TemporaryDirectory home_;
    QLocalServer listener_;

private:
    // The function-local static counts fixtures within this process, starting at 1.
    static std::string uniqueSuffix() {
        static int count = 0;
        return std::to_string(++count);
    }

    ScopedEnvironment environment_;
    // -1 means no lock was planted, so the destructor closes nothing.
    int heldLock_ = -1;
};

class PlantedFolderTest : public SingleInstanceTest, public testing::WithParamInterface<PlantedCase> {};

// With the /tmp folder planted, the cache folder is used. lstat checks the folder itself, so a
// symbolic link there would not pass as its 0700 target.
TEST_P(PlantedFolderTest, IsNeverUsedAndTheCallbackReachesOnlyTheRealInstance) {
    plant(GetParam().planted);

    expectTheCallbackReachesOnlyTheRealInstanceIn(ownFolder());

    struct stat status {};
    ASSERT_EQ(lstat(ownFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedFolderTest, testing::ValuesIn(kPlantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

class PlantedRuntimeFolderTest : public SingleInstanceTest, public testing::WithParamInterface<PlantedCase> {};

TEST_P(PlantedRuntimeFolderTest, IsNeverUsedAndTheCallbackReachesOnlyTheRealInstance) {
    // The planted folder is the runtime folder itself, and the instance must fall back to its /tmp
    // folder rather than use it.
    plantIn(runtimeFolder(), GetParam().planted);
    useRuntimeFolder();

    expectTheCallbackReachesOnlyTheRealInstanceIn(sharedFolder());
}

INSTANTIATE_TEST_SUITE_P(Planted, PlantedRuntimeFolderTest, testing::ValuesIn(kPlantedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A 0700 runtime folder made by the test is used directly, and the /tmp folder is then never
// created.
TEST_F(SingleInstanceTest, UsesARuntimeFolderOfItsOwn) {
    fs::create_directory(runtimeFolder());
    chmod(runtimeFolder().c_str(), 0700);
    useRuntimeFolder();

    SingleInstance instance(name_);
    ASSERT_TRUE(instance.claim());
    EXPECT_EQ(fs::path(instance.socketPath()).parent_path(), runtimeFolder());
    EXPECT_FALSE(fs::exists(sharedFolder()));
}

// Both candidates are unfit: /tmp is planted wide open and the cache folder exists with mode 0755.
// folderProblem must name both paths, neither claim nor forward succeeds, and the planted listener
// receives nothing.
TEST_F(SingleInstanceTest, RefusesToRunWhenNoFolderOfItsOwnIsLeft) {
    plant(Planted::wideOpen);
    fs::create_directories(ownFolder());
    chmod(ownFolder().c_str(), 0755);

    SingleInstance instance(name_);
    EXPECT_NE(instance.folderProblem().find(sharedFolder().string()), std::string::npos) << instance.folderProblem();
    EXPECT_NE(instance.folderProblem().find(ownFolder().string()), std::string::npos) << instance.folderProblem();
    EXPECT_FALSE(instance.claim());
    EXPECT_FALSE(instance.forward({kCallback}));
    EXPECT_FALSE(listener_.hasPendingConnections());
}

// With no runtime folder, the /tmp folder is created and left with mode 0700.
TEST_F(SingleInstanceTest, MakesItsFolderUnderTmpPrivate) {
    SingleInstance instance(name_);
    ASSERT_TRUE(instance.claim());
    EXPECT_EQ(fs::path(instance.socketPath()).parent_path(), sharedFolder());
    struct stat status {};
    ASSERT_EQ(lstat(sharedFolder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0700u);
}

// The optional tells "called with an empty list" apart from "never called": forward({}) still
// connects, and the callback receives an empty vector.
TEST_F(SingleInstanceTest, AStartWithoutAddressesReachesTheRunningInstanceAsAnEmptyList) {
    SingleInstance running(name_);
    ASSERT_TRUE(running.claim());
    std::optional<std::vector<std::string>> received;
    ASSERT_TRUE(running.listen([&](const std::vector<std::string>& urls) { received = urls; }));

    SingleInstance later(name_);
    ASSERT_FALSE(later.claim());
    ASSERT_TRUE(later.forward({}));
    ASSERT_TRUE(processEventsUntil([&] { return received.has_value(); }));
    EXPECT_TRUE(received->empty());
}

}  // namespace
