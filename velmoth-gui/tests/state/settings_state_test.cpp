// The shared settings: the one-second cache on a manual clock, the writable
// guard with its changed flag, the order of the three settings files with a
// failure at each, and readers that wait while a guard is out.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include <orvandel/state/settings_state.hpp>
#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>

#include "../support/lock_holder.hpp"
#include "../support/temp_dir.hpp"

namespace settings_state_test {

namespace fs = std::filesystem;
namespace env = velmoth_vpm::environment;
using namespace std::chrono_literals;
using orvandel::state::SettingsFiles;
using orvandel::state::SettingsMutGuard;
using orvandel::state::SettingsState;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::log::Level;
using velmoth_vpm::io::DefaultEnvironmentIo;

void wait_for_waiters(const SettingsState& state, std::size_t n) {
  while (state.lock_waiters() < n) std::this_thread::yield();
}

// The real settings files below a temporary root, with counted loads and
// saves; each load takes 10 ms on the manual clock.
class SettingsStateTest : public ::testing::Test {
 protected:
  SettingsStateTest() : io_(root_.path()) {}

  /// `stamped`: records are also checked against the files' stamp, as the program's are.
  std::unique_ptr<SettingsState> make_state(bool stamped = false) {
    auto real = SettingsFiles::environment_files();
    SettingsFiles counted{
        .load =
            [this, real](const DefaultEnvironmentIo& io) {
              ++loads_;
              auto r = real.load(io);
              clock_.advance(10ms);
              return r;
            },
        .save =
            [this, real](const env::Settings& s, const DefaultEnvironmentIo& io,
                         const orvandel::state::SettingsCheck& check) {
              ++saves_;
              return real.save(s, io, check);
            },
    };
    if (stamped) counted.stamp = real.stamp;
    return std::make_unique<SettingsState>(clock_.clock(), std::move(counted));
  }

  TempDir root_;
  DefaultEnvironmentIo io_;
  support::tasks::ManualClock clock_;
  std::atomic<int> loads_ = 0;
  std::atomic<int> saves_ = 0;
};

TEST_F(SettingsStateTest, ReadersShareOneRecordForLessThanASecond) {
  auto state = make_state();
  auto first = state->get(io_);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)->loaded_at, clock_.now());  // stamped after the read
  clock_.advance(100ms);
  auto second = state->get(io_);
  ASSERT_TRUE(second);
  EXPECT_EQ(first->get(), second->get());
  clock_.advance(899ms);  // 999 ms old
  EXPECT_EQ(state->get(io_)->get(), first->get());
  EXPECT_EQ(loads_, 1);
  clock_.advance(1ms);  // one second old: stale
  auto third = state->get(io_);
  ASSERT_TRUE(third);
  EXPECT_NE(third->get(), first->get());
  EXPECT_EQ(loads_, 2);
  clock_.advance(1500ms);
  (void)state->get(io_);
  EXPECT_EQ(loads_, 3);
}

TEST_F(SettingsStateTest, LoadMutMovesTheFreshValueOrCopiesItWhenAReaderHoldsIt) {
  support::log::CaptureSink logs;
  auto state = make_state();
  {
    auto record = state->get(io_);
    ASSERT_TRUE(record);
    const auto loaded_at = (*record)->loaded_at;
    record->reset();
    clock_.advance(500ms);
    auto guard = state->load_mut(io_);
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->loaded_at(), loaded_at);
    EXPECT_FALSE(guard->changed());
    EXPECT_EQ(state->cached(), nullptr);  // taken out while the guard is out
    EXPECT_TRUE(std::move(*guard).save());
  }
  EXPECT_TRUE(logs.messages(Level::Info).empty());
  EXPECT_EQ(loads_, 1);

  auto held = state->get(io_);  // still fresh: the unchanged save kept the load time
  ASSERT_TRUE(held);
  EXPECT_EQ(loads_, 1);
  auto guard = state->load_mut(io_);
  ASSERT_TRUE(guard);
  EXPECT_EQ(logs.messages(Level::Info), std::vector<std::string>{"Unwrapping settings arc failed, cloning..."});
  EXPECT_EQ(guard->settings(), (*held)->settings);
  EXPECT_EQ(loads_, 1);
}

