#pragma once
// Integrity values in the form of Subresource Integrity: a digest name, "-",
// and the digest in canonical Base64 ("sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=").

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <support/crypto/digest.hpp>

namespace support::crypto {

/// The digest a value names by its prefix ("md5-", "sha256-", "sha384-",
/// "sha512-"); none for any other value.
[[nodiscard]] std::optional<DigestAlgorithm> sri_algorithm(std::string_view value);

struct SriValue {
  DigestAlgorithm algorithm = DigestAlgorithm::Sha256;
  /// The bytes the Base64 part decodes to; their length is the caller's to judge.
  std::string decoded;
};

enum class SriError {
  /// The prefix names no digest of `sri_algorithm`.
  UnknownAlgorithm,
  /// The rest is not canonical Base64 (`base64_decode_strict`).
  Malformed,
};

[[nodiscard]] std::expected<SriValue, SriError> parse_sri(std::string_view value);

}  // namespace support::crypto
