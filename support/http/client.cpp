/*
 * Runs HTTP requests through the curl library, which is opened with the first request.
 * `Client::perform` drives one `Exchange` with the easy interface and `get_heads` drives many
 * through a multi handle; both alternate `begin_hop`, the transfer and `end_hop` until an answer
 * or a failure comes out. During a hop the callbacks fill its `Transfer` with headers, times and
 * the reason for any stop, which `end_hop` looks at before the library's own result code. `pool`
 * has to succeed before the first hop begins, since it opens the library and makes the share that
 * the client's requests use.
 */
#include <support/http/client.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <tuple>
#include <variant>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <curl/curl.h>
#include <fmt/format.h>

#include <support/http/content_decoding.hpp>
#include <support/http/curl_library.hpp>
#include <support/text/duration.hpp>

namespace support::http {

namespace {

using Clock = std::chrono::steady_clock;
using detail::curl;

struct EasyCleanup {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const {
    if (multi != nullptr) curl().multi_cleanup(multi);
  }
};

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 maps A-Z onto a-z and brings no other byte into that range, so one comparison
  // covers both cases.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Tab is the one control character let through. CR and LF are refused, as they would end the
// header line and start another; bytes from 0x80 up pass.
bool is_forbidden_value_byte(unsigned char c) { return (c <= 0x1F && c != '\t') || c == 0x7F; }

// Folds only the ASCII letters, so the result does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x | 0x20 : x) == (y >= 'A' && y <= 'Z' ? y | 0x20 : y);
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // The end also loses CR and LF, because header lines arrive from the library with their line
  // ending still on.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

Error make_error(Error::Kind kind, std::string message, const url::Url& url) {
  Error e;
  e.kind = kind;
  e.message = std::move(message);
  e.url = url.href();
  return e;
}

/// The origin a redirect must keep for the caller's headers to follow it.
auto origin_of(const url::Url& u) { return std::make_tuple(std::string(u.scheme()), u.hostname(), u.port()); }

/// Why the policy refuses a redirect from `from` to `to`; none when it allows it.
std::optional<std::string> redirect_refusal(RedirectPolicy policy, const url::Url& asked, const url::Url& from,
                                            const url::Url& to) {
  const bool https = to.scheme() == "https";
  switch (policy) {
    // Judged hop by hop against the address that redirects: http to https and http to http pass,
    // and only leaving https is refused.
    case RedirectPolicy::NoDowngrade:
      if (from.scheme() == "https" && !https) return "refusing a redirect from https to " + std::string(to.scheme());
      return std::nullopt;
    case RedirectPolicy::HttpsOnly:
      if (!https) return "refusing a redirect to a " + std::string(to.scheme()) + " address; only https is followed";
      return std::nullopt;
    case RedirectPolicy::SameHostHttps:
      if (!https) return "refusing a redirect to a " + std::string(to.scheme()) + " address; only https is followed";
      // Compared with the address first asked for, not with the previous hop, so a chain cannot
      // drift to another host step by step. The port is not compared.
      if (!to.has_host() || to.hostname() != asked.hostname()) {
        return fmt::format("refusing a redirect to another host ({}); only {} is trusted",
                           to.has_host() ? to.hostname() : std::string("none"), asked.hostname());
      }
      return std::nullopt;
  }
  return "refusing a redirect";
}

bool is_redirect_status(long status) {
  // The other 3xx answers, such as 304, are handed to the caller as ordinary answers.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

/// The hosts that never go through a proxy: the user's own list and loopback.
std::string no_proxy_list() {
  std::string list;
  // The first variable that is set and not empty wins; the two lists are not merged.
  for (const char* name : {"no_proxy", "NO_PROXY"}) {
    if (const char* v = std::getenv(name); v != nullptr && *v != '\0') {
      list = v;
      break;
    }
  }
  // "*" has its meaning only as the whole list (see `no_proxy_matches`), so appending the loopback
  // names would turn it into an ordinary entry.
  if (list == "*") return list;
  if (!list.empty()) list += ",";
  list += "localhost,127.0.0.1,::1";
  return list;
}

// The state of one hop, reached by the library's callbacks through their user pointer. A callback
// can only tell the library to stop, so it records its reason here first, and `end_hop` turns that
// reason into the error.
struct Transfer {
  const Client::HeadSink* on_head = nullptr;
  const Client::ChunkSink* on_chunk = nullptr;
  CURL* easy = nullptr;
  ResponseHead head;
  bool head_delivered = false;
  bool discarding = false;  // the body of a redirect
  bool stopped = false;     // the head sink declined the body
  std::optional<error::IoError> sink_error;

  // The read time-out: the time since the last received byte, counted from
  // the moment the connection stands (connecting has a time-out of its own).
  std::chrono::milliseconds read_timeout{0};
  bool connected = false;
  curl_off_t received = 0;  // body bytes as they came off the wire
  Clock::time_point last_byte{};
  bool read_timed_out = false;

  // The connection check: the address asked for, and the first refusal.
  const Request* request = nullptr;
  const url::Url* current = nullptr;
  std::optional<std::string> address_refusal;

  // The body limit, counted on the decoded bytes.
  std::optional<std::uint64_t> max_body;
  std::uint64_t body_size = 0;
  bool too_large = false;

  // A compressed answer is decoded here rather than by the library, which
  // takes a stream cut short for a whole one.
  bool decode = false;
  std::unique_ptr<ContentDecoder> decoder;
  std::optional<std::string> decode_error;

  /// Hands a piece of the decoded body on, within the limit.
  bool take(std::string_view bytes) {
    // `body_size` never exceeds the limit, so the subtraction cannot wrap, while adding the sizes
    // first might. With a limit of 10 and 8 bytes counted, a piece of 2 passes; a piece of 3 sets
    // `too_large` and none of it is handed on.
    if (max_body && bytes.size() > *max_body - body_size) {
      too_large = true;
      return false;
    }
    body_size += bytes.size();
    if (on_chunk != nullptr && *on_chunk) {
      if (auto failed = (*on_chunk)(bytes)) {
        sink_error = std::move(*failed);
        return false;
      }
    }
    return true;
  }

  /// Decides, at the first body byte or at the end, what to do with the body.
  bool deliver_head() {
    // Later pieces get the decision already made, so the head sink is asked at most once in a hop.
    if (head_delivered) return !stopped && !discarding && !decode_error;
    head_delivered = true;
    long status = 0;
    curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    head.status = static_cast<int>(status);
    // The library may work out the redirect's address only once the body
    // is through: a Location header already marks the body as one to skip,
    // so that the redirect is judged at the end of the hop and never passed
    // on (or declined) as an answer of its own.
    char* location = nullptr;
    curl().easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
    if (is_redirect_status(status) && (location != nullptr || head.header("Location") != nullptr)) {
      discarding = true;
      return false;
    }
    // The sink is asked before the coding is looked at: a caller that declines the body gets the
    // head even when the coding is one that cannot be decoded.
    if (on_head != nullptr && *on_head && !(*on_head)(head)) stopped = true;
    if (stopped) return false;
    if (const std::string* coding = head.header("Content-Encoding"); decode && coding != nullptr) {
      auto made = ContentDecoder::for_encoding(*coding);
      if (!made) {
        decode_error = std::move(made).error();
        return false;
      }
      decoder = std::move(*made);
    }
    return true;
  }
};

// Called by the library once for each header line, which is not NUL-terminated. Returning anything
// but the full length would make the library fail the transfer, so lines without a colon, such as
// the blank one that ends the headers, are skipped and still counted.
size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  // Header bytes count as received data for the read time-out; `on_progress` sees only the body
  // count.
  t.last_byte = Clock::now();
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // A new answer (an interim one, or the next after a proxy's): start over.
    t.head.headers.clear();
    t.head.reason.clear();
    auto rest = trim(line);
    auto first = rest.find(' ');
    // "HTTP/1.1 404 Not Found" leaves "404 Not Found" after the first space and the reason "Not
    // Found" after the second. A line that ends with the status number has no second space and
    // leaves the reason empty.
    if (first != std::string_view::npos) {
      auto after = rest.substr(first + 1);
      auto second = after.find(' ');
      if (second != std::string_view::npos) t.head.reason = std::string(trim(after.substr(second + 1)));
    }
    return size * count;
  }
  // Only the first colon separates, so a value may hold colons itself, as an address or a time
  // does. Repeated headers stay separate entries in their order of arrival.
  auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    t.head.headers.emplace_back(std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
  }
  return size * count;
}

// Passes body bytes from the library to the sink, through the decoder if there is one. A return of
// 0 for a piece that is not empty makes the library end the transfer with `CURLE_WRITE_ERROR`, and
// `end_hop` then finds the cause in the `Transfer`.
size_t on_body_bytes(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  std::size_t n = size * count;
  // A redirect's body is reported as consumed, which lets the hop finish normally so that
  // `end_hop` can follow the address. A declined or undecodable body stops the transfer instead.
  if (!t.deliver_head()) return t.discarding ? n : 0;
  const std::string_view bytes(data, n);
  if (!t.decoder) return t.take(bytes) ? n : 0;
  auto failed = t.decoder->feed(bytes, [&t](std::string_view piece) { return t.take(piece); });
  if (!failed) return n;
  // An empty text: `take` stopped, and keeps why.
  if (!failed->empty()) t.decode_error = std::move(*failed);
  return 0;
}

/// The internet address of a socket address; none for another family.
std::optional<url::Host> host_of_socket_address(int family, const void* address, std::size_t size) {
  if (family == AF_INET && size >= sizeof(sockaddr_in)) {
    // Copied out rather than cast, since the source is raw bytes with no promise about type or
    // alignment. The address is turned from network to host byte order for `Ipv4Address`.
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    return url::Ipv4Address{ntohl(in.sin_addr.s_addr)};
  }
  if (family == AF_INET6 && size >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    url::Ipv6Address v6;
    for (std::size_t i = 0; i < v6.pieces.size(); ++i) {
      // Each piece joins two bytes with the high one first: 0x20 and 0x01 give 0x2001.
      v6.pieces[i] = static_cast<std::uint16_t>((in6.sin6_addr.s6_addr[2 * i] << 8) | in6.sin6_addr.s6_addr[2 * i + 1]);
    }
    return v6;
  }
  return std::nullopt;
}

/// Opens each socket of a request with an address check, once the check
/// allows the address.
curl_socket_t open_checked_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto& t = *static_cast<Transfer*>(user);
  const std::optional<url::Host> host = host_of_socket_address(address->family, &address->addr, address->addrlen);
  if (!host) {
    // Only internet addresses are ever checked, so only they are opened.
    if (!t.address_refusal) t.address_refusal = "refusing a connection of an unknown address family";
    return CURL_SOCKET_BAD;
  }
  // The check gets the numeric address the library is about to connect to, after the name was
  // resolved. `CURL_SOCKET_BAD` rules out only this address, and the library may go on to another
  // one of the same host.
  if (auto refusal = t.request->address_check(*t.current, *host)) {
    // Only the first refusal is kept. It becomes the error only if the hop fails; when a later
    // address is allowed and the transfer succeeds, `end_hop` ignores it.
    if (!t.address_refusal) t.address_refusal = std::move(*refusal);
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype, address->protocol);
}

