// Every store that a second copy of the program (or the creator tool) may
// write too: a forked child holds the store's lock across processes and
// writes its own change, and the change this process makes meanwhile waits
// for it and keeps both; a writer that knows no lock changes the file between
// the read and the save, keeps its change, and the save answers Conflict.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include <orvandel/commands/blender_templates/templates.hpp>
#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/package_presets.hpp>
#include <orvandel/commands/parent_collections/store.hpp>
#include <orvandel/commands/plugins/state.hpp>
#include <orvandel/commands/project_logs/commands.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/commands/unity_package_library/imports.hpp>
#include <orvandel/commands/unity_package_library/library_file.hpp>
#include <orvandel/commands/updates/updates.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/state/shared_store.hpp>
#include <platform/os/lock_call.hpp>
#include <support/tasks/pool.hpp>

#include "../support/lock_holder.hpp"
#include "../support/temp_dir.hpp"

namespace shared_stores_test {

namespace fs = std::filesystem;
namespace collections = orvandel::commands::collections;
namespace templates = orvandel::commands::blender_templates;
namespace parents = orvandel::commands::parent_collections;
namespace presets = orvandel::commands::package_presets;
namespace plugins = orvandel::commands::plugins;
namespace logs = orvandel::commands::project_logs;
namespace library = orvandel::commands::unity_package_library;
namespace updates = orvandel::commands::updates;
using orvandel::state::GuiConfigState;
using orvandel::state::SettingsState;
using orvandel::testing::lock_waited_for;
using orvandel::testing::LockHolder;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using velmoth_vpm::io::DefaultEnvironmentIo;

/// The outcome of one change: empty on success, else the error's kind and text.
struct Outcome {
  // Starts as success, so a change that reaches its end returns `Outcome{}` unchanged. The tests
  // look at `ok` and `message`, and print `message` when an expectation fails.
  bool ok = true;
  support::error::ErrorKind kind = support::error::ErrorKind::Other;
  std::string message;
};

Outcome failed(const support::error::IoError& e) { return Outcome{false, e.kind, e.to_string()}; }
// A CommandError holds one of several alternatives, and only the Unrecoverable one has its text
// carried over. The others become "another error", which holds none of the texts the tests search
// for, so a store that answers with the wrong alternative fails its test.
Outcome failed(const orvandel::commands::CommandError& e) {
  const auto* unrecoverable = std::get_if<orvandel::commands::CommandError::Unrecoverable>(&e.variant());
  return Outcome{false, support::error::ErrorKind::Other, unrecoverable ? unrecoverable->message : "another error"};
}

/// One store: its file, a change made by one of two writers (0 or 1) with a
/// hook run between the read and the save, and whether a writer's change is
/// in the file.
struct Store {
  // Becomes part of the generated test names, so it must be unique and made of letters, digits and
  // underscores, as gtest demands.
  std::string name;
  std::string relative;
  // Each implementation must load first, run `between` once, and then save. The tests use the hook
  // to overwrite the file or to probe the lock, so calling it before the load or after the save
  // would test nothing. Writer 0 stands for the other process and writer 1 for this one.
  std::function<Outcome(const fs::path& root, int writer, const std::function<void()>& between)> change;
  // The markers of the two writers must differ and must not occur in `outside`, or a lost change
  // would look kept.
  std::function<bool(const fs::path& root, int writer)> has;
  /// A valid file that holds neither writer's change.
  std::string outside;
  /// The path whose ".lock" is the store's lock, when not the file's own.
  std::string lock = {};
  /// A reader's look at the store holding `outside`: whether it answered.
  std::function<bool(const fs::path& root)> read = {};
};

/// The log the project logs' case changes, and its file.
constexpr std::string_view kLogged = "/projects/Logged";
// The folder part is worked out from the project path. Both `relative` and `has` of the project
// logs' case call this, so the file that is compared and the file that is searched stay the same.
std::string log_relative() {
  return (fs::path("velmoth/gui-logs/Project Logs") / logs::log_folder_id(kLogged) / logs::log_file_name).string();
}

// The name gtest looks for.
void PrintTo(const Store& store, std::ostream* out) { *out << store.name; }  // NOLINT(readability-identifier-naming)

// A missing file counts as not containing the text, so `has` can be asked about a store that was
// never written. For an existing file this is a plain substring search, so the markers rely on the
// exact spelling the store saves, spaces included.
bool contains(const fs::path& file, std::string_view text) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return false;
  return read_file(file).find(text) != std::string::npos;
}