TEST_F(SettingsStateTest, AnotherProgramsWriteIsReadHoweverYoungTheRecord) {
  auto state = make_state(true);
  const auto listed = [](const env::Settings& s) {
    return s.vpm.as_json.user_projects.value_or(std::vector<std::string>{});
  };
  const auto other_program_writes = [&](std::string_view projects) {
    write_file(root_ / "settings.json", fmt::format(R"({{"userProjects": [{}]}})", projects));
  };
  {
    auto guard = state->load_mut(io_);
    ASSERT_TRUE(guard);
    guard->edit().vpm.as_json.user_projects = std::vector<std::string>{"/mine"};
    ASSERT_TRUE(std::move(*guard).save_files());
  }
  EXPECT_EQ(loads_, 1);
  // Files this program wrote last: its own record serves readers and the next writer.
  clock_.advance(100ms);
  EXPECT_EQ(listed((*state->get(io_))->settings), std::vector<std::string>{"/mine"});
  {
    auto guard = state->load_mut(io_);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(std::move(*guard).save());
  }
  EXPECT_EQ(loads_, 1);

  // Another program writes within the second: a reader and the next writer read the files again.
  other_program_writes(R"("/mine", "/other")");
  EXPECT_EQ(listed((*state->get(io_))->settings), (std::vector<std::string>{"/mine", "/other"}));
  EXPECT_EQ(loads_, 2);
  other_program_writes(R"("/mine", "/other", "/third")");
  {
    auto guard = state->load_mut(io_);
    ASSERT_TRUE(guard);
    EXPECT_EQ(listed(guard->settings()), (std::vector<std::string>{"/mine", "/other", "/third"}));
    ASSERT_TRUE(std::move(*guard).save());
  }
  EXPECT_EQ(loads_, 3);

  // A guard taken before another lock: `refresh` reads what was written meanwhile, unless it holds a change.
  auto guard = state->load_mut(io_);
  ASSERT_TRUE(guard);
  EXPECT_EQ(loads_, 3);
  other_program_writes(R"("/fourth")");
  ASSERT_TRUE(guard->refresh());
  EXPECT_EQ(listed(guard->settings()), std::vector<std::string>{"/fourth"});
  EXPECT_EQ(loads_, 4);
  ASSERT_TRUE(guard->refresh());  // nothing new
  EXPECT_EQ(loads_, 4);
  guard->edit().vpm.as_json.user_projects = std::vector<std::string>{"/changed"};
  other_program_writes(R"("/fifth")");
  ASSERT_TRUE(guard->refresh());
  EXPECT_EQ(listed(guard->settings()), std::vector<std::string>{"/changed"});
  EXPECT_EQ(loads_, 4);
  // The other program's write since the read is kept: the save answers the conflict.
  auto saved = std::move(*guard).save_files();
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().to_string().find("was changed by another program"), std::string::npos);
  EXPECT_EQ(read_file(root_ / "settings.json"), R"({"userProjects": ["/fifth"]})");
}

TEST_F(SettingsStateTest, LoadMutReadsAgainWhenTheRecordIsStale) {
  auto state = make_state();
  ASSERT_TRUE(state->get(io_));
  clock_.advance(2s);
  auto guard = state->load_mut(io_);
  ASSERT_TRUE(guard);
  EXPECT_EQ(loads_, 2);
  EXPECT_EQ(guard->loaded_at(), clock_.now());  // the time after that read
  EXPECT_NE(state->cached(), nullptr);         // a stale record stays in the slot
}

TEST_F(SettingsStateTest, UnchangedSaveWritesNothingAndKeepsTheLoadTime) {
  auto state = make_state();
  auto guard = state->load_mut(io_);
  ASSERT_TRUE(guard);
  (void)guard->settings().vpm.as_json.default_project_path;  // reading changes nothing
  const auto loaded_at = guard->loaded_at();
  clock_.advance(400ms);
  ASSERT_TRUE(std::move(*guard).save());
  EXPECT_EQ(saves_, 0);
  EXPECT_FALSE(fs::exists(root_ / "settings.json"));
  EXPECT_EQ(state->cached()->loaded_at, loaded_at);

  clock_.advance(100ms);  // 0.5 s after the load
  ASSERT_TRUE(state->get(io_));
  EXPECT_EQ(loads_, 1);
  clock_.advance(500ms);  // 1 s after the load
  ASSERT_TRUE(state->get(io_));
  EXPECT_EQ(loads_, 2);
}

