/*
 * Exercises the logger from the filter through to the sinks. A call passes the level and target
 * filter first, and only then is the message formatted and handed to the registered sinks with its
 * time and optional keys. Most tests register a CaptureSink and inspect the records it collected.
 * The sink list is shared by the whole process, so each test keeps its sinks in local scope or
 * removes them itself. The remaining tests cover quiet errors, escaping of control characters, and
 * sinks being removed while calls are running.
 */
#include <support/log/log.hpp>
#include <support/log/quiet.hpp>
#include <support/tasks/pool.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <map>
#include <thread>

namespace log_test {

namespace log = support::log;
using log::Level;

TEST(LogFilter, PassesByLevelAndTarget) {
  struct Case {
    std::string_view target;
    Level level;
    bool passes;
  };
  // Targets that begin with "velmoth" pass from Debug up, and the others from Info up. The match
  // is on the start of the text and is case-sensitive: "velmoth_gui::unity" passes at Debug, while
  // "velmot", "Velmoth_vpm" and "orvandel::velmoth" do not.
  const Case cases[] = {
      {"orvandel::commands::project", Level::Error, true},
      {"orvandel::commands::project", Level::Warn, true},
      {"orvandel::commands::project", Level::Info, true},
      {"orvandel::commands::project", Level::Debug, false},
      {"orvandel::commands::project", Level::Trace, false},
      {"velmoth_vpm::unity_project::add_package", Level::Debug, true},
      {"velmoth_vpm::unity_project::add_package", Level::Trace, false},
      {"velmoth_litedb::file_io", Level::Debug, true},
      {"velmoth_gui::unity", Level::Debug, true},
      {"velmoth", Level::Debug, true},
      {"velmot", Level::Debug, false},
      {"Velmoth_vpm", Level::Debug, false},
      {"orvandel::velmoth", Level::Debug, false},
      {"panic", Level::Error, true},
      {"", Level::Info, true},
      {"", Level::Debug, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.target, log::level_name(c.level)));
    EXPECT_EQ(log::enabled(c.level, c.target), c.passes);
    // A new capture for each case means that the count can only be 0 or 1 for the record just
    // logged.
    log::CaptureSink capture;
    log::log(c.level, c.target, "m");
    EXPECT_EQ(capture.records().size(), c.passes ? 1u : 0u);
  }
}

// Counts how often fmt formats it.
struct Counted {
  // The formatter sees its argument as const, so the count is kept outside and reached through a
  // pointer. The caller's counter must outlive the logging call.
  std::atomic<int>* count;
};

}  // namespace

// A specialisation of an fmt template cannot be declared inside log_test, so that namespace is
// closed before it and opened again after it. It has to come before the first log call that
// formats a Counted.
template <>
struct fmt::formatter<log_test::Counted> : fmt::formatter<std::string_view> {
  auto format(const log_test::Counted& c, fmt::format_context& ctx) const {
    ++*c.count;
    return fmt::formatter<std::string_view>::format("x", ctx);
  }
};

