#pragma once
// The installed Blender versions with what the user gave each of them:
//
//   blender_installed_versions_detailed  {}  -> [BlenderInstalledVersionDetail, ...]
//
// One record per entry of the versions folder that does not begin with "."
// and holds a build (the program at the top or one folder down), newest
// folder first by its birth time (equal seconds in listing order). Before
// listing, `auto_relocate_customization` follows a folder renamed outside
// the program: when exactly one customised name is missing and exactly one
// installed name is new, the old name's meta entry, status, theme record,
// place in the version order and log folder take the new name and its size
// cache entry is dropped; the decision is made on the published
// configuration and the change on the writable copy. Nothing here fails:
// a save failure is logged and the listing goes on.
//
// A folder whose name is not UTF-8 is listed under its name with each bad
// sequence replaced, with "unusable" giving the reason, and takes no part in
// the relocation: no command can name it.
//
// Takes the managed `DefaultEnvironmentIo` and `GuiConfigState`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/config/gui_config.hpp>

namespace support::tasks {
class Pool;
}
namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}
namespace orvandel::state {
class GuiConfigState;
}
namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::blender {

/// Why a listed folder offers no action.
inline constexpr std::string_view unusable_name_reason =
    "This folder's name is not valid UTF-8, so it can't be opened or changed here. Rename it in your file manager.";

/// A folder's birth and last-write times in whole seconds since 1970, 0 for
/// earlier times.
struct FolderTimes {
  std::int64_t added_at = 0;
  std::int64_t last_modified = 0;
};
using ReadFolderTimes = std::function<FolderTimes(const std::filesystem::path& folder)>;

/// The birth time (`statx`), else the modification time on file systems
/// that keep none, and the modification time.
[[nodiscard]] FolderTimes system_folder_times(const std::filesystem::path& folder);

/// 100-nanosecond ticks since 1601-01-01 UTC as whole seconds since 1970,
/// truncated; 0 for earlier times.
[[nodiscard]] std::int64_t windows_ticks_to_unix_seconds(std::int64_t ticks);

/// The installed version folders of `versions` in listing order, without
/// the names that are not UTF-8.
[[nodiscard]] std::vector<std::string> installed_names_in_order(const std::filesystem::path& versions);

/// The relocation step; true when it moved a customisation. A name in
/// `settling` (one a failed removal left something of) is neither missing
/// nor new.
bool auto_relocate_customization(support::tasks::Pool& blocking, const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                 state::GuiConfigState& config, const std::vector<std::string>& installed,
                                 const std::set<std::string>& settling = {});

/// The records of the versions folder with `config`'s customisation, sorted.
[[nodiscard]] support::json::Value detailed_records(const std::filesystem::path& versions,
                                                    const config::GuiConfig& config, const ReadFolderTimes& times);

/// Defines `blender_installed_versions_detailed`; `times` empty is the
/// system's.
void define_installed_detail_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, ReadFolderTimes times);

}  // namespace orvandel::commands::blender