// Runs when gtest expands the parameterized suites, before any test body. The lambdas therefore
// capture nothing from here and get their folder as `root`. Each call builds its own io and state
// objects, so what one call has read is not handed to the next through them.
std::vector<Store> stores() {
  std::vector<Store> out;
  out.push_back(Store{
      .name = "settings",
      .relative = "settings.json",
      .change =
          [](const fs::path& root, int writer, const std::function<void()>& between) {
            const DefaultEnvironmentIo io(root);
            SettingsState state;
            // A record cached before the other writer wrote is not what the change starts from.
            (void)state.get(io);
            auto guard = state.load_mut(io);
            // A lock that can't be taken may already be reported here, before the hook has run.
            // The error is passed on as the outcome, so the tests see the same text whether the
            // load or the save refused.
            if (!guard) return failed(guard.error());
            between();
            guard->edit().vpm.as_json.user_package_folders.emplace_back(fmt::format("/packages/writer-{}", writer));
            // Saving uses up the guard, hence the move. Nothing may be edited through it
            // afterwards.
            if (auto saved = std::move(*guard).save_files(); !saved) return failed(saved.error());
            return Outcome{};
          },
      .has = [](const fs::path& root,
                int writer) { return contains(root / "settings.json", fmt::format("/packages/writer-{}", writer)); },
      .outside = "{\n  \"userPackageFolders\": [\"/packages/creator-tool\"]\n}",
      .read =
          [](const fs::path& root) {
            // A fresh state has no record cached, so the answer has to come from the file under
            // `root`.
            SettingsState state;
            auto record = state.get(DefaultEnvironmentIo(root));
            return record && !(*record)->settings.vpm.as_json.user_package_folders.empty() &&
                   (*record)->settings.vpm.as_json.user_package_folders.front() == "/packages/creator-tool";
          },
  });
  out.push_back(Store{
      .name = "gui_config",
      .relative = "velmoth/gui-config.json",
      .change =
          [](const fs::path& root, int writer, const std::function<void()>& between) {
            // The pool is declared before the state that is given it, so it is destroyed after it.
            // The same order is needed in `read` below.
            support::tasks::Pool pool({.name = "stores-test"});
            GuiConfigState state(DefaultEnvironmentIo(root), pool);
            // This load hands back a guard with no error to check, so a refused lock can surface
            // as a failed outcome only through `save()` below.
            auto guard = state.load_mut();
            between();
            // The writers set different keys on purpose. With one shared key the later save would
            // replace the earlier value, and the test could not tell a merged change from a lost
            // one.
            if (writer == 0) {
              guard.config.window_glass = 39;
            } else {
              guard.config.reduce_visual_effects = true;
            }
            if (auto saved = std::move(guard).save(); !saved) return failed(saved.error());
            return Outcome{};
          },
      .has =
          [](const fs::path& root, int writer) {
            return contains(root / "velmoth/gui-config.json",
                            writer == 0 ? "\"windowGlass\": 39" : "\"reduceVisualEffects\": true");
          },
      .outside = "{\"windowGlass\": 12}",
      .read =
          [](const fs::path& root) {
            support::tasks::Pool pool({.name = "stores-test"});
            const GuiConfigState state(DefaultEnvironmentIo(root), pool);
            return state.get()->config.window_glass == 12;
          },
  });
  out.push_back(Store{
      .name = "collections",
      .relative = std::string(collections::collections_relative_path),
      .change =
          [](const fs::path& root, int writer, const std::function<void()>& between) {
            const DefaultEnvironmentIo io(root);
            // The guard lives until the lambda returns, so it covers the load, the hook and the
            // save. Taking it after the load would let another writer slip in between. It is given
            // no folder, so a lock file under `root` can be found only once a call receives `io`.
            // The stores below with a guard follow the same pattern.
            const collections::CollectionsGuard guard = collections::lock_collections();
            collections::LoadedCollections loaded = collections::load_collections(io);
            between();
            loaded.collections.push_back(
                collections::Collection{.id = fmt::format("group-{}", writer), .name = "Group"});
            // The whole loaded value goes back to the save, not just its list, so anything the
            // load recorded beside the list is still there.
            if (auto saved = collections::save_collections(io, loaded); !saved) return failed(saved.error());
            return Outcome{};
          },
      .has = [](const fs::path& root,
                int writer) { return contains(root / "velmoth/collections.json", fmt::format("group-{}", writer)); },
      .outside = collections::collections_file_text({collections::Collection{.id = "kept", .name = "Kept"}}),
      .read =
          [](const fs::path& root) {
            // What the groups page lists.
            const auto loaded = collections::load_collections(DefaultEnvironmentIo(root));
            // The damaged flag is checked along with the entry, so a load that flags the file as
            // damaged does not count as an answer.
            return !loaded.damaged && !loaded.collections.empty() && loaded.collections[0].id == "kept";
          },
  });
  out.push_back(Store{
      .name = "blender_templates",
      .relative = std::string(templates::templates_relative_path),
      .change =
          [](const fs::path& root, int writer, const std::function<void()>& between) {
            const DefaultEnvironmentIo io(root);
            const auto lock = templates::lock_templates();
            std::vector<templates::BlenderTemplate> list = templates::load_templates(io);
            between();
            list.push_back(templates::BlenderTemplate{.id = fmt::format("template-{}", writer), .name = "T"});
            // The save receives the bare list, so whatever it needs to notice a change since the
            // read can't come from this argument. The package presets' save is called the same
            // way.
            if (auto saved = templates::save_templates(io, list); !saved) return failed(saved.error());
            return Outcome{};
          },
      .has =
          [](const fs::path& root, int writer) {
            return contains(root / "velmoth/blender-templates.json", fmt::format("template-{}", writer));
          },
      .outside = "[]",
  });
  out.push_back(Store{
      .name = "parent_collections",
      .relative = std::string(parents::parent_collections_relative_path),
      .change =
          [](const fs::path& root, int writer, const std::function<void()>& between) {
            const DefaultEnvironmentIo io(root);
            const collections::WallClock clock = [] { return std::chrono::system_clock::now(); };
            const parents::ParentCollectionsGuard guard = parents::lock_parent_collections();
            parents::LoadedParentCollections loaded = parents::load_parent_collections(io, clock);
            between();
            loaded.parents.push_back(parents::ParentCollection{.id = fmt::format("box-{}", writer), .name = "Box"});
            if (auto saved = parents::save_parent_collections(io, loaded); !saved) return failed(saved.error());
            return Outcome{};
          },
      .has =
          [](const fs::path& root, int writer) {
            return contains(root / "velmoth/parent-collections.json", fmt::format("box-{}", writer));
          },
      .outside = "[]",
  });
  out.push_back(Store{
      .name = "package_presets",
      .relative = std::string(presets::presets_relative_path),
      .change =
          [](const fs::path& root, int writer, const std::function<void()>& between) {
            const DefaultEnvironmentIo io(root);
            const presets::PresetsGuard guard = presets::lock_package_presets();
            presets::LoadedPresets loaded = presets::load_presets_file(io);
            between();
            loaded.presets.push_back(presets::PackagePreset{.id = fmt::format("preset-{}", writer), .name = "P"});
            if (auto saved = presets::save_package_presets(io, loaded.presets); !saved) return failed(saved.error());
            return Outcome{};
          },
      .has =
          [](const fs::path& root, int writer) {
            return contains(root / "velmoth/package-presets.json", fmt::format("preset-{}", writer));
          },
      .outside = "[]",
  });
  out.push_back(Store{
      .name = "plugins_state",
      .relative = std::string(plugins::state_relative_path),
      .change =
          [](const fs::path& root, int writer, const std::function<void()>& between) {
            const DefaultEnvironmentIo io(root);
            const plugins::PluginStateGuard guard = plugins::lock_state();
            plugins::LoadedPluginState state = plugins::load_state(io);
            between();
            // Entries are keyed by id and assignment replaces an existing one, so the two writers
            // need different keys for both to survive.
            state.entries[fmt::format("plugin-{}", writer)] = plugins::PluginStateEntry{.enabled = true};
            if (auto saved = plugins::save_state(io, state); !saved) return failed(saved.error());
            return Outcome{};
          },
      .has = [](const fs::path& root,
                int writer) { return contains(root / "velmoth/plugins-state.json", fmt::format("plugin-{}", writer)); },
      .outside = R"({"kept": {"enabled": true, "granted": [], "folders": [], "apps": []}})",
      .read =
          [](const fs::path& root) {
            const auto loaded = plugins::load_state(DefaultEnvironmentIo(root));
            return !loaded.damaged && loaded.entries.contains("kept");
          },
  });
  out.push_back(Store{
      .name = "unity_package_library",
      .relative = std::string(library::library_relative_path),
      .change =
          [](const fs::path& root, int writer, const std::function<void()>& between) {
            const DefaultEnvironmentIo io(root);
            const library::LibraryGuard guard = library::lock_unity_package_library();
            library::UnityPackageLibrary loaded = library::load_unity_package_library(io);
            between();
            loaded.items.push_back(library::UnityPackageLibraryItem{.id = fmt::format("item-{}", writer), .name = "I"});
            if (auto saved = library::save_unity_package_library(io, loaded); !saved) return failed(saved.error());
            return Outcome{};
          },
      .has =
          [](const fs::path& root, int writer) {
            return contains(root / "velmoth/unity-package-library.json", fmt::format("item-{}", writer));
          },
      .outside = "[]",
  });
  out.push_back(Store{
      .name = "unity_package_imports",
      .relative = std::string(library::imports_relative_path),
      .change =
          [](const fs::path& root, int writer, const std::function<void()>& between) {
            const DefaultEnvironmentIo io(root);
            const library::ImportsGuard guard = library::lock_unity_package_imports();
            library::UnityPackageImports loaded = library::load_unity_package_imports(io);
            between();
            // Both writers' records share the project and the path and differ in `package_id`
            // alone, which is the part `has` searches for.
            loaded.records.push_back(library::UnityPackageImportRecord{
                .project_path = "/projects/P", .package_id = fmt::format("import-{}", writer), .paths = {"Assets/A"}});
            if (auto saved = library::save_unity_package_imports(io, loaded); !saved) return failed(saved.error());
            return Outcome{};
          },
      .has =
          [](const fs::path& root, int writer) {
            return contains(root / "velmoth/unity-package-imports.json", fmt::format("import-{}", writer));
          },
      .outside = "[]",
  });
  // The seen moment only moves forward: the other process's mark is kept
  // when the file holds at least it, and this one's mark is the later.
  out.push_back(Store{
      .name = "update_seen",
      .relative = std::string(updates::update_seen_relative_path),
      .change =
          [](const fs::path& root, int writer, const std::function<void()>& between) {
            const DefaultEnvironmentIo io(root);
            const updates::UpdateSeenGuard guard = updates::lock_update_seen();
            // Writer 0 marks 1000 and writer 1 marks 2000. When this process reads the other's
            // 1000, max(1000, 2000) saves 2000, and `has` holds for both since 2000 >= 1000 and
            // 2000 >= 2000. With the outside file's 5 left in place, 5 >= 2000 is false, so writer
            // 1's mark counts as absent. The type is named explicitly because the second operand
            // is an int.
            const std::int64_t value = std::max<std::int64_t>(updates::load_last_seen(io), (writer + 1) * 1000);
            between();
            if (auto saved = updates::save_last_seen(io, value); !saved) return failed(saved.error());
            return Outcome{};
          },
      .has = [](const fs::path& root,
                int writer) { return updates::load_last_seen(DefaultEnvironmentIo(root)) >= (writer + 1) * 1000; },
      .outside = "{\n  \"last_seen_at\": 5\n}",
  });
  // A note appended, then a rewrite of the log (which keeps every line):
  // the append waits for the other process's rewrite, and the rewrite
  // answers a conflict for a log changed after its read.
  out.push_back(Store{
      .name = "project_logs",
      .relative = log_relative(),
      .change =
          [](const fs::path& root, int writer, const std::function<void()>& between) {
            support::tasks::Pool pool({.name = "stores-test-logs"});
            const logs::LogLine note{logs::LogLine::Note{.id = fmt::format("note-{}", writer), .at = 1, .text = "N"}};
            // The append comes first so that the log has at least one line. The rewrite below runs
            // the hook from its per-line callback, which an empty log would never call.
            if (auto appended = logs::append_line(pool, root, kLogged, note); !appended)
              return failed(appended.error());
            bool first = true;
            auto rewritten = logs::retain_lines(pool, root, kLogged, [&](const logs::LogLine&) {
              // The callback runs for each line, but the hook must run once, so `first` is cleared
              // on the first call. By then the rewrite has read the log and has not yet replaced
              // it, which is the gap the tests need.
              if (std::exchange(first, false)) between();
              return true;
            });
            if (!rewritten) return failed(rewritten.error());
            return Outcome{};
          },
      .has = [](const fs::path& root,
                int writer) { return contains(root / log_relative(), fmt::format("note-{}", writer)); },
      .outside = "",
      .lock = "velmoth/gui-logs/Project Logs",
  });
  return out;
}

