// The editor list refresh from Unity Hub: the one-at-a-time protocol with a
// fake refresh the test holds and lets go, the three commands through the
// dispatcher on the fake shell, the program's refresh on a temporary
// environment (both roads), and the start-up task running it.

#include <orvandel/commands/environment/unity_hub.hpp>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/scoped_env.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity_hub/discovery.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/startup/start.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../../support/temp_dir.hpp"

namespace unity_hub_test {

namespace fs = std::filesystem;
namespace env = velmoth_vpm::environment;
namespace hub = orvandel::commands::environment::unity_hub;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using orvandel::state::GuiConfigState;
using orvandel::state::SettingsState;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::error::ErrorKind;
using support::error::IoError;
using support::testing::ScopedEnv;
using velmoth_vpm::io::DefaultEnvironmentIo;
using Outcome = std::expected<bool, IoError>;

/// Waits (yielding, never sleeping a set time) until `condition` holds.
template <class F>
void until(F condition) {
  while (!condition()) std::this_thread::yield();
}

/// A refresh the test controls: each run says it has begun, then waits until
/// the test lets it end with its outcome, or ends at once when stopped (as
/// cancelled, or with an exception when told to throw).
class FakeSync {
 public:
  // Consulted only when a run is stopped before it was released; a released run returns its
  // outcome whatever is set here.
  enum class End { Outcome, Cancelled, Throws };

  // The returned function keeps a pointer to this object, so the fake has to outlive the runs
  // started through it.
  hub::UnityHubSync sync() {
    return [this](std::stop_token stop) -> Outcome {
      std::unique_lock lock(mutex_);
      ++runs_;
      // Notes what the watched state says from inside the run, which lets a test check that the
      // state was already marked busy when the refresh began. With no state watched it records
      // false.
      in_progress_seen_.push_back(state_ && state_->in_progress());
      changed_.notify_all();
      // Wakes on a release or on a stop request. The mutex is given up while waiting, so set,
      // release and the counters can be used during a run.
      changed_.wait(lock, stop, [&] { return released_ > 0; });
      // A release wins over a stop: if both have arrived, the run ends with its outcome.
      if (stop.stop_requested() && released_ == 0) {
        if (end_on_stop_ == End::Throws) throw std::runtime_error("refresh broke");
        throw support::tasks::Cancelled{};
      }
      // Releases are counted and each one ends a single run. One given before the run starts is
      // therefore kept, and that run ends at once.
      --released_;
      return outcome_;
    };
  }
  // Not guarded by the mutex, so call it before the first run starts.
  void watch(const hub::UnityHubUpdateState& state) { state_ = &state; }
  // May be called while a run is waiting: the outcome is read only when the run ends, so the new
  // value still applies to it.
  void set(Outcome outcome, End end_on_stop = End::Cancelled) {
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    end_on_stop_ = end_on_stop;
  }
  // The count grows over the life of the fake, so a test with several runs has to pass the running
  // total. There is no timeout.
  void wait_for_runs(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return runs_ >= n; });
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      ++released_;
    }
    // Wakes all, because runs and wait_for_runs share this condition variable; waking just one
    // could pick a thread that cannot go on.
    changed_.notify_all();
  }
  int runs() {
    std::lock_guard lock(mutex_);
    return runs_;
  }
  std::vector<bool> in_progress_seen() {
    std::lock_guard lock(mutex_);
    return in_progress_seen_;
  }

 private:
  std::mutex mutex_;
  // The _any kind is needed for the wait that takes a stop token, which std::condition_variable
  // does not offer.
  std::condition_variable_any changed_;
  int runs_ = 0;
  int released_ = 0;
  Outcome outcome_ = true;
  End end_on_stop_ = End::Cancelled;
  std::vector<bool> in_progress_seen_;
  const hub::UnityHubUpdateState* state_ = nullptr;
};

std::string text(const Outcome& outcome) {
  if (!outcome) return "error: " + outcome.error().to_string();
  return *outcome ? "true" : "false";
}

// The tasks pool is declared last and so destroyed first, before the state, the fake and the sync
// function its tasks refer to.
class RefreshProtocol : public ::testing::Test {
 protected:
  RefreshProtocol() { fake.watch(state); }
  support::tasks::JoinHandle<Outcome> refresh(std::stop_token stop = {}) {
    // A default stop token can never be stopped, so stop_possible() tells whether the test passed
    // one of its own. With its own token a test makes only the call give up; without it, stopping
    // the task reaches the call.
    return tasks.spawn([this, stop](std::stop_token own) {
      // The task's own token when the test stops the task itself.
      return hub::update_unity_paths_from_unity_hub(state, sync, stop.stop_possible() ? stop : own);
    });
  }

