/*
 * Verifies a release against a minisign public key, with OpenSSL doing the Ed25519 and BLAKE2b
 * work. `verify_update_signature` runs the whole path: it decodes the Base64 wrapping of key and
 * signature, parses both files by line, then checks the signature over the data and the global
 * signature over the trusted comment. The comment is handed out only after both checks pass, and
 * `trusted_comment_names` can then compare it with the expected version and platform. Parsing and
 * verification fail with fixed texts, which become `UpdaterError` values at the outermost call.
 */
#include <orvandel/updater/minisign.hpp>

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include <support/text/utf8.hpp>

namespace orvandel::updater {

namespace {

using support::text::Base64Error;

/// The lines of a minisign file, each without its line end ("\n" or "\r\n").
std::vector<std::string_view> minisign_lines(std::string_view file) {
  // The views point into `file`, which must outlive them. A final line end adds no empty line:
  // "a\n" gives one line and "a\n\n" gives two, which matters for the line counts the parsers ask
  // for.
  std::vector<std::string_view> lines;
  while (!file.empty()) {
    const auto end = file.find('\n');
    std::string_view line = file.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    file.remove_prefix(end + 1);
  }
  return lines;
}

/// A Base64 line of exactly `size` bytes.
std::optional<std::string> decode_line(std::string_view line, std::size_t size) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  // The exact size is what lets the parsers cut fields at fixed offsets without further checks. A
  // line that decodes to more or fewer bytes is refused, never cut or padded.
  auto bytes = support::text::base64_decode(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  return std::move(*bytes);
}

// Needs at least N bytes in `from`; the callers ensure this through the size given to
// `decode_line`.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& into, std::string_view from) {
  std::copy_n(from.begin(), N, reinterpret_cast<char*>(into.data()));
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Passes no digest to OpenSSL because Ed25519 does its own hashing and takes the message in one
// call. The result is compared with 1 because OpenSSL may also answer with a negative number for
// an error, which would count as true. A key that cannot be loaded therefore reads as a failed
// verification.
bool ed25519_verify(const std::array<std::uint8_t, 32>& key, const std::array<std::uint8_t, 64>& signature,
                    std::string_view message) {
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(),
                          reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

// Answers the 64 raw digest bytes, not hexadecimal, since they are themselves the message that a
// hashed signature signs.
std::optional<std::string> blake2b512(std::string_view data) {
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_blake2b512(), nullptr) != 1) return std::nullopt;
  if (EVP_DigestUpdate(ctx.get(), data.data(), data.size()) != 1) return std::nullopt;
  std::string out(64, '\0');
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &size) != 1 || size != 64) {
    return std::nullopt;
  }
  return out;
}

UpdaterError signature_error(std::string text) { return UpdaterError{UpdaterError::Kind::Signature, std::move(text)}; }

}  // namespace

std::string base64_error_text(const Base64Error& error, std::string_view input) {
  // Gives the byte's number, not its character: a "!" at offset 3 is worded "Invalid symbol 33,
  // offset 3." The cast through `unsigned char` keeps bytes above 127 positive, and an offset
  // beyond the input gives 0.
  const auto byte_at = [&](std::size_t at) {
    return at < input.size() ? static_cast<unsigned>(static_cast<unsigned char>(input[at])) : 0U;
  };
  switch (error.kind) {
    case Base64Error::Kind::InvalidCharacter:
      return fmt::format("Invalid symbol {}, offset {}.", byte_at(error.offset), error.offset);
    case Base64Error::Kind::InvalidLength: return fmt::format("Invalid input length: {}", error.offset);
    case Base64Error::Kind::LeftoverBits:
      return fmt::format("Invalid last symbol {}, offset {}.", byte_at(error.offset), error.offset);
    case Base64Error::Kind::InvalidFill: return "Invalid padding";
  }
  return "Invalid padding";
}

std::expected<std::string, DecodeTextError> decode_base64_text(std::string_view text) {
  // Padding is required here, so a text that lacks its "=" signs fails even if its characters are
  // valid.
  auto bytes = support::text::base64_decode(text, support::text::Base64Fill::Required);
  if (!bytes) {
    return std::unexpected(DecodeTextError{DecodeTextError::Kind::Base64, base64_error_text(bytes.error(), text)});
  }
  if (!support::text::is_valid_utf8(*bytes)) return std::unexpected(DecodeTextError{DecodeTextError::Kind::Utf8, {}});
  bytes->shrink_to_fit();
  return std::move(*bytes);
}

