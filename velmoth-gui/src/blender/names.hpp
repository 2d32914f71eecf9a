#pragma once
// The texts that reach the Blender area from the interface and from download
// pages: folder names the user types, extension ids, and version numbers
// inside names. Pure functions.

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <orvandel/records/command_error.hpp>

namespace orvandel::blender {

/// The log target of the Blender commands.
inline constexpr std::string_view blender_target = "orvandel::commands::blender";
/// The log target of the Blender library records.
inline constexpr std::string_view blender_database_target = "orvandel::blender_database";

/// A version number read from a text; compares part by part, major first.
struct VersionTriple {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;

  friend auto operator<=>(const VersionTriple&, const VersionTriple&) = default;
};

/// The first run of ASCII digits and at most two dots in `text` that does
/// not end in a dot, split at its dots; a missing or empty part, or one
/// above 4294967295, is 0. (0, 0, 0) when there is no such run.
[[nodiscard]] VersionTriple parse_version_in_text(std::string_view text);

/// The leading run of ASCII digits and dots without its trailing dots; the
/// whole text when that leaves nothing.
[[nodiscard]] std::string version_number_prefix(std::string_view text);

/// Each character (a UTF-8 sequence, or one byte that is not valid UTF-8)
/// kept when it is an ASCII letter or digit, "_" or ".", else one "-".
[[nodiscard]] std::string folder_safe_name(std::string_view text);

/// A folder name typed by the user, made folder-safe: "A folder name is
/// required" for an empty text, "Folder name must start with a letter or
/// number" when the safe name starts otherwise or holds "..".
[[nodiscard]] std::expected<std::string, records::CommandError> sanitize_folder_name(std::string_view name);

/// An extension id trimmed of white space; "Invalid extension id" when it is
/// then empty, starts with "." or "_", holds "..", or holds anything but
/// ASCII letters, digits, "-", "." and "_".
[[nodiscard]] std::expected<std::string, records::CommandError> validate_extension_id(std::string_view id);

/// A folder entry's name as text, each invalid UTF-8 sequence replaced by
/// U+FFFD.
[[nodiscard]] std::string name_text(const std::filesystem::path& name);

}  // namespace orvandel::blender
