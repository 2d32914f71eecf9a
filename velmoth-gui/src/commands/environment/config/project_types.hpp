#pragma once
// Project types: the user's own type names and the type a single project is
// pinned to in place of the detected one.
//
//   environment_custom_project_types         customProjectTypes, in their order
//   environment_add_custom_project_type      projectType          checked; no record
//   environment_remove_custom_project_type   projectType          exact text; no record
//   environment_project_type_overrides       projectTypeOverrides as an object
//   environment_set_project_type_override    path, projectType?   checked; project_type_override
//
// A name given to add or to an override goes through
// `validate_project_type_name` first; a refused name changes nothing. Adding
// a name already there keeps it in its first place. Removing takes the text
// as sent (no check, no trimming) and also drops every override of exactly
// that text; the file is written whether or not anything went.
//
// The override setter looks up the environment file access ("io") before the
// configuration. Its record shows ("path", Some("type")) or ("path", None);
// after a successful save it appends "Changed type to {type}" or "Reset type
// to auto-detected" (kind "type") to the project's log, on every call, a
// clear of a project without an override included.

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

/// The built-in types, as stored.
inline constexpr std::array<std::string_view, 3> built_in_project_types = {"other", "avatars", "worlds"};

/// The refusal of a name with nothing left to keep.
inline constexpr std::string_view project_type_name_refused =
    "Type can only contain letters, numbers, spaces, dashes and underscores";

/// The type name to store for `name`. Trimmed (Unicode White_Space); a
/// built-in name in any ASCII letter case is that built-in name; any other
/// name keeps only A-Z, a-z, 0-9, space, "-" and "_" (everything else, tabs
/// and non-ASCII letters included, is dropped) and is trimmed again. Nothing
/// left: `Unrecoverable` with `project_type_name_refused`, logged.
[[nodiscard]] std::expected<std::string, CommandError> validate_project_type_name(std::string_view name);

void define_project_type_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
