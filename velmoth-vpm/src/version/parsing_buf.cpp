#include <velmoth_vpm/version/parsing_buf.hpp>

#include <fmt/format.h>

namespace velmoth_vpm::version {

std::string_view kind_name(ParseVersionErrorKind kind) {
  switch (kind) {
    case ParseVersionErrorKind::VersionSegmentTooBig: return "VersionSegmentTooBig";
    case ParseVersionErrorKind::UnexpectedEnd: return "UnexpectedEnd";
    case ParseVersionErrorKind::Invalid: return "Invalid";
  }
  return "Invalid";
}

std::string_view ParseVersionError::message() const {
  switch (inner) {
    case ParseVersionErrorKind::VersionSegmentTooBig: return "version segment too big";
    case ParseVersionErrorKind::UnexpectedEnd: return "unexpected end of version segment";
    case ParseVersionErrorKind::Invalid: return "invalid version or version range";
  }
  return "invalid version or version range";
}

std::string ParseVersionError::debug_string(bool alternate) const {
  if (alternate) return fmt::format("ParseVersionError {{\n    inner: {},\n}}", kind_name(inner));
  return fmt::format("ParseVersionError {{ inner: {} }}", kind_name(inner));
}

namespace {

// Length of the White_Space character that `text` starts with, or 0.
std::size_t leading_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == 0x20 || (b0 >= 0x09 && b0 <= 0x0D)) return 1;
  if (b0 < 0x80 || text.size() < 2) return 0;
  const auto b1 = static_cast<unsigned char>(text[1]);
  if (b0 == 0xC2) return (b1 == 0x85 || b1 == 0xA0) ? 2 : 0;
  if (text.size() < 3) return 0;
  const auto b2 = static_cast<unsigned char>(text[2]);
  switch (b0) {
    case 0xE1: return (b1 == 0x9A && b2 == 0x80) ? 3 : 0;  // U+1680
    case 0xE2:
      if (b1 == 0x80) {
        // U+2000..U+200A, U+2028, U+2029, U+202F
        return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
      }
      return (b1 == 0x81 && b2 == 0x9F) ? 3 : 0;  // U+205F
    case 0xE3: return (b1 == 0x80 && b2 == 0x80) ? 3 : 0;  // U+3000
    default: return 0;
  }
}

// Length of the White_Space character that `text` ends with, or 0.
std::size_t trailing_space_length(std::string_view text) {
  for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
    if (leading_space_length(text.substr(text.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

void ParsingBuf::skip_whitespace() {
  while (const std::size_t n = leading_space_length(rest_)) rest_.remove_prefix(n);
}

std::expected<std::uint64_t, ParseVersionError> read_number(ParsingBuf& buf) {
  constexpr std::uint64_t max = 9223372036854775807u;
  const char first = buf.peek();
  if (first == '0') {
    buf.advance(1);
    const char next = buf.peek();
    if (next >= '0' && next <= '9') return std::unexpected(ParseVersionError{ParseVersionErrorKind::Invalid});
    return 0;
  }
  if (first < '1' || first > '9') return std::unexpected(ParseVersionError{ParseVersionErrorKind::Invalid});
  std::uint64_t value = 0;
  for (char c = buf.peek(); c >= '0' && c <= '9'; c = buf.peek()) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) {
      return std::unexpected(ParseVersionError{ParseVersionErrorKind::VersionSegmentTooBig});
    }
    value = value * 10 + digit;
    buf.advance(1);
  }
  return value;
}

std::string_view trim_whitespace(std::string_view text) {
  while (const std::size_t n = leading_space_length(text)) text.remove_prefix(n);
  while (const std::size_t n = trailing_space_length(text)) text.remove_suffix(n);
  return text;
}

}  // namespace velmoth_vpm::version
