#pragma once
// Base64 in the standard alphabet of RFC 4648 ("+" and "/", "=" padding).

#include <optional>
#include <string>
#include <string_view>

namespace support::crypto {

/// `bytes` in Base64 with padding.
[[nodiscard]] std::string base64_encode(std::string_view bytes);

/// The bytes of a canonical Base64 text: only the standard alphabet, a length
/// that is a multiple of 4, padding exactly where the length needs it (one or
/// two "=" at the end, nowhere else), and no bits set in the last character
/// beyond the data it carries. Anything else (blanks and line breaks, the URL
/// alphabet, missing or extra padding, stray bits) gives none, so each byte
/// sequence has exactly one accepted text.
[[nodiscard]] std::optional<std::string> base64_decode_strict(std::string_view text);

}  // namespace support::crypto