namespace log_test {

TEST(LogFilter, DroppedRecordsAreNotFormatted) {
  std::atomic<int> count = 0;
  log::CaptureSink capture;
  // Trace is too low even for a velmoth target, and Debug is too low for an orvandel one, so both
  // calls must return without touching their arguments.
  log::trace("velmoth_vpm::x", "{}", Counted{&count});
  log::debug("orvandel::x", "{}", Counted{&count});
  EXPECT_EQ(count, 0);
  log::debug("velmoth_vpm::x", "{}", Counted{&count});
  EXPECT_EQ(count, 1);
}

TEST(LogRecords, CarryMessageKeysAndTime) {
  log::CaptureSink capture;
  // The clock is read before and after the calls, since the exact time of a record cannot be known
  // but must lie between the two.
  const auto before = std::chrono::system_clock::now();
  log::info("velmoth_vpm::environment::settings", "loading took {} of {}", "12.5ms", 3);
  log::error("orvandel::commands", {.gui_toast = false}, "failed: {}", "boom");
  log::warn("orvandel::commands::project", {.gui_toast = true, .project_path = "C:\\p"}, "w");
  log::log(Level::Info, "t", log::Keys{.project_path = "/p"}, "plain");
  const auto after = std::chrono::system_clock::now();

  const auto records = capture.records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].level, Level::Info);
  EXPECT_EQ(records[0].target, "velmoth_vpm::environment::settings");
  EXPECT_EQ(records[0].message, "loading took 12.5ms of 3");
  // A key that was not given stays empty, which is different from false: record 1 below was given
  // false explicitly.
  EXPECT_EQ(records[0].gui_toast, std::nullopt);
  EXPECT_EQ(records[0].project_path, std::nullopt);
  EXPECT_GE(records[0].time, before);
  EXPECT_LE(records[0].time, after);
  EXPECT_EQ(records[1].gui_toast, false);
  EXPECT_EQ(records[1].message, "failed: boom");
  EXPECT_EQ(records[2].gui_toast, true);
  EXPECT_EQ(records[2].project_path, "C:\\p");
  EXPECT_EQ(records[3].gui_toast, std::nullopt);
  EXPECT_EQ(records[3].project_path, "/p");
  EXPECT_EQ(capture.messages(Level::Error), std::vector<std::string>{"failed: boom"});
}

TEST(LogRecords, ErrorsOfUnaskedWorkAreNeverToasts) {
  log::CaptureSink capture;
  log::begin_quiet_errors();
  // Quiet sections nest. After the first end one section is still open, so "quiet" is marked false
  // as well, and only the second end makes errors loud again.
  log::begin_quiet_errors();
  log::error("t", "nested");
  log::end_quiet_errors();
  log::error("t", "quiet");
  // A value chosen by the caller wins over the quiet section. Warnings are left alone, since only
  // errors are affected.
  log::error("t", {.gui_toast = true}, "chosen");
  log::warn("t", "a warning");
  // Another thread is not quiet.
  std::thread([] { log::error("t", "elsewhere"); }).join();
  log::end_quiet_errors();
  log::error("t", "loud");
  std::vector<std::pair<std::string, std::optional<bool>>> seen;
  for (const auto& r : capture.records()) seen.emplace_back(r.message, r.gui_toast);
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::optional<bool>>>{{"nested", false},
                                                                            {"quiet", false},
                                                                            {"chosen", true},
                                                                            {"a warning", std::nullopt},
                                                                            {"elsewhere", std::nullopt},
                                                                            {"loud", std::nullopt}}));
}

TEST(LogRecords, ATaskStartedByUnaskedWorkIsQuietToo) {
  log::CaptureSink capture;
  support::tasks::Pool pool(support::tasks::PoolOptions{.name = "quiet-test", .max_threads = 2});
  log::begin_quiet_errors();
  // The quiet state is taken over when the task is spawned. The section is closed right
  // afterwards, possibly before the task has run, and the task's error must still be marked.
  auto quiet = pool.spawn([] { log::error("t", "in a task of unasked work"); });
  log::end_quiet_errors();
  auto loud = pool.spawn([] { log::error("t", "in a task of asked work"); });
  ASSERT_TRUE(quiet.join().has_value());
  ASSERT_TRUE(loud.join().has_value());
  // With two threads the tasks may log in either order, so the records are compared by message and
  // not by position.
  std::map<std::string, std::optional<bool>> seen;
  for (const auto& r : capture.records()) seen.emplace(r.message, r.gui_toast);
  EXPECT_EQ(seen, (std::map<std::string, std::optional<bool>>{{"in a task of unasked work", false},
                                                              {"in a task of asked work", std::nullopt}}));
}

TEST(LogText, ControlCharactersAreEscaped) {
  // A display name read from an imported file, say: its line feed must not
  // start a line of its own.
  struct Case {
    std::string text;
    std::string escaped;
  };
  const Case cases[] = {
      {"plain text, \xc2\xa0 and \xe3\x80\x80 kept", "plain text, \xc2\xa0 and \xe3\x80\x80 kept"},
      {"Evil\n2026-01-01 [Error] forged", "Evil\\n2026-01-01 [Error] forged"},
      {"\r\t\x1b[31m\x7f", "\\r\\t\\x1b[31m\\x7f"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"next line \xc2\x85 and \xc2\x9f", "next line \\u{85} and \\u{9f}"},
      {"cut \xc2", "cut \xc2"},
      {"back\\slash stays", "back\\slash stays"},
  };
  for (const Case& c : cases) EXPECT_EQ(log::escape_control_characters(c.text), c.escaped) << c.text;
}

