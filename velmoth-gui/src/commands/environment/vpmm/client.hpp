#pragma once
// The VPMM service's side of the program: one HTTP client of its own for
// every request to the service, and one bound of 3 requests to its search
// API for the whole process. Both are made on first use and kept until the
// process ends.
//
// A permit of the bound is held from before a request is sent until its body
// has been read or it has failed; waiting requests are served in the order
// they asked, and a waiter whose stop is requested leaves with none.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <support/http/client.hpp>
#include <support/tasks/semaphore.hpp>

namespace orvandel::commands::environment::vpmm {

inline constexpr std::chrono::milliseconds vpmm_connect_timeout{20'000};
inline constexpr std::chrono::milliseconds vpmm_read_timeout{60'000};
inline constexpr std::chrono::milliseconds vpmm_total_timeout{180'000};
/// The most requests to the search API in flight at once, in the whole process.
inline constexpr std::size_t vpmm_request_permits = 3;
/// The largest body of one answer of the search API.
inline constexpr std::uint64_t vpmm_max_page_body = std::uint64_t{64} << 20;

/// The options of the VPMM client: the program's user agent, 20 s to
/// connect, 60 s without a received byte, 180 s for a whole request.
[[nodiscard]] support::http::ClientOptions vpmm_client_options();

/// The process's VPMM client, made on the first call (concurrent first
/// callers wait for the one creation). When it cannot be made:
/// "building vpmm client: " and the HTTP client's text (the next call tries again).
[[nodiscard]] std::expected<std::shared_ptr<const support::http::Client>, std::string> vpmm_client();

/// The process's bound of requests to the search API (3 permits).
[[nodiscard]] support::tasks::Semaphore& vpmm_request_limiter();

/// `value` for one value of a URL query: its UTF-8 bytes, the ASCII letters,
/// digits, "-", "." and "_" as they are, every other byte as "%" and two
/// upper-case hexadecimal digits (a space "%20", "~" "%7E").
[[nodiscard]] std::string percent_encode_query_value(std::string_view value);

}  // namespace orvandel::commands::environment::vpmm
