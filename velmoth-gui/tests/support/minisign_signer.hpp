/*
 * Makes a fresh Ed25519 pair and writes minisign key and signature files with it, so that tests
 * can check verification without a stored key. The constructor generates the pair once; the
 * public-key file and both signatures of a signature file then use that same pair and the same
 * eight-byte id, which ties the files to each other. The text forms wrap a whole file, comment
 * lines included, in a second Base64 layer.
 */
#pragma once
// A minisign signer for tests: an Ed25519 key pair of the crypto library,
// written out as the format's public-key and signature files (and their
// Base64 texts, as the update manifest and the build carry them).

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <string_view>

#include <support/text/base64.hpp>

namespace orvandel::testing {

// Two signers have different key pairs even when built with the same id, so a test can get a
// matching id with the wrong key. The owning pointer makes a signer movable but not copyable.
class MinisignSigner {
 public:
  explicit MinisignSigner(std::string key_id = "testkey1") : key_id_(std::move(key_id)) {
    // The id field has a fixed width in both files: a three-byte id gets five zero bytes, a longer
    // one is cut to eight.
    key_id_.resize(8, '\0');
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY* key = nullptr;
    if (ctx != nullptr && EVP_PKEY_keygen_init(ctx) == 1) (void)EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    key_.reset(key);
  }

  /// The public-key file.
  [[nodiscard]] std::string public_key_file(std::string_view algorithm = "Ed") const {
    std::string raw(32, '\0');
    // In and out value: the call reads the room in the buffer from it and stores the length
    // written.
    std::size_t size = raw.size();
    (void)EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(raw.data()), &size);
    // The Base64 line covers 2 + 8 + 32 = 42 bytes: algorithm, id and raw key.
    return "untrusted comment: minisign public key\n" +
           support::text::base64_encode(std::string(algorithm) + key_id_ + raw) + "\n";
  }
  [[nodiscard]] std::string public_key_text() const { return support::text::base64_encode(public_key_file()); }

  /// The signature file of `data`: hashed ("ED") or legacy ("Ed") mode.
  [[nodiscard]] std::string signature_file(std::string_view data, std::string_view trusted_comment,
                                           bool hashed = true) const {
    // The choice made here has to agree with the two-letter tag written below, as a reader picks
    // digest or plain data by that tag.
    const std::string signed_bytes = hashed ? blake2b512(data) : std::string(data);
    const std::string signature = sign(signed_bytes);
    // The second signature covers the raw 64 signature bytes followed by the comment text, without
    // its "trusted comment: " prefix, so a changed comment no longer verifies.
    const std::string global = sign(signature + std::string(trusted_comment));
    return "untrusted comment: signature from a test key\n" +
           support::text::base64_encode(std::string(hashed ? "ED" : "Ed") + key_id_ + signature) +
           "\ntrusted comment: " + std::string(trusted_comment) + "\n" + support::text::base64_encode(global) + "\n";
  }
  [[nodiscard]] std::string signature_text(std::string_view data, std::string_view trusted_comment,
                                           bool hashed = true) const {
    return support::text::base64_encode(signature_file(data, trusted_comment, hashed));
  }

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };

  static std::string blake2b512(std::string_view data) {
    std::string out(64, '\0');
    unsigned int size = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    (void)EVP_DigestInit_ex(ctx, EVP_blake2b512(), nullptr);
    (void)EVP_DigestUpdate(ctx, data.data(), data.size());
    (void)EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()), &size);
    EVP_MD_CTX_free(ctx);
    return out;
  }

  [[nodiscard]] std::string sign(std::string_view message) const {
    std::string out(64, '\0');
    std::size_t size = out.size();
    // Ed25519 does its own hashing: the digest argument stays null and the whole message goes into
    // one call, with no update steps.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    (void)EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_.get());
    (void)EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(out.data()), &size,
                         reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EVP_MD_CTX_free(ctx);
    return out;
  }

  std::string key_id_;
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
};

}  // namespace orvandel::testing
