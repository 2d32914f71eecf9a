/*
 * Runs asynchronous commands on a real task pool against a fake shell and checks what the page
 * "main" receives. A preparation fails, answers with a result at once, or hands over work for the
 * pool; the reply tells which, and later news travels as events named after the channel, such as
 * "c1:finished". The page stops work by emitting the channel's ":cancel" event. Latches and
 * futures fix the order between threads, and the tests join the pool before they compare the full
 * list of events. The last test checks record texts without a shell.
 */
#include <orvandel/commands/async_command.hpp>
#include <orvandel/commands/long_running.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <latch>

#include <support/json/writer.hpp>

#include <orvandel/commands/records.hpp>
#include <orvandel/shell/fake_backend.hpp>

namespace async_command_test {

namespace commands = orvandel::commands;
namespace shell = orvandel::shell;
namespace json = support::json;
using commands::AsyncCommandContext;
using commands::AsyncStart;
using commands::CommandError;
using Progress = commands::FileProgress64;
using Start = AsyncStart<Progress, std::string>;
using Prepared = std::expected<Start, CommandError>;

// Member order matters. The window is opened from the fake shell, so the shell is declared before
// it. The pool comes last and is therefore destroyed first, while the window, shell and log that
// its tasks use still exist.
class AsyncCommandTest : public ::testing::Test {
 protected:
  AsyncCommandTest() : window(fake.open_window("main")) {}

  // Names and payloads the page received, as "name payload".
  std::vector<std::string> page_events() {
    std::vector<std::string> out;
    for (const auto& e : fake.delivered("main")) out.push_back(e.name + " " + e.payload_json);
    return out;
  }
  // Waits until the program emits `name` (native listeners hear every emit).
  std::shared_future<void> when_emitted(const std::string& name) {
    // The listener outlives this call, so the promise and the flag are shared with it. The flag is
    // needed because setting a promise twice throws, and an event may be emitted more than once.
    auto promise = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    // Register before starting the command, or an early event is missed and the wait never ends.
    // Events that carry a window name are left out.
    fake.app()->listen(name, [promise, once](const shell::Event& e) {
      if (e.window.empty()) std::call_once(*once, [&] { promise->set_value(); });
    });
    return promise->get_future().share();
  }
  // Destroying the pool is how the tests wait for its tasks. Afterwards the pointer is null, so
  // run() must not be called until a new pool is set.
  void join_tasks() { pool.reset(); }

  // Fixes the progress and result types that most tests share and takes any callable as the
  // preparation.
  template <class Prepare>
  std::expected<json::Value, CommandError> run(std::string channel, Prepare prepare) {
    return commands::run_async_command<Progress, std::string>(*pool, channel, window, std::move(prepare));
  }

  support::log::CaptureSink log;
  shell::FakeShell fake;
  shell::Window window;
  std::unique_ptr<support::tasks::Pool> pool = std::make_unique<support::tasks::Pool>(
      support::tasks::PoolOptions{.name = "test-async", .max_threads = 4});
};

TEST_F(AsyncCommandTest, StartedThenProgressThenFinished) {
  // Taken before the command starts, since the work may finish before run() returns.
  auto finished = when_emitted("c1:finished");
  auto reply = run("c1", []() -> Prepared {
    return Start::next([](AsyncCommandContext<Progress>& ctx) -> std::expected<std::string, CommandError> {
      (void)ctx.emit_progress({2, 1, "Assets/a"});
      (void)ctx.emit_progress({2, 2, "Assets/b"});
      return std::string("/copy");
    });
  });
  ASSERT_TRUE(reply.has_value());
  // The reply says only that work has begun; the value "/copy" arrives in the finished event.
  EXPECT_EQ(json::to_compact(*reply), R"({"type":"Started"})");
  finished.wait();
  // The finished event alone does not show that the task is over. The join does, and the late
  // cancel below relies on it.
  join_tasks();
  EXPECT_EQ(page_events(), (std::vector<std::string>{
                               R"(c1:progress {"total":2,"proceed":1,"last_proceed":"Assets/a"})",
                               R"(c1:progress {"total":2,"proceed":2,"last_proceed":"Assets/b"})",
                               R"(c1:finished {"type":"Success","value":"/copy"})",
                           }));
  // The listener went with the task: a late cancel does nothing.
  ASSERT_TRUE(fake.page_emit("main", "c1:cancel", json::Value()).has_value());
  EXPECT_EQ(page_events().size(), 3u);
}

// The outcome of a preparation that starts no work is in the reply alone: an error, or a "Result"
// with its value. Later cancels on those channels bring no ":cancelled" event, which the empty
// list at the end shows.
TEST_F(AsyncCommandTest, PreparationOutcomesRegisterNoListener) {
  auto failed = run("c2", []() -> Prepared { return std::unexpected(CommandError::unrecoverable_message("no project")); });
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().text(), "no project");
  auto result = run("c3", []() -> Prepared { return Start::finished("/done"); });
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(json::to_compact(*result), R"({"type":"Result","value":"/done"})");
  (void)fake.page_emit("main", "c2:cancel", json::Value());
  (void)fake.page_emit("main", "c3:cancel", json::Value());
  // The space makes the channel name invalid, so the command is refused although its preparation
  // would give a result.
  auto refused = run("bad channel", []() -> Prepared { return Start::finished("x"); });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "invalid channel name: bad channel");
  join_tasks();
  EXPECT_TRUE(page_events().empty());
}

