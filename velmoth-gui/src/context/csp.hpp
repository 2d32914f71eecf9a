#pragma once
// The content security policy of interface documents. A policy is an
// ordered list of directives, each with one source text (sources separated
// by single spaces); the header joins them with "; ".
//
//   auto header = build_csp_header(production_policy(), table.hashes_for("/index.html"), {nonce});

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvandel::context {

struct CspDirective {
  std::string name;
  std::string sources;
  friend bool operator==(const CspDirective&, const CspDirective&) = default;
};

using CspPolicy = std::vector<CspDirective>;

/// The development server's address (plain http on the local machine).
inline constexpr std::string_view dev_server_url = "http://localhost:3030/";

/// The policy of the embedded interface: 12 directives, by name.
CspPolicy production_policy();
/// The policy of the interface when it comes from the development server.
CspPolicy development_policy();
/// Directives that nothing is ever appended to.
std::vector<std::string> unmodifiable_directives();

/// The sources of `name`, or none.
const std::string* find_directive(const CspPolicy& policy, std::string_view name);

/// The header value of one document: script-src (unless unmodifiable) gets
/// every hash and then "'nonce-N'" for each nonce; directives keep their
/// order.
std::string build_csp_header(const CspPolicy& policy, std::span<const std::string> hashes,
                             std::span<const std::string> nonces);

/// A fresh nonce: 16 random bytes as Base64 (the nonce grammar's alphabet).
std::string make_nonce();

/// Replaces each placeholder in `document` with a fresh nonce; answers the
/// nonces in document order.
std::vector<std::string> replace_nonce_placeholders(std::string& document);

}  // namespace orvandel::context