TEST(LogSinks, AddRemoveAndFlush) {
  std::vector<std::string> seen;
  int flushes = 0;
  // A sink is a pair of callbacks, one for records and one for flushing. Both refer to locals of
  // this test, so the sink has to be removed before they go out of scope.
  const auto id = log::add_sink({[&](const log::Record& r) { seen.push_back(r.message); }, [&] { ++flushes; }});
  log::CaptureSink capture;
  log::info("t", "one");
  log::flush();
  log::remove_sink(id);
  log::remove_sink(id);  // a second removal is harmless
  log::info("t", "two");
  log::flush();
  EXPECT_EQ(seen, std::vector<std::string>{"one"});
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(capture.messages(Level::Info), (std::vector<std::string>{"one", "two"}));
}

TEST(LogSinks, SinkThatLogsOrRemovesItselfDoesNotDeadlock) {
  log::CaptureSink capture;
  std::atomic<int> calls = 0;
  // The sink needs its own id, which is known only after registration. It captures the variable by
  // reference, and no record is logged until the id has been assigned.
  log::SinkId self = 0;
  self = log::add_sink({[&](const log::Record&) {
                          ++calls;
                          log::error("inner", "logged from a sink");  // dropped
                          log::flush();                               // skips the sink itself
                          // Removal from inside the sink's own call must return at once. Waiting
                          // for running calls to end, as the next test requires between threads,
                          // would here mean waiting for itself.
                          log::remove_sink(self);
                        },
                        [&] { ADD_FAILURE() << "flushed from inside its own call"; }});
  log::info("t", "outer");
  log::info("t", "after removal");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(capture.messages(Level::Info), (std::vector<std::string>{"outer", "after removal"}));
  // The capture was registered too, so an empty list shows that the record logged from inside the
  // sink reached no sink at all.
  EXPECT_TRUE(capture.messages(Level::Error).empty());
}

TEST(LogSinks, RemovalWaitsForCallsOnOtherThreads) {
  std::latch entered(1), release(1);
  std::atomic<bool> finished = false;
  const auto id = log::add_sink({[&](const log::Record&) {
                                   entered.count_down();
                                   release.wait();
                                   finished = true;
                                 },
                                 {}});
  std::thread logger([] { log::info("t", "slow"); });
  // Ensures that the sink's call is under way before removal begins. Otherwise the sink might be
  // removed before the record reached it, and finished would stay false.
  entered.wait();
  std::thread remover([&] {
    // However the threads interleave from here, remove_sink may return only once the running call
    // has ended. The sink refers to locals, and its owner may destroy them right after removal.
    log::remove_sink(id);
    EXPECT_TRUE(finished);
  });
  // This must come before the join: the remover waits for the sink, and the sink waits for this
  // latch.
  release.count_down();
  remover.join();
  logger.join();
}

TEST(LogSinks, ConcurrentLoggingReachesEverySink) {
  log::CaptureSink capture;
  constexpr int threads = 4, per_thread = 200;
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    // The thread number is captured by value, since the loop variable changes while the threads
    // run.
    pool.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i) {
        log::info("t", "{}:{}", t, i);
        if (i % 50 == 0) {  // sinks come and go meanwhile
          log::CaptureSink passing;
          log::info("t", "with a passing sink");
        }
      }
    });
  }
  for (auto& th : pool) th.join();
  // i % 50 is zero for 0, 50, 100 and 150, so each thread logs 4 extra records: 4 × (200 + 4) =
  // 816. The capture outlives the passing sinks and must have received all of them.
  EXPECT_EQ(capture.records().size(), static_cast<std::size_t>(threads * (per_thread + per_thread / 50)));
}

}  // namespace
