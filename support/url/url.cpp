#include <support/url/url.hpp>

#include <support/url/percent_encoding.hpp>

#include <cstddef>
#include <vector>

namespace support::url {

namespace {

// Offsets into a URL's text are kept in 32 bits by other tools; a longer text
// or serialisation is refused.
constexpr std::size_t kMaxLength = 0xFFFFFFFFu;

constexpr int kEof = -1;

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  PathOrAuthority,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
char to_lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != to_lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool is_single_dot(std::string_view s) { return s == "." || equals_ignoring_case(s, "%2e"); }

bool is_double_dot(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

void append_encoded(std::string& out, int c, EncodeSet set) {
  const char ch = static_cast<char>(c);
  append_percent_encoded(out, std::string_view(&ch, 1), set);
}

}  // namespace

// Runs the state machine of the basic URL parser (no base URL, no state
// override) over an input already stripped of its outer C0 controls and
// spaces and of every tab and line break.
class UrlBuilder {
 public:
  explicit UrlBuilder(std::string_view input) : in_(input) {}

  std::expected<Url, ParseError> run() {
    const auto n = static_cast<std::ptrdiff_t>(in_.size());
    State state = State::SchemeStart;
    std::string buffer;
    bool at_sign_seen = false;
    bool inside_brackets = false;
    bool password_token_seen = false;

    for (std::ptrdiff_t p = 0;; ++p) {
      const int c = at(p);
      switch (state) {
        case State::SchemeStart:
          if (is_alpha(c)) {
            buffer += to_lower(c);
            state = State::Scheme;
          } else {
            state = State::NoScheme;
            --p;
          }
          break;

        case State::Scheme:
          if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
            buffer += to_lower(c);
          } else if (c == ':') {
            url_.scheme_ = std::move(buffer);
            buffer.clear();
            special_ = is_special_scheme(url_.scheme_);
            if (url_.scheme_ == "file") {
              state = State::File;
            } else if (special_) {
              state = State::SpecialAuthoritySlashes;
            } else if (at(p + 1) == '/') {
              state = State::PathOrAuthority;
              ++p;
            } else {
              url_.opaque_path_ = true;
              state = State::OpaquePath;
            }
          } else {
            // Not a scheme after all: start over as a relative reference.
            buffer.clear();
            state = State::NoScheme;
            p = -1;
          }
          break;

        case State::NoScheme:
          return std::unexpected(ParseError::RelativeUrlWithoutBase);

        case State::SpecialAuthoritySlashes:
          state = State::SpecialAuthorityIgnoreSlashes;
          if (c == '/' && at(p + 1) == '/') {
            ++p;
          } else {
            --p;
          }
          break;

        case State::SpecialAuthorityIgnoreSlashes:
          if (c != '/' && c != '\\') {
            state = State::Authority;
            --p;
          }
          break;

        case State::PathOrAuthority:
          if (c == '/') {
            state = State::Authority;
          } else {
            state = State::Path;
            --p;
          }
          break;

        case State::Authority:
          if (c == '@') {
            if (at_sign_seen) buffer.insert(0, "%40");
            at_sign_seen = true;
            for (char ch : buffer) {
              if (ch == ':' && !password_token_seen) {
                password_token_seen = true;
                continue;
              }
              append_encoded(password_token_seen ? url_.password_ : url_.username_,
                             static_cast<unsigned char>(ch), EncodeSet::Userinfo);
            }
            buffer.clear();
          } else if (ends_authority(c)) {
            if (at_sign_seen && buffer.empty()) return std::unexpected(ParseError::EmptyHost);
            p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
            buffer.clear();
            state = State::Host;
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        case State::Host:
          if (c == ':' && !inside_brackets) {
            if (buffer.empty()) return std::unexpected(ParseError::EmptyHost);
            auto host = parse_host(buffer, !special_);
            if (!host) return std::unexpected(host.error());
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::Port;
          } else if (ends_authority(c)) {
            --p;
            if (special_ && buffer.empty()) return std::unexpected(ParseError::EmptyHost);
            auto host = parse_host(buffer, !special_);
            if (!host) return std::unexpected(host.error());
            url_.host_ = std::move(*host);
            buffer.clear();
            state = State::PathStart;
          } else {
            if (c == '[') inside_brackets = true;
            if (c == ']') inside_brackets = false;
            buffer += static_cast<char>(c);
          }
          break;

        case State::Port:
          if (is_digit(c)) {
            buffer += static_cast<char>(c);
          } else if (ends_authority(c)) {
            if (!buffer.empty()) {
              std::uint32_t port = 0;
              for (char d : buffer) {
                port = port * 10 + static_cast<std::uint32_t>(d - '0');
                if (port > 0xFFFF) return std::unexpected(ParseError::InvalidPort);
              }
              if (default_port(url_.scheme_) == port) {
                url_.port_.reset();
              } else {
                url_.port_ = static_cast<std::uint16_t>(port);
              }
              buffer.clear();
            }
            state = State::PathStart;
            --p;
          } else {
            return std::unexpected(ParseError::InvalidPort);
          }
          break;

        case State::File:
          url_.host_ = EmptyHost{};
          if (c == '/' || c == '\\') {
            state = State::FileSlash;
          } else {
            state = State::Path;
            --p;
          }
          break;

        case State::FileSlash:
          if (c == '/' || c == '\\') {
            state = State::FileHost;
          } else {
            state = State::Path;
            --p;
          }
          break;

        case State::FileHost:
          if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
            --p;
            if (is_windows_drive_letter(buffer)) {
              // "file://C:/x": the drive letter is the first path segment,
              // not a host; the buffer carries it into the path state.
              state = State::Path;
            } else if (buffer.empty()) {
              url_.host_ = EmptyHost{};
              state = State::PathStart;
            } else {
              auto host = parse_host(buffer, false);
              if (!host) return std::unexpected(host.error());
              if (const auto* d = std::get_if<Domain>(&*host); d != nullptr && d->name == "localhost") {
                *host = EmptyHost{};
              }
              url_.host_ = std::move(*host);
              buffer.clear();
              state = State::PathStart;
            }
          } else {
            buffer += static_cast<char>(c);
          }
          break;

        case State::PathStart:
          if (special_) {
            state = State::Path;
            if (c != '/' && c != '\\') --p;
          } else if (c == '?') {
            url_.query_.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            state = State::Path;
            if (c != '/') --p;
          }
          break;

        case State::Path:
          if (c == kEof || c == '/' || (special_ && c == '\\') || c == '?' || c == '#') {
            const bool slash = c == '/' || (special_ && c == '\\');
            if (is_double_dot(buffer)) {
              shorten_path();
              if (!slash) path_.emplace_back();
            } else if (is_single_dot(buffer)) {
              if (!slash) path_.emplace_back();
            } else {
              if (url_.scheme_ == "file" && path_.empty() && is_windows_drive_letter(buffer)) {
                buffer[1] = ':';
              }
              path_.push_back(std::move(buffer));
            }
            buffer.clear();
            if (c == '?') {
              url_.query_.emplace();
              state = State::Query;
            } else if (c == '#') {
              url_.fragment_.emplace();
              state = State::Fragment;
            }
          } else {
            append_encoded(buffer, c, EncodeSet::Path);
          }
          break;

        case State::OpaquePath:
          if (c == '?') {
            url_.query_.emplace();
            state = State::Query;
          } else if (c == '#') {
            url_.fragment_.emplace();
            state = State::Fragment;
          } else if (c == ' ') {
            // A space right before the query or fragment is encoded, so that
            // it is not lost as trailing space of the serialisation.
            const int next = at(p + 1);
            url_.path_ += (next == '?' || next == '#') ? "%20" : " ";
          } else if (c != kEof) {
            append_encoded(url_.path_, c, EncodeSet::C0Control);
          }
          break;

        case State::Query:
          if (c == '#') {
            url_.fragment_.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            append_encoded(*url_.query_, c, special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
          }
          break;

        case State::Fragment:
          if (c != kEof) append_encoded(*url_.fragment_, c, EncodeSet::Fragment);
          break;
      }
      if (p >= n) break;
    }
    return finish();
  }

