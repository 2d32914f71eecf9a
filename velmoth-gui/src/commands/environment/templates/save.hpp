#pragma once
// Saving a template the user entered in the template editor: the values are
// checked, written as a template file, and placed either as a new file under
// a free name in "velmoth/templates" or over the file of the edited template.
//
// A new file is always created exclusively, so two saves under one name at
// the same time land in two files. An edited template's file is replaced
// atomically (temporary sibling, then rename): a failed write keeps the
// previous template intact. The checks come first and in a fixed order
// (Unity range, package ranges, base and id, writer); nothing is written
// when one fails.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>
#include <support/text/rfc3339.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/templates/template_list.hpp>
#include <orvandel/templates/templates_state.hpp>

namespace orvandel::commands::environment::templates {

inline constexpr std::string_view templates_commands_target = "orvandel::commands::environment::templates";

/// "Template with such id not found (this is bug)"
inline constexpr std::string_view template_not_found = "Template with such id not found (this is bug)";

/// The first template of `list` whose id is exactly `id`; null when none.
[[nodiscard]] const ::orvandel::templates::ProjectTemplate* find_template_by_id(
    const std::vector<::orvandel::templates::ProjectTemplate>& list, std::string_view id);

/// The file-name stem of a new template named `name`: without < > : " / \ |
/// ? *, cut to 100 scalar values, trimmed of White_Space, without trailing
/// dots. May be empty.
[[nodiscard]] std::string clean_template_name(std::string_view name);

/// Creates a new template file holding `bytes` in "velmoth/templates",
/// named after `name` (cleaned), else `name_1` … `name_10`, else 32 random
/// hex digits; the path relative to the data folder. A candidate that
/// cannot be created moves on to the next; the last one's failure is
/// returned.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> save_new_template_file(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, std::string_view name, std::string_view bytes);

/// What a save needs besides its values; tests replace the clock and the
/// replacement of an edited file.
struct SaveTemplateServices {
  support::tasks::Pool* blocking = nullptr;
  /// The update date; the system clock when empty.
  std::function<support::text::UtcTime()> now;
  /// Writes over an edited template's file; `write_atomically` when empty.
  std::function<std::expected<void, support::error::IoError>(const std::filesystem::path&, std::string_view)> write_over;
};

/// Saves one template (see the top of this file). Every failure is an
/// already logged `Unrecoverable`.
[[nodiscard]] std::expected<void, CommandError> save_template(
    const ::orvandel::templates::TemplatesState& state, const velmoth_vpm::io::DefaultEnvironmentIo& io,
    std::optional<std::string> id, std::string base, std::string name, std::string unity_range,
    std::vector<std::pair<std::string, std::string>> vpm_packages, std::vector<std::filesystem::path> unity_packages,
    const SaveTemplateServices& services);

}  // namespace orvandel::commands::environment::templates
