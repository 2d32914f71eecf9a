#include <support/url/url.hpp>

#include <support/url/percent_encoding.hpp>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <variant>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
            scheme_ = std::move(buffer);
            buffer.clear();
            special_ = is_special_scheme(scheme_);
            if (scheme_ == "file") {
              state = State::File;
            } else if (special_) {
              state = State::SpecialAuthoritySlashes;
            } else if (at(p + 1) == '/') {
              state = State::PathOrAuthority;
              ++p;
            } else {
              opaque_path_ = true;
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
              append_encoded(password_token_seen ? password_ : username_,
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
            host_ = std::move(*host);
            buffer.clear();
            state = State::Port;
          } else if (ends_authority(c)) {
            --p;
            if (special_ && buffer.empty()) return std::unexpected(ParseError::EmptyHost);
            auto host = parse_host(buffer, !special_);
            if (!host) return std::unexpected(host.error());
            host_ = std::move(*host);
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
              if (default_port(scheme_) == port) {
                port_.reset();
              } else {
                port_ = static_cast<std::uint16_t>(port);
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
          host_ = EmptyHost{};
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
              host_ = EmptyHost{};
              state = State::PathStart;
            } else {
              auto host = parse_host(buffer, false);
              if (!host) return std::unexpected(host.error());
              if (const auto* d = std::get_if<Domain>(&*host); d != nullptr && d->name == "localhost") {
                *host = EmptyHost{};
              }
              host_ = std::move(*host);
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
            query_.emplace();
            state = State::Query;
          } else if (c == '#') {
            fragment_.emplace();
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
              if (scheme_ == "file" && path_.empty() && is_windows_drive_letter(buffer)) {
                buffer[1] = ':';
              }
              path_.push_back(std::move(buffer));
            }
            buffer.clear();
            if (c == '?') {
              query_.emplace();
              state = State::Query;
            } else if (c == '#') {
              fragment_.emplace();
              state = State::Fragment;
            }
          } else {
            append_encoded(buffer, c, EncodeSet::Path);
          }
          break;

        case State::OpaquePath:
          if (c == '?') {
            query_.emplace();
            state = State::Query;
          } else if (c == '#') {
            fragment_.emplace();
            state = State::Fragment;
          } else if (c == ' ') {
            // A space right before the query or fragment is encoded, so that
            // it is not lost as trailing space of the serialisation.
            const int next = at(p + 1);
            serialised_path_ += (next == '?' || next == '#') ? "%20" : " ";
          } else if (c != kEof) {
            append_encoded(serialised_path_, c, EncodeSet::C0Control);
          }
          break;

        case State::Query:
          if (c == '#') {
            fragment_.emplace();
            state = State::Fragment;
          } else if (c != kEof) {
            append_encoded(*query_, c, special_ ? EncodeSet::SpecialQuery : EncodeSet::Query);
          }
          break;

        case State::Fragment:
          if (c != kEof) append_encoded(*fragment_, c, EncodeSet::Fragment);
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
    if (scheme_ == "file" && path_.size() == 1 &&
        is_normalized_windows_drive_letter(path_[0])) {
      return;
    }
    if (!path_.empty()) path_.pop_back();
  }

  std::expected<Url, ParseError> finish() {
    if (!opaque_path_) {
      for (const auto& segment : path_) {
        serialised_path_ += '/';
        serialised_path_ += segment;
      }
    }
    Url url;
    std::string& href = url.href_;
    std::string host_text;
    if (host_) host_text = to_string(*host_);
    href.reserve(scheme_.size() + 3 + username_.size() + password_.size() + 2 + host_text.size() + 6 +
                 serialised_path_.size() + 2 + (query_ ? query_->size() + 1 : 0) +
                 (fragment_ ? fragment_->size() + 1 : 0));
    auto mark = [&href] { return static_cast<std::uint32_t>(std::min(href.size(), kMaxLength)); };
    href = scheme_;
    url.scheme_end_ = mark();
    href += ':';
    if (host_) {
      href += "//";
      url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ = mark();
      if (!username_.empty() || !password_.empty()) {
        href += username_;
        url.username_end_ = mark();
        url.password_begin_ = url.password_end_ = url.username_end_;
        if (!password_.empty()) {
          href += ':';
          url.password_begin_ = mark();
          href += password_;
          url.password_end_ = mark();
        }
        href += '@';
      }
      url.host_begin_ = mark();
      href += host_text;
      url.host_end_ = mark();
      url.host_kind_ = std::visit(
          [](const auto& h) {
            using H = std::decay_t<decltype(h)>;
            if constexpr (std::is_same_v<H, Domain>) return Url::HostKind::Domain;
            else if constexpr (std::is_same_v<H, Ipv4Address>) return Url::HostKind::Ipv4;
            else if constexpr (std::is_same_v<H, Ipv6Address>) return Url::HostKind::Ipv6;
            else if constexpr (std::is_same_v<H, OpaqueHost>) return Url::HostKind::Opaque;
            else return Url::HostKind::Empty;
          },
          *host_);
      if (port_) href += fmt::format(":{}", *port_);
    } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
      // Without this "/." the path "//x" would read back as the host "x".
      href += "/.";
    }
    url.path_begin_ = mark();
    href += serialised_path_;
    url.path_end_ = url.query_end_ = mark();
    if (query_) {
      href += '?';
      href += *query_;
      url.query_end_ = mark();
    }
    if (fragment_) {
      href += '#';
      href += *fragment_;
    }
    if (href.size() > kMaxLength) return std::unexpected(ParseError::Overflow);
    url.port_ = port_;
    url.opaque_path_ = opaque_path_;
    url.has_query_ = query_.has_value();
    url.has_fragment_ = fragment_.has_value();
    return url;
  }

  std::string_view in_;
  std::vector<std::string> path_;
  bool special_ = false;
  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<Host> host_;
  std::optional<std::uint16_t> port_;
  /// The opaque path, or the segments joined once the input is read.
  std::string serialised_path_;
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

