// Syncing a user package back to its source through the dispatcher, on a
// real settings file, real folders and a trash under a temporary
// XDG_DATA_HOME: the staged replacement, failures injected at each step
// (the source is always wholly old or wholly new, and the old content is
// always somewhere), the choice among registered packages, leftovers of an
// earlier run, and the refusals that touch nothing.

#include <orvandel/commands/project/sync_user_package.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/scoped_env.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/settings_state.hpp>

#include "../../support/temp_dir.hpp"

namespace sync_user_package_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace project = orvandel::commands::project;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::error::ErrorKind;
using support::error::IoError;
using Result = std::expected<void, IoError>;

// Drives the sync command of a user package through the dispatcher and compares whole folder trees
// before and after. The Sync fixture lays out a registered source folder and a newer copy inside a
// project, snapshots both, and puts fault switches in front of or behind the real copy, rename and
// trash operations. A test sets the switches or the registered folders, calls sync(), and then
// looks at the source, the staging folder, the backup folder and the trash. Content moves between
// these places, so the tests check where each tree ended up as well as what the command answered.
constexpr std::string_view kName = "com.example.tools";

/// Every entry below `folder` (links not followed): a folder as "dir/", a
/// file with its content.
using Tree = std::map<std::string, std::string>;
// A missing folder gives an empty map, just as an empty folder does, so a comparison with Tree{}
// also passes for a folder that is absent. A file Runtime/Tool.cs gives two entries, "Runtime/"
// with an empty text and "Runtime/Tool.cs" with its content.
Tree tree_of(const fs::path& folder) {
  Tree out;
  if (!fs::exists(folder)) return out;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), folder).string();
    // is_directory() follows links, so the second condition keeps a link to a folder from being
    // listed as a real folder.
    if (it->is_directory() && !it->is_symlink()) {
      out[rel + "/"] = "";
    } else {
      out[rel] = read_file(it->path());
    }
  }
  return out;
}

// Name and version go in unescaped, so they must not hold quotes or backslashes. The doubled
// braces come out as single ones.
std::string manifest(std::string_view name, std::string_view version) {
  return fmt::format(R"({{"name":"{}","version":"{}"}})", name, version);
}

/// Which steps fail.
struct Faults {
  // The real copy still runs first, so staging is already filled when the failure is reported.
  bool copy = false;
  bool aside = false;
  bool into_place = false;
  // Matters only together with into_place, because the backup is renamed back to the source after
  // that failure.
  bool roll_back = false;
  bool trash = false;
};