  support::tasks::Pool resets{{.name = "test-resets"}};
  hub::UnityHubUpdateState state{resets};
  FakeSync fake;
  // A separate member so that a test can put another fake's function in its place before it starts
  // a refresh.
  hub::UnityHubSync sync = fake.sync();
  support::tasks::Pool tasks{{.name = "test-tasks"}};
};

TEST_F(RefreshProtocol, OneRunForTheRunnerAndItsWaiters) {
  struct Case {
    Outcome outcome;
    std::string runner;
    std::string waiter;
  };
  // The runner gets the full error with its cause, while the waiters are told just "io error".
  const Case cases[] = {
      {true, "true", "true"},
      {false, "false", "false"},
      {std::unexpected(IoError(ErrorKind::NotFound, "Hub folder", IoError(ErrorKind::Other, "gone"))),
       "error: Hub folder: gone", "error: io error"},
  };
  int runs = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.runner);
    fake.set(c.outcome);
    EXPECT_FALSE(state.in_progress());
    auto runner = refresh();
    // Once the run has begun, this task is certain to be the runner and later calls have to wait.
    fake.wait_for_runs(++runs);
    EXPECT_TRUE(state.in_progress());
    std::vector<support::tasks::JoinHandle<Outcome>> waiters;
    for (int i = 0; i < 3; ++i) waiters.push_back(refresh());
    // Releasing earlier could let a late call find the state idle and start a second run, which
    // would break the count below.
    until([&] { return state.waiting() == 3; });
    fake.release();
    EXPECT_EQ(text(*runner.join()), c.runner);
    for (auto& w : waiters) EXPECT_EQ(text(*w.join()), c.waiter);
    // Four calls added one run to the total.
    EXPECT_EQ(fake.runs(), runs);
    EXPECT_FALSE(state.in_progress());
  }
}

TEST_F(RefreshProtocol, AnAbandonedRunHandsOverToAWaiter) {
  for (const FakeSync::End end : {FakeSync::End::Cancelled, FakeSync::End::Throws}) {
    SCOPED_TRACE(end == FakeSync::End::Cancelled ? "stopped" : "threw");
    // A fresh fake for each kind of ending starts again at zero runs, so the totals 1 and 2 hold
    // in both rounds.
    FakeSync local;
    local.watch(state);
    sync = local.sync();
    local.set(true, end);
    auto runner = refresh();
    local.wait_for_runs(1);
    auto waiter = refresh();
    until([&] { return state.waiting() == 1; });
    // The runner was started without a token, so this reaches the refresh through the task's own
    // one.
    runner.request_stop();
    auto ended = runner.join();
    ASSERT_FALSE(ended);
    // The ending comes out as a join error and not as an Outcome: a cancelled run and one that
    // threw are told apart by kind.
    EXPECT_EQ(ended.error().kind, end == FakeSync::End::Cancelled ? support::tasks::JoinError::Kind::Cancelled
                                                                  : support::tasks::JoinError::Kind::Panicked);
    // The reset lets the waiter run the refresh itself.
    local.wait_for_runs(2);
    EXPECT_TRUE(state.in_progress());
    // One release is enough, because the abandoned run ended without using one up.
    local.release();
    EXPECT_EQ(text(*waiter.join()), "true");
    // Both runs saw the state busy, so the waiter had taken it over properly before it started
    // refreshing.
    EXPECT_THAT(local.in_progress_seen(), ElementsAre(true, true));
    EXPECT_FALSE(state.in_progress());
  }
}

TEST_F(RefreshProtocol, AWaiterGoneBeforeTheCodeIsPassedOver) {
  auto runner = refresh();
  fake.wait_for_runs(1);
  std::stop_source leaving;
  auto gone = refresh(leaving.get_token());
  // Waiting for each count in turn fixes the queue order: the one that leaves stands ahead of the
  // one that stays.
  until([&] { return state.waiting() == 1; });
  auto staying = refresh();
  until([&] { return state.waiting() == 2; });
  leaving.request_stop();
  // The task itself finishes normally here, with the cancellation as its result, because the stop
  // came through the passed token.
  EXPECT_EQ(text(*gone.join()), "error: task was cancelled");
  fake.release();
  EXPECT_EQ(text(*runner.join()), "true");
  EXPECT_EQ(text(*staying.join()), "true");
  // The waiter that stayed was answered by the first run and did not need to start one.
  EXPECT_EQ(fake.runs(), 1);
}