class SharedStores : public ::testing::TestWithParam<Store> {};

TEST_P(SharedStores, AChangeWaitsForAnotherProcessHoldingTheLockAndKeepsBoth) {
  const Store& store = GetParam();
  // What the other process writes: its change to the empty store.
  TempDir scratch;
  // The bytes come from the store's own code run in a separate folder, so the child can write them
  // as they are and they have the format a second copy of the program would produce.
  ASSERT_TRUE(store.change(scratch.path(), 0, [] {}).ok);
  const std::string child_bytes = read_file(scratch.path() / store.relative);

  TempDir root;
  const fs::path file = root.path() / store.relative;
  // The child's file and the lock file need their folder, which a fresh temporary directory
  // doesn't have yet.
  fs::create_directories(file.parent_path());
  // Must come before the thread starts. Otherwise the change could take the lock first and there
  // would be nothing to wait for.
  LockHolder holder(file, child_bytes, store.lock.empty() ? file : root.path() / store.lock);
  std::atomic<bool> done = false;
  Outcome outcome;
  std::thread change([&] {
    // `outcome` is a plain object written by this thread, so the test may read it only after
    // `join()`. `done` is atomic because the loop below polls it while the thread runs.
    outcome = store.change(root.path(), 1, [] {});
    done = true;
  });
  // The change either waits for the child's lock or (without the lock) has
  // already ended; only then may the child write.
  while (!done && !lock_waited_for(holder.inode())) std::this_thread::yield();
  // Letting the child go earlier would allow the change to simply read the child's finished file,
  // and the test would pass without any waiting. A change that ignored the lock has by now saved
  // writer 1 alone. The child then replaces the file with its own bytes, and the check for writer
  // 1 below fails.
  holder.let_go();
  // Joined before any ASSERT, because a failed ASSERT returns from the test and destroying a
  // thread that is still joinable ends the process.
  change.join();
  EXPECT_EQ(holder.join(), 0);
  ASSERT_TRUE(outcome.ok) << outcome.message;
  EXPECT_TRUE(store.has(root.path(), 0)) << read_file(file);
  EXPECT_TRUE(store.has(root.path(), 1)) << read_file(file);
}