/// Called once the connection stands, just before the request goes out.
int on_connected(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  // The library makes this call for a reused connection as well, so the read time-out starts in
  // either case.
  t.connected = true;
  t.last_byte = Clock::now();
  return CURL_PREREQFUNC_OK;
}

/// Called as bytes arrive and, while none do, about once a second: keeps the
/// time of the last received byte and stops the transfer when the read
/// time-out has passed since.
int on_progress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (!t.connected) return 0;
  const auto now = Clock::now();
  // A changed count is the sign that body bytes came in. They are counted as they came off the
  // wire, so a decoder that has no output yet does not look like silence.
  if (downloaded != t.received) {
    t.received = downloaded;
    t.last_byte = now;
    return 0;
  }
  if (now - t.last_byte >= t.read_timeout) {
    // The flag has to be set before returning 1: the library reports just
    // `CURLE_ABORTED_BY_CALLBACK`, and `end_hop` uses the flag to tell a time-out.
    t.read_timed_out = true;
    return 1;
  }
  return 0;
}

// Owns a string list of the library. The library does not copy such a list when it is set as an
// option, so it has to live until the handle is gone; `Hop` declares its lists before the handle
// for that reason.
struct SList {
  curl_slist* list = nullptr;
  ~SList() { curl().slist_free_all(list); }
  bool append(const std::string& line) {
    auto* next = curl().slist_append(list, line.c_str());
    // On failure the old list is still intact and still owned here; assigning the null result
    // would leak it.
    if (next == nullptr) return false;
    list = next;
    return true;
  }
};

