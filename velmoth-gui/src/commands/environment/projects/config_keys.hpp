#pragma once
// The interface settings kept under a project's folder path move with the
// project when its path changes: the status and type overrides, the
// `ProjectExtras` record and the project's places in the custom order.
//
// Paths are compared as texts, byte for byte (letter case and separators
// count, nothing is trimmed or resolved): the old path is the text the
// entries were stored under, the new path the text they are found under
// from now on. Values move unchanged; no other key of the configuration is
// touched (the size cache, the watched folders and the recent locations keep
// their entries).

#include <expected>
#include <string_view>

#include <support/error/error.hpp>

#include <orvandel/config/gui_config.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::environment::projects {

/// In `projectStatusOverrides`, `projectTypeOverrides` and `projectExtras`
/// the entry of the old path moves to the new path, replacing an entry
/// already there (a map without the old path keeps its entry under the new
/// one); in `projectCustomOrder` every element equal to the old path becomes
/// the new path, so the list keeps its length and order.
void move_project_config_keys(::orvandel::config::GuiConfig& config, std::string_view old_path, std::string_view new_path);

/// `move_project_config_keys` as one read-modify-write of the configuration:
/// takes the writer, moves the entries and saves, also when nothing moved.
/// A failed save is returned unchanged and moves nothing (the file and the
/// shared configuration keep their contents). Logs nothing itself: each
/// caller reports a failure in its own words.
[[nodiscard]] std::expected<void, support::error::IoError> migrate_project_config_keys(state::GuiConfigState& config,
                                                                                     std::string_view old_path,
                                                                                     std::string_view new_path);

}  // namespace orvandel::commands::environment::projects
