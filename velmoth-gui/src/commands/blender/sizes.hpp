#pragma once
// How much disk space each entry of the Blender versions folder takes:
//
//   blender_installed_version_sizes  {force}  -> [{version, size_bytes}, ...]
//
// Every entry whose name does not begin with "." is answered, in listing
// order, whether or not it holds a build: a plain file measures 0. A size
// comes from the configuration's `blenderVersionSizeCache` (exact name)
// unless `force` is set or the name has no entry; every other entry is
// measured at once, each on a blocking job of its own, links counted with
// their own size and never followed. The cache is then replaced whole by the
// answer's pairs and the configuration saved, also when nothing changed; the
// configuration's lock is held only for that. A measurement that ends
// abnormally fails the call with "blender_installed_version_sizes panicked:
// {}" and leaves the cache alone.
//
// Takes the managed `GuiConfigState`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/commands/command_error.hpp>

namespace support::tasks {
class Pool;
}
namespace orvandel::state {
class GuiConfigState;
}
namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::blender {

struct BlenderVersionSize {
  std::string version;
  std::uint64_t size_bytes = 0;
  /// {"version", "size_bytes"}.
  [[nodiscard]] support::json::Value to_json() const;
  friend bool operator==(const BlenderVersionSize&, const BlenderVersionSize&) = default;
};

/// The size of the files below an entry. The program's: `directory_size`.
using MeasureVersion = std::function<std::uint64_t(const std::filesystem::path& entry)>;

using SizeCache = std::map<std::string, std::uint64_t>;

/// One listed entry: its name, and its size when the cache gives it.
struct ListedVersion {
  std::string name;
  std::filesystem::path path;
  std::optional<std::uint64_t> cached;
};

/// The next entry of a listing of the versions folder that is answered:
/// entries that cannot be read and names beginning with "." are passed over;
/// the size is the cached one unless `force`. None at the end.
[[nodiscard]] std::optional<ListedVersion> installed_version_dir_next(std::filesystem::directory_iterator& it,
                                                                      const SizeCache& cache, bool force);

/// The pairs of the versions folder `root` in listing order, each entry
/// without a cached size measured by `measure` on the calling thread; an
/// unreadable root gives none.
[[nodiscard]] std::vector<BlenderVersionSize> version_folder_sizes(const std::filesystem::path& root,
                                                                   const SizeCache& cache, bool force,
                                                                   const MeasureVersion& measure);

/// The command's body: the entries listed and measured on `blocking`, then
/// the cache replaced and saved.
[[nodiscard]] std::expected<std::vector<BlenderVersionSize>, CommandError> installed_version_sizes(
    state::GuiConfigState& config, support::tasks::Pool& blocking, bool force, const MeasureVersion& measure);

/// Defines `blender_installed_version_sizes`; `measure` empty is `directory_size`.
void define_sizes_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, MeasureVersion measure);

}  // namespace orvandel::commands::blender
