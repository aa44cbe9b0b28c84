/*
 * Tests ManualRunLoop, a run loop whose clock moves only when advance() is called. A table of
 * timelines checks that posted tasks, delayed tasks and repeating timers run at the right
 * simulated second, with ties taken in queue order. Single tests cover runUntilIdle, timer
 * invalidation and the timer handle's ownership. The last tests check RunLoop::setMain, and that
 * main() stops the process with a message naming setMain when nothing is installed.
 */
#include "platform/ManualRunLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Seconds = std::chrono::seconds;

// A fixed start keeps the expected times independent of the real clock; entries are recorded in
// whole seconds after it.
const RunLoop::Clock::time_point start = RunLoop::Clock::time_point(Seconds(1'700'000'000));

// What ran, and what the clock said while it ran, in seconds from the start.
struct Timeline {
    ManualRunLoop& loop;
    std::vector<std::pair<std::string, long>> entries;

    std::function<void()> record(std::string label) {
        // The label is captured by value, and the time is read when the returned function runs,
        // not when record() is called.
        return [this, label] { entries.emplace_back(label, secondsNow()); };
    }
    long secondsNow() const { return std::chrono::duration_cast<Seconds>(loop.now() - start).count(); }
};

struct TimelineCase {
    std::string name;
    std::function<void(ManualRunLoop&, Timeline&)> setUp;
    RunLoop::Duration advanceBy;
    std::vector<std::pair<std::string, long>> expected;
};

std::vector<std::pair<std::string, long>> everyInterval(const std::string& label, long interval, long until) {
    std::vector<std::pair<std::string, long>> ticks;
    // Lists each multiple of interval up to and including until, so everyInterval("tick", 300,
    // 3600) gives 12 ticks, from 300 to 3600.
    for (long at = interval; at <= until; at += interval) ticks.emplace_back(label, at);
    return ticks;
}

std::vector<TimelineCase> timelineCases() {
    return {
        {"dispatchAfter runs in time order",
         [](ManualRunLoop& loop, Timeline& t) {
             loop.dispatchAfter(30s, t.record("c"));
             loop.dispatchAfter(10s, t.record("a"));
             loop.dispatchAfter(20s, t.record("b"));
         },
         60s,
         {{"a", 10}, {"b", 20}, {"c", 30}}},
        {"ties run in the order they were queued, posts first",
         [](ManualRunLoop& loop, Timeline& t) {
             loop.dispatchAfter(10s, t.record("x"));
             loop.dispatchAfter(10s, t.record("y"));
             // A post is due at the current time, 0 s, so it runs before the three entries due at
             // 10 s, which keep their queueing order.
             loop.post(t.record("posted"));
             loop.dispatchAfter(10s, t.record("z"));
         },
         10s,
         {{"posted", 0}, {"x", 10}, {"y", 10}, {"z", 10}}},
        {"a 300 s timer over 3600 s fires 12 times",
         [](ManualRunLoop& loop, Timeline& t) {
             // 3600 / 300 gives 12 ticks, the last exactly at the end of the advance, so an entry
             // due at that end still runs.
             loop.scheduleRepeating(300s, [&t, tick = t.record("tick")](Timer&) { tick(); });
         },
         3600s, everyInterval("tick", 300, 3600)},
        {"a timer invalidated inside its own tick fires no more",
         [](ManualRunLoop& loop, Timeline& t) {
             loop.scheduleRepeating(60s, [&t, tick = t.record("tick")](Timer& timer) {
                 tick();
                 // The check runs after the third tick is recorded, at 180 s; invalidating from
                 // inside the callback stops every tick from 240 s on.
                 if (t.entries.size() == 3) timer.invalidate();
             });
         },
         600s,
         {{"tick", 60}, {"tick", 120}, {"tick", 180}}},
        {"a task posted from a task runs at that task's time",
         [](ManualRunLoop& loop, Timeline& t) {
             loop.dispatchAfter(50s, [&loop, &t] {
                 t.record("outer")();
                 loop.post(t.record("posted"));
             });
             loop.dispatchAfter(51s, t.record("later"));
         },
         100s,
         {{"outer", 50}, {"posted", 50}, {"later", 51}}},
        {"a delay asked for inside a task counts from that task's time",
         [](ManualRunLoop& loop, Timeline& t) {
             loop.dispatchAfter(10s, [&loop, &t] { loop.dispatchAfter(5s, t.record("inner")); });
         },
         20s,
         {{"inner", 15}}},
        {"timer ticks and delayed tasks interleave; a tie goes to the entry queued first",
         [](ManualRunLoop& loop, Timeline& t) {
             loop.scheduleRepeating(100s, [tick = t.record("tick")](Timer&) { tick(); });
             loop.dispatchAfter(150s, t.record("task"));
             // The tick due at 200 s is queued when the tick at 100 s runs, which is after "tie"
             // was queued during set-up, so "tie" runs first.
             loop.dispatchAfter(200s, t.record("tie"));
         },
         250s,
         {{"tick", 100}, {"task", 150}, {"tie", 200}, {"tick", 200}}},
        {"a task due after the end of the advance waits",
         [](ManualRunLoop& loop, Timeline& t) { loop.dispatchAfter(100s, t.record("late")); },
         99s,
         {}},
    };
}

void PrintTo(const TimelineCase& c, std::ostream* stream) {
    *stream << c.name;
}

class ManualRunLoopTimelineTest : public ::testing::TestWithParam<TimelineCase> {};

TEST_P(ManualRunLoopTimelineTest, RunsEachEntryAtItsOwnMoment) {
    ManualRunLoop loop(start);
    Timeline timeline{loop, {}};
    GetParam().setUp(loop, timeline);

    loop.advance(GetParam().advanceBy);

    EXPECT_EQ(timeline.entries, GetParam().expected);
    // Whatever ran, the clock must end exactly advanceBy past the start.
    EXPECT_EQ(loop.now(), start + GetParam().advanceBy);
}

INSTANTIATE_TEST_SUITE_P(Timelines, ManualRunLoopTimelineTest, ::testing::ValuesIn(timelineCases()),
                         [](const auto& info) {
                             std::string name;
                             for (char c : info.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(ManualRunLoopTest, PostNeverRunsInsideThePostAndRunUntilIdleRunsWhatTasksPost) {
    ManualRunLoop loop(start);
    std::vector<std::string> ran;
    loop.post([&] {
        ran.push_back("first");
        loop.post([&] { ran.push_back("second"); });
    });
    loop.dispatchAfter(1ms, [&] { ran.push_back("future"); });
    EXPECT_TRUE(ran.empty());

    // runUntilIdle returns how many tasks it ran: the first task and the one it posted. The task
    // due after 1 ms stays pending because the clock does not move.
    EXPECT_EQ(loop.runUntilIdle(), 2u);

    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(loop.now(), start);
    EXPECT_EQ(loop.pendingCount(), 1u);
}

TEST(ManualRunLoopTest, TimerInvalidatedFromOutsideLeavesNothingPending) {
    ManualRunLoop loop(start);
    int ticks = 0;
    auto timer = loop.scheduleRepeating(300s, [&](Timer&) { ++ticks; });
    loop.advance(600s);
    ASSERT_EQ(ticks, 2);
    // After ticks at 300 s and 600 s, the timer's next tick is the one pending entry.
    EXPECT_EQ(loop.pendingCount(), 1u);

    timer->invalidate();

    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(loop.pendingCount(), 0u);
    loop.advance(3600s);
    EXPECT_EQ(ticks, 2);
}

TEST(ManualRunLoopTest, TimerKeepsFiringWhenTheCallerDropsItsHandle) {
    ManualRunLoop loop(start);
    int ticks = 0;
    // The returned handle is discarded, yet the loop keeps the timer, which ticks once a second
    // for 10 s.
    loop.scheduleRepeating(1s, [&](Timer&) { ++ticks; });

    loop.advance(10s);

    EXPECT_EQ(ticks, 10);
}

TEST(RunLoopTest, MainIsTheInstalledRunLoop) {
    ManualRunLoop loop(start);
    RunLoop::setMain(&loop);
    EXPECT_EQ(&RunLoop::main(), &loop);
    RunLoop::setMain(nullptr);
}

TEST(RunLoopDeathTest, MainWithoutOneInstalledStopsWithAClearMessage) {
    RunLoop::setMain(nullptr);
    EXPECT_DEATH(RunLoop::main(), "setMain");
}

}  // namespace
