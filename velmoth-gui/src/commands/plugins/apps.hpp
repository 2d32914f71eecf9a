#pragma once
// The programs a plugin may start, approved by the user. Every command
// requires the "launch" grant, checked before anything else (before a
// dialog opens):
//
//   plugin_apps            id: the approved program texts, in approval order
//   plugin_pick_app        id: asks for a program file and approves it; its
//                          text, or null when cancelled (nothing written)
//   plugin_approve_app     id, exe: approves an existing file that is not a
//                          folder (links followed); the interface asks the
//                          user first
//   plugin_find_installed  id, nameContains: the installed programs whose
//                          name holds the text, as {name, version, location,
//                          executables}
//
// A program is kept as the text received, once per exact text; nothing here
// removes one. Starting one is `plugin_launch` (launch.hpp).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/os/installed_programs.hpp>

namespace orvandel::commands::plugins {

/// The search key of `plugin_find_installed`: the text without White_Space
/// at its ends, ASCII letters lower-cased; none when that is under 3 bytes.
[[nodiscard]] std::optional<std::string> installed_search_key(std::string_view text);

/// The full paths of the entries of a folder (not its sub-folders) whose
/// name has the extension "exe" in any ASCII letter case, in listing order;
/// empty when it cannot be listed.
[[nodiscard]] std::vector<std::string> exe_files_in(std::string_view folder);

/// {"name", "version" (null when none), "location", "executables"}.
[[nodiscard]] support::json::Value installed_program_json(const os::InstalledProgram& program);

/// `source` answers `plugin_find_installed`, on `blocking`.
void define_app_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                     os::InstalledProgramSource source = os::system_program_source());

}  // namespace orvandel::commands::plugins