TEST_P(SharedStores, AWriterWithoutTheLockBetweenReadAndSaveKeepsItsChange) {
  const Store& store = GetParam();
  TempDir root;
  const fs::path file = root.path() / store.relative;
  // The hook writes straight to the file while the change is under way. The store's lock is
  // advisory, so it doesn't stop a program that never asks for it, and the save has to notice the
  // change itself.
  const Outcome outcome = store.change(root.path(), 1, [&] { write_file(file, store.outside); });
  EXPECT_FALSE(outcome.ok);
  EXPECT_NE(outcome.message.find("was changed by another program since it was read"), std::string::npos)
      << outcome.message;
  // Compared byte for byte, so a save that merged or reformatted the other program's text would
  // fail too. For the project logs the outside text is empty, so the note appended before the
  // rewrite is gone as well.
  EXPECT_EQ(read_file(file), store.outside);
  EXPECT_FALSE(store.has(root.path(), 1));
}

INSTANTIATE_TEST_SUITE_P(Stores, SharedStores, ::testing::ValuesIn(stores()),
                         [](const ::testing::TestParamInfo<Store>& info) { return info.param.name; });

/// What stands where a store's lock file goes, and what a change does then.
struct LockFile {
  std::string name;
  /// Makes the lock file `lock` (its folder exists).
  std::function<void(const fs::path& lock)> plant;
  /// The start of the refusal's text, the lock file's path following it;
  /// empty when the change is done under the lock.
  std::string refusal;
  /// The text after the path.
  std::string cause = {};
  /// The change and the read run as another user than the lock file's
  /// owner (as root: "nobody", the tree given to it; else skipped).
  bool as_another_user = false;
  /// The file system refuses flock (ENOLCK).
  bool no_locks = false;
};

