#pragma once
// The tree of files and folders that a backup archive or a folder copy of a
// project contains, and the concurrent walk that builds it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

namespace orvandel::utils {

/// One entry of the tree. `relative_path` uses "/" between names; it is empty
/// for the root, ends with "/" for a folder and does not for a file.
/// `children` keep the order of the folder listing; a file has none.
struct BackupFileTree {
  std::string relative_path;
  std::filesystem::path source_path;
  std::vector<BackupFileTree> children;

  [[nodiscard]] bool is_file() const { return !relative_path.empty() && relative_path.back() != '/'; }

  /// A root (source: the file's parent folder) holding one file.
  /// `relative_path` must not be empty nor end with "/".
  static BackupFileTree single_file(std::string relative_path, std::filesystem::path source_path);

  /// Puts "{prefix}/" in front of every relative path of the tree: the root
  /// becomes "{prefix}/", a file "a/b" becomes "{prefix}/a/b".
  void prefix_paths(std::string_view prefix);

  /// The number of nodes below this one, folders and files alike.
  [[nodiscard]] std::uint64_t count_entries() const;

  friend bool operator==(const BackupFileTree&, const BackupFileTree&) = default;
};

/// The names of the packages that a project can download again: the keys of
/// "locked" in its "Packages/vpm-manifest.json". Empty when the folder is no
/// readable project.
std::vector<std::string> locked_package_names(const std::filesystem::path& project);

struct CollectOptions {
  /// Leave out "Packages/<name>" for the project's locked packages.
  bool exclude_vpm_packages = false;
  /// Leave out everything below the top-level folder named "Library" (any
  /// letter case), Unity's cache, but its "LastSceneManagerSetup.txt";
  /// other top-level folders whose names begin so are kept.
  bool skip_library = false;
  /// How the locked packages are found; `locked_package_names` when empty.
  std::function<std::vector<std::string>(const std::filesystem::path&)> locked_packages = {};
  /// Walk everything: no top-level "obj", "logs" or "temp" and no ".git"
  /// is left out (a program's folder, not a project).
  bool whole_tree = false;
  /// A symbolic link that leads (through any further links) to a regular
  /// file inside the walked folder is taken as that file, under the link's
  /// own name; other links are still left out with the warning.
  bool follow_inner_links = false;
};

/// The number of folder listings a walk keeps open at once.
inline constexpr std::size_t backup_walk_open_listings = 200;

/// Walks `folder` and gives its tree. Left out: symbolic links (a Warn record
/// "skipping symlink: {}") but those the options follow, names that are not UTF-8 ("skipping non-utf8 file
/// name: {}"), the top-level folders "obj", "logs" and "temp", folders named
/// ".git" at any depth (names compared in ASCII lower case), and what the
/// options ask. Folders are listed concurrently on `pool`; children keep the
/// listing order. A folder that cannot be listed, or an entry whose kind
/// cannot be read, fails the whole walk.
[[nodiscard]] std::expected<BackupFileTree, support::error::IoError> collect_backup_files(
    const std::filesystem::path& folder, const CollectOptions& options, support::tasks::Pool& pool);

}  // namespace orvandel::utils
