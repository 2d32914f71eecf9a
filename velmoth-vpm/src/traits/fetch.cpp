/*
 * Sends one GET for a repository index and sorts the outcome into an error, "not modified" or a
 * body with its entity tag. The request is built once and sent again unchanged on each retry; only
 * the last response leaves the loop, and its status is examined after that.
 */
#include <velmoth_vpm/traits/fetch.hpp>

#include <algorithm>
#include <chrono>

#include <support/log/log.hpp>

namespace velmoth_vpm::traits {

namespace http = support::http;

namespace {

constexpr std::string_view fetch_target = "velmoth_vpm::traits";

bool is_transient(const http::Error& e) { return e.is_connect() || e.is_timeout(); }

// An empty value passes, since no byte of it fails the test; 0x7F and all bytes above it are
// refused.
bool is_usable_etag(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    return (b >= 0x20 && b <= 0x7E) || b == '\t';
  });
}

}  // namespace

io::IoResult<std::variant<NotModified, FetchedBody>> fetch_with_etag(const http::Client& client,
                                                                     const support::url::Url& url,
                                                                     const version::HeaderMap& headers,
                                                                     const std::optional<std::string>& etag,
                                                                     const support::tasks::Clock& clock) {
  http::Request request{url, {}};
  request.headers.reserve(headers.size() + 1);
  for (const auto& [name, value] : headers) request.headers.emplace_back(name, value);
  if (etag) request.headers.emplace_back("if-none-match", *etag);

  std::expected<http::Response, http::Error> response;
  for (int attempt = 1;; ++attempt) {
    response = client.get(request);
    if (response || !is_transient(response.error()) || attempt >= kRequestAttempts) break;
    support::log::debug(fetch_target, "request failed (attempt {}/{}), retrying: {}", attempt, kRequestAttempts,
                        response.error().to_string());
    // Waits 500 ms after the first attempt and 1000 ms after the second; a third failure leaves
    // the loop above without waiting.
    clock.sleep_for(std::chrono::milliseconds(500) * attempt);
  }
  if (!response) return std::unexpected(response.error().to_io_error());
  if (auto status = response->head.error_for_status(); !status) return std::unexpected(status.error().to_io_error());
  // Without an entity tag a 304 is not special and goes on below as an ordinary body.
  if (etag && response->head.status == 304) return NotModified{};

  FetchedBody fetched;
  if (const auto* value = response->head.header("etag"); value != nullptr && is_usable_etag(*value)) {
    fetched.etag = *value;
  }
  fetched.body = std::move(response->body);
  return fetched;
}

}  // namespace velmoth_vpm::traits
