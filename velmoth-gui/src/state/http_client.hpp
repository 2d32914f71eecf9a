#pragma once
// The one HTTP client of the process, as managed state: every command, task
// and library call that goes to the network takes it from here, so that all
// of them share its open connections.

#include <expected>
#include <memory>

#include <support/http/client.hpp>

namespace orvandel::state {

/// The managed state holding the shared client.
struct SharedHttpClient {
  std::shared_ptr<const support::http::Client> client;
};

/// Builds the shared client: user agent "Orvandel/1.2.3", 10 s to connect,
/// 10 s without a received byte, 60 s for a whole-body request unless the
/// request sets its own limit. `options` exists for tests.
[[nodiscard]] std::expected<SharedHttpClient, support::http::Error> new_http_client(
    support::http::ClientOptions options = {});

}  // namespace orvandel::state
