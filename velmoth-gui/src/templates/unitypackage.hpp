#pragma once
// Reading `.unitypackage` files: a gzip tar archive with one folder per asset
// id (32 lower-case hexadecimal digits) holding `pathname` (the asset's path in
// a project), `asset` (its content; a folder asset has none) and `asset.meta`
// (Unity's meta file). This is the one reader that project creation and the
// Unity package library use, to import a package into a project or to list
// the asset paths it holds.
//
// An entry's path is split at "/" and "\"; empty and "." components are
// dropped and ".." removes the one before it. What remains must be an asset id
// and one of the three names, else the entry is passed over (so an image
// beside the three, a deeper path, an upper-case id, a long-name or PAX
// record). No entry's type flag is applied: only regular files and folders
// are ever made. A `pathname` must be UTF-8 without NUL, '"', '*', ':', '<',
// '>', '?' or '|' anywhere, and without an empty, "." or ".." piece between
// its "/" and "\" separators, both in the whole text and in its first line
// (what is kept: the text up to its first line feed; a carriage return before
// it stays). A pathname outside "Assets/" and "Packages/" is logged as a
// warning on "orvandel::templates" and its asset is passed over.
//
// Once the archive has been read to its end marker (and its gzip trailer
// checked; a file of several gzip members is read member after member),
// every asset must have a pathname and a non-empty meta file; only then is
// anything written. A file asset goes to the project folder joined with its
// pathname ("\" separating folders there as "/" does), its meta file beside
// it with ".meta" appended to the name; a folder asset makes its folder and
// its meta file. Existing files are replaced.
//
// Only pathnames are held in memory, within a budget for the whole package
// (`max_package_record_bytes`, a fixed share per asset id counted too): meta
// files are staged to files beside the staged asset contents, or only
// measured for a listing. An asset and its meta file are renamed into place
// once both are staged, the asset first, so a failure before that (a full
// disk) leaves the pair already there as it was. A destination on another
// file system than the staging folder gets both through temporary files in
// its own folder. Renames replace links planted at a destination, never
// writing through them.
//
// Failures are I/O errors: kind InvalidData for what this reader refuses
// ("duplicate asset for {}", "duplicate asset.meta for {}", "duplicate
// pathname for {}", "non-utf8 pathname for {}", "bad pathname for {} (banned
// chars)", "bad pathname for {} (possible path traversal)", "no pathname for
// {}", "no metadata for {} ({})", "oversized pathname for {}", "oversized
// asset.meta for {}", each with the asset id, the last but two with the
// pathname too; "the asset records of {} take more than 16 MiB" with the
// package's name, "the package" without one); the gzip, tar and file-system
// errors as they come. Nothing written before a failure is taken back.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <support/error/error.hpp>

namespace support::tasks {
class Pool;
}
namespace support::tar {
class BufferedReader;
}

namespace orvandel::templates {

/// Asset paths (exact texts, such as "Assets/Foo/Bar.png") to import.
using AssetSelection = std::unordered_set<std::string>;

/// The buffer through which callers read a `.unitypackage` file.
inline constexpr std::size_t unitypackage_read_buffer = 8192;
/// The largest `pathname` and `asset.meta` entries read; real ones are far smaller.
inline constexpr std::size_t max_pathname_bytes = 64 * 1024;
inline constexpr std::size_t max_asset_meta_bytes = 16 * 1024 * 1024;
/// The most the pathnames of one package may take in memory, each asset id
/// counted with `asset_record_share` bytes more.
inline constexpr std::size_t max_package_record_bytes = 16 * 1024 * 1024;
inline constexpr std::size_t asset_record_share = 128;

/// What an import is about to write, handed over before its first write.
struct PlannedImport {
  /// The pathnames of the file assets, as the result lists them.
  std::vector<std::string> files;
  /// The pathnames of the folder assets whose folder is not there yet.
  std::vector<std::string> new_folders;
};

/// Reads the package from `reader` (borrowed; read up to the end of its gzip
/// stream) on the blocking pool, checks it whole, and answers the pathnames
/// of the file assets it took, in no defined order. With `selection`, a file
/// asset is taken only when its pathname is selected, and a folder asset only
/// when a selected file asset's pathname begins with the folder's pathname
/// and "/" (so an empty selection takes nothing). Assets are written only
/// when both `project_path` and `staging_folder` are given: asset contents
/// are streamed into `staging_folder` while reading (one file per id) and
/// moved into place afterwards. With neither, nothing is written and no
/// content is kept (the listing). `package_name` names the package in the
/// budget's error.
[[nodiscard]] std::expected<std::vector<std::string>, support::error::IoError> extract_unitypackage(
    support::tasks::Pool& blocking, const std::optional<std::filesystem::path>& project_path,
    const std::optional<std::filesystem::path>& staging_folder, support::tar::BufferedReader& reader,
    const std::optional<AssetSelection>& selection, std::string_view package_name = {});

/// The steps of an import that callers and tests replace; empty members are
/// the real ones.
struct StagingHooks {
  /// 32 lower-case hexadecimal digits for the staging folder's name.
  std::function<std::string()> draw_id;
  /// Removes the staging folder with everything in it.
  std::function<std::expected<void, support::error::IoError>(const std::filesystem::path&)> remove_folder;
  /// Called once the package passed its checks, before anything is written
  /// into the project; a failure ends the import there.
  std::function<std::expected<void, support::error::IoError>(const PlannedImport&)> before_writing;
  /// Renames a file, answering 0 or the errno value.
  std::function<int(const std::filesystem::path&, const std::filesystem::path&)> rename;
};

/// Removes the staging folders in the project's "Library" that no running
/// import holds (those of an import that was killed). Every import does this
/// first; the project check too. Failures are passed over.
void remove_stale_staging_folders(const std::filesystem::path& project_path);

/// Imports the package into the project at `project_path`. Creates its
/// "Library" folder when missing (the project folder itself is never made),
/// removes stale staging folders there, then makes a staging folder in it
/// named ".temp-dir." and a random version-4 UUID in 32 hexadecimal digits
/// (drawing again while the name is taken), held locked while it lives, runs
/// `extract_unitypackage` with both folders, and removes the staging folder
/// whatever the extraction gave. Answers the extraction's result; a staging
/// folder that cannot be removed after a successful extraction is logged as
/// a warning ("failed to remove staging folder {}: {}") and the list is
/// still answered, since every asset was written.
[[nodiscard]] std::expected<std::vector<std::string>, support::error::IoError> import_unitypackages(
    support::tasks::Pool& blocking, const std::filesystem::path& project_path, support::tar::BufferedReader& reader,
    const std::optional<AssetSelection>& selection, const StagingHooks& hooks = {}, std::string_view package_name = {});

}  // namespace orvandel::templates
