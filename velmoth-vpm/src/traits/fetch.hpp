#pragma once
// The HTTP step of a repository index download: one GET with the
// repository's request headers and the cached entity tag, retried when the
// connection fails or times out.

#include <optional>
#include <string>
#include <variant>

#include <support/http/client.hpp>
#include <support/tasks/clock.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>

namespace velmoth_vpm::traits {

/// Attempts in all, the first included.
inline constexpr int kRequestAttempts = 3;

/// The server holds what the caller's entity tag names.
struct NotModified {};

/// The answer's body (decoded) and its entity tag, when the server sent a
/// usable one.
struct FetchedBody {
  std::string body;
  std::optional<std::string> etag;
};

/// Builds the request (the headers in map order, then "if-none-match" with
/// `etag` unchanged when one is given, even an empty one) and sends it. A
/// failure to connect or a time-out is retried up to `kRequestAttempts`
/// attempts in all, after n × 500 ms on `clock` following attempt n; a
/// request that cannot be built, any other failure and any status are not.
/// A status from 400 to 599 is an error; 304 is `NotModified` when an entity
/// tag was given. The new entity tag is the "Etag" header when its bytes are
/// all visible ASCII or tabs. Every failure is the client's error as an I/O
/// error. Header values never reach the log.
[[nodiscard]] io::IoResult<std::variant<NotModified, FetchedBody>> fetch_with_etag(
    const support::http::Client& client, const support::url::Url& url, const version::HeaderMap& headers,
    const std::optional<std::string>& etag, const support::tasks::Clock& clock = {});

}  // namespace velmoth_vpm::traits
