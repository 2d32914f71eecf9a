/*
 * Turns the options into one client that callers share by pointer, or hands back the client's own
 * creation error.
 */
#include <orvandel/state/http_client.hpp>

namespace orvandel::state {

std::expected<SharedHttpClient, support::http::Error> new_http_client(support::http::ClientOptions options) {
  auto client = support::http::Client::create(std::move(options));
  if (!client) return std::unexpected(std::move(client.error()));
  return SharedHttpClient{std::move(*client)};
}

}  // namespace orvandel::state
