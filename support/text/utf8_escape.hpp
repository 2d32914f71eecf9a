#pragma once
// Text that leaves the program (the log, events and answers to the page) as
// well-formed UTF-8 whatever it came from: a file name read from disk may
// hold any bytes.

#include <string>
#include <string_view>

namespace support::text {

/// `text` with each byte of an ill-formed UTF-8 sequence written as `prefix`
/// and two upper-case hex digits; everything else stays as it is. The default
/// prefix, a backslash and "x", shows the byte 0xFF as \xFF. JSON text takes
/// `json_byte_prefix`, so that a string holding the byte reads \xFF once
/// parsed. A text that is well-formed already comes back equal.
[[nodiscard]] std::string escape_invalid_utf8(std::string_view text, std::string_view prefix = "\\x");

/// The prefix of `escape_invalid_utf8` for JSON text: an escaped backslash and "x".
inline constexpr std::string_view json_byte_prefix = "\\\\x";

}  // namespace support::text
