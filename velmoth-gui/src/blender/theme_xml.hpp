#pragma once
// The theme file of a folder, of a theme for a version, and the variable
// that hands it to a background Blender run.

#include <filesystem>
#include <optional>
#include <string_view>

#include <platform/process/process.hpp>

namespace orvandel::blender {

/// The entry of `folder` itself (files and folders alike, subfolders not
/// searched) whose name ends in ".xml" in any letter case and comes first
/// by the bytes of the names; none when there is none or `folder` cannot be
/// listed.
[[nodiscard]] std::optional<std::filesystem::path> find_theme_xml(const std::filesystem::path& folder);

/// `library_xml` when the library's copy of the theme gave one; otherwise
/// the theme file of the theme's folder in the version's user_default
/// extensions, or none.
[[nodiscard]] std::optional<std::filesystem::path> theme_xml_or_installed(
    std::optional<std::filesystem::path> library_xml, std::string_view version, std::string_view theme_id);

/// `command` with `BLENDER_THEME_XML` set to `xml` in its environment
/// additions, replacing an earlier value set there.
platform::process::Command set_theme_xml_env(platform::process::Command command, std::filesystem::path xml);

}  // namespace orvandel::blender
