/*
 * Turns loose text into version numbers, folder names and extension ids. The version readers take
 * what number they can find and report no failure, whereas the two checks return an error the
 * caller has to handle. Folder names are repaired character by character before they are judged;
 * extension ids are trimmed and then judged as they stand.
 */
#include <orvandel/blender/names.hpp>

#include <charconv>
#include <cstddef>
#include <vector>

#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <support/url/percent_encoding.hpp>

namespace orvandel::blender {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_safe(char c) { return is_alnum(c) || c == '_' || c == '.'; }

/// A decimal part of a version; 0 when empty or too large.
std::uint32_t version_part(std::string_view digits) {
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  return value;
}

}  // namespace

VersionTriple parse_version_in_text(std::string_view text) {
  std::size_t from = 0;
  while (true) {
    std::size_t start = from;
    while (start < text.size() && !is_digit(text[start])) ++start;
    if (start >= text.size()) return {};
    std::size_t end = start;
    int dots = 0;
    while (end < text.size() && (is_digit(text[end]) || (text[end] == '.' && dots < 2))) {
      if (text[end] == '.') ++dots;
      ++end;
    }
    const std::string_view run = text.substr(start, end - start);
    // In "v4.2.x-5.1" the run "4.2." ends in a dot, so the search goes on behind it and answers
    // 5.1.0.
    if (run.back() == '.') {
      from = end;
      continue;
    }
    std::uint32_t parts[3] = {0, 0, 0};
    std::size_t index = 0;
    std::size_t part_start = 0;
    // The loop goes one step past the last character, because the final part has no dot after it
    // to trigger its storing.
    for (std::size_t i = 0; i <= run.size(); ++i) {
      if (i == run.size() || run[i] == '.') {
        parts[index++] = version_part(run.substr(part_start, i - part_start));
        part_start = i + 1;
      }
    }
    return {parts[0], parts[1], parts[2]};
  }
}

std::string version_number_prefix(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && (is_digit(text[end]) || text[end] == '.')) ++end;
  while (end > 0 && text[end - 1] == '.') --end;
  return std::string(end == 0 ? text : text.substr(0, end));
}

std::string folder_safe_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const support::text::Utf8Char c = support::text::decode_utf8(text, i);
    // A length of 0 counts as one byte, otherwise the loop would never advance. A longer sequence
    // is replaced as a whole: "Café 4" becomes "Caf--4", one dash for the accented letter and one
    // for the space.
    const std::size_t length = c.length == 0 ? 1 : c.length;
    out.push_back(length == 1 && is_safe(text[i]) ? text[i] : '-');
    i += length;
  }
  return out;
}

std::expected<std::string, records::CommandError> sanitize_folder_name(std::string_view name) {
  if (name.empty()) return std::unexpected(records::CommandError::unrecoverable_message("A folder name is required"));
  std::string safe = folder_safe_name(name);
  // A non-empty name leaves at least one character, so front() is defined here. The test looks at
  // the repaired text: "é4" has become "-4" and is refused.
  if (!is_alnum(safe.front()) || safe.find("..") != std::string::npos) {
    return std::unexpected(
        records::CommandError::unrecoverable_message("Folder name must start with a letter or number"));
  }
  return safe;
}

std::expected<std::string, records::CommandError> validate_extension_id(std::string_view id) {
  const std::string_view trimmed = support::text::trim_white_space(id);
  bool valid = !trimmed.empty() && trimmed.front() != '.' && trimmed.front() != '_' &&
               trimmed.find("..") == std::string_view::npos;
  for (const char c : trimmed) valid = valid && (is_alnum(c) || c == '-' || c == '.' || c == '_');
  if (!valid) return std::unexpected(records::CommandError::unrecoverable_message("Invalid extension id"));
  return std::string(trimmed);
}

std::string name_text(const std::filesystem::path& name) { return support::url::utf8_lossy(name.native()); }

}  // namespace orvandel::blender
