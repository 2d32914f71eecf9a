#pragma once
// The folder that holds the program's installed Blender versions: the
// process-wide override when one is set, else "Blender" in the creator
// tool's data folder. Start-up sets the override from the interface
// configuration.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <support/error/error.hpp>

namespace orvandel::blender {

/// Stores the override (a trimmed, non-empty folder) or clears it (none).
void set_versions_dir_override(std::optional<std::string> folder);
/// The override in force, if any.
[[nodiscard]] std::optional<std::string> versions_dir_override();
/// The override when set and not empty, else "Blender" in the environment
/// folder; the folder is not created.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> versions_dir();

}  // namespace orvandel::blender
