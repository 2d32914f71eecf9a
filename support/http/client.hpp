#pragma once
// The program's HTTP client: one value for the whole process that every
// download goes through, sharing its connections, DNS cache and TLS sessions.
//
// It follows redirects itself (at most `max_redirects`, and only those that
// the request's `RedirectPolicy` allows), and drops the
// caller's request headers as soon as a redirect leaves the origin (scheme,
// host and port) of the address asked for: repository headers are often
// credentials. It uses the system proxy (the usual proxy environment
// variables; loopback addresses never go through one), asks for compressed
// bodies and decodes them, except for HEAD requests, byte ranges and requests
// that ask for identity encoding: their sizes and ranges count the bytes as
// the server stores them.
//
// Time-outs: connecting has `connect_timeout`; once connected, a request fails
// when `read_timeout` passes without a single received byte (the clock starts
// again with every byte, so a slow but steady server is never cut); and the
// whole exchange has `total_timeout` (whole-body requests) or
// `streaming_total_timeout` (streaming requests), unless the request sets its
// own. A whole-body request also refuses a body that grows, once decoded,
// past `max_body_size`: a small compressed answer can decode to gigabytes.
//
// Header values never appear in an error text or a debug form.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <support/error/error.hpp>
#include <support/text/debug.hpp>
#include <support/url/host.hpp>
#include <support/url/url.hpp>

