#include <orvandel/commands/collections/backup.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <platform/os/lock_call.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/collections/backups.hpp>
#include <orvandel/commands/collections/members.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/project/backup_naming.hpp>
#include <orvandel/utils/backup_tree.hpp>

namespace orvandel::commands::collections {

namespace fs = std::filesystem;
namespace json = support::json;
using utils::BackupFileTree;

namespace {

/// Whether `path` names a folder (links followed).
bool is_existing_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/// The last component of a path text, trailing separators not counting;
/// none for a root, a ".." or nothing.
std::optional<std::string> last_component_text(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return project::backup_naming::project_folder_name(fs::path(std::string(path)));
}

/// `name`, or "{name} (K)" for the first K from 2 not yet in `used`; the
/// answer is added to `used`.
std::string unique_entry_name(std::set<std::string>& used, const std::string& name) {
  std::string candidate = name;
  for (int k = 2; used.contains(candidate); ++k) candidate = fmt::format("{} ({})", name, k);
  used.insert(candidate);
  return candidate;
}

struct TempFile {
  fs::path path;
  TempFile() = default;
  explicit TempFile(fs::path p) : path(std::move(p)) {}
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (path.empty()) return;
    std::error_code ignored;
    fs::remove(path, ignored);
  }
};

/// The steps after the lock: gathers the trees, writes the archive under a
/// temporary name and moves it to its own.
std::expected<CollectionBackup, CommandError> write_collection_backup(support::tasks::Pool& blocking,
                                                                      const WallClock& clock,
                                                                      const Collection& collection,
                                                                      const compressor::CompressOptions& compress) {
  const fs::path folder = backups_dir();
  if (auto made = create_dir_all_with_err(blocking, folder); !made) return std::unexpected(std::move(made.error()));
  (void)support::tasks::run_blocking(blocking, [&] { sweep_backup_leftovers(folder); });
  auto moment = clock();
  const std::string stem = sanitize_backup_name(collection.name);
  const auto archive_name = [&stem](std::chrono::system_clock::time_point at) {
    return fmt::format("{}-{}.zip", stem, project::backup_naming::backup_stamp(at));
  };

  std::vector<std::pair<std::string, BackupFileTree>> items;
  std::vector<std::string> skipped;
  // Logged, and named in the answer.
  const auto skip = [&skipped](std::string what) {
    support::log::warn(collections_target, "collection backup: skipping {}", what);
    skipped.push_back(std::move(what));
  };
  std::set<std::string> project_names;
  for (const std::string& project_path : collection.project_paths) {
    if (!is_existing_folder(project_path)) {
      skip(fmt::format("missing project {}", project_path));
      continue;
    }
    const std::string f = last_component_text(project_path).value_or("");
    utils::CollectOptions options;
    options.exclude_vpm_packages = true;
    options.skip_library = true;
    auto tree = support::tasks::run_blocking(
        blocking, [&] { return utils::collect_backup_files(project_path, options, blocking); });
    if (!tree) {
      skip(fmt::format("project {}: {}", f, tree.error()));
      continue;
    }
    items.emplace_back("projects/" + unique_entry_name(project_names, f), std::move(*tree));
  }

  if (auto versions = orvandel::blender::versions_dir()) {
    for (const std::string& version : collection.blender_versions) {
      // Joined to the versions folder and used as the entry prefix: one
      // plain name, else it could name the data folder or any other.
      if (!is_blender_member_name(version)) {
        skip(fmt::format("Blender version {}: not a folder name", version));
        continue;
      }
      const fs::path version_folder = *versions / version;
      if (!is_existing_folder(version_folder)) {
        skip(fmt::format("missing Blender version {}", version));
        continue;
      }
      // A program's folder: walked whole, its inner links kept as their files.
      const utils::CollectOptions whole{.whole_tree = true, .follow_inner_links = true};
      auto tree = support::tasks::run_blocking(
          blocking, [&] { return utils::collect_backup_files(version_folder, whole, blocking); });
      if (!tree) {
        skip(fmt::format("Blender version {}: {}", version, tree.error()));
        continue;
      }
      items.emplace_back("blender/" + version, std::move(*tree));
    }
  }

  std::vector<PluginBackupEntry> index;
  for (std::size_t i = 0; i < collection.plugin_items.size(); ++i) {
    const PluginGroupItem& item = collection.plugin_items[i];
    const auto n = last_component_text(item.path);
    if (!n) continue;
    struct stat st {};
    if (::stat(item.path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
      skip(fmt::format("missing plugin file {}", item.path));
      continue;
    }
    const std::string prefix = fmt::format("plugins/{}", i);
    items.emplace_back(prefix, BackupFileTree::single_file(*n, item.path));
    index.push_back(PluginBackupEntry{item.plugin_id, item.path, item.name, prefix + "/" + *n});
  }

  // Held until the archive is written, so that the sweep of another copy
  // of the program leaves it alone (released after the file is removed).
  compressor::ArchiveHold index_hold;
  TempFile index_file;
  if (!index.empty()) {
    const fs::path path = folder / fmt::format(".index-{}.json", velmoth_vpm::environment::new_uuid_v4_simple());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      return std::unexpected(
          CommandError::from_error(support::error::IoError::from_errno(errno, "failed to create " + path.string())));
    }
    index_file.path = path;
    // Where the file system takes no locks, no sweep can take one either.
    (void)platform::os::lock_whole_file(fd, LOCK_EX | LOCK_NB);
    index_hold = compressor::ArchiveHold(fd);
    velmoth_vpm::io::File file(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (auto written = file.write_all(plugin_index_text(index)); !written) {
      return std::unexpected(CommandError::from_error(written.error()));
    }
    items.emplace_back("plugins", BackupFileTree::single_file("index.json", index_file.path));
  }
  if (items.empty()) {
    return std::unexpected(CommandError::unrecoverable_message("none of the collection's items were found on disk"));
  }

  BackupFileTree root;
  for (auto& [prefix, tree] : items) {
    tree.prefix_paths(prefix);
    root.children.push_back(std::move(tree));
  }

  // Written under a hidden name that the listing never offers, then moved
  // to its own name without replacing anything. The file stays held until
  // then, so that another copy's start removes it only after a kill.
  compressor::ArchiveHold hold;
  const TempFile partial(
      folder / fmt::format(".{}.part-{}", archive_name(moment), velmoth_vpm::environment::new_uuid_v4_simple()));
  const auto format = project::backup_naming::backup_format("zip-fast");
  // Modes are kept so that a restored Blender build can start again.
  compressor::CompressOptions with_modes = compress;
  with_modes.store_unix_modes = true;
  with_modes.keep_hold = &hold;
  auto written = compressor::compress_folder(blocking, std::nullopt, std::move(root), partial.path, format.option,
                                             format.method, {}, with_modes);
  if (!written) return std::unexpected(CommandError::from_backup_error(written.error()));
  TempFile written_file(*written);
  for (;;) {
    const fs::path archive = folder / archive_name(moment);
    auto moved = velmoth_vpm::io::rename_no_replace(*written, archive);
    if (moved) {
      const std::string text = backup_path_text(archive);
      support::log::info(collections_target, "collection backup written: {}", text);
      written_file.path.clear();
      return CollectionBackup{.path = text, .skipped = std::move(skipped)};
    }
    if (moved.error().kind != support::error::ErrorKind::AlreadyExists) {
      return std::unexpected(CommandError::from_error(moved.error()));
    }
    moment += std::chrono::seconds(1);
  }
}

}  // namespace

json::Value PluginBackupEntry::to_json() const {
  json::Object out;
  out.insert("pluginId", json::Value(plugin_id));
  out.insert("path", json::Value(path));
  out.insert("name", json::Value(name));
  out.insert("entry", json::Value(entry));
  return json::Value(std::move(out));
}

json::Value CollectionBackup::to_json() const {
  json::Array lines;
  for (const std::string& line : skipped) lines.push_back(json::Value(line));
  json::Object out;
  out.insert("path", json::Value(path));
  out.insert("skipped", json::Value(std::move(lines)));
  return json::Value(std::move(out));
}

std::string plugin_index_text(const std::vector<PluginBackupEntry>& entries) {
  json::Array out;
  for (const PluginBackupEntry& e : entries) out.push_back(e.to_json());
  return json::to_text(json::Value(std::move(out)), json::pretty_formatter);
}

std::expected<CollectionBackup, CommandError> create_collection_backup(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                       support::tasks::Pool& blocking,
                                                                       const WallClock& clock, std::string_view id,
                                                                       const compressor::CompressOptions& compress) {
  const CollectionsGuard guard = lock_collections();
  LoadedCollections loaded = load_collections(io);
  const Collection* found = find_collection(loaded.collections, id);
  if (!found) return std::unexpected(CommandError::unrecoverable_message("collection not found"));
  if (found->project_paths.empty() && found->blender_versions.empty() && found->plugin_items.empty()) {
    return std::unexpected(CommandError::unrecoverable_message("collection has nothing to back up"));
  }
  return write_collection_backup(blocking, clock, *found, compress);
}

}  // namespace orvandel::commands::collections