TEST_F(SettingsStateTest, SavesWriteTheThreeFilesAndPublishTheValue) {
  auto state = make_state();
  {
    // Writing unconditionally, even without a change.
    auto guard = state->load_mut(io_);
    ASSERT_TRUE(guard);
    ASSERT_TRUE(std::move(*guard).save_files());
    EXPECT_TRUE(fs::is_regular_file(root_ / "settings.json"));
    EXPECT_EQ(read_file(root_ / "velmoth/zur-settings-backup.json"), read_file(root_ / "settings.json"));
    EXPECT_EQ(read_file(root_ / "velmoth/settings.json"),
              "{\n  \"ignoreOfficialRepository\": false,\n  \"ignoreCuratedRepository\": false\n}");
  }
  clock_.advance(5s);
  auto guard = state->load_mut(io_);
  ASSERT_TRUE(guard);
  guard->edit().set_default_project_path("/home/u/Projects");
  guard->edit().ignore_curated_repository = true;
  EXPECT_TRUE(guard->changed());
  clock_.advance(20ms);
  const auto before_write = clock_.now();
  ASSERT_TRUE(std::move(*guard).save());
  EXPECT_EQ(saves_, 2);
  auto record = state->cached();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->loaded_at, before_write);
  EXPECT_EQ(record->settings.vpm.as_json.default_project_path, "/home/u/Projects");
  EXPECT_NE(read_file(root_ / "settings.json").find("/home/u/Projects"), std::string::npos);
  EXPECT_EQ(read_file(root_ / "velmoth/zur-settings-backup.json"), read_file(root_ / "settings.json"));
  EXPECT_NE(read_file(root_ / "velmoth/settings.json").find("\"ignoreCuratedRepository\": true"), std::string::npos);
}

TEST_F(SettingsStateTest, AFailedWriteStopsTheSequenceAndPublishesNothing) {
  struct Case {
    const char* blocked;  // made a folder, so it cannot be replaced by a file
    bool settings_written;
    bool backup_written;
    bool own_written;
  };
  const Case cases[] = {
      {"settings.json", false, false, false},
      {"velmoth/zur-settings-backup.json", true, false, false},
      {"velmoth/settings.json", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.blocked);
    TempDir root;
    DefaultEnvironmentIo io(root.path());
    support::tasks::ManualClock clock;
    SettingsState state(clock.clock());
    support::log::CaptureSink logs;

    ASSERT_TRUE(state.get(io));  // a fresh record, which the guard takes out
    auto guard = state.load_mut(io);
    ASSERT_TRUE(guard);
    guard->edit().set_default_project_path("/changed");
    write_file(root / c.blocked / "keep", "x");
    auto saved = std::move(*guard).save();
    EXPECT_FALSE(saved);

    auto holds_change = [&](const char* rel) {
      return fs::is_regular_file(root / rel) && read_file(root / rel).find("/changed") != std::string::npos;
    };
    EXPECT_EQ(holds_change("settings.json"), c.settings_written);
    EXPECT_EQ(holds_change("velmoth/zur-settings-backup.json"), c.backup_written);
    EXPECT_EQ(fs::is_regular_file(root / "velmoth/settings.json"), c.own_written);
    EXPECT_EQ(state.cached(), nullptr);
    EXPECT_TRUE(logs.messages(Level::Error).empty());  // not a dropped change

    // The lock is free and the next reader goes to the files again.
    fs::remove_all(root / c.blocked);
    auto next = state.get(io);
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)->settings.vpm.as_json.default_project_path.has_value(), c.settings_written);
  }
}

TEST_F(SettingsStateTest, ReadFailuresLeaveTheCacheAndTheLock) {
  auto state = make_state();
  ASSERT_TRUE(state->get(io_));
  auto before = state->cached();
  write_file(root_ / "settings.json", "{not json");
  clock_.advance(2s);
  EXPECT_FALSE(state->get(io_));
  EXPECT_FALSE(state->load_mut(io_));
  EXPECT_EQ(state->cached(), before);
  fs::remove(root_ / "settings.json");
  EXPECT_TRUE(state->load_mut(io_));
}

