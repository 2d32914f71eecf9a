#pragma once
// An installable theme's manifest `orvandel-theme.json`: its reader, which
// applies every check in a fixed order with its own message, and the JSON
// form the interface receives.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <support/json/writer.hpp>

namespace orvandel::commands::themes {

inline constexpr std::string_view manifest_file_name = "orvandel-theme.json";
/// The interface's own default theme, which has no folder.
inline constexpr std::string_view reserved_theme_id = "dark-mode";
inline constexpr std::uintmax_t largest_style_file = 524'288;
inline constexpr std::size_t longest_font_family = 200;
/// A manifest larger than this is not read (its fields are a few lines).
inline constexpr std::uintmax_t largest_manifest_file = 1024 * 1024;

struct ThemeManifest {
  std::string id;
  std::string name;
  std::string version;
  std::optional<std::string> author;
  std::optional<std::string> description;
  /// Colour name to "#rrggbb", in byte order of the names.
  std::map<std::string, std::string> colors;
  std::optional<std::uint8_t> radius;
  std::optional<std::string> font_family;
  /// The style file's path inside the theme folder.
  std::optional<std::string> style;

  /// The nine keys in order, an absent value as null.
  void serialize(support::json::Writer& w) const;

  friend bool operator==(const ThemeManifest&, const ThemeManifest&) = default;
};

/// The manifest as compact JSON text.
[[nodiscard]] std::string manifest_json(const ThemeManifest& manifest);

/// "style file "{style}" is missing".
[[nodiscard]] std::string format_style_file_missing(std::string_view style);

/// Whether `style` is a relative path of plain names by the rules of both
/// systems: "/" and "\" both split, and a drive or share prefix, a root, a
/// "." or ".." component fail it; it must end in ".css" (any letter case).
[[nodiscard]] bool is_plain_style_path(std::string_view style);

/// Where the style file `style` lies in `folder`; "\" splits like "/".
[[nodiscard]] std::filesystem::path style_file_path(const std::filesystem::path& folder, std::string_view style);

/// Whether `text` may stand as the manifest's `fontFamily`.
[[nodiscard]] bool is_font_family_list(std::string_view text);

/// Reads and checks `<folder>/orvandel-theme.json`; the first failing check's
/// message. Queries the style file's size but never reads it, and does not
/// compare the id with the folder's name. Blocking.
[[nodiscard]] std::expected<ThemeManifest, std::string> read_manifest(const std::filesystem::path& folder);

}  // namespace orvandel::commands::themes

namespace orvandel::commands::themes {

/// The whole UTF-8 text of the regular file `path`, of at most `most` bytes;
/// else the reason ("No such file or directory", "not a regular file", "the
/// file is larger than {most} bytes", "stream did not contain valid UTF-8").
/// Opens without blocking, so a FIFO in its place is refused, not waited on.
[[nodiscard]] std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path,
                                                                     std::uintmax_t most);

}  // namespace orvandel::commands::themes