std::string status_message(int status, const std::string& status_text) {
  return fmt::format("{} ({})", status < 500 ? "HTTP status client error" : "HTTP status server error", status_text);
}

std::string too_large_message(std::uint64_t limit) {
  // 10485760 is exactly 10 times 1048576 and is written as "10 MiB (10485760 bytes)"; 1500000 is
  // no whole number of MiB and is written in bytes alone.
  if (limit % (1u << 20) == 0) {
    return fmt::format("the response body is larger than the limit of {} MiB ({} bytes), counted after decoding",
                       limit >> 20, limit);
  }
  return fmt::format("the response body is larger than the limit of {} bytes, counted after decoding", limit);
}

/// What every request of a client shares.
struct ClientSetup {
  // Held by reference: the client's options and its proxy list must outlive every exchange made
  // from this setup.
  const ClientOptions& options;
  CURLSH* share;
  const std::string& no_proxy;
};

/// How an exchange reads its answer.
enum class Fetch {
  Whole,
  Streaming,
  HeadOnly,
  /// A GET whose body is never read: the head ends it.
  HeadOfGet,
};

/// One request across its redirects. Each hop is one handle of the library:
/// `begin_hop` makes and configures it, whoever runs it (the easy interface,
/// or a multi handle) hands its result code to `end_hop`, which gives the
/// answer or the failure, or moves on to the redirect's address. It is not
/// moved once made: the handle's callbacks point into it.
struct Exchange {
  Exchange(const ClientSetup& setup, const Request& request, Fetch mode, const Client::HeadSink* on_head,
           const Client::ChunkSink* on_chunk)
      : setup(setup),
        request(request),
        mode(mode),
        on_head(on_head),
        on_chunk(on_chunk),
        current(request.url),
        headers(request.headers),
        origin(origin_of(request.url)) {
    // A HEAD answer has no body to hand on and counts as a whole-body request,
    // and so does a GET whose body is never read.
    const bool whole = mode == Fetch::Whole || mode == Fetch::HeadOnly;
    // Byte ranges and the lengths in a HEAD answer should refer to the stored bytes rather than to
    // a compressed form, so these requests ask for no coding.
    identity = mode == Fetch::HeadOnly || request.range || request.identity_encoding;
    if (request.range) range = fmt::format("{}-{}", request.range->first, request.range->last);
    // The request's own limit comes first. Otherwise streaming takes the client's streaming limit,
    // which may be none, and the other modes take the ordinary total.
    total = request.total_timeout ? request.total_timeout
                                  : (whole || mode == Fetch::HeadOfGet ? std::optional(setup.options.total_timeout)
                                                                       : setup.options.streaming_total_timeout);
    // Without a limit of the request's own, only `Whole` and `HeadOnly` are bounded by the
    // client's default; the two other modes then run without one.
    max_body = request.max_body_size ? request.max_body_size
                                     : (whole ? std::optional(setup.options.max_body_size) : std::nullopt);
    // In these modes no sink may decline the body, so `stopped` stays false.
    if (mode == Fetch::Whole || mode == Fetch::HeadOnly) this->on_head = nullptr;
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  /// What the current hop's handle and callbacks use; declared before the
  /// handle, so that they outlive it.
  struct Hop {
    char detail[CURL_ERROR_SIZE] = {};
    SList lines;
    SList pins;
    Transfer t;
    std::unique_ptr<CURL, EasyCleanup> easy;
  };

  const ClientSetup& setup;
  // Kept by reference and read again at each hop, so the caller's request must stay alive and
  // unchanged until the exchange ends.
  const Request& request;
  Fetch mode;
  const Client::HeadSink* on_head;
  const Client::ChunkSink* on_chunk;
  bool identity = false;
  std::string range;
  url::Url current;
  // A copy, because a redirect to another origin empties it while the request itself stays as the
  // caller made it.
  HeaderList headers;
  // The origin of the first address, never updated. Headers dropped on the way to another origin
  // stay dropped even if a later redirect leads back.
  decltype(origin_of(std::declval<const url::Url&>())) origin;
  std::optional<std::chrono::milliseconds> total;
  std::optional<std::uint64_t> max_body;
  // Set once, when the exchange is made, so the total time-out covers all hops together. In
  // `get_heads` it also runs while the other requests are being started.
  Clock::time_point started = Clock::now();
  std::size_t hop = 0;
  // Null before the first hop and after a failed start. `get_heads` also clears it once a request
  // has its result, and reads it as the mark of a request still open.
  std::unique_ptr<Hop> now;

  [[nodiscard]] Error total_timed_out(std::chrono::milliseconds limit) const {
    return make_error(Error::Kind::Timeout,
                      fmt::format("operation timed out: the request took longer than its total time-out of {}",
                                  text::duration_text(limit)),
                      current);
  }

  /// What refuses the request before anything is sent.
  [[nodiscard]] std::optional<Error> refusal() const {
    // Both ends are included, so 0-0 asks for one byte and is valid; only a last byte before the
    // first is refused.
    if (request.range && request.range->last < request.range->first) {
      return make_error(Error::Kind::Builder,
                        fmt::format("invalid byte range {}-{}", request.range->first, request.range->last),
                        request.url);
    }
    if (auto valid = validate_headers(request.headers); !valid) {
      auto e = std::move(valid).error();
      // `validate_headers` does not know the address, so it is filled in here.
      e.url = request.url.href();
      return e;
    }
    return std::nullopt;
  }

  /// Makes the handle of the next hop (in `now`), or the failure that ends the request.
  [[nodiscard]] std::optional<Error> begin_hop() {
    // Frees the previous hop's handle before a new one is made. In `get_heads` that handle must
    // have left the multi handle by now.
    now.reset();
    // Checked for each hop, so it also covers the address a redirect led to.
    if (current.scheme() != "http" && current.scheme() != "https") {
      return make_error(Error::Kind::Builder, "unsupported URL scheme: " + std::string(current.scheme()), current);
    }
    if (!current.host() || current.hostname().empty()) {
      return make_error(Error::Kind::Builder, "URL has no host", current);
    }
    auto hop_state = std::make_unique<Hop>();
    for (const auto& [name, value] : headers) {
      // "Name;" is how the library sends a header with an empty value.
      if (!hop_state->lines.append(value.empty() ? name + ";" : name + ": " + value)) {
        return make_error(Error::Kind::Request, "out of memory", current);
      }
    }
    hop_state->easy.reset(curl().easy_init());
    if (!hop_state->easy) return make_error(Error::Kind::Request, "could not create a request", current);
    CURL* h = hop_state->easy.get();
    Transfer& t = hop_state->t;
    const ClientOptions& options = setup.options;
    t.on_head = on_head;
    // An empty function counts as no sink, so the body is then counted and dropped.
    t.on_chunk = on_chunk != nullptr && *on_chunk ? on_chunk : nullptr;
    t.easy = h;
    t.head.url = current.href();
    t.read_timeout = options.read_timeout;
    t.max_body = max_body;

    curl().easy_setopt(h, CURLOPT_URL, current.href().c_str());
    curl().easy_setopt(h, CURLOPT_SHARE, setup.share);
    curl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // Limits the library itself to the two schemes, alongside the check at the start of the hop.
    curl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by `end_hop` instead, where the caller's check, the policy and the
    // dropping of headers take place between hops.
    curl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl().easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str());
    // Identity: no Accept-Encoding at all, so the server sends the stored bytes.
    if (!identity) {
      curl().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, accepted_encodings);
      // The library sends the Accept-Encoding header but leaves the body coded; `deliver_head`
      // then picks the decoder from the answer's Content-Encoding.
      curl().easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
      t.decode = true;
    }
    if (mode == Fetch::HeadOnly) curl().easy_setopt(h, CURLOPT_NOBODY, 1L);
    if (request.range) curl().easy_setopt(h, CURLOPT_RANGE, range.c_str());
    if (options.ca_file) {
      curl().easy_setopt(h, CURLOPT_CAINFO, options.ca_file->c_str());
      // Clears the library's default certificate folder, so that the given file is not merely
      // added to it.
      curl().easy_setopt(h, CURLOPT_CAPATH, nullptr);
    }
    // Set explicitly, so that the library goes by the same list as `uses_proxy`, loopback entries
    // included.
    curl().easy_setopt(h, CURLOPT_NOPROXY, setup.no_proxy.c_str());
    if (!options.pinned_hosts.empty()) {
      const std::string name = current.hostname();
      // An entry for the library is "name:port:address" and holds for that port alone, so a
      // missing port is filled in from the scheme: an https address without one gets 443.
      const std::uint16_t port = current.port().value_or(current.scheme() == "https" ? 443 : 80);
      for (const auto& [pinned, address] : options.pinned_hosts) {
        if (iequals(pinned, name) && !hop_state->pins.append(fmt::format("{}:{}:{}", name, port, address))) {
          return make_error(Error::Kind::Request, "out of memory", current);
        }
      }
      curl().easy_setopt(h, CURLOPT_RESOLVE, hop_state->pins.list);
    }
    if (request.address_check) {
      t.request = &request;
      // Points at the exchange's own member, which changes only in `end_hop`, after the transfer
      // is over.
      t.current = &current;
      curl().easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, &open_checked_socket);
      curl().easy_setopt(h, CURLOPT_OPENSOCKETDATA, &t);
      // A pooled connection was never checked against this request's rule.
      curl().easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    }
    curl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    curl().easy_setopt(h, CURLOPT_PREREQFUNCTION, &on_connected);
    curl().easy_setopt(h, CURLOPT_PREREQDATA, &t);
    // The library calls the progress function only with this switched off; without it the read
    // time-out would never be noticed.
    curl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl().easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    if (total) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(started + *total - Clock::now()).count();
      // Zero has to be caught here, because the library takes a time-out of 0 as no limit. With a
      // total of 30 s and 12 s spent on earlier hops, the next hop gets 18000 ms.
      if (left <= 0) return total_timed_out(*total);
      curl().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left));
    }
    curl().easy_setopt(h, CURLOPT_HTTPHEADER, hop_state->lines.list);
    curl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header_line);
    curl().easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body_bytes);
    curl().easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl().easy_setopt(h, CURLOPT_ERRORBUFFER, hop_state->detail);
    // Moving the pointer leaves the `Hop` where it is, so the addresses given to the library above
    // stay valid. An early return before this line frees the handle and leaves `now` null.
    now = std::move(hop_state);
    return std::nullopt;
  }

  /// The end of the current hop with the library's result `code`: the answer
  /// or the failure, or none when the request goes on at a redirect's address.
  [[nodiscard]] std::optional<std::expected<ResponseHead, Error>> end_hop(CURLcode code) {
    Transfer& t = now->t;
    CURL* h = now->easy.get();
    const ClientOptions& options = setup.options;
    // What the callbacks recorded is looked at before the general codes, since the library's
    // result says only that a callback stopped it, not why.
    if (code != CURLE_OK && t.address_refusal) {
      return std::unexpected(make_error(Error::Kind::Connect, std::move(*t.address_refusal), current));
    }
    if (code == CURLE_ABORTED_BY_CALLBACK && t.read_timed_out) {
      return std::unexpected(make_error(
          Error::Kind::Timeout,
          fmt::format("operation timed out: nothing received for {}", text::duration_text(options.read_timeout)),
          current));
    }
    // Before the connection stands, the same code can mean the connect time-out. That case goes on
    // to the general branch below, which reports the library's own text.
    if (code == CURLE_OPERATION_TIMEDOUT && t.connected && total) return std::unexpected(total_timed_out(*total));
    if (code == CURLE_WRITE_ERROR && t.too_large) {
      // `too_large` is set only where a limit exists, so the fallback value is never the one
      // shown.
      auto cause = error::IoError(error::ErrorKind::InvalidData, too_large_message(max_body.value_or(0)));
      auto e = make_error(Error::Kind::Body, "error reading the response body: " + cause.to_string(), current);
      e.io_cause = std::move(cause);
      e.body_too_large = true;
      return std::unexpected(std::move(e));
    }
    if (code == CURLE_WRITE_ERROR && t.sink_error) {
      auto e = make_error(Error::Kind::Body, "error reading the response body: " + t.sink_error->to_string(), current);
      e.io_cause = std::move(t.sink_error);
      return std::unexpected(std::move(e));
    }
    if (code == CURLE_WRITE_ERROR && t.decode_error) {
      return std::unexpected(
          make_error(Error::Kind::Body, "error reading the response body: " + *t.decode_error, current));
    }
    // A write error that comes from the head sink declining the body is a success: the caller gets
    // the head.
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && t.stopped)) {
      // The library's detailed text is preferred, but it does not fill the buffer for every
      // failure.
      std::string why = now->detail[0] != '\0' ? std::string(now->detail) : std::string(curl().easy_strerror(code));
      switch (code) {
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
          return std::unexpected(make_error(Error::Kind::Connect, "error trying to connect: " + why, current));
        case CURLE_OPERATION_TIMEDOUT:
          return std::unexpected(make_error(Error::Kind::Timeout, "operation timed out: " + why, current));
        case CURLE_BAD_CONTENT_ENCODING:
        case CURLE_RECV_ERROR:
        case CURLE_PARTIAL_FILE:
          // Once the head has been dealt with, the same codes mean that the body broke off; before
          // that, the request as a whole failed.
          if (t.head_delivered) {
            return std::unexpected(make_error(Error::Kind::Body, "error reading the response body: " + why, current));
          }
          [[fallthrough]];
        default: {
          auto e = make_error(Error::Kind::Request, "error sending request: " + why, current);
          e.secure_connection_failed = code == CURLE_SSL_CONNECT_ERROR || code == CURLE_PEER_FAILED_VERIFICATION;
          return std::unexpected(std::move(e));
        }
      }
    }
    long status = 0;
    curl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // Read again here because `deliver_head` has not run yet when the answer had no body.
    t.head.status = static_cast<int>(status);
    char* location = nullptr;
    curl().easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
    if (is_redirect_status(status) && location != nullptr) {
      // `hop` counts the redirects already followed. With a limit of 5 the sixth redirect fails,
      // and with 0 the first one does. The error names the address first asked for.
      if (hop >= options.max_redirects) {
        return std::unexpected(make_error(Error::Kind::Redirect, "too many redirects", request.url));
      }
      // The text at `location` belongs to the handle, so it is parsed into a value before
      // `begin_hop` frees that handle.
      auto next = url::Url::parse(location);
      if (!next) return std::unexpected(make_error(Error::Kind::Redirect, "invalid redirect address", current));
      // The caller's own check comes before the policy; both must let the address pass before
      // `current` changes.
      if (request.redirect_check) {
        if (auto refusal = request.redirect_check(*next)) {
          return std::unexpected(make_error(Error::Kind::Redirect, std::move(*refusal), current));
        }
      }
      if (auto refusal = redirect_refusal(request.redirects, request.url, current, *next)) {
        return std::unexpected(make_error(Error::Kind::Redirect, std::move(*refusal), current));
      }
      current = std::move(*next);
      // Scheme, host and port must all be the same. Caller headers may carry credentials meant for
      // the first origin, so they are not sent on to another.
      if (origin_of(current) != origin) headers.clear();
      ++hop;
      return std::nullopt;
    }
    // No body byte came, so no callback has shown the head to the sink yet. Its answer makes no
    // difference here, as nothing is left to stop.
    if (!t.head_delivered) t.deliver_head();
    // The transfer can end without an error while the compressed stream inside is incomplete; only
    // the decoder can tell.
    if (t.decoder) {
      if (auto cut = t.decoder->finish()) {
        return std::unexpected(make_error(Error::Kind::Body, "error reading the response body: " + *cut, current));
      }
    }
    return std::move(t.head);
  }
};

}  // namespace

