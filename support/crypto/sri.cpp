/*
 * Splits an integrity value into its algorithm and digest bytes; both public functions go through
 * `prefix_of` and its one table, so they accept the same names.
 */
#include <support/crypto/sri.hpp>

#include <array>
#include <utility>

#include <support/crypto/base64.hpp>

namespace support::crypto {

namespace {

struct Prefix {
  std::string_view text;
  DigestAlgorithm algorithm;
};

constexpr std::array<Prefix, 4> prefixes{{{"md5-", DigestAlgorithm::Md5},
                                          {"sha256-", DigestAlgorithm::Sha256},
                                          {"sha384-", DigestAlgorithm::Sha384},
                                          {"sha512-", DigestAlgorithm::Sha512}}};

// Matching is case-sensitive and takes in the "-", so "SHA256-..." or a bare "sha256" gives null.
// The pointer leads into the static table and stays valid.
const Prefix* prefix_of(std::string_view value) {
  for (const Prefix& p : prefixes) {
    if (value.starts_with(p.text)) return &p;
  }
  return nullptr;
}

}  // namespace

std::optional<DigestAlgorithm> sri_algorithm(std::string_view value) {
  const Prefix* p = prefix_of(value);
  if (p == nullptr) return std::nullopt;
  return p->algorithm;
}

std::expected<SriValue, SriError> parse_sri(std::string_view value) {
  const Prefix* p = prefix_of(value);
  if (p == nullptr) return std::unexpected(SriError::UnknownAlgorithm);
  // Everything after the prefix is decoded, so text trailing the digest reaches the strict decoder
  // too.
  auto decoded = base64_decode_strict(value.substr(p->text.size()));
  if (!decoded) return std::unexpected(SriError::Malformed);
  return SriValue{p->algorithm, std::move(*decoded)};
}

}  // namespace support::crypto
