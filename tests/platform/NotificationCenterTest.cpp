/*
 * Tests NotificationCenter against a ManualRunLoop that is installed as the main run loop for each
 * test. post() queues delivery on that loop, so observers run only inside runUntilIdle(), and
 * whether an observer is still registered is decided at that moment.
 */
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ManualRunLoop.h"
#include "platform/RunLoop.h"

namespace {

class NotificationCenterTest : public testing::Test {
protected:
    void SetUp() override { RunLoop::setMain(&loop); }
    void TearDown() override { RunLoop::setMain(nullptr); }

    ManualRunLoop loop;
    NotificationCenter center;
    std::vector<std::string> received;
};

TEST_F(NotificationCenterTest, ObserversOfTheNameRunOnTheMainQueueAfterThePost) {
    center.addObserver("a", [this](const std::string& name) { received.push_back("first " + name); });
    center.addObserver("b", [this](const std::string& name) { received.push_back("other " + name); });
    center.addObserver("a", [this](const std::string& name) { received.push_back("second " + name); });
    // Observers of "a" run in the order they were added, and the observer of "b" is not called.
    center.post("a");
    EXPECT_TRUE(received.empty());
    loop.runUntilIdle();
    EXPECT_EQ(received, (std::vector<std::string>{"first a", "second a"}));
}

TEST_F(NotificationCenterTest, RemovedObserverIsNotCalledEvenForAnEarlierPost) {
    const auto token = center.addObserver("a", [this](const std::string& name) { received.push_back(name); });
    center.post("a");
    center.removeObserver(token);
    loop.runUntilIdle();
    EXPECT_TRUE(received.empty());
}

TEST_F(NotificationCenterTest, ObserverMayChangeTheCentreWhileCalled) {
    NotificationCenter::ObserverToken token = 0;
    token = center.addObserver("a", [&](const std::string& name) {
        received.push_back(name);
        // The observer removes itself before posting again. The second post, run in the same
        // runUntilIdle, finds no observer, so "a" is recorded once.
        center.removeObserver(token);
        center.post("a");
    });
    center.post("a");
    loop.runUntilIdle();
    EXPECT_EQ(received, std::vector<std::string>{"a"});
}

}  // namespace