// The order of the members matters: XDG_DATA_HOME is redirected before a command can reach the
// trash, and the worker pool exists before the dispatcher that is built on it.
class Sync : public ::testing::Test {
 protected:
  Sync() : io(root.path()), dispatcher(*workers) {
    fs::create_directories(data.path());
    write_file(source / "package.json", manifest(kName, "1.0.0"));
    write_file(source / "Runtime/Tool.cs", "old tool");
    write_file(source / "only-in-source.txt", "kept somewhere");
    write_file(source / ".git/HEAD", "ref: refs/heads/main");
    write_file(copy / "package.json", manifest(kName, "1.1.0"));
    write_file(copy / "Runtime/Tool.cs", "new tool");
    write_file(copy / "Runtime/Added.cs", "added");
    write_file(work / "dev/absent/package.json", manifest("com.example.absent", "1.0.0"));
    fs::create_directories(work / "dev/broken");
    // Each folder has its role: source is the package to sync, dev/broken has no package.json, and
    // dev/absent is a valid package of which the project has no copy.
    settings({source, work / "dev/broken", work / "dev/absent"});
    old_tree = tree_of(source);
    // A second copy on disk, outside dev, from which the source can be rebuilt after a sync has
    // replaced it.
    fs::copy(source, work / "pristine", fs::copy_options::recursive);
    new_tree = tree_of(copy);

    fake.open_window("main");
    auto& state = fake.app()->state();
    // io is rooted in the folder where settings() writes settings.json, so the command sees the
    // folders a test registers.
    EXPECT_TRUE(state.manage(io).has_value());
    EXPECT_TRUE(state.manage_emplace<orvandel::state::SettingsState>().has_value());
    // The lambdas below capture native by value because this local ends with the constructor. They
    // capture this so that faults is read at call time and can be switched between two calls.
    const project::SyncOperations native = project::SyncOperations::native(*blocking);
    project::SyncOperations ops = native;
    ops.copy_tree = [this, native](const fs::path& from, const fs::path& to) -> Result {
      auto copied = native.copy_tree(from, to);  // the copy is made, then reported failed
      if (faults.copy) return std::unexpected(IoError(ErrorKind::Other, "injected"));
      return copied;
    };
    ops.rename = [this, native](const fs::path& from, const fs::path& to) -> Result {
      // A rename is recognised by its two ends: source to backup sets the old content aside,
      // staging to source puts the new content in place, backup to source undoes the first.
      // staging() and backup() must match the names the command uses, or no fault fires.
      const bool fail = (from == source && to == backup() && faults.aside) ||
                        (from == staging() && to == source && faults.into_place) ||
                        (from == backup() && to == source && faults.roll_back);
      if (fail) return std::unexpected(IoError(ErrorKind::PermissionDenied, "injected"));
      return native.rename(from, to);
    };
    ops.move_to_trash = [this, native](const fs::path& path) -> Result {
      if (faults.trash) return std::unexpected(IoError(ErrorKind::Other, "no trash here"));
      return native.move_to_trash(path);
    };
    project::define_project_sync_arms(dispatcher, std::move(ops));
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  // Ends the pools while the shell, the dispatcher and the faults still exist. Left to the order
  // of the members, the dispatcher and the shell would be destroyed before the pools.
  ~Sync() override {
    workers.reset();
    blocking.reset();
  }

  // Rewrites the whole file, so a later call drops the folders registered before. The order of the
  // list is kept, and the choice among packages of one name depends on it.
  void settings(const std::vector<fs::path>& folders) {
    json::Array list;
    for (const auto& f : folders) list.push_back(json::Value(f.string()));
    json::Object o;
    o.insert("userPackageFolders", json::Value(std::move(list)));
    write_file(root / "settings.json", json::to_compact(json::Value(std::move(o))));
  }
  /// The answer's JSON, or the failure's message.
  std::string sync(std::string_view name = kName) {
    json::Object args;
    args.insert("projectPath", json::Value((work / "Proj").string()));
    args.insert("packageId", json::Value(name));
    const auto answer = fake.call("project_sync_user_package_to_source", json::Value(std::move(args))).wait();
    // A successful sync has no value to return, so its answer is the text null.
    if (answer.ok) return answer.json;
    const json::Value value = answer.value();
    const json::Value* message = value.if_object() ? value.if_object()->find("message") : nullptr;
    // A failure that is not an object with a text message comes back as its raw JSON, so it still
    // shows up in a failed comparison.
    return message && message->if_string() ? message->if_string()->str() : answer.json;
  }
  // Named after the package, not after its folder: for dev/tools this is
  // dev/.com.example.tools.orvandel-sync-tmp. As a sibling of the source it can be renamed into
  // place without a copy.
  [[nodiscard]] fs::path staging() const { return work / "dev" / fmt::format(".{}.orvandel-sync-tmp", kName); }
  [[nodiscard]] fs::path backup() const { return work / "dev" / fmt::format(".{}.orvandel-sync-backup", kName); }
  /// The trees in the trash, by their names there.
  [[nodiscard]] std::map<std::string, Tree> trashed() const {
    std::map<std::string, Tree> out;
    const fs::path files = data / "Trash/files";
    // The folder does not exist until something has been trashed.
    if (!fs::exists(files)) return out;
    for (const auto& e : fs::directory_iterator(files)) out[e.path().filename().string()] = tree_of(e.path());
    return out;
  }

  TempDir root;
  TempDir data;
  support::testing::ScopedEnv xdg{"XDG_DATA_HOME", data.path().string()};
  TempDir work;
  fs::path source = work / "dev/tools";
  fs::path copy = work / "Proj/Packages" / kName;
  Tree old_tree;
  Tree new_tree;
  Faults faults;
  support::log::CaptureSink log;
  velmoth_vpm::io::DefaultEnvironmentIo io;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker"});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(Sync, TheSourceBecomesTheProjectsCopyAndTheOldOneGoesToTheTrash) {
  EXPECT_EQ(sync(), "null");
  EXPECT_EQ(tree_of(source), new_tree);
  EXPECT_EQ(tree_of(copy), new_tree);
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(backup()));
  // What existed only in the source (its version control folder too) is not lost.
  EXPECT_EQ(trashed(), (std::map<std::string, Tree>{{backup().filename().string(), old_tree}}));
}

