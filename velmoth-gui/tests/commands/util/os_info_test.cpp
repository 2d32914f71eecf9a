// The system description: computed once for any number of first callers,
// the command's fallback, and the Windows forms.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <orvandel/commands/util/os_info.hpp>

#include "util_fixture.hpp"

namespace util_os_info_test {

namespace json = support::json;

using orvandel::commands::util::OnceText;
using orvandel::commands::util::windows_version_os_text;
using orvandel::commands::util::windows_wmi_os_text;

// The yields in the computation keep it running while other threads reach `get()`. Without them
// the first caller might finish before the rest arrive, and the test would pass without any
// contention.
TEST(OsInfoText, TenConcurrentFirstCallersShareOneComputation) {
  std::atomic<int> computed{0};
  OnceText text([&] {
    ++computed;
    for (int i = 0; i < 1000; ++i) std::this_thread::yield();  // give the others time to arrive
    return std::string("Debian GNU/Linux 12 (bookworm) (6.1.0-13-amd64)");
  });
  // The count must equal the number of threads started below; with fewer arrivals each of them
  // would wait forever.
  std::latch start(10);
  // Sized up front so that each thread writes only its own slot and no lock is needed. The
  // thread's lambda takes `i` by value because the loop goes on changing it.
  std::vector<const std::string*> seen(10);
  std::vector<std::thread> threads;
  for (int i = 0; i < 10; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &text.get();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(computed, 1);
  for (const auto* s : seen) {
    // Comparing addresses shows that all callers got the one stored string, not equal copies.
    EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(*s, "Debian GNU/Linux 12 (bookworm) (6.1.0-13-amd64)");
  }
  (void)text.get();
  EXPECT_EQ(computed, 1);
}

// The text varies with the machine, so the test checks only that it is not empty and that a second
// call returns the same object.
TEST(OsInfoText, TheProcessWideTextIsKept) {
  const std::string& first = orvandel::commands::util::os_info_text();
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(&orvandel::commands::util::os_info_text(), &first);
}

TEST(OsInfoText, WindowsForms) {
  EXPECT_EQ(windows_wmi_os_text("Microsoft Windows 11 Pro", "10.0.22631"), "Microsoft Windows 11 Pro (10.0.22631)");
  struct Case {
    std::u16string service_pack;
    std::string text;
  };
  // The service pack ends at its first NUL, and an empty one drops the brackets. The explicit
  // length 8 (3 + 1 + 4) keeps `\0junk` in the input. A lone surrogate becomes U+FFFD, a valid
  // pair becomes one character, and 128 units with no NUL are used in full.
  const std::vector<Case> cases = {
      {u"", "Windows 10.0.22631"},
      {u"Service Pack 1", "Windows 10.0.22631 (Service Pack 1)"},
      {std::u16string(u"SP2\0junk", 8), "Windows 10.0.22631 (SP2)"},
      {std::u16string(1, u'\0') + u"junk", "Windows 10.0.22631"},
      {std::u16string(1, char16_t(0xD800)) + u"x", "Windows 10.0.22631 (\uFFFDx)"},
      {u"\U0001F600", "Windows 10.0.22631 (\U0001F600)"},
      {std::u16string(128, u'a'), "Windows 10.0.22631 (" + std::string(128, 'a') + ")"},
  };
  for (const auto& c : cases) EXPECT_EQ(windows_version_os_text(10, 0, 22631, c.service_pack), c.text);
}

class UtilOsInfo : public util_fixture::UtilCommands {};

TEST_F(UtilOsInfo, TheCommandAndItsFallback) {
  auto answer = call("util_os_info");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, R"("Test OS 1.0")");
  // Defining the command again replaces the fixture's version. The exception must not reach the
  // caller: the answer is still a success, carrying the fallback text.
  orvandel::commands::util::define_os_info_arm(dispatcher, *blocking, []() -> std::string {
    throw std::runtime_error("the description could not be read");
  });
  auto failed = call("util_os_info");
  ASSERT_TRUE(failed.ok);
  EXPECT_EQ(failed.json, R"("unknown OS")");
}

}  // namespace util_os_info_test
