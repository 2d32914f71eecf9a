/*
 * Replaces a registered package's source folder with a project's edited copy by staging the copy
 * beside the source and swapping the two with renames. `sync_to_source` first settles the names
 * and paths without changing a file, then takes the lock of that source, and only then runs the
 * file steps. Those steps go through `SyncOperations`, whose `native` version puts them on the
 * blocking pool. The lock table is shared by the whole process, since the staging and backup names
 * depend only on the source and the package name.
 */
#include <orvandel/commands/project/sync_user_package.hpp>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/environment/user_package_collection.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/project/copy_tree.hpp>
#include <orvandel/commands/project/project_target.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;
namespace json = support::json;
using support::error::IoError;
using support::tasks::Pool;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

/// One lock per source folder, for as long as someone holds or waits for it.
class SourceLocks {
 public:
  // Gives the lock back when destroyed, so every return of the holder releases it. It must not
  // outlive its `SourceLocks`, nor be destroyed on another thread, because a std::mutex is
  // unlocked by the thread that locked it.
  class Held {
   public:
    Held(SourceLocks& owner, std::string key) : owner_(&owner), key_(std::move(key)) {}
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { owner_->release(key_); }

   private:
    SourceLocks* owner_;
    std::string key_;
  };

  /// Waits until no other sync works on `key`.
  [[nodiscard]] std::unique_ptr<Held> acquire(const std::string& key) {
    std::shared_ptr<Entry> entry;
    {
      std::lock_guard lock(mutex_);
      auto& slot = entries_[key];
      if (!slot) slot = std::make_shared<Entry>();
      // Counted before waiting, so that the holder's release cannot erase an entry someone still
      // waits for. With one holder and one waiter `users` is 2: the first release leaves 1 and
      // keeps the entry, the second reaches 0 and erases it.
      ++slot->users;
      entry = slot;
    }
    // Taken after `mutex_` is let go: `release` needs `mutex_`, so waiting here with it held would
    // block the holder forever, and syncs of other sources too.
    entry->mutex.lock();
    return std::make_unique<Held>(*this, key);
  }

 private:
  // `users` is guarded by the table's `mutex_`, not by the mutex beside it.
  struct Entry {
    std::mutex mutex;
    std::size_t users = 0;
  };
  void release(const std::string& key) {
    std::lock_guard lock(mutex_);
    // Always found, since the caller's own count keeps the entry in the map. The unlock comes
    // before the erase because a mutex must not be destroyed while locked.
    auto it = entries_.find(key);
    it->second->mutex.unlock();
    if (--it->second->users == 0) entries_.erase(it);
  }

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>> entries_;
};

SourceLocks& source_locks() {
  static SourceLocks locks;
  return locks;
}

CommandFailure failure(std::string message) { return CommandError::unrecoverable_message(std::move(message)); }