void PrintTo(const LockFile& lock, std::ostream* out) { *out << lock.name; }  // NOLINT(readability-identifier-naming)

// Used as both the user id and the group id.
constexpr uid_t kNobody = 65534;

std::vector<LockFile> lock_files() {
  return {
      {.name = "folder",
       .plant = [](const fs::path& lock) { fs::create_directory(lock); },
       .refusal = "failed to open ",
       .cause = ": Is a directory"},
      {.name = "dangling_link",
       .plant = [](const fs::path& lock) { fs::create_symlink(lock.parent_path() / "gone/lock", lock); },
       .refusal = "lock file is a symbolic link: "},
      {.name = "fifo",
       .plant = [](const fs::path& lock) { ASSERT_EQ(::mkfifo(lock.c_str(), 0600), 0); },
       .refusal = "lock file is not a regular file: "},
      {.name = "read_only",
       .plant =
           [](const fs::path& lock) {
             write_file(lock, "");
             // Root is not held back by permission bits, so under root the file is given to
             // "nobody" and the change runs as that user. Otherwise the current user already owns
             // it and the case runs without switching. Either way the owner may read the file but
             // not write it, which is enough for flock.
             if (::geteuid() == 0) {
               ASSERT_EQ(::chown(lock.c_str(), kNobody, kNobody), 0);
             }
             ASSERT_EQ(::chmod(lock.c_str(), 0400), 0);
           },
       .refusal = "",
       .as_another_user = ::geteuid() == 0},
      {.name = "another_users_readable",
       .plant =
           [](const fs::path& lock) {
             write_file(lock, "");
             // The file stays owned by root, and "nobody" gets read access through the bits for
             // others. The mode is set explicitly so the result doesn't depend on the umask.
             ASSERT_EQ(::chmod(lock.c_str(), 0644), 0);
           },
       .refusal = "",
       .as_another_user = true},
      {.name = "another_users_private",
       .plant =
           [](const fs::path& lock) {
             write_file(lock, "");
             ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
           },
       .refusal = "failed to open ",
       .cause = ": Permission denied",
       .as_another_user = true},
      {.name = "no_locks",
       .plant = [](const fs::path& lock) { write_file(lock, ""); },
       .refusal = "failed to lock ",
       .cause = ": the file system of {} does not support locks",
       .no_locks = true},
  };
}

