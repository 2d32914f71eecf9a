// The replacement of an installation by an unpacked update, with the process
// killed after each of its steps, and the sweep of what a killed run left.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <platform/os/exchange.hpp>
#include <platform/os/lock_call.hpp>
#include <platform/unity_installer/unity_installer.hpp>

#include <orvandel/updater/replace.hpp>

#include "../support/folder_holder.hpp"
#include "../support/temp_dir.hpp"

namespace updater_replace_test {

namespace fs = std::filesystem;
namespace updater = orvandel::updater;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;

/// An installation of `version`: the program and a data file naming it.
void write_installation(const fs::path& folder, std::string_view version) {
  write_file(folder / "orvandel", fmt::format("#!/bin/sh\necho {}\n", version));
  fs::permissions(folder / "orvandel", fs::perms::owner_all);
  write_file(folder / "data" / "version.txt", std::string(version));
}

/// The version of the whole installation at `folder`; none when the folder
/// is missing, is no installation or mixes versions.
std::optional<std::string> whole_installation(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(folder, ec))) return std::nullopt;
  const std::string data = read_file(folder / "data" / "version.txt");
  if (data.empty() || read_file(folder / "orvandel") != fmt::format("#!/bin/sh\necho {}\n", data)) return std::nullopt;
  return data;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

/// Runs `body` in a child process and waits for its end (an exit or a kill).
template <class F>
void in_child(F&& body) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) || (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) << status;
}

class UpdaterSwap : public ::testing::Test {
 protected:
  UpdaterSwap() {
    write_installation(install, "1.0");
    write_installation(staged.root, "2.0");
  }

  TempDir dir;
  fs::path install = dir / "apps/orvandel";
  updater::StagedUpdate staged{.staging = dir / "apps/.orvandel-update-test",
                               .root = dir / "apps/.orvandel-update-test/release"};
};

/// flock on a file system without locks, counting its calls.
std::atomic<int> refused_update_locks = 0;
int refuse_update_locks(int, int) {
  ++refused_update_locks;
  errno = ENOLCK;
  return -1;
}

TEST(UpdaterStage, AFileSystemWithoutLocksStopsAtTheFirstRefusalAndLeavesNoFolder) {
  TempDir dir;
  write_installation(dir / "apps/orvandel", "1.0");
  const auto before = platform::os::replace_lock_call(refuse_update_locks);
  const auto staged = updater::stage_update(dir / "apps/orvandel", "not read");
  (void)platform::os::replace_lock_call(before);
  ASSERT_FALSE(staged.has_value());
  EXPECT_NE(staged.error().to_string().find("does not support locks"), std::string::npos) << staged.error().to_string();
  EXPECT_EQ(refused_update_locks, 1);
  EXPECT_EQ(names_in(dir / "apps"), std::vector<std::string>{"orvandel"});
}