// Gives an empty text for a code not listed. Both `status_text` functions rely on that to choose
// their own fallback.
std::string_view canonical_reason(int status) {
  // The phrases of the HTTP status code registry.
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

std::string default_user_agent() { return std::string("Orvandel/") + std::string(program_version); }

void debug_fmt(text::DebugWriter& w, const Request& request) {
  text::DebugStruct(w, "Request")
      .field("url", std::string_view(request.url.href()))
      .field("headers",
             [&](text::DebugWriter& hw) {
               text::DebugMap m(hw);
               for (const auto& [name, value] : request.headers) {
                 // Header values may hold tokens, so only the names are written; the address is
                 // written in full.
                 m.entry(std::string_view(name), [](text::DebugWriter& v) { v.write("<redacted>"); });
               }
               m.finish();
             })
      .finish();
}

error::IoError Error::to_io_error() const {
  // The kind of the underlying failure is kept. The message of a body error already holds the
  // cause's text, and `IoError::to_string` leaves out such a repeat.
  if (io_cause) return error::IoError(io_cause->kind, message, *io_cause);
  // Without an I/O cause the kind is `NotFound` whatever went wrong, so callers that need to tell
  // a time-out from a status must look at the `Error` itself.
  return error::IoError(error::ErrorKind::NotFound, message);
}

// Gives the first of several headers with the same name. The pointer leads into `headers` and is
// valid only while that list is unchanged.
const std::string* ResponseHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return &v;
  }
  return nullptr;
}