TEST_F(AsyncCommandTest, CancelStopsARunningWork) {
  // Holds back the cancel until the work is really running; otherwise the test could pass on a
  // cancel that came earlier.
  std::latch running(1);
  auto reply = run("c4", [&]() -> Prepared {
    return Start::next([&](AsyncCommandContext<Progress>& ctx) -> std::expected<std::string, CommandError> {
      running.count_down();
      std::mutex m;
      std::condition_variable_any cv;
      std::unique_lock lock(m);
      // The predicate is never true, so only the stop token can end this wait. The "any" variant
      // of the condition variable is the one that accepts a stop token.
      cv.wait(lock, ctx.stop(), [] { return false; });
      // Leaves the work once a stop is requested, so the return below is not reached and no
      // finished event follows.
      ctx.check_stop();
      return std::string("not reached");
    });
  });
  ASSERT_TRUE(reply.has_value());
  running.wait();
  ASSERT_TRUE(fake.page_emit("main", "c4:cancel", json::Value()).has_value());
  join_tasks();
  EXPECT_EQ(page_events(), (std::vector<std::string>{"c4:cancelled null"}));
  (void)fake.page_emit("main", "c4:cancel", json::Value());
  // With the task gone, a second cancel is not answered by another ":cancelled" event.
  EXPECT_EQ(page_events().size(), 1u);
}

// A cancel closes the call's progress: what the work still sends, by the
// context or by a sender taken from it, never reaches the page after
// ":cancelled" (a work that did not stop still finishes).
TEST_F(AsyncCommandTest, NoProgressFollowsTheCancelledEvent) {
  // Two latches set the order: the first shows that the early progress is out, the second keeps
  // the work waiting until the cancel has been delivered.
  std::latch running(1);
  std::latch cancelled(1);
  auto reply = run("c9", [&]() -> Prepared {
    return Start::next([&](AsyncCommandContext<Progress>& ctx) -> std::expected<std::string, CommandError> {
      // Taken before the cancel on purpose, so the test also covers a sender that was obtained
      // while progress was still open.
      const commands::ProgressSender send = ctx.progress_sender();
      (void)ctx.emit_progress({1, 0, "before"});
      (void)send(json::Value("before too"));
      running.count_down();
      cancelled.wait();
      // Progress after a cancel is dropped without an error: the call reports success, yet "after"
      // is not among the events below.
      EXPECT_TRUE(ctx.emit_progress({1, 1, "after"}).has_value());
      (void)send(json::Value("after too"));
      return std::string("did not stop");
    });
  });
  ASSERT_TRUE(reply.has_value());
  running.wait();
  ASSERT_TRUE(fake.page_emit("main", "c9:cancel", json::Value()).has_value());
  cancelled.count_down();
  join_tasks();
  EXPECT_EQ(page_events(), (std::vector<std::string>{
                               R"(c9:progress {"total":1,"proceed":0,"last_proceed":"before"})",
                               R"(c9:progress "before too")",
                               "c9:cancelled null",
                               R"(c9:finished {"type":"Success","value":"did not stop"})",
                           }));
}

