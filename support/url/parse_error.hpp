#pragma once
// Why a text is not an absolute URL. Every failure of the URL parser is one
// of these reasons; the text of each is fixed, because callers put it into
// their own messages unchanged.

#include <string_view>

#include <fmt/format.h>

namespace support::url {

enum class ParseError {
  /// A scheme that needs a host (http, https, ws, wss, ftp) has none, or the
  /// authority holds credentials or a port but no host.
  EmptyHost,
  /// The host fails the conversion of an international domain name to ASCII.
  InvalidInternationalDomainName,
  /// The port is not made of digits only, or is 65536 or more.
  InvalidPort,
  /// The host ends in a number, so it reads as an IPv4 address, but it is no valid one.
  InvalidIpv4Address,
  /// The host in square brackets is no valid IPv6 address (or lacks its "]").
  InvalidIpv6Address,
  /// The host holds a character that no host may hold.
  InvalidDomainCharacter,
  /// The text has no scheme: a relative reference, an empty or blank text.
  RelativeUrlWithoutBase,
  /// The text, or its serialisation, is longer than 4 GiB - 1 bytes.
  Overflow,
};

/// The fixed text of a reason ("empty host", "invalid port number", ...).
std::string_view to_string(ParseError error);

}  // namespace support::url

template <>
struct fmt::formatter<support::url::ParseError> : fmt::formatter<std::string_view> {
  auto format(support::url::ParseError e, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(support::url::to_string(e), ctx);
  }
};