 private:
  [[nodiscard]] int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < in_.size() ? static_cast<unsigned char>(in_[i])
                                                              : kEof;
  }

  // The end of an authority, host or port.
  [[nodiscard]] bool ends_authority(int c) const {
    return c == kEof || c == '/' || c == '?' || c == '#' || (special_ && c == '\\');
  }

  void shorten_path() {
    if (url_.scheme_ == "file" && path_.size() == 1 &&
        is_normalized_windows_drive_letter(path_[0])) {
      return;
    }
    if (!path_.empty()) path_.pop_back();
  }

  std::expected<Url, ParseError> finish() {
    if (!url_.opaque_path_) {
      for (const auto& segment : path_) {
        url_.path_ += '/';
        url_.path_ += segment;
      }
    }
    std::string& href = url_.href_;
    href = url_.scheme_;
    href += ':';
    if (url_.host_) {
      href += "//";
      if (!url_.username_.empty() || !url_.password_.empty()) {
        href += url_.username_;
        if (!url_.password_.empty()) {
          href += ':';
          href += url_.password_;
        }
        href += '@';
      }
      href += to_string(*url_.host_);
      if (url_.port_) href += fmt::format(":{}", *url_.port_);
    } else if (!url_.opaque_path_ && path_.size() > 1 && path_[0].empty()) {
      // Without this "/." the path "//x" would read back as the host "x".
      href += "/.";
    }
    href += url_.path_;
    if (url_.query_) {
      href += '?';
      href += *url_.query_;
    }
    if (url_.fragment_) {
      href += '#';
      href += *url_.fragment_;
    }
    if (href.size() > kMaxLength) return std::unexpected(ParseError::Overflow);
    return std::move(url_);
  }

  std::string_view in_;
  Url url_;
  std::vector<std::string> path_;
  bool special_ = false;
};

std::expected<Url, ParseError> Url::parse(std::string_view raw) {
  if (raw.size() > kMaxLength) return std::unexpected(ParseError::Overflow);
  std::size_t begin = 0;
  std::size_t end = raw.size();
  while (begin < end && static_cast<unsigned char>(raw[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
  std::string input;
  input.reserve(end - begin);
  bool ascii = true;
  for (std::size_t i = begin; i < end; ++i) {
    const char c = raw[i];
    if (c == '\t' || c == '\n' || c == '\r') continue;
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    input.push_back(c);
  }
  if (!ascii) input = utf8_lossy(input);
  return UrlBuilder(input).run();
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::hostname() const { return host_ ? support::url::to_string(*host_) : std::string(); }

std::optional<std::string_view> Url::query() const {
  if (!query_) return std::nullopt;
  return std::string_view(*query_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!fragment_) return std::nullopt;
  return std::string_view(*fragment_);
}

}  // namespace support::url
