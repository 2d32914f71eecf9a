// The nice value of every thread of the program, and when lowering it again
// is allowed.

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include <platform/os/priority.hpp>

namespace priority_test {

using platform::os::nice_allowed_by_limit;
using platform::os::status_has_sys_nice;

// A nice value n needs a limit of at least 20 - n: 10 needs 10, 19 needs 1 and -20 needs 40. The
// largest 64-bit limit must count as large, not turn negative through narrowing.
TEST(Priority, TheLimitRule) {
  struct Case {
    int nice;
    std::uint64_t limit;
    bool allowed;
  };
  const Case cases[] = {
      {0, 0, false},   {0, 19, false}, {0, 20, true}, {0, 40, true}, {0, UINT64_MAX, true},
      {10, 10, true},  {10, 9, false}, {19, 1, true}, {-20, 40, true}, {-20, 39, false},
      {20, 0, true},   // 20 - 20 = 0 needs nothing
  };
  for (const auto& c : cases) EXPECT_EQ(nice_allowed_by_limit(c.nice, c.limit), c.allowed) << c.nice << " " << c.limit;
}

// The deciding bit is 23, hexadecimal 800000; 7fffff sets all bits below it and is refused. Only
// the CapEff line counts, and a missing or unreadable one means no.
TEST(Priority, TheCapabilityLine) {
  EXPECT_TRUE(status_has_sys_nice("Name:\tx\nCapInh:\t0000000000000000\nCapEff:\t000001ffffffffff\n"));
  EXPECT_TRUE(status_has_sys_nice("CapEff:\t0000000000800000"));
  EXPECT_FALSE(status_has_sys_nice("CapPrm:\t000001ffffffffff\nCapEff:\t0000000000000000\n"));
  EXPECT_FALSE(status_has_sys_nice("CapEff:\t00000000007fffff\n"));
  EXPECT_FALSE(status_has_sys_nice("Name:\tx\n"));
  EXPECT_FALSE(status_has_sys_nice("CapEff:\tzz\n"));
}

// Every thread, the ones started before the call included, takes the value;
// run only where the program may return to 0 afterwards.
TEST(Priority, EveryThreadTakesTheValueAndComesBack) {
  if (!platform::os::nice_reachable(platform::os::normal_nice)) GTEST_SKIP() << "cannot lower the nice value here";
  // Zero means the thread has not yet published its id.
  std::atomic<pid_t> other{0};
  std::atomic<bool> done{false};
  // Keeps running until done is set, so its nice value can still be read.
  std::thread t([&] {
    other = static_cast<pid_t>(::syscall(SYS_gettid));
    while (!done) std::this_thread::yield();
  });
  while (other == 0) std::this_thread::yield();
  const pid_t self = static_cast<pid_t>(::syscall(SYS_gettid));

  // Expectations, not assertions, from here on: an early return would destroy a joinable thread
  // and terminate the program.
  EXPECT_GE(platform::os::set_nice_of_all_threads(platform::os::background_nice), 2u);
  EXPECT_EQ(platform::os::nice_of_thread(self), platform::os::background_nice);
  EXPECT_EQ(platform::os::nice_of_thread(other), platform::os::background_nice);
  platform::os::set_nice_of_all_threads(platform::os::normal_nice);
  EXPECT_EQ(platform::os::nice_of_thread(self), 0);
  EXPECT_EQ(platform::os::nice_of_thread(other), 0);
  done = true;
  t.join();
}

}  // namespace priority_test