TEST_F(RefreshProtocol, WaitForTheUpdate) {
  state.wait_for_update();  // idle: at once
  auto runner = refresh();
  fake.wait_for_runs(1);
  auto wait = tasks.spawn([this] { state.wait_for_update(); });
  // Makes sure the call is really waiting, so the check that it has not finished means something.
  until([&] { return state.waiting() == 1; });
  EXPECT_FALSE(wait.is_finished());
  // Changes the outcome of the run that is already being held.
  fake.set(std::unexpected(IoError(ErrorKind::Other, "failed")));
  fake.release();
  EXPECT_TRUE(wait.join());  // also after a failed run
  EXPECT_FALSE(runner.join()->has_value());
}

// ---- the commands and the program's refresh ----

/// A fake Unity Hub for the command road: lists one editor.
fs::path fake_hub(const fs::path& path, std::string_view editor) {
  // The script prints one line, "2022.3.22f1 , installed at " and the path. The path becomes part
  // of a single-quoted printf format, so it must not contain quotes or percent signs.
  write_file(path, fmt::format("#!/bin/sh\nprintf '2022.3.22f1 , installed at {}\\n'\n", editor));
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

/// The first 64 bytes of an x86-64 ELF executable.
std::string elf_editor() {
  std::string b(64, '\0');
  // The literal is split because E is a hex digit: written as one, "\x7fELF" would read the E as
  // part of the escape.
  b.replace(0, 4, "\x7f" "ELF");
  b[4] = 2;
  b[5] = 1;
  b[6] = 1;
  b[16] = 2;
  b[18] = 62;
  return b;
}

std::vector<std::string> registry(const fs::path& root) {
  auto db = velmoth_litedb::ProjectDatabase::connect(root);
  EXPECT_TRUE(db.has_value());
  std::vector<std::string> out;
  // EXPECT does not end the function, so this return keeps the loop from using a database that did
  // not open.
  if (!db) return out;
  for (const auto& r : env::get_unity_installations(db->db)) out.push_back(*r.document.get("Path")->as_string());
  return out;
}

class RefreshEnvironment : public ::testing::Test {
 protected:
  RefreshEnvironment() : io(root.path()), dispatcher(workers) {
    fake.open_window("main");
    auto& managed = fake.app()->state();
    EXPECT_TRUE(managed.manage(io).has_value());
    EXPECT_TRUE(managed.manage_shared(settings).has_value());
  }
  // Call this once, before sync_now or any command that needs the config; until then the pointer
  // is null.
  void manage_config(std::string_view text) {
    write_file(root / "velmoth/gui-config.json", text);
    config = std::make_shared<GuiConfigState>(io, blocking);
    EXPECT_TRUE(fake.app()->state().manage_shared(config).has_value());
  }
  // Calls the refresh directly, without the one-at-a-time state around it.
  Outcome sync_now() {
    return hub::sync_unity_from_hub(*settings, *config, io, blocking, velmoth_vpm::unity_hub::HubSyncOptions{});
  }

  TempDir root;
  TempDir dir;
  DefaultEnvironmentIo io;
  support::log::CaptureSink log;
  support::tasks::Pool blocking{{.name = "test-blocking"}};
  support::tasks::Pool workers{{.name = "test-workers"}};
  std::shared_ptr<SettingsState> settings = std::make_shared<SettingsState>();
  std::shared_ptr<GuiConfigState> config;
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(RefreshEnvironment, CommandRoadWithAndWithoutUnityHub) {
  manage_config(R"({"unityHubAccessMethod": "CallHub"})");
  // Nothing exists at this path yet. The second half of the test puts the fake Hub right there, so
  // the same settings first find no Hub and then find one.
  const std::string settings_text = R"({"pathToUnityHub": ")" + (dir / "missing-hub").string() + R"("})";
  write_file(root / "settings.json", settings_text);
  // Nothing at the configured place (nor, on a test machine, at the built-in ones).
  auto none = sync_now();
  ASSERT_TRUE(none) << none.error().to_string();
  EXPECT_FALSE(*none);
  EXPECT_FALSE(fs::exists(root / "zur.liteDb"));
  EXPECT_EQ(read_file(root / "settings.json"), settings_text);  // nothing changed, nothing rewritten
  EXPECT_TRUE(settings->load_mut(io).has_value());              // the lock was given back

  fake_hub(dir / "missing-hub", "/editors/2022/Editor/Unity");
  auto found = sync_now();
  ASSERT_TRUE(found) << found.error().to_string();
  EXPECT_TRUE(*found);
  // No file was created at this path, so this road records what the Hub prints without needing the
  // editor to be there.
  EXPECT_THAT(registry(root.path()), ElementsAre("/editors/2022/Editor/Unity"));
}

TEST_F(RefreshEnvironment, TheThreeCommands) {
  manage_config("{}");
  support::tasks::Pool resets{{.name = "test-resets"}};
  hub::UnityHubUpdateState state(resets);
  FakeSync sync;
  // Written on a thread that runs the refresh and read by the test, hence atomic.
  std::atomic<bool> right_states = false;
  hub::define_unity_hub_arms(
      dispatcher, {.state = &state,
                   .sync = [&, run = sync.sync()](SettingsState& s, GuiConfigState& g, const DefaultEnvironmentIo& i,
                                                  std::stop_token stop) {
                     // Settings and config have to be the very objects the fixture registered, so
                     // addresses are compared; for the io it is enough that the root matches.
                     right_states = &s == settings.get() && &g == config.get() && i.root() == root.path();
                     return run(stop);
                   }});
  orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  const auto call = [&](std::string name) { return fake.call(std::move(name), support::json::Value()); };

  EXPECT_EQ(call("environment_is_loading_from_unity_hub_in_progress").wait().json, "false");
  EXPECT_EQ(call("environment_wait_for_unity_hub_update").wait().json, "null");

  auto update = call("environment_update_unity_paths_from_unity_hub");
  sync.wait_for_runs(1);
  // Answered while the update is still held, so a running refresh must not block the other
  // commands.
  EXPECT_EQ(call("environment_is_loading_from_unity_hub_in_progress").wait().json, "true");
  auto wait = call("environment_wait_for_unity_hub_update");
  until([&] { return state.waiting() == 1; });
  EXPECT_FALSE(wait.answer_if_any());
  sync.release();
  EXPECT_EQ(update.wait().json, "true");
  EXPECT_EQ(wait.wait().json, "null");
  EXPECT_TRUE(right_states);

  sync.set(std::unexpected(IoError(ErrorKind::PermissionDenied, "zur.liteDb", IoError(ErrorKind::Other, "locked"))));
  // Released ahead of the call: the fake keeps the count, so the next run ends at once and the
  // test can simply wait for the answer.
  sync.release();
  const auto failed = call("environment_update_unity_paths_from_unity_hub").wait();
  EXPECT_FALSE(failed.ok);
  // This call ran the refresh itself, so its message carries the whole chain, the file and then
  // the cause.
  EXPECT_EQ(failed.json, R"({"type":"Unrecoverable","message":"zur.liteDb: locked"})");
}

TEST_F(RefreshEnvironment, StartupTaskRefreshesFromTheHubFiles) {
  manage_config("{}");
  const fs::path programs = dir / "programs";
  // One editor is a file below the program folder and the other is just an entry in the Hub's
  // list; the refresh has to pick up both.
  const fs::path editor = programs / "Unity/Hub/Editor/2022.3.22f1/Editor/Unity";
  write_file(editor, elf_editor());
  write_file(dir / "appdata/UnityHub/editors-v2.json",
             R"({"data": [{"location": "/listed/Editor/Unity", "version": "2021.3.5f1"}]})");
  // These variables point into the temporary folder, so editors installed on the test machine are
  // not found through them. They must be set before the task starts.
  ScopedEnv app_data{"APPDATA", (dir / "appdata").string()};
  ScopedEnv program_files{"PROGRAMFILES", programs.string()};
  ScopedEnv all_users{"ALLUSERSPROFILE", (dir / "all").string()};

  support::tasks::ManualClock clock;
  auto task = orvandel::startup::start::update_unity_from_hub_at_start(
      fake.app(), workers,
      [](SettingsState& s, GuiConfigState& g, const DefaultEnvironmentIo& i) {
        return hub::update_unity_paths_from_unity_hub(s, g, i);
      },
      clock.clock());
  // The task first sleeps on this clock. Advancing before it sleeps could leave it waiting for
  // time that has already passed.
  clock.wait_for_sleepers(1);
  clock.advance(1s);
  ASSERT_TRUE(task.join());
  std::vector<std::string> lines;
  for (const auto& r : log.records()) {
    if (r.target == orvandel::startup::start::start_target) lines.push_back(r.message);
  }
  EXPECT_THAT(lines, ElementsAre("finished updating unity from unity hub"));
  // The editor found on disk comes before the listed one, and the listed path is registered
  // although no such file was made.
  EXPECT_THAT(registry(root.path()), ElementsAre(editor.string(), "/listed/Editor/Unity"));
  // This state belongs to the whole program and outlives the test, so it must be left idle.
  EXPECT_FALSE(hub::program_unity_hub_update_state().in_progress());
}

}  // namespace unity_hub_test
