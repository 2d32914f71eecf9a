#pragma once
// An absolute URL as the WHATWG URL Standard's basic URL parser reads it with
// no base URL, held in normalised form.
//
// Invariant: every part is in the form the parser leaves it in (scheme and
// special hosts lower-cased, a default port dropped, dot segments resolved,
// the percent-encode sets applied), and `href()` is the standard serialisation
// of those parts. Two URLs are equal when their serialisations are equal.
//
// A URL is held as its serialisation and the offsets of its parts in it, so
// a copy is one allocation; the parts are views into it. An ordinary
// "https://host/path" that is already in normal form is read without the
// parser's state machine.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include <support/url/host.hpp>
#include <support/url/parse_error.hpp>

namespace support::url {

class Url {
 public:
  /// Parses an absolute URL. Leading and trailing C0 controls and spaces are
  /// dropped and tabs and line breaks removed anywhere, as the standard does;
  /// nothing else is trimmed. A text without a scheme fails with
  /// `RelativeUrlWithoutBase`. Invalid UTF-8 is read as U+FFFD.
  [[nodiscard]] static std::expected<Url, ParseError> parse(std::string_view input);

  /// Lower case, without the ":".
  [[nodiscard]] std::string_view scheme() const { return part(0, scheme_end_); }
  /// Whether the scheme is one of ftp, file, http, https, ws and wss.
  [[nodiscard]] bool is_special() const;
  /// Percent-encoded; empty when absent.
  [[nodiscard]] std::string_view username() const { return part(username_begin_, username_end_); }
  [[nodiscard]] std::string_view password() const { return part(password_begin_, password_end_); }
  /// None for a URL without authority ("mailto:x", "sc:/p").
  [[nodiscard]] std::optional<Host> host() const;
  [[nodiscard]] bool has_host() const { return host_kind_ != HostKind::None; }
  /// The serialised host ("" when there is none or it is empty), without the port.
  [[nodiscard]] std::string hostname() const;
  /// None when absent or equal to the scheme's default port.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
  /// The serialised path: "/a/b" (each segment after a "/"), "" for a
  /// non-special URL without path, or the opaque path as it stands ("mailto:x" gives "x").
  [[nodiscard]] std::string_view path() const { return part(path_begin_, path_end_); }
  /// Whether the path is opaque: the scheme is followed by something other than "/".
  [[nodiscard]] bool has_opaque_path() const { return opaque_path_; }
  /// Without the "?"; none when there is no "?", empty for a bare "?".
  [[nodiscard]] std::optional<std::string_view> query() const;
  /// Without the "#"; none when there is no "#".
  [[nodiscard]] std::optional<std::string_view> fragment() const;

  /// The serialisation.
  [[nodiscard]] const std::string& href() const { return href_; }
  [[nodiscard]] std::string to_string() const { return href_; }

  friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

 private:
  Url() = default;
  friend class UrlBuilder;
  friend std::optional<Url> parse_normal_http_url(std::string_view input);

  enum class HostKind : std::uint8_t { None, Domain, Ipv4, Ipv6, Opaque, Empty };

  [[nodiscard]] std::string_view part(std::uint32_t begin, std::uint32_t end) const {
    return std::string_view(href_).substr(begin, end - begin);
  }

  std::string href_;
  // href_ is scheme ":" ["//" [username [":" password] "@"] host [":" port]]
  // path ["?" query] ["#" fragment]; each pair is a [begin, end) range.
  std::uint32_t scheme_end_ = 0;
  std::uint32_t username_begin_ = 0, username_end_ = 0;
  std::uint32_t password_begin_ = 0, password_end_ = 0;
  std::uint32_t host_begin_ = 0, host_end_ = 0;
  std::uint32_t path_begin_ = 0, path_end_ = 0;
  /// The query is [path_end_ + 1, query_end_) when there is one.
  std::uint32_t query_end_ = 0;
  std::optional<std::uint16_t> port_;
  HostKind host_kind_ = HostKind::None;
  bool opaque_path_ = false;
  bool has_query_ = false;
  bool has_fragment_ = false;
};

/// The address as log lines show it: scheme, host, port and path only. The
/// user name, password, query and fragment are left out, since any of them
/// may carry a credential.
[[nodiscard]] std::string loggable_address(const Url& url);
/// The same for an address held as text; one that does not parse shows as
/// "<unparsable address>".
[[nodiscard]] std::string loggable_address(std::string_view text);

namespace detail {
/// The parser's state machine alone, without the fast path for URLs already
/// in normal form (for comparing the two).
[[nodiscard]] std::expected<Url, ParseError> parse_by_state_machine(std::string_view input);
}  // namespace detail

}  // namespace support::url

template <>
struct fmt::formatter<support::url::Url> : fmt::formatter<std::string_view> {
  auto format(const support::url::Url& u, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(u.href(), ctx);
  }
};