/// flock on a file system without locks.
int refuse_locks(int, int) {
  // Follows flock's own convention of -1 with the reason in errno, so the caller can't tell it
  // from a real refusal.
  errno = ENOLCK;
  return -1;
}

/// Whether a lock of the file is held by another open file now.
bool lock_is_held(const fs::path& lock) {
  // A flock belongs to the open file, not to the process, so this separate open conflicts even
  // with a lock held by this same process. O_NONBLOCK keeps the open from hanging on a fifo, and
  // O_NOFOLLOW makes it fail on a symbolic link.
  const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return false;
  // Only EWOULDBLOCK means that someone else holds the lock; other failures count as not held. If
  // the probe gets the lock itself, closing the descriptor gives it back.
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

/// Runs `body` with the effective ids of "nobody" for the whole process.
void as_nobody(const std::function<void()>& body) {
  // The group changes first, because once the user is no longer root the process may not switch
  // groups. The way back is reversed for the same reason: root is regained first, then the group.
  // Only the effective ids change, which is what makes the return possible.
  ASSERT_EQ(::setegid(kNobody), 0);
  ASSERT_EQ(::seteuid(kNobody), 0);
  body();
  ASSERT_EQ(::seteuid(0), 0);
  ASSERT_EQ(::setegid(0), 0);
}

class LockedOutStores : public ::testing::TestWithParam<std::tuple<Store, LockFile>> {};

TEST_P(LockedOutStores, AChangeIsRefusedNamingTheLockOrDoneUnderItAndAReadIsAnswered) {
  const auto& [store, lock_file] = GetParam();
  if (lock_file.as_another_user && ::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  TempDir root;
  const fs::path file = root.path() / store.relative;
  // Gives the store known content, so a refused change can be shown to have left it alone, and
  // creates the folder the lock file is planted in.
  write_file(file, store.outside);
  const fs::path lock = orvandel::state::store_lock_file(store.lock.empty() ? file : root.path() / store.lock);
  lock_file.plant(lock);
  if (lock_file.as_another_user) {
    // The recursive walk below doesn't yield its starting folder, so that one is handed over
    // separately.
    ASSERT_EQ(::chown(root.path().c_str(), kNobody, kNobody), 0);
    for (const auto& e : fs::recursive_directory_iterator(root.path())) {
      // The lock file keeps the owner its case gave it, since that ownership is what is being
      // tested. `lchown` changes a link itself rather than its target.
      if (e.path() != lock) {
        ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
      }
    }
  }
  Outcome outcome;
  // Stays false when the hook never runs, so a change that skipped it can't pass as done under the
  // lock.
  bool held_between = false;
  // Starts true so that stores without a `read` pass the last check.
  bool read = true;
  const auto run = [&] {
    // The refusing call is in place for the read as well as the change, since a reader must be
    // answered even where locks don't work. The former call is put back at the end so later tests
    // lock normally.
    const auto before = lock_file.no_locks ? platform::os::replace_lock_call(refuse_locks) : nullptr;
    outcome = store.change(root.path(), 1, [&] { held_between = lock_is_held(lock); });
    if (store.read) read = store.read(root.path());
    if (lock_file.no_locks) (void)platform::os::replace_lock_call(before);
  };
  if (lock_file.as_another_user) {
    as_nobody(run);
  } else {
    run();
  }
  if (lock_file.refusal.empty()) {
    ASSERT_TRUE(outcome.ok) << outcome.message;
    EXPECT_TRUE(held_between);
    EXPECT_TRUE(store.has(root.path(), 1)) << read_file(file);
  } else {
    ASSERT_FALSE(outcome.ok);
    // For the settings store in a folder /tmp/x, the no_locks case expects "failed to lock
    // /tmp/x/settings.json.lock: the file system of /tmp/x does not support locks". The other
    // causes have no placeholder, and the unused argument is ignored. `fmt::runtime` is needed
    // because the format text is not known at compile time.
    const std::string expected =
        lock_file.refusal + lock.string() + fmt::format(fmt::runtime(lock_file.cause), lock.parent_path().string());
    EXPECT_NE(outcome.message.find(expected), std::string::npos) << outcome.message;
    // Nothing was written: what the store's pages show next is what it held.
    EXPECT_EQ(read_file(file), store.outside);
  }
  EXPECT_TRUE(read) << "the read was not answered";
}

INSTANTIATE_TEST_SUITE_P(Stores, LockedOutStores,
                         ::testing::Combine(::testing::ValuesIn(stores()), ::testing::ValuesIn(lock_files())),
                         [](const ::testing::TestParamInfo<std::tuple<Store, LockFile>>& info) {
                           // Joins both names, as in "settings_folder". The eleven stores and
                           // seven lock files give 77 cases.
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

}  // namespace shared_stores_test
