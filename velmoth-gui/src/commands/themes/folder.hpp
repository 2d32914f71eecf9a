#pragma once
// The themes folder `velmoth/themes` under the environment root, one folder
// per theme named after its id, and the built-in theme written into it when
// the themes folder does not exist yet. Only the themes folder's existence
// is tested, so removing the built-in theme alone keeps it removed.

#include <expected>
#include <filesystem>
#include <string_view>

#include <support/error/error.hpp>

namespace orvandel::commands::themes {

inline constexpr std::string_view themes_folder_name = "velmoth/themes";
inline constexpr std::string_view builtin_theme_id = "frutiger-aero";
inline constexpr std::string_view builtin_style_file = "theme.css";

/// The built-in theme's manifest and style texts, as shipped.
[[nodiscard]] std::string_view builtin_manifest_text();
[[nodiscard]] std::string_view builtin_style_text();

/// `<root>/velmoth/themes`.
[[nodiscard]] std::filesystem::path themes_folder(const std::filesystem::path& root);

/// The themes folder; when nothing stands at its path, first creates it with
/// the built-in theme. The first failing create or write is returned, and
/// what was written so far stays. Blocking.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> ensure_themes_dir(
    const std::filesystem::path& root);

}  // namespace orvandel::commands::themes