namespace {

// What a URL already in normal form may hold, byte by byte: printable ASCII
// that the part's encode set leaves alone (and, for the path, neither "\"
// nor a character the parser reads differently).
constexpr auto kPathKeeps = [] {
  std::array<bool, 256> keeps{};
  for (int c = 0x21; c < 0x7F; ++c) keeps[c] = true;
  for (unsigned char c : std::string_view("\"#<>?`{}^\\")) keeps[c] = false;
  return keeps;
}();
// The bytes of such a path by what the fast reader does with them.
enum class PathByte : std::uint8_t { Plain, Slash, Percent, End, Refused };
constexpr auto kPathClass = [] {
  std::array<PathByte, 256> kinds{};
  for (int c = 0; c < 256; ++c) kinds[c] = kPathKeeps[c] ? PathByte::Plain : PathByte::Refused;
  kinds['/'] = PathByte::Slash;
  kinds['%'] = PathByte::Percent;
  kinds['?'] = kinds['#'] = PathByte::End;
  return kinds;
}();
constexpr auto kQueryKeeps = [] {
  std::array<bool, 256> keeps{};
  for (int c = 0x21; c < 0x7F; ++c) keeps[c] = true;
  for (unsigned char c : std::string_view("\"#<>'")) keeps[c] = false;
  return keeps;
}();
constexpr auto kFragmentKeeps = [] {
  std::array<bool, 256> keeps{};
  for (int c = 0x21; c < 0x7F; ++c) keeps[c] = true;
  for (unsigned char c : std::string_view("\"<>`")) keeps[c] = false;
  return keeps;
}();

// Whether the path segment that starts at `s` (just after a "/") is "." or
// "..": the segment ends at the next "/", "?", "#" or the end of the input.
bool starts_dot_segment(const char* p, std::size_t s, std::size_t n) {
  auto ends_segment = [&](std::size_t i) { return i == n || p[i] == '/' || p[i] == '?' || p[i] == '#'; };
  if (s >= n || p[s] != '.') return false;
  if (ends_segment(s + 1)) return true;
  return p[s + 1] == '.' && ends_segment(s + 2);
}

// The first position from `i` on that the path reader must look at (or
// `n`): a byte that is not a plain path byte, where a "/" counts as plain
// unless a "." follows it (only such a slash can begin a dot segment).
// Sixteen bytes at a time where the processor has SSE2: a byte is plain when
// it lies in 0x21-0x7E and is none of the eleven the path table sets apart
// besides "/"; the table-driven tail stops at every "/".
std::size_t skip_plain_path_bytes(const char* p, std::size_t i, std::size_t n) {
#if defined(__SSE2__)
  // The lanes of the sixteen bytes at `q` that stop the reader, as a bit mask.
  auto stops = [](const char* q) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
    // Outside 0x21-0x7E: the unsigned maximum and minimum move the byte.
    const __m128i low = _mm_set1_epi8(0x21);
    const __m128i high = _mm_set1_epi8(0x7E);
    __m128i stop = _mm_or_si128(_mm_xor_si128(_mm_max_epu8(v, low), v), _mm_xor_si128(_mm_min_epu8(v, high), v));
    for (const char c : {'"', '#', '<', '>', '?', '`', '{', '}', '^', '\\', '%'}) {
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(v, _mm_set1_epi8(c)));
    }
    stop = _mm_or_si128(stop,
                        _mm_and_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('/')), _mm_cmpeq_epi8(next, _mm_set1_epi8('.'))));
    // A byte that moved is non-zero.
    return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(stop, _mm_setzero_si128()))) & 0xFFFFu;
  };
  // The next byte of each lane is read too, so one byte must follow a block.
  for (; i + 17 <= n; i += 16) {
    if (const unsigned mask = stops(p + i); mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(mask));
  }
