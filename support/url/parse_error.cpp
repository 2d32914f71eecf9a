/*
 * Turns each parse failure into one fixed phrase, returned as a view of a string literal, so
 * callers may keep it without owning any storage.
 */
#include <support/url/parse_error.hpp>

namespace support::url {

std::string_view to_string(ParseError error) {
  switch (error) {
    case ParseError::EmptyHost: return "empty host";
    case ParseError::InvalidInternationalDomainName: return "invalid international domain name";
    case ParseError::InvalidPort: return "invalid port number";
    case ParseError::InvalidIpv4Address: return "invalid IPv4 address";
    case ParseError::InvalidIpv6Address: return "invalid IPv6 address";
    case ParseError::InvalidDomainCharacter: return "invalid domain character";
    case ParseError::RelativeUrlWithoutBase: return "relative URL without a base";
    case ParseError::Overflow: return "URLs more than 4 GB are not supported";
  }
  // Reached only by a value that matches no enumerator, such as one cast from an integer.
  return "invalid URL";
}

}  // namespace support::url
