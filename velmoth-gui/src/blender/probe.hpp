#pragma once
// Recognising a Blender build: a folder whose program lies in it or in one
// of its direct subfolders, and the installed versions of the versions
// folder. The program is "blender", a regular file (links followed) with
// its owner's execute bit; nothing else about it is checked.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/records/command_error.hpp>

namespace orvandel::blender {

/// The file name of a build's program.
inline constexpr std::string_view blender_program_name = "blender";

/// Whether `folder` holds the program itself.
[[nodiscard]] bool holds_blender_program(const std::filesystem::path& folder);

/// The folder that holds the program: `folder` itself, else its first direct
/// subfolder in listing order (links followed) that holds it; none when
/// neither does or `folder` cannot be listed. Callers add the program name.
[[nodiscard]] std::optional<std::filesystem::path> find_blender_exe(const std::filesystem::path& folder);

/// The names (as text) of the entries of `versions` that do not start with
/// "." and in which `find_blender_exe` finds a build, in listing order;
/// empty when `versions` cannot be listed.
[[nodiscard]] std::vector<std::string> installed_version_folders_in(const std::filesystem::path& versions);

/// Whether `name` is one of the names `installed_version_folders_in`
/// lists for `versions`: one entry, spelt exactly so.
[[nodiscard]] bool is_listed_version_folder(const std::filesystem::path& versions, std::string_view name);

/// The key a per-version command stores and acts on for the text `folder`:
/// the text itself when it names a listed folder of `versions_dir()`, so
/// that the list and every command agree; else the folder-name check's safe
/// name, or its refusal.
[[nodiscard]] std::expected<std::string, records::CommandError> listed_or_safe_key(std::string_view folder);

/// The same for `versions_dir()`; empty when that cannot be formed.
[[nodiscard]] std::vector<std::string> installed_version_folders();

}  // namespace orvandel::blender
