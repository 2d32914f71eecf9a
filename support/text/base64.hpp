#pragma once
// Base64 of RFC 4648 with the standard alphabet (A-Z, a-z, 0-9, "+", "/").
//
// The encoder always writes the "=" fill up to a multiple of four
// characters. The decoder is strict in both of its modes: a character
// outside the alphabet, an "=" anywhere but in the fill at the end, a length
// that leaves a single character in the last group (4n+1), and a last
// character whose unused low bits are not zero are all refused, so every
// byte string has exactly one accepted text per mode. The canonical mode
// also requires the fill; the lenient one takes the text with or without it
// (but never a partial fill).

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace support::text {

enum class Base64Fill {
  /// The "=" fill must be there (the canonical form).
  Required,
  /// The fill may be left out; when present it must be complete.
  Optional,
};

struct Base64Error {
  enum class Kind {
    /// A character outside the alphabet (or an "=" before the end).
    InvalidCharacter,
    /// A fill that is incomplete, too long, or missing where required.
    InvalidFill,
    /// A length that cannot come from any bytes (4n+1 characters).
    InvalidLength,
    /// The last character carries bits that no byte uses.
    LeftoverBits,
  };
  Kind kind = Kind::InvalidCharacter;
  /// Where the offending character stands (for `InvalidLength`, the length).
  std::size_t offset = 0;

  [[nodiscard]] std::string message() const;

  friend bool operator==(const Base64Error&, const Base64Error&) = default;
};

/// `bytes` in Base64, with the fill.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

/// The bytes that `text` encodes.
[[nodiscard]] std::expected<std::string, Base64Error> base64_decode(std::string_view text,
                                                                    Base64Fill fill = Base64Fill::Required);

}  // namespace support::text
