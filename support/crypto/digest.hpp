#pragma once
// Message digests on OpenSSL: MD5 (RFC 1321) and SHA-256, SHA-384, SHA-512
// (FIPS 180-4), over bytes handed in piece by piece or over a whole file.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <support/error/error.hpp>

namespace support::crypto {

enum class DigestAlgorithm { Md5, Sha256, Sha384, Sha512 };

/// The digest's length in bytes: 16, 32, 48 or 64.
[[nodiscard]] std::size_t digest_size(DigestAlgorithm algorithm);
/// "md5", "sha256", "sha384" or "sha512".
[[nodiscard]] std::string_view digest_name(DigestAlgorithm algorithm);

/// A digest being computed. Moves, does not copy.
class Digest {
 public:
  explicit Digest(DigestAlgorithm algorithm);
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  ~Digest();

  void update(std::string_view bytes);
  /// The digest's bytes; the value cannot be updated afterwards.
  [[nodiscard]] std::string finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// The digest of `bytes` at once.
[[nodiscard]] std::string digest_of(DigestAlgorithm algorithm, std::string_view bytes);

/// The file read once, in blocks of `block_size` bytes; an I/O error names the
/// file. `stop`, when given, is asked between blocks: true ends the reading
/// with an interrupted error.
[[nodiscard]] std::expected<std::string, error::IoError> file_digest(DigestAlgorithm algorithm,
                                                                     const std::filesystem::path& path,
                                                                     std::size_t block_size = 65'536,
                                                                     const std::function<bool()>& stop = {});

/// Lower-case hexadecimal text of `bytes`.
[[nodiscard]] std::string to_hex(std::string_view bytes);

}  // namespace support::crypto