TEST_F(SettingsStateTest, OnlyAChangedGuardDroppedUnsavedIsReported) {
  support::log::CaptureSink logs;
  auto state = make_state();
  {
    auto guard = state->load_mut(io_);
    ASSERT_TRUE(guard);
  }
  EXPECT_TRUE(logs.messages(Level::Error).empty());
  {
    auto guard = state->load_mut(io_);  // the lock came back
    ASSERT_TRUE(guard);
    guard->update([](env::Settings&, bool& changed) { changed = false; });
    EXPECT_FALSE(guard->changed());
    guard->update([](env::Settings& s, bool& changed) {
      s.set_project_backup_path("/b");
      changed = true;
    });
    EXPECT_TRUE(guard->changed());
  }
  auto errors = logs.messages(Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("dropped without save: ", 0), 0u) << errors[0];
  EXPECT_GT(errors[0].size(), std::string("dropped without save: ").size());  // with the trace
  EXPECT_EQ(logs.records().back().target, "orvandel::state::settings");
  auto again = state->load_mut(io_);
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->settings().vpm.as_json.project_backup_path.has_value());  // the change is lost
}

TEST_F(SettingsStateTest, AReaderWaitingForAGuardGetsItsSavedRecord) {
  for (bool saved : {false, true}) {  // the dropped case first: the saved one writes the files
    SCOPED_TRACE(saved ? "saved" : "dropped");
    auto state = make_state();
    loads_ = 0;
    auto guard = state->load_mut(io_);
    ASSERT_TRUE(guard);
    guard->edit().set_default_project_path("/p");
    auto reader = std::async(std::launch::async, [&] { return state->get(io_); });
    wait_for_waiters(*state, 1);
    if (saved) {
      ASSERT_TRUE(std::move(*guard).save_files());
    } else {
      support::log::CaptureSink quiet;
      { SettingsMutGuard dropped = std::move(*guard); }
    }
    auto record = reader.get();
    ASSERT_TRUE(record);
    EXPECT_EQ(loads_, saved ? 1 : 2);
    EXPECT_EQ((*record)->settings.vpm.as_json.default_project_path.has_value(), saved);
  }
}

TEST_F(SettingsStateTest, TheCompareComesAfterTheNewFilesAreWrittenAndBeforeTheRename) {
  write_file(root_ / "settings.json", R"({"userProjects": ["/read"]})");
  const auto real = SettingsFiles::environment_files();
  // The creator tool writes while this program writes its files.
  SettingsFiles files = real;
  files.save = [&](const env::Settings& value, const DefaultEnvironmentIo& io,
                   const orvandel::state::SettingsCheck& check) {
    write_file(root_ / "settings.json", R"({"userProjects": ["/creator-tool"]})");
    return real.save(value, io, [&]() -> orvandel::state::SettingsIoResult {
      // The new file is whole on disk, the old one not yet replaced.
      EXPECT_NE(read_file(root_ / "settings.json.temp.0").find("/mine"), std::string::npos);
      return check();
    });
  };
  SettingsState state(clock_.clock(), std::move(files));
  auto guard = state.load_mut(io_);
  ASSERT_TRUE(guard);
  guard->edit().vpm.as_json.user_package_folders.emplace_back("/mine");
  auto saved = std::move(*guard).save_files();
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().to_string().find("was changed by another program"), std::string::npos);
  EXPECT_EQ(read_file(root_ / "settings.json"), R"({"userProjects": ["/creator-tool"]})");
  EXPECT_FALSE(fs::exists(root_ / "settings.json.temp.0"));
  EXPECT_FALSE(fs::exists(root_ / "velmoth/zur-settings-backup.json"));
  EXPECT_FALSE(fs::exists(root_ / "velmoth/settings.json"));
}

TEST_F(SettingsStateTest, ReadersDoNotWaitForAWriterThatWaitsForAnotherCopysLock) {
  auto state = make_state();
  write_file(root_ / "settings.json", R"({"userProjects": ["/read"]})");
  // Another copy of the program holds the settings' lock across processes.
  std::optional<orvandel::state::StoreLock> other;
  {
    auto taken = orvandel::state::StoreLock::take(root_ / "settings.json");
    ASSERT_TRUE(taken);
    other.emplace(std::move(*taken));
  }
  auto writer = std::async(std::launch::async, [&] { return state->load_mut(io_).has_value(); });
  struct stat lock {};
  ASSERT_EQ(::stat((root_ / "settings.json.lock").c_str(), &lock), 0);
  while (!orvandel::testing::lock_waited_for(lock.st_ino)) std::this_thread::yield();
  // However long the writer waits, a reader of a stale or missing record reads.
  clock_.advance(2s);
  auto record = state->get(io_);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)->settings.vpm.as_json.user_projects, std::vector<std::string>{"/read"});
  EXPECT_EQ(writer.wait_for(0s), std::future_status::timeout);
  other.reset();
  EXPECT_TRUE(writer.get());
}

}  // namespace