// The page cancels as soon as it hears the first progress, which the work
// may send before the command has answered (or even run on): the cancel is
// heard and stops the work.
TEST_F(AsyncCommandTest, CancelSentOnTheFirstProgressStopsTheWork) {
  // The race between the first progress and the command's reply can fall differently on each run,
  // so it is tried twenty times.
  for (int round = 0; round < 20; ++round) {
    // A channel of its own keeps the listeners of earlier rounds, which stay registered, from
    // reacting to this one.
    const std::string channel = fmt::format("r{}", round);
    // Leaves only this round's events for the comparison at its end.
    fake.clear_delivered();
    // The channel is captured by value because the listener stays registered after the round's
    // variable is gone.
    fake.app()->listen(channel + ":progress", [this, channel](const shell::Event& e) {
      if (e.window.empty()) (void)fake.page_emit("main", channel + ":cancel", json::Value());
    });
    auto cancelled = when_emitted(channel + ":cancelled");
    auto reply = run(channel, [&]() -> Prepared {
      return Start::next([](AsyncCommandContext<Progress>& ctx) -> std::expected<std::string, CommandError> {
        (void)ctx.emit_progress({1, 1, "Assets/a"});
        // A bound on a lost cancel, not a measure.
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        // Without a stop the wait ends after ten seconds and the work returns normally, so a lost
        // cancel shows up as a failed check and not as a hang.
        cv.wait_for(lock, ctx.stop(), std::chrono::seconds(10), [] { return false; });
        ctx.check_stop();
        return std::string("the cancel was lost");
      });
    });
    ASSERT_TRUE(reply.has_value());
    // Longer than the ten seconds the work may wait, so the work has ended by itself before the
    // test gives up.
    ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "round " << round;
    join_tasks();
    // The join left no pool, and the next round needs one.
    pool = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-async", .max_threads = 4});
    EXPECT_EQ(page_events(), (std::vector<std::string>{
                                 channel + R"(:progress {"total":1,"proceed":1,"last_proceed":"Assets/a"})",
                                 channel + ":cancelled null",
                             }))
        << "round " << round;
  }
}

// A cancel heard before the task is handed over is kept and stops it then.
TEST_F(AsyncCommandTest, CancelBeforeTheTaskIsAttachedStopsItOnAttach) {
  // Calls the inner steps by hand, because through run() the moment at which the cancel arrives
  // could not be fixed.
  auto call = std::make_shared<commands::detail::AsyncCall>();
  commands::detail::listen_for_cancel(window, "early", call);
  ASSERT_TRUE(fake.page_emit("main", "early:cancel", json::Value()).has_value());
  int stops = 0;
  // The stop function runs during the attach itself, for the cancel that was kept: stops goes from
  // 0 to 1. Each cancel heard while attached runs it again, hence 2 after the next.
  commands::detail::attach_task(*call, [&] { ++stops; });
  EXPECT_EQ(stops, 1);
  ASSERT_TRUE(fake.page_emit("main", "early:cancel", json::Value()).has_value());
  EXPECT_EQ(stops, 2);
  // Ends the listening. The third cancel neither calls the stop function nor emits, so three
  // cancels leave two ":cancelled" events.
  commands::detail::end_call(window, *call);
  ASSERT_TRUE(fake.page_emit("main", "early:cancel", json::Value()).has_value());
  EXPECT_EQ(stops, 2);
  EXPECT_EQ(page_events(), (std::vector<std::string>{"early:cancelled null", "early:cancelled null"}));
}

// Each cancel heard during the work is answered with its own event, and a stop request does not
// change the outcome of work that ignores it: it still ends with Success.
TEST_F(AsyncCommandTest, CancelTwiceWhileRunningAndAWorkThatFinishesAnyway) {
  std::latch running(1);
  std::promise<void> cancelled_twice;
  auto finished = when_emitted("c5:finished");
  auto reply = run("c5", [&]() -> Prepared {
    return Start::next([&](AsyncCommandContext<Progress>&) -> std::expected<std::string, CommandError> {
      running.count_down();
      // Keeps the work alive until both cancels are in, so the finished event must come last.
      cancelled_twice.get_future().wait();
      return std::string("ignored the stop");
    });
  });
  ASSERT_TRUE(reply.has_value());
  running.wait();
  (void)fake.page_emit("main", "c5:cancel", json::Value());
  (void)fake.page_emit("main", "c5:cancel", json::Value());
  cancelled_twice.set_value();
  finished.wait();
  join_tasks();
  EXPECT_EQ(page_events(), (std::vector<std::string>{"c5:cancelled null", "c5:cancelled null",
                                                     R"(c5:finished {"type":"Success","value":"ignored the stop"})"}));
}

