// What a screen or a table lets go of lives until the handler that let go of it has returned, also when
// that handler waits in an alert's nested loop.
#include <memory>

#include <gtest/gtest.h>

#include "identity/IdentityTestEnvironment.h"
#include "platform/ManualRunLoop.h"
#include "platform/RunLoop.h"
#include "qt/DeferredRelease.h"

namespace {

class DeferredReleaseTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::setMain(&runLoop); }
    void TearDown() override { RunLoop::setMain(&IdentityTestEnvironment::shared().runLoop()); }

    ManualRunLoop runLoop;
};

TEST_F(DeferredReleaseTest, GoesOnTheNextTurnOfTheLoop) {
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> watched = held;

    DeferredRelease::release(std::move(held));

    EXPECT_FALSE(watched.expired());
    runLoop.runUntilIdle();
    EXPECT_TRUE(watched.expired());
}

TEST_F(DeferredReleaseTest, WaitsForTheEndOfEveryNestedLoop) {
    auto held = std::make_shared<int>(1);
    const std::weak_ptr<int> watched = held;
    {
        const DeferredRelease::NestedLoop outer;
        {
            const DeferredRelease::NestedLoop inner;
            DeferredRelease::release(std::move(held));
            runLoop.runUntilIdle();
            EXPECT_FALSE(watched.expired()) << "the inner alert is open";
        }
        runLoop.runUntilIdle();
        EXPECT_FALSE(watched.expired()) << "the outer alert is open";
    }
    EXPECT_FALSE(watched.expired()) << "the handler under the alerts has not returned yet";
    runLoop.runUntilIdle();
    EXPECT_TRUE(watched.expired());
}

}  // namespace