TEST_F(UpdaterSwap, AKillAfterAnyStepLeavesOneWholeInstallation) {
  struct Case {
    std::string what;
    /// The step (counting swaps and renames from 1) after which the child is
    /// killed; none: the replacement runs to its end.
    std::optional<int> killed_after;
    /// The file system cannot swap in one step.
    bool no_exchange = false;
    /// The installation after the next start's sweep.
    std::string version;
    /// The kill left no installation (the old copy aside) until that sweep.
    bool missing_until_sweep = false;
  };
  const std::vector<Case> cases = {
      {"killed before the first step", 0, false, "1.0"},
      {"killed after the swap", 1, false, "2.0"},
      {"killed after the old copy went aside", 2, false, "2.0"},
      {"to the end", std::nullopt, false, "2.0"},
      {"killed before the first of two renames", 0, true, "1.0"},
      {"killed between the two renames", 1, true, "1.0", true},
      {"to the end, by two renames", std::nullopt, true, "2.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir / "apps");
    write_installation(install, "1.0");
    write_installation(staged.root, "2.0");

    in_child([&] {
      int steps = 0;
      const auto step_done = [&] {
        if (c.killed_after && ++steps >= *c.killed_after) ::kill(::getpid(), SIGKILL);
      };
      if (c.killed_after == 0) step_done();
      const auto exchange = [&](const fs::path& a, const fs::path& b) {
        if (c.no_exchange) return EINVAL;
        const int err = platform::os::exchange_entries(a, b);
        step_done();
        return err;
      };
      const auto rename = [&](const fs::path& from, const fs::path& to) {
        auto renamed = updater::rename_path(from, to);
        step_done();
        return renamed;
      };
      const auto swapped = updater::swap_installation(install, staged, rename, exchange);
      ::_exit(swapped ? 0 : 1);
    });
    EXPECT_EQ(whole_installation(install), c.missing_until_sweep ? std::nullopt : std::optional(c.version));
    // The next start removes the old copy and the staging folder (or puts
    // the old copy back when no installation was left).
    updater::remove_previous_installations(install);
    EXPECT_EQ(names_in(dir / "apps"), std::vector<std::string>{"orvandel"});
    EXPECT_EQ(whole_installation(install), c.version);
  }
}

TEST_F(UpdaterSwap, AFailedStartPutsTheOldInstallationBackInOneSwap) {
  const auto previous = updater::swap_installation(install, staged);
  ASSERT_TRUE(previous.has_value()) << previous.error().to_string();
  EXPECT_EQ(whole_installation(install), "2.0");
  EXPECT_EQ(whole_installation(*previous), "1.0");
  ASSERT_TRUE(updater::restore_installation(install, *previous, staged).has_value());
  EXPECT_EQ(whole_installation(install), "1.0");
  updater::discard_staging(staged);
  EXPECT_EQ(names_in(dir / "apps"), std::vector<std::string>{"orvandel"});
}

TEST_F(UpdaterSwap, TheSweepKeepsAStagingFolderARunningUpdateHolds) {
  const fs::path held = dir / "apps/.orvandel-update-held";
  const fs::path killed = dir / "apps/.orvandel-update-killed";
  write_installation(held / "release", "2.0");
  write_installation(killed / "release", "2.0");
  write_installation(dir / "apps/.orvandel-previous-old", "0.9");
  // A child holds one folder until the parent has swept.
  orvandel::testing::FolderHolder holder({held}, {});
  updater::remove_previous_installations(install);
  EXPECT_EQ(names_in(dir / "apps"), (std::vector<std::string>{".orvandel-update-held", "orvandel"}));
  holder.end();
  // Once its holder has ended, it goes too.
  updater::remove_previous_installations(install);
  EXPECT_EQ(names_in(dir / "apps"), std::vector<std::string>{"orvandel"});
  EXPECT_EQ(whole_installation(install), "1.0");
}

TEST_F(UpdaterSwap, AStartBetweenTheTwoRenamesLeavesTheUpdateItsPlace) {
  // The update holds its staging folder, as `stage_update` does.
  auto staging_hold = platform::unity_installer::FolderHold::take(staged.staging, true);
  ASSERT_TRUE(staging_hold.has_value());
  int renames = 0;
  const auto rename = [&](const fs::path& from, const fs::path& to) {
    auto renamed = updater::rename_path(from, to);
    // Another copy starts while the installation folder is missing.
    if (++renames == 1) updater::remove_previous_installations(install);
    return renamed;
  };
  const auto no_exchange = [](const fs::path&, const fs::path&) { return EINVAL; };
  const auto previous = updater::swap_installation(install, staged, rename, no_exchange);
  ASSERT_TRUE(previous.has_value()) << previous.error().to_string();
  EXPECT_EQ(whole_installation(install), "2.0");
  EXPECT_EQ(whole_installation(*previous), "1.0");
}

TEST_F(UpdaterSwap, AnInstallationARunningUpdateHoldsAsideIsNotPutBack) {
  // A running update between its two renames holds the old copy; a start
  // of another copy meanwhile must leave the place free for the new one.
  fs::remove_all(install);
  fs::remove_all(staged.staging);
  const fs::path running = dir / "apps/.orvandel-previous-running";
  write_installation(running, "1.0");
  write_installation(dir / "apps/.orvandel-previous-older", "0.9");
  orvandel::testing::FolderHolder holder({running}, {});
  updater::remove_previous_installations(install);
  EXPECT_EQ(names_in(dir / "apps"), std::vector<std::string>{".orvandel-previous-running"});
  holder.end();
  // Its holder killed, the copy goes back in place.
  updater::remove_previous_installations(install);
  EXPECT_EQ(names_in(dir / "apps"), std::vector<std::string>{"orvandel"});
  EXPECT_EQ(whole_installation(install), "1.0");
}

}  // namespace updater_replace_test
