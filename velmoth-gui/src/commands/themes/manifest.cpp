/*
 * Reads a theme's manifest and decides whether the theme is acceptable. `read_manifest` takes the
 * text through `read_text_file`, decodes it with the field table and then checks the values,
 * stopping at the first problem with a message meant for the user. The listing calls it for each
 * theme folder, and an install calls it on the source and again on the finished copy, so a rule
 * changed here also affects themes already installed. The same table writes the manifest back out
 * as JSON.
 */
#include <orvandel/commands/themes/manifest.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>

#include <orvandel/config/codec.hpp>
#include <orvandel/plugins/ids.hpp>

namespace orvandel::commands::themes {

namespace fs = std::filesystem;
namespace json = support::json;
namespace codec = orvandel::config::codec;

namespace {

#define MANIFEST_FIELD(KEY, MEMBER, REQUIRED) ORVANDEL_CONFIG_FIELD(ThemeManifest, KEY, MEMBER, REQUIRED)
// Built once, on first use, and shared by reading and writing, so both agree on the keys. The size
// 9 must match the number of entries, and `read_manifest` picks an entry by its position.
const codec::Table<ThemeManifest, 9>& manifest_table() {
  static const codec::Table<ThemeManifest, 9> table{
      "ThemeManifest",
      {MANIFEST_FIELD("id", id, true), MANIFEST_FIELD("name", name, true), MANIFEST_FIELD("version", version, true),
       MANIFEST_FIELD("author", author, false), MANIFEST_FIELD("description", description, false),
       MANIFEST_FIELD("colors", colors, true), MANIFEST_FIELD("radius", radius, false),
       MANIFEST_FIELD("fontFamily", font_family, false), MANIFEST_FIELD("style", style, false)}};
  return table;
}
#undef MANIFEST_FIELD

// The colour names, the required ones first in the order they are looked up.
constexpr std::array<std::string_view, 5> required_colors = {"accent", "primary", "background", "surface", "text"};
constexpr std::array<std::string_view, 4> optional_colors = {"secondary", "heading", "mutedForeground", "border"};

// Both arrays together are the full set of accepted names: a colour added to neither is refused as
// unknown.
bool is_known_color(std::string_view name) {
  for (auto n : required_colors) {
    if (n == name) return true;
  }
  for (auto n : optional_colors) {
    if (n == name) return true;
  }
  return false;
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Takes exactly seven characters in either case: "#1a2B3c" passes, while the short form "#fff" and
// the eight-digit "#1a2b3cff" fail on length.
bool is_color_value(std::string_view value) {
  if (value.size() != 7 || value.front() != '#') return false;
  for (const char c : value.substr(1)) {
    if (!is_hex_digit(c)) return false;
  }
  return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool ends_with_css(std::string_view text) {
  constexpr std::string_view suffix = ".css";
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (ascii_lower(tail[i]) != suffix[i]) return false;
  }
  return true;
}

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

}  // namespace

void ThemeManifest::serialize(json::Writer& w) const { codec::write_record(w, manifest_table(), *this); }

std::string manifest_json(const ThemeManifest& manifest) {
  std::string out;
  json::Writer w(out);
  manifest.serialize(w);
  return out;
}

std::string format_style_file_missing(std::string_view style) {
  return fmt::format("style file \"{}\" is missing", style);
}

// Accepts only a relative path that stays below the theme folder by its spelling; the disk isn't
// consulted. Both slash kinds count as separators on every platform, so a theme is judged alike
// everywhere.
bool is_plain_style_path(std::string_view style) {
  if (style.empty()) return false;
  // A root, a share or a verbatim prefix all begin with a separator.
  if (style.front() == '/' || style.front() == '\\') return false;
  // A drive prefix ("C:", "C:\x"), and any other colon, which no plain
  // Windows name holds.
  if (style.find(':') != std::string_view::npos) return false;
  std::size_t start = 0;
  // Walks the parts between separators. In "css/../a.css" the parts start at 0 and 4, and the
  // second one, "..", is refused. In "css/a.css" the last part ends at 9, so `start` becomes 10,
  // past the size, and the loop stops.
  while (start <= style.size()) {
    std::size_t end = style.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = style.size();
    const std::string_view part = style.substr(start, end - start);
    if (part == "." || part == "..") return false;
    start = end + 1;
  }
  return ends_with_css(style);
}

// Turns "css\main.css" into "css/main.css", since a backslash is an ordinary name character on
// POSIX systems. Callers pass a style that `is_plain_style_path` has accepted.
fs::path style_file_path(const fs::path& folder, std::string_view style) {
  std::string relative(style);
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  return folder / fs::path(relative);
}

// Works from a list of allowed characters, with the length limit counted in bytes. Letters and
// digits of any script pass, so "Noto Sans 3", Arial is fine, while "url(x)" stops at the
// parenthesis. Blank text and malformed UTF-8 are refused.
bool is_font_family_list(std::string_view text) {
  if (text.size() > longest_font_family) return false;
  if (support::text::trim_white_space(text).empty()) return false;
  for (std::size_t pos = 0; pos < text.size();) {
    const support::text::Utf8Char c = support::text::decode_utf8(text, pos);
    if (!c.valid) return false;
    pos += c.length;
    const auto code = static_cast<UChar32>(c.code);
    if (c.code == U' ' || c.code == U'"' || c.code == U'\'' || c.code == U',' || c.code == U'-' || c.code == U'_') {
      continue;
    }
    if (u_hasBinaryProperty(code, UCHAR_ALPHABETIC) != 0) continue;
    const auto type = static_cast<UCharCategory>(u_charType(code));
    if (type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER) continue;
    return false;
  }
  return true;
}

std::expected<std::string, std::string> read_text_file(const fs::path& path, std::uintmax_t most) {
  // Without O_NONBLOCK, opening a named pipe that has no writer would hang here; this way it opens
  // and is turned down by the file type check below.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(errno_text(errno));
  // Closes the descriptor on every return below, the failing ones included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // Asks the open descriptor, not the path, so the type checked belongs to the very file that is
  // read.
  if (::fstat(fd, &st) != 0) return std::unexpected(errno_text(errno));
  if (S_ISDIR(st.st_mode)) return std::unexpected(errno_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  std::string text;
  std::array<char, 16384> buffer{};
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno_text(errno));
    }
    if (n == 0) break;
    // Counts the bytes actually read, so a file that grows meanwhile is still capped. With `most`
    // at 20000, reads of 16384 and 3616 bytes just fit; one byte more is an error, not a cut-off
    // text.
    if (text.size() + static_cast<std::size_t>(n) > most) {
      return std::unexpected(fmt::format("the file is larger than {} bytes", most));
    }
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
  // Checked on the whole text, because a multi-byte character may be split between two reads.
  if (!support::text::is_valid_utf8(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

std::expected<ThemeManifest, std::string> read_manifest(const fs::path& folder) {
  auto text = read_text_file(folder / manifest_file_name, largest_manifest_file);
  if (!text) return std::unexpected(fmt::format("can't read {}: {}", manifest_file_name, text.error()));

  ThemeManifest m;
  {
    json::Reader r(*text);
    json::RecordShape shape = manifest_table().shape();
    shape.accept_array = false;
    json::Status s = json::read_record(r, shape, [&](json::Reader& r, std::size_t field) -> json::Status {
      return manifest_table().fields[field].read(r, m);
    });
    // The end of the input is examined only after the record itself has read well, so the earlier
    // error is the one reported.
    if (s) s = r.end();
    if (!s) return std::unexpected(fmt::format("bad {}: {}", manifest_file_name, s.error().to_string()));
  }

  // The id becomes the theme's folder name, so it is checked before any caller can build a path
  // from it.
  if (!orvandel::plugins::is_valid_id(m.id)) {
    return std::unexpected(
        fmt::format("invalid theme id \"{}\": use lowercase letters, digits, '.', '_' or '-'", m.id));
  }
  if (m.id == reserved_theme_id)
    return std::unexpected(fmt::format("\"{}\" is the built-in theme's id", reserved_theme_id));
  if (support::text::trim_white_space(m.name).empty()) return std::unexpected(std::string("the theme has no name"));
  // Missing colours are looked for first, in the array's order, so a manifest lacking both
  // "accent" and "text" always reports "accent".
  for (const std::string_view name : required_colors) {
    if (!m.colors.contains(std::string(name))) return std::unexpected(fmt::format("the color \"{}\" is missing", name));
  }
  for (const auto& [name, value] : m.colors) {
    if (!is_known_color(name)) return std::unexpected(fmt::format("unknown color \"{}\"", name));
    if (!is_color_value(value)) return std::unexpected(fmt::format("color \"{}\" must look like #rrggbb", name));
  }
  if (m.font_family && !is_font_family_list(*m.font_family)) {
    return std::unexpected(std::string("fontFamily may only hold font names, commas and quotes"));
  }
  if (m.style) {
    const std::string& style = *m.style;
    if (!is_plain_style_path(style)) return std::unexpected(fmt::format("bad style file \"{}\"", style));
    std::error_code ec;
    // The path was found plain just above; only now is the disk asked, and links are followed.
    const fs::path file = style_file_path(folder, style);
    const fs::file_status status = fs::status(file, ec);
    if (ec || !fs::exists(status)) return std::unexpected(format_style_file_missing(style));
    const std::uintmax_t size = fs::is_regular_file(status) ? fs::file_size(file, ec) : 0;
    // Catches a file that vanished or became unreadable after the status call; it is reported as
    // missing too.
    if (ec) return std::unexpected(format_style_file_missing(style));
    if (size > largest_style_file)
      return std::unexpected(fmt::format("style file \"{}\" is larger than 512 KB", style));
  }
  return m;
}

}  // namespace orvandel::commands::themes
