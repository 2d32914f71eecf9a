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
// warning on "orvandel::templates" and its asset is passed over. Once the
// archive has been read to its end marker (and its gzip trailer checked),
// every asset must have a pathname and a non-empty meta file; only then is
// anything written. A file asset goes to the project folder joined with its
// pathname ("\" separating folders there as "/" does), its meta file beside
// it with ".meta" appended to the name; a folder asset makes its folder and
// its meta file. Existing files are replaced.
//
// Failures are I/O errors: kind InvalidData for what this reader refuses
// ("duplicate asset for {}", "duplicate asset.meta for {}", "duplicate
// pathname for {}", "non-utf8 pathname for {}", "bad pathname for {} (banned
// chars)", "bad pathname for {} (possible path traversal)", "no pathname for
// {}", "no metadata for {} ({})", "oversized pathname for {}", "oversized
// asset.meta for {}", each with the asset id, the last but two with the
// pathname too); the gzip, tar and file-system errors as they come. Nothing
// written before a failure is taken back.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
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

/// Reads the package from `reader` (borrowed; read up to the end of its gzip
/// stream) on the blocking pool, checks it whole, and answers the pathnames
/// of the file assets it took, in no defined order. With `selection`, a file
/// asset is taken only when its pathname is selected, and a folder asset only
/// when a selected file asset's pathname begins with the folder's pathname
/// and "/" (so an empty selection takes nothing). Assets are written only
/// when both `project_path` and `staging_folder` are given: asset contents
/// are streamed into `staging_folder` while reading (one file per id) and
/// moved into place afterwards. With neither, nothing is written and no
/// content is kept (the listing).
[[nodiscard]] std::expected<std::vector<std::string>, support::error::IoError> extract_unitypackage(
    support::tasks::Pool& blocking, const std::optional<std::filesystem::path>& project_path,
    const std::optional<std::filesystem::path>& staging_folder, support::tar::BufferedReader& reader,
    const std::optional<AssetSelection>& selection);

/// Where the import's staging folder comes from and how it goes; tests
/// replace them, empty members are the real ones.
struct StagingHooks {
  /// 32 lower-case hexadecimal digits for the folder's name.
  std::function<std::string()> draw_id;
  /// Removes the folder with everything in it.
  std::function<std::expected<void, support::error::IoError>(const std::filesystem::path&)> remove_folder;
};

/// Imports the package into the project at `project_path`. Creates its
/// "Library" folder when missing (the project folder itself is never made),
/// then a staging folder in it named ".temp-dir." and a random version-4 UUID
/// in 32 hexadecimal digits (drawing again while the name is taken), runs
/// `extract_unitypackage` with both folders, and removes the staging folder
/// whatever the extraction gave. Answers the extraction's result; a staging
/// folder that cannot be removed after a successful extraction is logged as
/// a warning ("failed to remove staging folder {}: {}") and the list is
/// still answered, since every asset was written.
[[nodiscard]] std::expected<std::vector<std::string>, support::error::IoError> import_unitypackages(
    support::tasks::Pool& blocking, const std::filesystem::path& project_path, support::tar::BufferedReader& reader,
    const std::optional<AssetSelection>& selection, const StagingHooks& hooks = {});

}  // namespace orvandel::templates
