/*
 * Reads one bounded number off the front of a ParsingBuf, strips leading white space from it, and
 * supplies the message and debug texts of the error a failed read returns.
 */
#include <velmoth_vpm/version/parsing_buf.hpp>

#include <fmt/format.h>

#include <support/text/white_space.hpp>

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

void debug_fmt(support::text::DebugWriter& w, const ParseVersionError& e) {
  support::text::DebugStruct(w, "ParseVersionError")
      .field("inner", [&e](support::text::DebugWriter& out) { out.write(kind_name(e.inner)); })
      .finish();
}

void ParsingBuf::skip_whitespace() { rest_ = support::text::trim_start_white_space(rest_); }

// Bytes are consumed as they are read and not given back on failure: '01' fails with '1' still in
// the buffer, and a number that is too big stops at the digit that did not fit.
std::expected<std::uint64_t, ParseVersionError> read_number(ParsingBuf& buf) {
  constexpr std::uint64_t max = 9223372036854775807u;
  constexpr auto invalid = std::unexpected(ParseVersionError{ParseVersionErrorKind::Invalid});
  const char first = buf.peek();
  if (first == '0') {
    buf.advance(1);
    const char next = buf.peek();
    if (next >= '0' && next <= '9') return invalid;  // no leading zeros
    return 0;
  }
  if (first < '1' || first > '9') return invalid;
  std::uint64_t value = 0;
  for (char c = buf.peek(); c >= '0' && c <= '9'; c = buf.peek()) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so `value` cannot pass `max`. With value 922337203685477580,
    // digit 7 gives a limit of 922337203685477580 and is taken; digit 8 gives 922337203685477579
    // and fails.
    if (value > (max - digit) / 10) {
      return std::unexpected(ParseVersionError{ParseVersionErrorKind::VersionSegmentTooBig});
    }
    value = value * 10 + digit;
    buf.advance(1);
  }
  return value;
}

}  // namespace velmoth_vpm::version