std::expected<MinisignPublicKey, std::string> MinisignPublicKey::parse(std::string_view file) {
  const auto lines = minisign_lines(file);
  if (lines.size() < 2) return std::unexpected(std::string(minisign_invalid_encoding));
  // 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 0, 2 and 10 below.
  // The first line, the untrusted comment, is not looked at.
  auto bytes = decode_line(lines[1], 42);
  if (!bytes) return std::unexpected(std::string(minisign_invalid_encoding));
  if (bytes->substr(0, 2) != "Ed") return std::unexpected(std::string(minisign_unsupported_algorithm));
  MinisignPublicKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<MinisignSignature, std::string> MinisignSignature::parse(std::string_view file) {
  constexpr std::string_view trusted_prefix = "trusted comment: ";
  const auto lines = minisign_lines(file);
  if (lines.size() < 4) return std::unexpected(std::string(minisign_invalid_encoding));
  // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature.
  auto bytes = decode_line(lines[1], 74);
  if (!bytes) return std::unexpected(std::string(minisign_invalid_encoding));
  MinisignSignature out;
  const std::string_view algorithm = std::string_view(*bytes).substr(0, 2);
  // The two names differ only in the case of the second letter, so the comparison must stay
  // case-sensitive: it decides whether the data or its digest is verified.
  if (algorithm != "Ed" && algorithm != "ED") return std::unexpected(std::string(minisign_unsupported_algorithm));
  out.hashed = algorithm == "ED";
  copy_into(out.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(out.signature, std::string_view(*bytes).substr(10, 64));
  if (!lines[2].starts_with(trusted_prefix)) return std::unexpected(std::string(minisign_invalid_encoding));
  // Kept byte for byte, trailing spaces included, because the global signature covers this text;
  // trimming it would make verification fail.
  out.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
  auto global = decode_line(lines[3], 64);
  if (!global) return std::unexpected(std::string(minisign_invalid_encoding));
  copy_into(out.global_signature, *global);
  return out;
}

std::expected<void, std::string> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view data) {
  // Comparing the ids first lets a signature made with another key be reported as such, not as a
  // failed verification.
  if (key.key_id != signature.key_id) return std::unexpected(std::string(minisign_other_key));
  bool good = false;
  if (signature.hashed) {
    const auto digest = blake2b512(data);
    // A digest that could not be computed leaves `good` false, so a failure in the library is
    // never taken for a match.
    good = digest && ed25519_verify(key.key, signature.signature, *digest);
  } else {
    good = ed25519_verify(key.key, signature.signature, data);
  }
  if (!good) return std::unexpected(std::string(minisign_verification_failed));
  // The signed message is the 64 signature bytes followed directly by the comment, so a 30-byte
  // comment gives 94 bytes. Covering both ties the comment to this signature: it can be neither
  // edited nor moved over from another release.
  std::string global(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global += signature.trusted_comment;
  if (!ed25519_verify(key.key, signature.global_signature, global)) {
    return std::unexpected(std::string(minisign_verification_failed));
  }
  return {};
}

std::expected<std::string, UpdaterError> verify_update_signature(std::string_view bytes, std::string_view signature,
                                                                 std::string_view public_key) {
  const auto decoded = [&](std::string_view text) -> std::expected<std::string, UpdaterError> {
    auto out = decode_base64_text(text);
    if (out) return std::move(*out);
    if (out.error().kind == DecodeTextError::Kind::Base64) {
      return std::unexpected(UpdaterError{UpdaterError::Kind::Base64Decode, std::move(out.error().message)});
    }
    return std::unexpected(UpdaterError{UpdaterError::Kind::SignatureUtf8, std::string(signature)});
  };
  // The key is decoded and parsed before the signature, so when both are malformed the error is
  // about the key.
  auto key_file = decoded(public_key);
  if (!key_file) return std::unexpected(std::move(key_file.error()));
  auto key = MinisignPublicKey::parse(*key_file);
  if (!key) return std::unexpected(signature_error(std::move(key.error())));
  auto signature_file = decoded(signature);
  if (!signature_file) return std::unexpected(std::move(signature_file.error()));
  auto parsed = MinisignSignature::parse(*signature_file);
  if (!parsed) return std::unexpected(signature_error(std::move(parsed.error())));
  if (auto verified = minisign_verify(*key, *parsed, bytes); !verified) {
    return std::unexpected(signature_error(std::move(verified.error())));
  }
  return std::move(parsed->trusted_comment);
}

bool trusted_comment_names(std::string_view comment, std::string_view version, std::string_view platform) {
  // Compared as whole words, so "version:1.2.3" does not satisfy a search for version 1.2, as a
  // substring search would.
  const std::string version_word = fmt::format("version:{}", version);
  const std::string platform_word = fmt::format("platform:{}", platform);
  bool has_version = false;
  bool has_platform = false;
  std::size_t at = 0;
  while (at < comment.size()) {
    while (at < comment.size() && (comment[at] == ' ' || comment[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < comment.size() && comment[end] != ' ' && comment[end] != '\t') ++end;
    // Empty when the comment ends in white space; that matches neither word, as both hold at least
    // their prefix.
    const std::string_view word = comment.substr(at, end - at);
    has_version = has_version || word == version_word;
    has_platform = has_platform || word == platform_word;
    at = end;
  }
  return has_version && has_platform;
}

}  // namespace orvandel::updater
