#pragma once
// The asset paths of stored packages, cached per version id.
//
// Reading a `.unitypackage` means decompressing and walking the whole
// archive, so every list made is kept in one process-wide map and mirrored
// in "velmoth/unity-package-paths-cache.json" under the environment root, a
// compact object from version id to
//
//   {"modified_millis":<ms since the epoch>,"len":<bytes>,"paths":[...]}
//
// An entry answers for a stored file while the file keeps that length and
// modification time (compared in whole milliseconds). The map is created
// once from the file on its first use; a file that does not read in full
// starts an empty map, which the next save writes over. Saving never
// reports a failure: the map in memory stays as it is.
//
// Lock order: a caller that also holds the library lock takes it first; the
// cache guard is never held while an archive is read.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <support/error/error.hpp>

#include <orvandel/commands/unity_package_library/records.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}
namespace support::tasks {
class Pool;
}

namespace orvandel::commands::unity_package_library {

/// The cache file, relative to the environment root.
inline constexpr std::string_view paths_cache_relative_path = "velmoth/unity-package-paths-cache.json";

/// One list of asset paths and the stored file's state when it was made.
struct CachedPaths {
  /// The package reader's list, in its order.
  std::vector<std::string> paths;
  std::chrono::system_clock::time_point modified;
  std::uint64_t len = 0;

  friend bool operator==(const CachedPaths&, const CachedPaths&) = default;
};

using UnityPackagePathsMap = std::unordered_map<std::string, CachedPaths>;

/// Holds the cache's mutex while it lives and gives the map.
class UnityPackagePathsCacheGuard {
 public:
  UnityPackagePathsCacheGuard(std::unique_lock<std::mutex> lock, UnityPackagePathsMap& map)
      : lock_(std::move(lock)), map_(&map) {}
  [[nodiscard]] UnityPackagePathsMap& map() const { return *map_; }

 private:
  std::unique_lock<std::mutex> lock_;
  UnityPackagePathsMap* map_;
};

/// Takes the cache, creating it from the file on the first call of the
/// process (concurrent first callers wait for that one load).
[[nodiscard]] UnityPackagePathsCacheGuard load_unity_package_paths_cache(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Writes the whole map to the cache file; call it with the guard held.
/// Entries dated before the epoch stay out of the file. Failures are silent.
void save_unity_package_paths_cache(const velmoth_vpm::io::DefaultEnvironmentIo& io, const UnityPackagePathsMap& map);

/// The map a cache file text holds; empty when the text is not one object of
/// complete entries (a syntax error, a missing, mistyped or repeated key).
[[nodiscard]] UnityPackagePathsMap parse_unity_package_paths_cache(std::string_view text);
/// The compact file text of `map`.
[[nodiscard]] std::string serialize_unity_package_paths_cache(const UnityPackagePathsMap& map);

/// Forgets the process-wide map, so that the next use reads the file again
/// as a new process would.
void forget_unity_package_paths_cache();

/// The asset paths of `version`'s stored file under `storage` (the library's
/// "UnityPackages" folder): from the cache when its entry answers for the
/// file, else read from the package (through an 8 KiB buffer) and cached.
/// The file is opened first, so a missing one fails even with an entry.
[[nodiscard]] std::expected<std::vector<std::string>, support::error::IoError> unitypackage_asset_paths(
    support::tasks::Pool& blocking, const velmoth_vpm::io::DefaultEnvironmentIo& io,
    const std::filesystem::path& storage, std::string_view item_id, const UnityPackageLibraryVersion& version);

}  // namespace orvandel::commands::unity_package_library