// With into_place alone, the source goes to the backup, staging cannot take its place, and the
// backup is renamed back: the source is old and the finished copy stays in staging. With roll_back
// too, no source is left and the backup holds the old tree, yet the answer still names the first
// failure.
TEST_F(Sync, AFailedStepLeavesTheSourceWholeAndTheOldContentKept) {
  enum class Where { Source, Beside, Trash };
  struct Case {
    const char* what;
    Faults faults;
    std::string answer;
    bool source_is_new;
    Where old_content;
    bool staging_left;
  };
  const std::vector<Case> cases = {
      {"copy", {.copy = true}, "Failed to copy the project's package files: injected", false, Where::Source, false},
      {"moving the source aside",
       {.aside = true},
       "Failed to move the existing source folder aside: injected",
       false,
       Where::Source,
       false},
      {"moving the copy into place",
       {.into_place = true},
       "Failed to move the synced files into place: injected",
       false,
       Where::Source,
       true},
      {"moving the copy into place and back",
       {.into_place = true, .roll_back = true},
       "Failed to move the synced files into place: injected",
       false,
       Where::Beside,
       true},
      {"the trash", {.trash = true}, "null", true, Where::Beside, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(data / "Trash");
    fs::remove_all(staging());
    fs::remove_all(backup());
    fs::remove_all(source);
    fs::create_directories(source);
    fs::copy(work / "pristine", source, fs::copy_options::recursive);
    faults = c.faults;
    // Cleared for each case, so the records read after the loop are those of the last one. The
    // trash case must therefore stay last in the list.
    log.clear();

    EXPECT_EQ(sync(), c.answer);
    if (c.old_content == Where::Beside && !c.source_is_new) {
      EXPECT_FALSE(fs::exists(source));
    } else {
      EXPECT_EQ(tree_of(source), c.source_is_new ? new_tree : old_tree);
    }
    EXPECT_EQ(tree_of(backup()), c.old_content == Where::Beside ? old_tree : Tree{});
    // No case expects Where::Trash, so the trash has to be empty after each of them.
    EXPECT_EQ(trashed().empty(), c.old_content != Where::Trash);
    EXPECT_EQ(fs::exists(staging()), c.staging_left);
    if (c.staging_left) {
      EXPECT_EQ(tree_of(staging()), new_tree);
    }
    EXPECT_EQ(tree_of(copy), new_tree);
  }
  // The backup the trash refused is named.
  std::vector<std::string> warnings;
  for (const auto& r : log.records()) {
    if (r.level == support::log::Level::Warn && r.target == "orvandel::commands::project")
      warnings.push_back(r.message);
  }
  EXPECT_EQ(warnings,
            std::vector<std::string>{fmt::format(
                "the previous content of the package source stays at {}: moving it to the trash failed: no trash here",
                backup().string())});
}

TEST_F(Sync, TheFirstRegisteredFolderOfTheNameIsTheSource) {
  const fs::path second = work / "dev/tools-copy";
  write_file(second / "package.json", manifest(kName, "0.9.0"));
  // The folder without a package.json is not a package; of the two that
  // are, the first listed is overwritten.
  settings({work / "dev/broken", second, source});
  EXPECT_EQ(sync(), "null");
  EXPECT_EQ(tree_of(second), new_tree);
  EXPECT_EQ(tree_of(source), old_tree);
}

TEST_F(Sync, LeftoversOfAnEarlierRunAreClearedAndAnOldBackupKept) {
  // The two leftovers fare differently: staging can be copied again and is deleted, while the
  // backup may be the last copy of something and goes to the trash.
  write_file(staging() / "half-copied.txt", "stale");
  write_file(backup() / "older-source.txt", "the only copy of an older source");
  EXPECT_EQ(sync(), "null");
  EXPECT_EQ(tree_of(source), new_tree);
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(backup()));
  // Compared without their names, since both backups had the same folder name. Two entries show
  // that neither replaced the other.
  std::vector<Tree> trees;
  for (const auto& [name, tree] : trashed()) trees.push_back(tree);
  EXPECT_EQ(trees.size(), 2u);
  EXPECT_NE(std::find(trees.begin(), trees.end(), Tree{{"older-source.txt", "the only copy of an older source"}}),
            trees.end());
  EXPECT_NE(std::find(trees.begin(), trees.end(), old_tree), trees.end());

  // A backup the trash refuses stays, and the next sync cannot put the source
  // there: the source is left as it is.
  write_file(backup() / "older-source.txt", "again");
  // The rename is the real one here. It fails because its target is a folder that is not empty,
  // hence the system's text in the answer instead of "injected".
  faults.trash = true;
  const Tree before = tree_of(source);
  EXPECT_EQ(sync(), "Failed to move the existing source folder aside: Directory not empty");
  EXPECT_EQ(tree_of(source), before);
  EXPECT_EQ(tree_of(backup()), (Tree{{"older-source.txt", "again"}}));
  EXPECT_FALSE(fs::exists(staging()));
}

TEST_F(Sync, RefusalsTouchNothing) {
  const auto invalid = [](std::string_view name) {
    return fmt::format("invalid package name \"{}\": must be a single path component without separators or '..'", name);
  };
  // Joining a path with an absolute one yields the absolute one alone, so under Packages this name
  // would lead to the source folder itself.
  const std::string absolute = source.string();
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../x", invalid("../x")},
      {"a/b", invalid("a/b")},
      {"..", invalid("..")},
      {absolute, invalid(absolute)},
      {"com.example.other",
       "This package isn't currently registered as a local package -- nothing to sync it back to."},
      {"com.example.absent", "This package isn't installed in this project."},
  };
  // Taken over all of work, so a staging or backup folder left behind anywhere in it would show as
  // a difference.
  const Tree before = tree_of(work.path());
  for (const auto& [name, message] : cases) {
    EXPECT_EQ(sync(name), message) << name;
    EXPECT_EQ(tree_of(work.path()), before) << name;
  }
}

}  // namespace sync_user_package_test