/// The folder as a file system reaches it, without "." components and
/// trailing separators (which would make the folder its own parent);
/// nothing else is changed, since folding ".." would be wrong past a link.
fs::path without_dot_components(const fs::path& folder) {
  // "/src/./pkg/" iterates as "/", "src", ".", "pkg" and an empty part, and comes out as
  // "/src/pkg" with the parent "/src".
  fs::path out;
  for (const fs::path& part : folder) {
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

/// Whether `entry` is a child of `folder` itself.
bool directly_in(const fs::path& folder, const fs::path& entry) {
  const fs::path name = entry.filename();
  // Compares the paths as text, without asking the file system. A name "a/b" fails because the
  // parent becomes "Packages/a", an empty name because the joined path has no file name.
  return entry.parent_path() == folder && !name.empty() && name != "." && name != "..";
}

bool exists_as_anything(const fs::path& path) {
  std::error_code ec;
  // Does not follow links, so a dangling link counts as present. So does a path whose status
  // cannot be read, since its type is then not `not_found`.
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

/// Sends a backup of the source to the trash; one the trash refuses stays
/// where it is, named in a warning.
void trash_backup(const SyncOperations& ops, const fs::path& backup) {
  if (auto trashed = ops.move_to_trash(backup); !trashed) {
    support::log::warn(project_target,
                       "the previous content of the package source stays at {}: moving it to the trash failed: {}",
                       backup.string(), trashed.error().to_string());
  }
}

CommandResult sync_to_source(const SyncOperations& ops, Invocation& in) {
  auto settings_state = managed_state<state::SettingsState>(in, "settings");
  if (!settings_state) return std::unexpected(settings_state.error());
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(io.error());
  auto project_path = in.args.required_string("projectPath");
  if (!project_path) return std::unexpected(project_path.error());
  auto package_id = in.args.required_string("packageId");
  if (!package_id) return std::unexpected(package_id.error());
  const std::string& name = *package_id;
  // The name becomes folder names below the project and beside the source,
  // which are renamed and removed.
  if (auto invalid = velmoth_vpm::version::check_package_name(name)) return std::unexpected(failure(*invalid));

  auto settings = (*settings_state)->get(**io);
  if (!settings) return std::unexpected(CommandFailure(CommandError::from_error(settings.error())));
  const auto packages = velmoth_vpm::environment::UserPackageCollection::load((*settings)->settings, **io);
  std::optional<fs::path> listed;
  for (const auto& package : packages.packages) {
    if (package.manifest.name == name) {
      listed = package.folder;
      break;
    }
  }
  if (!listed) {
    return std::unexpected(
        failure("This package isn't currently registered as a local package -- nothing to sync it back to."));
  }

  const fs::path packages_folder = fs::path(*project_path) / "Packages";
  const fs::path copy = packages_folder / name;
  std::error_code ec;
  // With an error code instead of an exception, a folder that cannot be examined is answered like
  // one that isn't there.
  if (!fs::is_directory(copy, ec)) return std::unexpected(failure("This package isn't installed in this project."));

  const fs::path source = without_dot_components((*io)->resolve(*listed));
  const fs::path parent = source.parent_path();
  // A path ending in ".." is refused because its textual parent is not its real one: "/a/b/.."
  // means "/a", yet its parent reads "/a/b", which would put the staging folder inside the source.
  if (parent.empty() || source == source.root_path() || source.filename() == "..") {
    return std::unexpected(failure("The local package's source folder has no parent directory."));
  }
  // Beside the source, so that both renames stay within one directory and no second copy is
  // needed.
  const fs::path staging = parent / fmt::format(".{}.orvandel-sync-tmp", name);
  const fs::path backup = parent / fmt::format(".{}.orvandel-sync-backup", name);
  if (!directly_in(packages_folder, copy) || !directly_in(parent, staging) || !directly_in(parent, backup)) {
    return std::unexpected(failure(
        fmt::format("invalid package name \"{}\": must be a single path component without separators or '..'", name)));
  }

  // The staging and backup names are the same for every sync of this source.
  const auto held = source_locks().acquire(source.native());

  // Left by an earlier run: a staged copy is only the project's files again;
  // a backup may hold the only copy of an old source.
  (void)ops.remove_all(staging);
  if (exists_as_anything(backup)) trash_backup(ops, backup);

  // The long step runs while the source is still in place, so a failure here costs only the staged
  // copy.
  if (auto copied = ops.copy_tree(copy, staging); !copied) {
    (void)ops.remove_all(staging);
    return std::unexpected(
        failure(fmt::format("Failed to copy the project's package files: {}", copied.error().to_string())));
  }
  // From here until the staged copy is placed, nothing exists at the source path; only the two
  // renames fall in this gap.
  if (auto aside = ops.rename(source, backup); !aside) {
    (void)ops.remove_all(staging);
    return std::unexpected(
        failure(fmt::format("Failed to move the existing source folder aside: {}", aside.error().to_string())));
  }
  if (auto placed = ops.rename(staging, source); !placed) {
    (void)ops.rename(backup, source);
    return std::unexpected(
        failure(fmt::format("Failed to move the synced files into place: {}", placed.error().to_string())));
  }
  // The new content is already in place, so a refusal by the trash is only logged and the sync
  // still succeeds.
  trash_backup(ops, backup);
  return json::Value();
}

}  // namespace

SyncOperations SyncOperations::native(Pool& blocking) {
  SyncOperations ops;
  // The steps keep a reference to the pool, so no copy of these operations may be used after it is
  // gone. `from` and `to` can be captured by reference because the call hands back the step's
  // result and so outlasts the step.
  ops.copy_tree = [&blocking](const fs::path& from, const fs::path& to) {
    return support::tasks::run_blocking(blocking, [&] { return copy_dir_recursive(from, to); });
  };
  ops.rename = [&blocking](const fs::path& from, const fs::path& to) {
    return support::tasks::run_blocking(blocking, [&] { return velmoth_vpm::io::rename(from, to); });
  };
  ops.remove_all = [&blocking](const fs::path& path) {
    return support::tasks::run_blocking(blocking, [&] { return velmoth_vpm::io::remove_dir_all(path); });
  };
  ops.move_to_trash = [&blocking](const fs::path& path) { return utils::trash_delete(path, blocking); };
  return ops;
}

void define_project_sync_arms(Dispatcher& dispatcher, Pool& blocking) {
  define_project_sync_arms(dispatcher, SyncOperations::native(blocking));
}

void define_project_sync_arms(Dispatcher& dispatcher, SyncOperations operations) {
  (void)dispatcher.define("project_sync_user_package_to_source",
                          [ops = std::move(operations)](Invocation& in) { return sync_to_source(ops, in); });
}

}  // namespace orvandel::commands::project
