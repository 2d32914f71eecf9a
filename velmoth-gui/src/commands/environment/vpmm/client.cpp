/*
 * Makes the VPMM service's HTTP client and request semaphore, one of each per process, and encodes
 * text for its URL queries.
 */
#include <orvandel/commands/environment/vpmm/client.hpp>

#include <mutex>
#include <utility>

namespace orvandel::commands::environment::vpmm {

support::http::ClientOptions vpmm_client_options() {
  support::http::ClientOptions options;
  options.user_agent = support::http::default_user_agent();
  options.connect_timeout = vpmm_connect_timeout;
  options.read_timeout = vpmm_read_timeout;
  options.total_timeout = vpmm_total_timeout;
  // Streamed requests have a total limit of their own, so both are set to give either kind the
  // same bound.
  options.streaming_total_timeout = vpmm_total_timeout;
  return options;
}

std::expected<std::shared_ptr<const support::http::Client>, std::string> vpmm_client() {
  static std::mutex mutex;
  static std::shared_ptr<const support::http::Client> client;
  std::lock_guard lock(mutex);
  if (!client) {
    auto made = support::http::Client::create(vpmm_client_options());
    if (!made) return std::unexpected("building vpmm client: " + made.error().to_string());
    client = std::move(*made);
  }
  // The caller gets its own reference and can use the client after the lock is released.
  return client;
}

support::tasks::Semaphore& vpmm_request_limiter() {
  // Never destroyed: a permit may still be given back while the process ends.
  static auto* limiter = new support::tasks::Semaphore(vpmm_request_permits);
  return *limiter;
}

std::string percent_encode_query_value(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    // Where `char` is signed, bytes from 0x80 up are negative and the shift below would give a
    // negative index. As unsigned, 0xC3 gives 12 and 3, so "%C3".
    const auto c = static_cast<unsigned char>(ch);
    const bool kept =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (kept) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace orvandel::commands::environment::vpmm
