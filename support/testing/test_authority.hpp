/*
 * Constructing the struct makes two fresh P-256 keys and two certificates in memory, the first
 * self-signed and the second signed with the first's key. Both go through the same `build`, the
 * authority first, because the server certificate takes its issuer name and key identifier from
 * it. The objects are freed with the struct, so pointers from `get()` must not outlive it.
 */
#pragma once
// A throwaway certificate authority and a server certificate for 127.0.0.1
// that it signed, for fake TLS servers in tests: the client trusts
// `ca_pem()` (written to a file for `ClientOptions::ca_file`), and
// `httplib::SSLServer(authority.server.get(), authority.server_key.get())`
// answers with the server certificate.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace support::testing {

struct TestAuthority {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ca_key{EVP_EC_gen("P-256"), &EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> ca{X509_new(), &X509_free};
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> server_key{EVP_EC_gen("P-256"), &EVP_PKEY_free};
  std::unique_ptr<X509, decltype(&X509_free)> server{X509_new(), &X509_free};

  TestAuthority() {
    build(ca.get(), ca_key.get(), "Orvandel Test Authority", ca.get(),
          {{NID_basic_constraints, "critical,CA:TRUE"},
           {NID_key_usage, "critical,keyCertSign,cRLSign"},
           {NID_subject_key_identifier, "hash"}},
          1);
    // `keyid:always` fails if the issuer has no subject key identifier, so the authority must
    // already be complete here.
    build(server.get(), server_key.get(), "127.0.0.1", ca.get(),
          {{NID_basic_constraints, "CA:FALSE"},
           {NID_subject_alt_name, "IP:127.0.0.1"},
           {NID_ext_key_usage, "serverAuth"},
           {NID_authority_key_identifier, "keyid:always"}},
          2);
  }

  void build(X509* cert, EVP_PKEY* key, const char* name, X509* issuer,
             std::vector<std::pair<int, const char*>> extensions, long serial) {
    // Versions count from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Starting an hour back tolerates small clock differences.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
    // Must precede the extensions: the "hash" identifier is computed from this key.
    X509_set_pubkey(cert, key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(name), -1, -1, 0);
    // The authority is its own issuer, so its subject must be filled in before this copy.
    X509_set_issuer_name(cert, X509_get_subject_name(issuer));
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    for (const auto& [nid, value] : extensions) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      if (ext == nullptr) std::abort();
      // Adds a copy, so `ext` still has to be freed here.
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
    }
    if (X509_sign(cert, issuer == cert ? key : ca_key.get(), EVP_sha256()) == 0) std::abort();
  }

  [[nodiscard]] std::string ca_pem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    PEM_write_bio_X509(bio.get(), ca.get());
    char* data = nullptr;
    // `data` points into memory owned by `bio`; the returned string copies it first.
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
  }
};

}  // namespace support::testing
