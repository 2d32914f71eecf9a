/*
 * Tests delayed tasks and clock sleeps without real waiting: a manual clock moves when the test
 * advances it, and a stop request ends a sleep early.
 */
#include <support/tasks/clock.hpp>

#include <gtest/gtest.h>

namespace tasks_clock_test {

using namespace std::chrono_literals;
using namespace support::tasks;

TEST(Timer, RunsOnceTheDelayHasPassedOnTheInjectedClock) {
  ManualClock manual;
  Pool pool({.max_threads = 2});
  auto timer = spawn_after(pool, manual.clock(), 1s, [] { return 7; });
  // The task must be asleep before the clock moves, or the advances could pass before it has
  // started its delay.
  manual.wait_for_sleepers(1);
  manual.advance(999ms);
  EXPECT_FALSE(timer.is_finished());  // the deadline is not reached: the body cannot have run
  manual.advance(1ms);
  EXPECT_EQ(timer.join(), 7);
  EXPECT_EQ(manual.now(), Clock::time_point(1s));
}

TEST(Timer, StoppedBeforeItsDeadlineDoesNotRun) {
  ManualClock manual;
  Pool pool({.max_threads = 1});
  bool ran = false;
  auto timer = spawn_after(pool, manual.clock(), 500ms, [&] { ran = true; });
  manual.wait_for_sleepers(1);
  timer.request_stop();
  const auto r = timer.join();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, JoinError::Kind::Cancelled);
  EXPECT_FALSE(ran);
}

TEST(Clock, RealClockSleepEndsEarlyOnStop) {
  std::stop_source stop;
  stop.request_stop();
  const Clock clock;
  // False means the sleep was cut short, here at once because the stop came first.
  EXPECT_FALSE(clock.sleep_for(1h, stop.get_token()));
  EXPECT_TRUE(clock.sleep_for(0ns));
}

}  // namespace
