#pragma once
// The host of a URL and the host parser: domains (through IDNA UTS #46),
// IPv4 addresses in all their numeric forms, IPv6 addresses, the opaque hosts
// of non-special schemes, and the empty host.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include <support/url/parse_error.hpp>

namespace support::url {

/// A domain in ASCII form: lower case, international labels as "xn--" labels.
/// Never empty.
struct Domain {
  std::string name;
  friend bool operator==(const Domain&, const Domain&) = default;
};

struct Ipv4Address {
  std::uint32_t value = 0;
  friend bool operator==(const Ipv4Address&, const Ipv4Address&) = default;
};

struct Ipv6Address {
  std::array<std::uint16_t, 8> pieces{};
  friend bool operator==(const Ipv6Address&, const Ipv6Address&) = default;
};

/// The host of a non-special URL, letter case kept, C0 controls and non-ASCII
/// bytes percent-encoded. Never empty.
struct OpaqueHost {
  std::string text;
  friend bool operator==(const OpaqueHost&, const OpaqueHost&) = default;
};

/// The empty host: "file:///x" and "sc://?q" have one; "sc:x" has no host at all.
struct EmptyHost {
  friend bool operator==(const EmptyHost&, const EmptyHost&) = default;
};

using Host = std::variant<Domain, Ipv4Address, Ipv6Address, OpaqueHost, EmptyHost>;

/// The host as it stands in a URL: the domain, dotted decimal, the shortest
/// IPv6 form in brackets, the opaque text, or "" for the empty host.
std::string to_string(const Host& host);

/// Whether `host` names this machine or a private network by its text alone
/// (no name is resolved): a loopback, link-local, private or unspecified
/// IPv4 address (127/8, 169.254/16, 10/8, 172.16/12, 192.168/16, 0/8), one of
/// the shared address space (100.64/10) or of the benchmarking networks
/// (198.18/15), an IPv6 address of the same kinds (::1, ::, fe80::/10,
/// fc00::/7, and an IPv4-compatible, IPv4-mapped or NAT64 (64:ff9b::/96)
/// address by its IPv4 part), or the name "localhost" and the names below it.
/// Opaque and empty hosts are not.
[[nodiscard]] bool is_local_or_private(const Host& host);

/// Parses the host part of a URL (still percent-encoded). `is_opaque` is true
/// for a non-special scheme. An empty `input` gives the empty host only when
/// `is_opaque`; otherwise it is the caller's to refuse first.
[[nodiscard]] std::expected<Host, ParseError> parse_host(std::string_view input, bool is_opaque);

}  // namespace support::url

template <>
struct fmt::formatter<support::url::Host> : fmt::formatter<std::string_view> {
  auto format(const support::url::Host& h, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(support::url::to_string(h), ctx);
  }
};
