#pragma once
// Checking a downloaded release against the minisign key built into the
// program: the public-key file, the signature file (both of the format's
// modes and the global signature over the trusted comment), and the strict
// Base64 texts that carry them.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <support/text/base64.hpp>

#include <orvandel/updater/check.hpp>

namespace orvandel::updater {

/// The decoder's error as the updater words it: "Invalid symbol {byte},
/// offset {n}.", "Invalid input length: {n}", "Invalid last symbol {byte},
/// offset {n}." or "Invalid padding" (`input` is the decoded text, for the byte).
[[nodiscard]] std::string base64_error_text(const support::text::Base64Error& error, std::string_view input);

struct DecodeTextError {
  enum class Kind : std::uint8_t { Base64, Utf8 };
  Kind kind = Kind::Base64;
  /// The decoder's text for `Base64`.
  std::string message;
};

/// The UTF-8 text that the canonical standard Base64 `text` encodes.
[[nodiscard]] std::expected<std::string, DecodeTextError> decode_base64_text(std::string_view text);

/// The verifier's four texts.
inline constexpr std::string_view minisign_invalid_encoding = "Invalid encoding in minisign data";
inline constexpr std::string_view minisign_unsupported_algorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view minisign_other_key =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view minisign_verification_failed = "The signature verification failed";

/// A minisign public-key file: an untrusted comment, then the Base64 line of
/// "Ed", the 8-byte key id and the 32-byte Ed25519 key.
struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};

  /// Fails with one of the verifier's texts.
  [[nodiscard]] static std::expected<MinisignPublicKey, std::string> parse(std::string_view file);
};

/// A minisign signature file: an untrusted comment; the Base64 line of the
/// algorithm ("Ed" signs the file, "ED" its BLAKE2b-512 digest), the key id
/// and the signature; "trusted comment: " and its text; the Base64 line of
/// the global signature over the signature and the trusted comment.
struct MinisignSignature {
  bool hashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};

  [[nodiscard]] static std::expected<MinisignSignature, std::string> parse(std::string_view file);
};

/// Checks `data` and the trusted comment; fails with one of the verifier's texts.
[[nodiscard]] std::expected<void, std::string> minisign_verify(const MinisignPublicKey& key,
                                                               const MinisignSignature& signature,
                                                               std::string_view data);

/// Checks `bytes` against the Base64 signature file `signature` with the
/// Base64 public-key file `public_key`; answers the signature's trusted
/// comment. Errors: `Base64Decode`, `SignatureUtf8` (carrying `signature`),
/// `Signature` (the verifier's text).
[[nodiscard]] std::expected<std::string, UpdaterError> verify_update_signature(std::string_view bytes,
                                                                               std::string_view signature,
                                                                               std::string_view public_key);

/// Whether the trusted comment names `version:{version}` and
/// `platform:{platform}` among its words (white space apart).
[[nodiscard]] bool trusted_comment_names(std::string_view comment, std::string_view version, std::string_view platform);

}  // namespace orvandel::updater
