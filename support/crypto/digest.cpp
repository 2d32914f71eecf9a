/*
 * Computes message digests through OpenSSL's EVP interface, over bytes in memory or a file read
 * block by block. A Digest is initialised when constructed, takes its input in pieces through
 * update and yields its result once from finish; digest_of and file_digest both follow that
 * sequence. Results are raw bytes, which to_hex turns into lower-case text.
 */
#include <support/crypto/digest.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

namespace support::crypto {

namespace {

const EVP_MD* evp_of(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5: return EVP_md5();
    case DigestAlgorithm::Sha256: return EVP_sha256();
    case DigestAlgorithm::Sha384: return EVP_sha384();
    case DigestAlgorithm::Sha512: return EVP_sha512();
  }
  return EVP_sha256();
}

}  // namespace

// Sizes in bytes, matching the length finish returns for the same algorithm; a new enumerator
// needs a case here, in evp_of and in digest_name.
std::size_t digest_size(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5: return 16;
    case DigestAlgorithm::Sha256: return 32;
    case DigestAlgorithm::Sha384: return 48;
    case DigestAlgorithm::Sha512: return 64;
  }
  return 0;
}

std::string_view digest_name(DigestAlgorithm algorithm) {
  switch (algorithm) {
    case DigestAlgorithm::Md5: return "md5";
    case DigestAlgorithm::Sha256: return "sha256";
    case DigestAlgorithm::Sha384: return "sha384";
    case DigestAlgorithm::Sha512: return "sha512";
  }
  return "";
}

// Sole owner of the OpenSSL context; copying is deleted because two owners would free it twice.
struct Digest::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

Digest::Digest(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
  // Only an exhausted heap makes these fail; nothing sensible is left to do then.
  if (state_->ctx == nullptr || EVP_DigestInit_ex(state_->ctx, evp_of(algorithm), nullptr) != 1) std::abort();
}
// The moves and the destructor are defaulted here, where State is complete and can be destroyed. A
// moved-from Digest has no state and must not be updated or finished.
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::string_view bytes) {
  if (!bytes.empty()) EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

// Ends the computation: the context is not initialised again, so neither update nor finish may
// follow.
std::string Digest::finish() {
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int size = 0;
  EVP_DigestFinal_ex(state_->ctx, reinterpret_cast<unsigned char*>(out.data()), &size);
  out.resize(size);
  return out;
}

std::string digest_of(DigestAlgorithm algorithm, std::string_view bytes) {
  Digest digest(algorithm);
  digest.update(bytes);
  return digest.finish();
}

std::expected<std::string, error::IoError> file_digest(DigestAlgorithm algorithm, const std::filesystem::path& path,
                                                       std::size_t block_size, const std::function<bool()>& stop) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(error::IoError::from_errno(errno, fmt::format("could not open {}", path.string())));
  Digest digest(algorithm);
  // A zero block size must not reach read, which would return 0 and look like the end of the file.
  std::vector<char> block(block_size == 0 ? 65'536 : block_size);
  for (;;) {
    // Asked before every read, including the one that finds the end and a retry after EINTR.
    if (stop && stop()) {
      ::close(fd);
      return std::unexpected(error::IoError(error::ErrorKind::Interrupted, "reading stopped"));
    }
    const ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int err = errno;
      ::close(fd);
      return std::unexpected(error::IoError::from_errno(err, fmt::format("could not read {}", path.string())));
    }
    if (n == 0) break;
    digest.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return digest.finish();
}

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    // Without this a byte above 0x7F could be negative and index outside the digits; 0xAF gives
    // "af".
    const auto u = static_cast<unsigned char>(c);
    out.push_back(digits[u >> 4]);
    out.push_back(digits[u & 0x0F]);
  }
  return out;
}

}  // namespace support::crypto