std::string status_text(int status) {
  std::string_view phrase = canonical_reason(status);
  if (phrase.empty()) phrase = "<unknown status code>";
  return fmt::format("{} {}", status, phrase);
}

std::string ResponseHead::status_text() const {
  std::string_view phrase = canonical_reason(status);
  // The server's own phrase is used only for codes missing from the table, and a code with neither
  // is written as the bare number.
  if (phrase.empty()) phrase = reason;
  if (phrase.empty()) return std::to_string(status);
  return fmt::format("{} {}", status, phrase);
}

std::optional<std::uint64_t> ResponseHead::content_length() const {
  const std::string* value = header("Content-Length");
  // Nineteen digits are at most 9999999999999999999, which still fits in 64 bits, so the loop
  // cannot overflow. A longer value gives none, even if it only has leading zeros.
  if (value == nullptr || value->empty() || value->size() > 19) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return n;
}

std::expected<void, Error> ResponseHead::error_for_status() const {
  // Anything outside 400 to 599 counts as success, including a 3xx answer that was not followed.
  if (status < 400 || status > 599) return {};
  Error e;
  e.kind = Error::Kind::Status;
  e.message = status_message(status, status_text());
  e.url = url;
  e.status = status;
  return std::unexpected(std::move(e));
}

std::expected<void, Error> validate_headers(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    // The test for an empty name is needed on its own, because `all_of` is true for an empty
    // range.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(c); })) {
      Error e;
      e.kind = Error::Kind::Builder;
      e.message = "invalid HTTP header name: " + text::quote(name);
      return std::unexpected(std::move(e));
    }
    if (std::any_of(value.begin(), value.end(), [](char c) { return is_forbidden_value_byte(c); })) {
      Error e;
      e.kind = Error::Kind::Builder;
      // Names the header but not its value, which may be a secret.
      e.message = "invalid HTTP header value for " + text::quote(name);
      return std::unexpected(std::move(e));
    }
  }
  return {};
}

