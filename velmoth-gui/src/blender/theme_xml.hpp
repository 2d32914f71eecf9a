#pragma once
// The theme file of a folder.

#include <filesystem>
#include <optional>

namespace orvandel::blender {

/// The entry of `folder` itself (files and folders alike, subfolders not
/// searched) whose name ends in ".xml" in any letter case and comes first
/// by the bytes of the names; none when there is none or `folder` cannot be
/// listed.
[[nodiscard]] std::optional<std::filesystem::path> find_theme_xml(const std::filesystem::path& folder);

}  // namespace orvandel::blender