#endif
  while (i < n && kPathClass[static_cast<unsigned char>(p[i])] == PathByte::Plain) ++i;
  return i;
}

constexpr auto kDomainBytes = [] {
  std::array<bool, 256> domain{};
  for (int c = 'a'; c <= 'z'; ++c) domain[c] = true;
  for (int c = '0'; c <= '9'; ++c) domain[c] = true;
  domain['-'] = true;
  return domain;
}();

// Whether the label [begin, end) of `p` is one the host parser would check
// as an international name.
bool is_ace_label(const char* p, std::size_t begin, std::size_t end) {
  return end - begin >= 4 && std::memcmp(p + begin, "xn--", 4) == 0;
}

}  // namespace

// "http://" or "https://", a host of plain lower-case labels and no port or
// user, then a path, query and fragment that need neither encoding nor dot
// segment removal: the serialisation is the input itself ("/" added for an
// empty path). Anything else answers none, for the state machine to read.
//
// The host's labels must be non-empty, none may start with "xn--" (those
// are checked as international names) and the last must start with a
// letter (else it may be read as an IPv4 address). No path segment may be
// "." or "..", and the path may hold no "%2e" (either case), which could
// make one once read. One pass over the input.
std::optional<Url> parse_normal_http_url(std::string_view in) {
  std::size_t host_begin = 0;
  if (in.starts_with("https://")) {
    host_begin = 8;
  } else if (in.starts_with("http://")) {
    host_begin = 7;
  } else {
    return std::nullopt;
  }
  const char* const p = in.data();
  const std::size_t n = in.size();

  std::size_t i = host_begin;
  std::size_t label = i;
  for (; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (kDomainBytes[c]) continue;
    if (c == '.') {
      if (i == label || is_ace_label(p, label, i)) return std::nullopt;
      label = i + 1;
      continue;
    }
    if (c == '/' || c == '?' || c == '#') break;
    return std::nullopt;
  }
  const std::size_t host_end = i;
  // The last label, empty for an empty host or a trailing ".".
  if (i == label || is_ace_label(p, label, i) || !(p[label] >= 'a' && p[label] <= 'z')) return std::nullopt;

  if (i < n && p[i] == '/') {
    // From the first "/" on: every segment starts just after a "/".
    for (;; ++i) {
      // Most bytes are plain.
      i = skip_plain_path_bytes(p, i, n);
      if (i == n) break;
      const PathByte kind = kPathClass[static_cast<unsigned char>(p[i])];
      if (kind == PathByte::Slash) {
        if (starts_dot_segment(p, i + 1, n)) return std::nullopt;
      } else if (kind == PathByte::Percent) {
        if (i + 2 < n && p[i + 1] == '2' && (p[i + 2] == 'e' || p[i + 2] == 'E')) return std::nullopt;
      } else if (kind == PathByte::End) {
        break;
      } else {
        return std::nullopt;
      }
    }
  }
  const std::size_t path_end = i;
  if (i < n && p[i] == '?') {
    for (++i; i < n; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      if (!kQueryKeeps[c]) {
        if (c == '#') break;
        return std::nullopt;
      }
    }
  }
  const std::size_t query_end = i;
  for (i = query_end + 1; i < n; ++i) {
    if (!kFragmentKeeps[static_cast<unsigned char>(p[i])]) return std::nullopt;
  }

  Url url;
  const bool empty_path = path_end == host_end;
  if (empty_path) {
    url.href_.reserve(n + 1);
    url.href_.append(in.substr(0, host_end));
    url.href_ += '/';
    url.href_.append(in.substr(host_end));
  } else {
    url.href_.assign(in);
  }
  const auto shift = static_cast<std::uint32_t>(empty_path ? 1 : 0);
  url.scheme_end_ = static_cast<std::uint32_t>(host_begin - 3);
  url.username_begin_ = url.username_end_ = url.password_begin_ = url.password_end_ =
      static_cast<std::uint32_t>(host_begin);
  url.host_begin_ = static_cast<std::uint32_t>(host_begin);
  url.host_end_ = static_cast<std::uint32_t>(host_end);
  url.host_kind_ = Url::HostKind::Domain;
  url.path_begin_ = static_cast<std::uint32_t>(host_end);
  url.path_end_ = static_cast<std::uint32_t>(path_end) + shift;
  url.has_query_ = path_end < n && p[path_end] == '?';
  url.query_end_ = static_cast<std::uint32_t>(query_end) + shift;
  url.has_fragment_ = query_end < n;
  return url;
}

