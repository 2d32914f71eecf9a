/*
 * Builds the content security policy of interface documents and the nonces that go with it. A
 * policy starts as an ordered list of directives, and `build_csp_header` flattens that list into
 * one header value, adding hashes and nonces to script-src. The nonces must come from
 * `replace_nonce_placeholders` run on the same document that the header goes out with, because a
 * browser runs a nonce-marked script only when both carry the same text.
 */
#include <orvandel/context/csp.hpp>

#include <algorithm>
#include <array>
#include <random>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <orvandel/context/asset_build.hpp>

namespace orvandel::context {

namespace {

constexpr std::string_view plugin_origins =
    "http://orvandel-plugin.localhost https://orvandel-plugin.localhost orvandel-plugin://localhost";

// Empty parts are skipped before the separator is added, so the result has no leading, trailing or
// doubled space on their account.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += ' ';
    out += p;
  }
  return out;
}

}  // namespace

CspPolicy production_policy() {
  return {
      {"base-uri", "'self'"},
      {"connect-src", "'self' ipc: http://ipc.localhost https://ipc.localhost"},
      {"default-src", "'none'"},
      {"font-src", "'self' data:"},
      {"form-action", "'none'"},
      {"frame-src", std::string(plugin_origins)},
      {"img-src", join({"'self' data: blob: asset: http://asset.localhost https://asset.localhost", plugin_origins})},
      {"media-src", "'self' blob: data:"},
      {"object-src", "'none'"},
      {"script-src", "'self' velmoth://localhost http://velmoth.localhost https://velmoth.localhost"},
      {"style-src", "'self' 'unsafe-inline'"},
      {"worker-src", "'self' blob:"},
  };
}

CspPolicy development_policy() {
  const std::string_view server = "http://localhost:3030";
  const std::string_view socket = "ws://localhost:3030";
  // Starting from the production list keeps its order and leaves directives not named in the loop,
  // such as object-src, the same in both policies.
  CspPolicy policy = production_policy();
  for (auto& d : policy) {
    if (d.name == "connect-src") d.sources = join({"'self' ipc: http://ipc.localhost", server, socket});
    if (d.name == "font-src") d.sources = join({"'self' data:", server});
    if (d.name == "img-src") d.sources = join({"'self' data: blob: asset: http://asset.localhost", server, plugin_origins});
    if (d.name == "media-src") d.sources = join({"'self' blob: data:", server});
    if (d.name == "script-src") {
      d.sources = join({"'self' 'unsafe-inline' 'unsafe-eval'", server, "velmoth://localhost http://velmoth.localhost"});
    }
    if (d.name == "style-src") d.sources = join({"'self' 'unsafe-inline'", server});
  }
  return policy;
}

// Browsers ignore 'unsafe-inline' in a directive that also holds a hash or nonce, so adding one to
// style-src would block the inline styles it now allows.
std::vector<std::string> unmodifiable_directives() { return {"style-src"}; }

// The pointer refers into `policy` and lives only as long as that list stays unchanged.
const std::string* find_directive(const CspPolicy& policy, std::string_view name) {
  for (const auto& d : policy) {
    if (d.name == name) return &d.sources;
  }
  return nullptr;
}

std::string build_csp_header(const CspPolicy& policy, std::span<const std::string> hashes,
                             std::span<const std::string> nonces) {
  const auto fixed = unmodifiable_directives();
  std::string header;
  for (const auto& d : policy) {
    if (!header.empty()) header += "; ";
    header += d.name;
    header += ' ';
    header += d.sources;
    if (d.name != "script-src" || std::find(fixed.begin(), fixed.end(), d.name) != fixed.end()) continue;
    for (const auto& h : hashes) {
      header += ' ';
      header += h;
    }
    for (const auto& n : nonces) {
      header += " 'nonce-";
      header += n;
      header += '\'';
    }
  }
  return header;
}

std::string make_nonce() {
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  // Base64 turns 16 bytes into 4 * ((16 + 2) / 3) = 24 characters. `EVP_EncodeBlock` also writes a
  // terminating zero, hence the 25th byte, which the later resize to the returned length of 24
  // cuts off.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::vector<std::string> replace_nonce_placeholders(std::string& document) {
  std::vector<std::string> nonces;
  std::size_t at = 0;
  while ((at = document.find(nonce_placeholder, at)) != std::string::npos) {
    nonces.push_back(make_nonce());
    document.replace(at, nonce_placeholder.size(), nonces.back());
    // The search resumes behind the inserted nonce, so new text is not scanned again and the list
    // keeps document order.
    at += nonces.back().size();
  }
  return nonces;
}

}  // namespace orvandel::context