bool proxy_configured(std::string_view scheme) {
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return v != nullptr && *v != '\0';
  };
  // Plain http's variable is read in small letters only, as the library does.
  if (scheme == "http" && set("http_proxy")) return true;
  if (scheme == "https" && (set("https_proxy") || set("HTTPS_PROXY"))) return true;
  return set("all_proxy") || set("ALL_PROXY");
}

// Decides whether a host is exempt from the proxy. Entries are separated by commas or blanks: an
// IPv4 host is compared only with address and network entries, any other host only by name. An
// IPv6 host must come without brackets, as `uses_proxy` passes it.
bool no_proxy_matches(std::string_view list, std::string_view host) {
  if (list == "*") return true;
  if (host.empty()) return false;
  in_addr v4{};
  const std::string host_text(host);
  const bool is_v4 = ::inet_pton(AF_INET, host_text.c_str(), &v4) == 1;
  if (!is_v4 && host.ends_with('.')) host.remove_suffix(1);
  const auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t at = 0;
  while (at < list.size()) {
    while (at < list.size() && (is_blank(list[at]) || list[at] == ',')) ++at;
    const std::size_t start = at;
    while (at < list.size() && !is_blank(list[at]) && list[at] != ',') ++at;
    std::string_view token = list.substr(start, at - start);
    if (token.empty()) continue;
    if (is_v4) {
      unsigned bits = 32;
      if (const auto slash = token.find('/'); slash != std::string_view::npos) {
        bits = 0;
        // The value 100 marks a bad length: it is reached by a character that is not a digit or by
        // too large a number, it stays until the end, and the entry is then skipped.
        for (char c : token.substr(slash + 1)) bits = c >= '0' && c <= '9' && bits < 100 ? bits * 10 + (c - '0') : 100;
        token = token.substr(0, slash);
        // "/0" and a bare "/" stand for the whole address here, not for every address.
        if (bits == 0) bits = 32;
      }
      in_addr network{};
      if (bits > 32 || ::inet_pton(AF_INET, std::string(token).c_str(), &network) != 1) continue;
      // A length of 8 gives 0xFFFFFFFF >> 8 = 0x00FFFFFF, inverted 0xFF000000, so only the first
      // byte of the address is compared.
      const std::uint32_t mask = bits == 32 ? 0xFFFFFFFFU : ~(0xFFFFFFFFU >> bits);
      if ((ntohl(v4.s_addr) & mask) == (ntohl(network.s_addr) & mask)) return true;
      continue;
    }
    if (token.ends_with('.')) token.remove_suffix(1);
    // ".example.org" and "example.org" thus mean the same: the host itself and everything below
    // it.
    if (token.starts_with('.')) token.remove_prefix(1);
    if (token.empty()) continue;
    if (token.size() == host.size() && iequals(token, host)) return true;
    // The dot before the ending keeps the match on whole labels. For "example.org", the host
    // "api.example.org" has a dot at index 3 and matches, while "myexample.org" has a "y" at index
    // 1 and does not.
    if (token.size() < host.size() && host[host.size() - token.size() - 1] == '.' &&
        iequals(token, host.substr(host.size() - token.size()))) {
      return true;
    }
  }
  return false;
}