namespace detail {

std::expected<Url, ParseError> parse_by_state_machine(std::string_view raw) {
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

}  // namespace detail

std::expected<Url, ParseError> Url::parse(std::string_view raw) {
  if (raw.size() < kMaxLength) {
    if (auto url = parse_normal_http_url(raw)) return std::move(*url);
  }
  return detail::parse_by_state_machine(raw);
}

bool Url::is_special() const { return is_special_scheme(scheme()); }

std::optional<Host> Url::host() const {
  const std::string_view text = part(host_begin_, host_end_);
  switch (host_kind_) {
    case HostKind::None: return std::nullopt;
    case HostKind::Domain: return Domain{std::string(text)};
    case HostKind::Opaque: return OpaqueHost{std::string(text)};
    case HostKind::Empty: return EmptyHost{};
    case HostKind::Ipv4:
    case HostKind::Ipv6: {
      // The address's own serialisation reads back to the same address.
      auto address = parse_host(text, false);
      if (address) return std::move(*address);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string Url::hostname() const { return std::string(part(host_begin_, host_end_)); }

std::optional<std::string_view> Url::query() const {
  if (!has_query_) return std::nullopt;
  return part(path_end_ + 1, query_end_);
}

std::optional<std::string_view> Url::fragment() const {
  if (!has_fragment_) return std::nullopt;
  return part(query_end_ + 1, static_cast<std::uint32_t>(href_.size()));
}

std::string loggable_address(const Url& url) {
  std::string out(url.scheme());
  out += ':';
  if (url.has_host()) {
    out += "//" + url.hostname();
    if (auto port = url.port()) out += ":" + std::to_string(*port);
  }
  out += url.path();
  return out;
}

std::string loggable_address(std::string_view text) {
  auto parsed = Url::parse(text);
  return parsed ? loggable_address(*parsed) : std::string("<unparsable address>");
}

}  // namespace support::url