namespace support::http {

/// The program's version, sent in the user agent.
inline constexpr std::string_view program_version = "1.2.3";

/// "Orvandel/" and the program's version.
std::string default_user_agent();

struct ClientOptions {
  std::string user_agent = default_user_agent();
  /// Establishing the connection (TCP and TLS).
  std::chrono::milliseconds connect_timeout{10'000};
  /// The longest time without a received byte once connected.
  std::chrono::milliseconds read_timeout{10'000};
  /// The whole exchange of a whole-body request, redirects included.
  std::chrono::milliseconds total_timeout{60'000};
  /// The whole exchange of a streaming request (package archives), redirects
  /// included; none for no limit. 30 minutes is generous on purpose: a 200 MiB
  /// archive at 1 Mbit/s needs about 27, while a stalled or trickling server
  /// still cannot hold a download for ever.
  std::optional<std::chrono::milliseconds> streaming_total_timeout = std::chrono::minutes(30);
  /// The largest body a whole-body request accepts, counted after decoding.
  /// Repository indexes are the largest bodies read whole; 64 MiB is many times
  /// the largest index in use.
  std::uint64_t max_body_size = std::uint64_t{64} << 20;
  std::size_t max_redirects = 10;
  /// A PEM file of certificate authorities trusted in place of the system's
  /// (tests whose fake servers speak TLS with a throwaway authority).
  std::optional<std::filesystem::path> ca_file = std::nullopt;
  /// Host names and the address each stands for, in place of the system's
  /// resolver, for the client's connections and its own look-ups
  /// (`resolves_to_private`): tests whose fake servers stand for named hosts.
  std::vector<std::pair<std::string, std::string>> pinned_hosts = {};
};

/// Header name and value pairs in sending order; names that differ only in
/// letter case are different entries and are all sent.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

/// The bytes `first` to `last` (both included) of a body.
struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

/// Which redirects a request follows. A refused redirect fails the request
/// with a `Redirect` error before the new address is asked anything.
enum class RedirectPolicy {
  /// Any http or https address, but never from https down to plain http.
  NoDowngrade,
  /// https addresses only.
  HttpsOnly,
  /// https addresses on the host of the address asked for only (any port):
  /// downloads from a pinned host.
  SameHostHttps,
};

/// A GET request (or, through `Client::head`, a HEAD request).
struct Request {
  url::Url url;
  HeaderList headers;
  /// In place of the client's total time-out for this kind of request.
  std::optional<std::chrono::milliseconds> total_timeout = std::nullopt;
  /// In place of the client's body limit (whole-body requests), or a limit for
  /// a streaming request, which otherwise has none; counted after decoding.
  std::optional<std::uint64_t> max_body_size = std::nullopt;
  /// Asks for these bytes of the body only ("Range: bytes=first-last"), in
  /// identity encoding. Whether the answer honours it (206 and its
  /// Content-Range) is the caller's to check.
  std::optional<ByteRange> range = std::nullopt;
  /// Asks for the body as stored (no Accept-Encoding), so that sizes count
  /// the bytes received.
  bool identity_encoding = false;
  RedirectPolicy redirects = RedirectPolicy::NoDowngrade;
  /// Asked before each redirect is followed, with the address it leads to
  /// (resolved against the current one), before the policy: a text refuses
  /// it, and the request fails as a `Redirect` error with that text.
  std::function<std::optional<std::string>(const url::Url& next)> redirect_check;
  /// Asked with every address a connection is about to be made to (the
  /// proxy's when one is used), together with the address being requested,
  /// before any byte is sent: a text refuses that connection, and the request
  /// fails as a `Connect` error with that text. Such a request always opens
  /// a connection of its own rather than reuse one made before.
  std::function<std::optional<std::string>(const url::Url& current, const url::Host& address)> address_check;
};

/// Whether the environment names a proxy for addresses of `scheme` ("http" or
/// "https"): the scheme's own variable, else ALL_PROXY, in either letter case
/// (NO_PROXY is not looked at; `Client::uses_proxy` does).
[[nodiscard]] bool proxy_configured(std::string_view scheme);

/// Whether `host` (a name, or an address without brackets) is on the
/// no-proxy `list`, matched as the HTTP library matches it: "*" alone
/// matches every host; otherwise entries are cut at commas and blanks, a name
/// matches an entry equal to it or one of its parent domains (letter case and
/// a leading or trailing dot aside), and an IPv4 address matches an entry
/// that is the same address or a network holding it ("10.0.0.0/8").
[[nodiscard]] bool no_proxy_matches(std::string_view list, std::string_view host);

/// 'Request { url: "https://...", headers: {"Authorization": <redacted>} }'.
void debug_fmt(text::DebugWriter& w, const Request& request);

/// A failed request.
struct Error {
  enum class Kind {
    /// The request could not be built (a bad header, an address without a
    /// host, an unsupported scheme); nothing was sent.
    Builder,
    /// No connection could be made (refused, unreachable, name not resolved).
    Connect,
    /// A time-out of the client (connect, read or total).
    Timeout,
    /// A redirect that could not be followed.
    Redirect,
    /// An answer with a status from 400 to 599 (`error_for_status`).
    Status,
    /// Receiving or handing on the body failed, or the body was larger than
    /// the request's limit.
    Body,
    /// Any other failure of the exchange.
    Request,
  };

  Kind kind = Kind::Request;
  /// The description, without the address and without header values.
  std::string message;
  /// The address the request was made for.
  std::string url;
  /// The status of a `Status` error.
  std::optional<int> status;
  /// The I/O error this failure came from, when one did (a sink's failure).
  std::optional<error::IoError> io_cause;
  /// A `Body` error because the body passed the request's limit.
  bool body_too_large = false;
  /// A `Request` error because the secure connection could not be set up
  /// (the handshake failed, or the server's certificate was refused).
  bool secure_connection_failed = false;

  [[nodiscard]] bool is_connect() const { return kind == Kind::Connect; }
  [[nodiscard]] bool is_timeout() const { return kind == Kind::Timeout; }
  [[nodiscard]] const std::string& to_string() const { return message; }
  /// An I/O error with this text, whose kind is that of `io_cause` when there
  /// is one and not found otherwise; `io_cause` becomes its cause.
  [[nodiscard]] error::IoError to_io_error() const;
};

/// The registered reason phrase of a status ("Not Found" for 404); empty for
/// a status without one.
[[nodiscard]] std::string_view canonical_reason(int status);

/// The status and its registered reason phrase, "404 Not Found"; a status
/// without one is followed by "<unknown status code>" ("599 <unknown status
/// code>"), whatever the server wrote.
[[nodiscard]] std::string status_text(int status);

/// The status line and headers of the final answer (after redirects).
struct ResponseHead {
  int status = 0;
  /// The reason phrase of the status line as sent ("Not Found"); empty when
  /// the server sent none (always so over HTTP/2).
  std::string reason;
  HeaderList headers;
  /// The address that answered (after redirects).
  std::string url;

  /// The first header of that name, matched without regard to letter case.
  [[nodiscard]] const std::string* header(std::string_view name) const;
  /// The status and its registered reason phrase, "404 Not Found", whatever
  /// the server wrote; a status without a registered phrase keeps the
  /// server's, else stands alone ("599").
  [[nodiscard]] std::string status_text() const;
  /// The Content-Length header as a number; none when absent or not a plain
  /// decimal number. For a compressed answer it counts the compressed bytes.
  [[nodiscard]] std::optional<std::uint64_t> content_length() const;
  /// A `Status` error for statuses 400 to 599, else nothing.
  [[nodiscard]] std::expected<void, Error> error_for_status() const;
};

struct Response {
  ResponseHead head;
  /// The decoded body.
  std::string body;
};

/// Checks request headers before anything is sent: a name must be a non-empty
/// HTTP token, a value must not hold the bytes 0x00 to 0x08, 0x0A to 0x1F or
/// 0x7F (tab is allowed). The error names the header, never its value.
[[nodiscard]] std::expected<void, Error> validate_headers(const HeaderList& headers);

class Client {
 public:
  /// Fails when the HTTP library cannot be set up.
  [[nodiscard]] static std::expected<std::shared_ptr<Client>, Error> create(ClientOptions options = {});

  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  ~Client();

  [[nodiscard]] const ClientOptions& options() const { return options_; }

  /// Whether a request for `url` goes through a proxy: the environment names
  /// one for its scheme (`proxy_configured`) and its host is not on the
  /// client's no-proxy list (NO_PROXY as it was when the client was made,
  /// with localhost, 127.0.0.1 and ::1).
  [[nodiscard]] bool uses_proxy(const url::Url& url) const;

  /// For a request that goes through a proxy, whose connections are the
  /// proxy's: whether the host name of `url` names this machine or a private
  /// network, or resolves here to an address of one (`url::is_local_or_private`).
  /// A literal address is not looked at (its text tells what it is), nor is a
  /// name that does not resolve here (it is the proxy's to find).
  [[nodiscard]] bool resolves_to_private(const url::Url& url) const;

  /// Sends the request and reads the whole body, within the total time-out and
  /// the body limit. Any status is an answer; see `ResponseHead::error_for_status`.
  [[nodiscard]] std::expected<Response, Error> get(const Request& request) const;

  /// Sends a HEAD request (identity encoding) and gives the final answer's
  /// head, within the request's total time-out or the client's `total_timeout`.
  [[nodiscard]] std::expected<ResponseHead, Error> head(const Request& request) const;

  /// Called once with the final answer's head; false stops without reading
  /// the body (the result is still that head).
  using HeadSink = std::function<bool(const ResponseHead&)>;
  /// Called with each piece of the decoded body; an error stops the transfer,
  /// which then fails as a `Body` error with that cause.
  using ChunkSink = std::function<std::optional<error::IoError>(std::string_view)>;

  /// Sends the request and hands the body on as it arrives, within the
  /// streaming total time-out (and the connect and read time-outs).
  [[nodiscard]] std::expected<ResponseHead, Error> get_streaming(const Request& request, const HeadSink& on_head,
                                                                 const ChunkSink& on_chunk) const;

  /// Called once per request of `get_heads`, with its index, as soon as its
  /// answer is known.
  using HeadResultSink = std::function<void(std::size_t index, std::expected<ResponseHead, Error> result)>;
  /// Sends every request as a GET at once and waits, on the calling thread,
  /// until each has its final head (after redirects) or its failure; no body
  /// is read. Each request has the client's `total_timeout` unless it sets its
  /// own, and the connect and read time-outs; `max_body_size` is not used.
  void get_heads(std::span<const Request> requests, const HeadResultSink& on_result) const;

 private:
  struct Shared;
  Client(ClientOptions options, std::unique_ptr<Shared> shared);

  enum class Mode { Whole, Streaming, HeadOnly };
  [[nodiscard]] std::expected<ResponseHead, Error> perform(const Request& request, Mode mode, const HeadSink& on_head,
                                                           const ChunkSink& on_chunk) const;

  ClientOptions options_;
  std::unique_ptr<Shared> shared_;
};

}  // namespace support::http