// Owns what the client's requests have in common. The library keeps `this` as the user pointer of
// its lock callbacks, so the object must not move; the client holds it through a pointer.
struct Client::Shared {
  // One mutex for each kind of shared data, indexed by the library's own number for that kind.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;
  std::string no_proxy = no_proxy_list();

  /// The connection pool of the client's requests, made with the first of
  /// them (the library is opened then); the failure that ends every request
  /// when it cannot be made.
  [[nodiscard]] std::expected<CURLSH*, std::string> pool() {
    // The result is kept whether good or bad: a library that could not be opened is not tried
    // again by this client, and each later request gets the same error.
    std::call_once(made, [this] { share = make_share(); });
    return share;
  }

  ~Shared() {
    // Null means that no request ever asked for the pool. The library may not be open then, so it
    // is not called.
    if (share && *share != nullptr) curl().share_cleanup(*share);
  }

 private:
  std::once_flag made;
  std::expected<CURLSH*, std::string> share = nullptr;

  std::expected<CURLSH*, std::string> make_share() {
    auto library = detail::curl_library();
    if (!library) return std::unexpected(std::move(library).error());
    const detail::CurlLibrary& lib = **library;
    CURLSH* made_share = lib.share_init();
    if (made_share == nullptr) return std::unexpected(std::string("could not create the connection pool"));
    // The lock functions are set before any data is marked as shared, so the library has them from
    // the first shared use.
    lib.share_setopt(made_share, CURLSHOPT_LOCKFUNC, &Shared::lock);
    lib.share_setopt(made_share, CURLSHOPT_UNLOCKFUNC, &Shared::unlock);
    lib.share_setopt(made_share, CURLSHOPT_USERDATA, this);
    for (auto data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
      lib.share_setopt(made_share, CURLSHOPT_SHARE, data);
    }
    return made_share;
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Shared*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

Client::Client(ClientOptions options, std::unique_ptr<Shared> shared)
    : options_(std::move(options)), shared_(std::move(shared)) {}

Client::~Client() = default;

std::expected<std::shared_ptr<Client>, Error> Client::create(ClientOptions options) {
  // Nothing of the library yet: it is opened with the first request.
  return std::shared_ptr<Client>(new Client(std::move(options), std::make_unique<Shared>()));
}

bool Client::uses_proxy(const url::Url& url) const {
  if (!proxy_configured(url.scheme())) return false;
  std::string host = url.hostname();
  // The URL form of an IPv6 host has brackets, while entries in the proxy list have none.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return !no_proxy_matches(shared_->no_proxy, host);
}

bool Client::resolves_to_private(const url::Url& url) const {
  const std::optional<url::Host> host = url.host();
  // An address written as a number resolves to nothing else, so this function answers false for
  // it; it judges names only.
  if (!host || !std::holds_alternative<url::Domain>(*host)) return false;
  if (url::is_local_or_private(*host)) return true;
  const std::string name = url.hostname();
  bool pinned = false;
  for (const auto& [pinned_name, address] : options_.pinned_hosts) {
    if (!iequals(pinned_name, name)) continue;
    pinned = true;
    // `parse_host` is given an IPv6 address in brackets, and a colon is what tells it from an IPv4
    // one.
    const bool bracketed = address.find(':') != std::string::npos;
    auto parsed = url::parse_host(bracketed ? "[" + address + "]" : address, false);
    if (parsed && url::is_local_or_private(*parsed)) return true;
  }
  // Pinned addresses stand in for name resolution when the request is sent, so the resolver is not
  // asked about such a name.
  if (pinned) return false;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // A name that cannot be resolved counts as not private. The lookup blocks the calling thread.
  if (::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0) return false;
  const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> answers(found, &::freeaddrinfo);
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    const auto answer = host_of_socket_address(a->ai_family, a->ai_addr, a->ai_addrlen);
    // One private address among the answers is enough, since a connection may use any of them.
    if (answer && url::is_local_or_private(*answer)) return true;
  }
  return false;
}

std::expected<Response, Error> Client::get(const Request& request) const {
  Response response;
  std::string body;
  // The pieces are already decoded and counted against the limit. If the transfer fails later, the
  // part gathered so far is dropped with the error.
  auto head = perform(request, Mode::Whole, nullptr, [&](std::string_view bytes) -> std::optional<error::IoError> {
    body.append(bytes);
    return std::nullopt;
  });
  if (!head) return std::unexpected(std::move(head).error());
  response.head = std::move(*head);
  response.body = std::move(body);
  return response;
}

std::expected<ResponseHead, Error> Client::get_streaming(const Request& request, const HeadSink& on_head,
                                                         const ChunkSink& on_chunk) const {
  // Both sinks run on the calling thread before this returns. When `on_head` returns false no
  // chunk is delivered, and the head still comes back as a success.
  return perform(request, Mode::Streaming, on_head, on_chunk);
}

std::expected<ResponseHead, Error> Client::head(const Request& request) const {
  return perform(request, Mode::HeadOnly, nullptr, nullptr);
}

std::expected<ResponseHead, Error> Client::perform(const Request& request, Mode mode, const HeadSink& on_head,
                                                   const ChunkSink& on_chunk) const {
  auto pool = shared_->pool();
  // The exchange can be built without a pool, which lets a faulty request be reported as such even
  // when the library cannot be opened. The pool's own failure is returned before the first hop.
  const ClientSetup setup{options_, pool.value_or(nullptr), shared_->no_proxy};
  const Fetch fetch = mode == Mode::Whole ? Fetch::Whole : mode == Mode::Streaming ? Fetch::Streaming : Fetch::HeadOnly;
  Exchange exchange(setup, request, fetch, &on_head, &on_chunk);
  if (auto refused = exchange.refusal()) return std::unexpected(std::move(*refused));
  if (!pool) return std::unexpected(make_error(Error::Kind::Request, pool.error(), request.url));
  // Each turn is one hop, and `max_redirects` bounds their number.
  for (;;) {
    if (auto failed = exchange.begin_hop()) return std::unexpected(std::move(*failed));
    const CURLcode code = curl().easy_perform(exchange.now->easy.get());
    if (auto ended = exchange.end_hop(code)) return std::move(*ended);
  }
}

// Runs the requests side by side on the calling thread. `on_result` is called there once for each
// request, with its index, in the order in which they end rather than the order given.
void Client::get_heads(std::span<const Request> requests, const HeadResultSink& on_result) const {
  // The body is never read: the head ends the transfer.
  static const HeadSink stop_at_head = [](const ResponseHead&) { return false; };
  auto pool = shared_->pool();
  if (!pool) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
      on_result(i, std::unexpected(make_error(Error::Kind::Request, pool.error(), requests[i].url)));
    }
    return;
  }
  const ClientSetup setup{options_, *pool, shared_->no_proxy};
  std::unique_ptr<CURLM, MultiCleanup> multi(curl().multi_init());
  std::vector<std::unique_ptr<Exchange>> exchanges;
  exchanges.reserve(requests.size());
  for (const Request& request : requests) {
    // Each exchange has its own allocation, because the library and the callbacks keep pointers to
    // it.
    exchanges.push_back(std::make_unique<Exchange>(setup, request, Fetch::HeadOfGet, &stop_at_head, nullptr));
  }
  // The handles in the multi handle, to take out again before it goes.
  std::vector<CURL*> added;
  const auto take_out = [&](CURL* easy) {
    curl().multi_remove_handle(multi.get(), easy);
    std::erase(added, easy);
  };
  struct Cleanup {
    std::function<void()> run;
    ~Cleanup() { run(); }
  } cleanup{[&] {
    // `cleanup` is declared last of these objects and so runs first on the way out, even through
    // an exception from a sink. The handles leave the multi handle while both still exist, as the
    // library requires.
    for (CURL* easy : added) curl().multi_remove_handle(multi.get(), easy);
  }};
  std::size_t open = 0;
  // Starts request `i`'s next hop; a failure to start ends the request.
  const auto start = [&](std::size_t i) -> bool {
    Exchange& exchange = *exchanges[i];
    std::optional<Error> failed = exchange.begin_hop();
    // If the multi handle could not be made, each request fails here, `open` stays 0 and the loop
    // below never touches it.
    if (!failed && !multi) failed = make_error(Error::Kind::Request, "could not create a request", exchange.current);
    if (!failed) {
      CURL* easy = exchange.now->easy.get();
      // Lets the loop below find the exchange again from a finished handle.
      curl().easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(&exchange));
      if (curl().multi_add_handle(multi.get(), easy) == CURLM_OK) {
        added.push_back(easy);
        return true;
      }
      failed = make_error(Error::Kind::Request, "could not start the request", exchange.current);
    }
    exchange.now.reset();
    on_result(i, std::unexpected(std::move(*failed)));
    return false;
  };
  for (std::size_t i = 0; i < exchanges.size(); ++i) {
    if (auto refused = exchanges[i]->refusal()) {
      on_result(i, std::unexpected(std::move(*refused)));
    } else if (start(i)) {
      ++open;
    }
  }
  // The read time-out is watched between waits, so a wait never outlasts it.
  const int wait_ms = static_cast<int>(std::clamp<std::int64_t>(options_.read_timeout.count() / 2, 10, 1000));
  while (open > 0) {
    int running = 0;
    const CURLMcode performed = curl().multi_perform(multi.get(), &running);
    int queued = 0;
    while (CURLMsg* message = curl().multi_info_read(multi.get(), &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      CURL* easy = message->easy_handle;
      const CURLcode code = message->data.result;
      char* owner = nullptr;
      curl().easy_getinfo(easy, CURLINFO_PRIVATE, &owner);
      // Removing the handle makes `message` invalid, which is why the handle and the result code
      // were copied out first.
      take_out(easy);
      auto& exchange = *reinterpret_cast<Exchange*>(owner);
      const auto i = static_cast<std::size_t>(
          std::find_if(exchanges.begin(), exchanges.end(), [&](const auto& e) { return e.get() == &exchange; }) -
          exchanges.begin());
      // Has to come before `now` is cleared, since it still reads the status and the redirect
      // address from the handle.
      auto ended = exchange.end_hop(code);
      if (!ended) {
        // A redirect keeps its request open with a new handle. If that cannot start, `start` has
        // already reported the failure and only the count is left to correct.
        if (!start(i)) --open;
        continue;
      }
      exchange.now.reset();
      --open;
      on_result(i, std::move(*ended));
    }
    // Without this, the loop would wait once more with nothing left to wait for.
    if (open == 0) break;
    if (performed != CURLM_OK || curl().multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr) != CURLM_OK) {
      // The multi handle itself failed: every request still open fails.
      const std::string why = curl().multi_strerror(performed != CURLM_OK ? performed : CURLM_INTERNAL_ERROR);
      for (std::size_t i = 0; i < exchanges.size(); ++i) {
        Exchange& exchange = *exchanges[i];
        // Requests that were refused, failed to start or already ended have no hop, so they do not
        // get a second result.
        if (!exchange.now) continue;
        take_out(exchange.now->easy.get());
        exchange.now.reset();
        on_result(i,
                  std::unexpected(make_error(Error::Kind::Request, "error sending request: " + why, exchange.current)));
      }
      break;
    }
  }
}

}  // namespace support::http