// Three ways to fail share one event form. A returned error keeps its message, a thrown exception
// gets the prefix "internal error: " before its text, and a thrown int, which has no text, is
// reported as "unknown panic".
TEST_F(AsyncCommandTest, FailuresAndThrowsEndAsFailed) {
  auto f1 = when_emitted("e1:finished");
  auto f2 = when_emitted("e2:finished");
  auto f3 = when_emitted("e3:finished");
  (void)run("e1", []() -> Prepared {
    return Start::next([](AsyncCommandContext<Progress>&) -> std::expected<std::string, CommandError> {
      return std::unexpected(CommandError::unrecoverable_message("copy failed"));
    });
  });
  (void)run("e2", []() -> Prepared {
    return Start::next([](AsyncCommandContext<Progress>&) -> std::expected<std::string, CommandError> {
      throw std::runtime_error("index out of range");
    });
  });
  (void)run("e3", []() -> Prepared {
    return Start::next([](AsyncCommandContext<Progress>&) -> std::expected<std::string, CommandError> { throw 42; });
  });
  f1.wait();
  f2.wait();
  f3.wait();
  join_tasks();
  auto events = page_events();
  // The three tasks run side by side and may finish in any order; sorting by channel name makes
  // the comparison stable.
  std::sort(events.begin(), events.end());
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"(e1:finished {"type":"Failed","value":{"type":"Unrecoverable","message":"copy failed"}})",
                        R"(e2:finished {"type":"Failed","value":{"type":"Unrecoverable","message":"internal error: index out of range"}})",
                        R"(e3:finished {"type":"Failed","value":{"type":"Unrecoverable","message":"internal error: unknown panic"}})",
                    }));
  auto records = log.records();
  // Matches target and message together, because the same failure is logged under two targets with
  // different wording.
  auto count = [&](std::string_view target, std::string_view message) {
    return std::count_if(records.begin(), records.end(),
                         [&](const auto& r) { return r.target == target && r.message == message; });
  };
  EXPECT_EQ(count("orvandel::commands::async_command", "async command task panicked: index out of range"), 1);
  EXPECT_EQ(count("orvandel::commands", "internal error: index out of range"), 1);
  EXPECT_EQ(count("orvandel::commands::async_command", "async command task panicked: unknown panic"), 1);
}

// Calls the command directly, since run() is tied to other progress and result types. The
// preparation emits through the window itself, before any work exists.
TEST_F(AsyncCommandTest, WorkDoneInThePreparationPrecedesTheReply) {
  auto finished = when_emitted("p:finished");
  auto reply = commands::run_async_command<commands::FileProgress32, std::monostate>(*pool, "p", window, [&]() {
    for (std::uint32_t i = 1; i <= 2; ++i) (void)window.emit("p:progress", commands::FileProgress32{2, i, "pkg"}.to_json());
    return std::expected<AsyncStart<commands::FileProgress32, std::monostate>, CommandError>(
        AsyncStart<commands::FileProgress32, std::monostate>::next(
            [](AsyncCommandContext<commands::FileProgress32>&) -> std::expected<std::monostate, CommandError> {
              return std::monostate{};
            }));
  });
  // Both progress events are out when the reply is; the finished event may already follow.
  const auto at_reply = page_events();
  // Stops the test before the two index accesses below if an event is missing. An exact count
  // would be wrong here, as a third event may already be in.
  ASSERT_GE(at_reply.size(), 2u);
  EXPECT_TRUE(at_reply[0].starts_with("p:progress ") && at_reply[1].starts_with("p:progress "));
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(json::to_compact(*reply), R"({"type":"Started"})");
  finished.wait();
  join_tasks();
  ASSERT_EQ(page_events().size(), 3u);
  // A std::monostate result carries no data and is written as null.
  EXPECT_EQ(page_events().back(), R"(p:finished {"type":"Success","value":null})");
}

// Without a status text the batch result counts as successful; any status given here turns it into
// the non-zero form.
TEST(AsyncRecords, Goldens) {
  EXPECT_EQ(json::to_compact(commands::UnityBatchResult{}.to_json()), R"({"type":"FinishedSuccessfully"})");
  EXPECT_EQ(json::to_compact(commands::UnityBatchResult{"exit code: 1"}.to_json()),
            R"({"type":"ExistsWithNonZero","status":"exit code: 1"})");
  // A thrown std::string serves as its own message, while a payload of another kind, such as a
  // double, has none to offer.
  EXPECT_EQ(commands::panic_payload_message(std::make_exception_ptr(std::string("text payload"))), "text payload");
  EXPECT_EQ(commands::panic_payload_message(std::make_exception_ptr(3.5)), "unknown panic");
}

}  // namespace
