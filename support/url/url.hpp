#pragma once
// An absolute URL as the WHATWG URL Standard's basic URL parser reads it with
// no base URL, held in normalised form.
//
// Invariant: every part is in the form the parser leaves it in (scheme and
// special hosts lower-cased, a default port dropped, dot segments resolved,
// the percent-encode sets applied), and `href()` is the standard serialisation
// of those parts. Two URLs are equal when their serialisations are equal.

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
  [[nodiscard]] std::string_view scheme() const { return scheme_; }
  /// Whether the scheme is one of ftp, file, http, https, ws and wss.
  [[nodiscard]] bool is_special() const;
  /// Percent-encoded; empty when absent.
  [[nodiscard]] std::string_view username() const { return username_; }
  [[nodiscard]] std::string_view password() const { return password_; }
  /// None for a URL without authority ("mailto:x", "sc:/p").
  [[nodiscard]] const std::optional<Host>& host() const { return host_; }
  /// The serialised host ("" when there is none or it is empty), without the port.
  [[nodiscard]] std::string hostname() const;
  /// None when absent or equal to the scheme's default port.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }
  /// The serialised path: "/a/b" (each segment after a "/"), "" for a
  /// non-special URL without path, or the opaque path as it stands ("mailto:x" gives "x").
  [[nodiscard]] std::string_view path() const { return path_; }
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

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  std::string path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  std::string href_;
};

}  // namespace support::url

template <>
struct fmt::formatter<support::url::Url> : fmt::formatter<std::string_view> {
  auto format(const support::url::Url& u, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(u.href(), ctx);
  }
};
