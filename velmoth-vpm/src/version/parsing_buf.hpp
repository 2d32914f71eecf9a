#pragma once
// The text cursor shared by the version and range parsers, and the one error
// those parsers report.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <support/text/debug.hpp>

namespace velmoth_vpm::version {

enum class ParseVersionErrorKind : std::uint8_t {
  VersionSegmentTooBig,
  UnexpectedEnd,
  Invalid,
};

/// Why a version, identifier list or range text was rejected. The first error
/// met ends a parse; nothing partial is ever returned beside it.
struct ParseVersionError {
  ParseVersionErrorKind inner = ParseVersionErrorKind::Invalid;

  /// The kind's message: "version segment too big", "unexpected end of
  /// version segment" or "invalid version or version range".
  [[nodiscard]] std::string_view message() const;
  friend bool operator==(const ParseVersionError&, const ParseVersionError&) = default;
};

/// The name of a kind as the debug forms print it ("UnexpectedEnd").
std::string_view kind_name(ParseVersionErrorKind kind);

/// 'ParseVersionError { inner: Invalid }'.
void debug_fmt(support::text::DebugWriter& w, const ParseVersionError& e);

/// The not yet consumed rest of a text. Readers look at the front, consume
/// what they understand and leave everything after it for the caller.
class ParsingBuf {
 public:
  constexpr explicit ParsingBuf(std::string_view text) : rest_(text) {}

  [[nodiscard]] constexpr std::string_view rest() const { return rest_; }
  [[nodiscard]] constexpr bool empty() const { return rest_.empty(); }
  [[nodiscard]] constexpr std::size_t size() const { return rest_.size(); }

  /// The first byte, or '\0' when nothing is left (no reader accepts '\0'
  /// where it looks, so the two cases never need telling apart).
  [[nodiscard]] constexpr char peek() const { return rest_.empty() ? '\0' : rest_.front(); }
  /// The byte after the first one, or '\0'.
  [[nodiscard]] constexpr char peek_second() const { return rest_.size() < 2 ? '\0' : rest_[1]; }

  /// Consumes `n` bytes (at most what is left).
  constexpr void advance(std::size_t n) { rest_.remove_prefix(n < rest_.size() ? n : rest_.size()); }
  /// Consumes the first byte when it is `c`.
  constexpr bool consume(char c) {
    if (rest_.empty() || rest_.front() != c) return false;
    rest_.remove_prefix(1);
    return true;
  }

  /// Consumes the leading Unicode White_Space characters (UTF-8 encoded).
  void skip_whitespace();

 private:
  std::string_view rest_;
};

/// One number of a version or range: "0" alone, or "1" to "9" followed by
/// more digits, at most 2^63 - 1 (above is `VersionSegmentTooBig`). No digit,
/// or "0" followed by a digit, is `Invalid`.
[[nodiscard]] std::expected<std::uint64_t, ParseVersionError> read_number(ParsingBuf& buf);

}  // namespace velmoth_vpm::version

template <>
struct fmt::formatter<velmoth_vpm::version::ParseVersionError> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::version::ParseVersionError& e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(e.message(), ctx);
  }
};
