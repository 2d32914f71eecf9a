#include <orvandel/commands/unity_versions/release_service.hpp>

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include <support/http/client.hpp>
#include <support/json/reader.hpp>
#include <support/tasks/pool.hpp>
#include <support/url/url.hpp>

namespace orvandel::commands::unity_versions {

namespace {

namespace json = support::json;
namespace http = support::http;

/// A failed exchange: the client's error, or the answer's body that is no JSON.
struct ExchangeError {
  ErrorChain chain;
};

std::expected<json::Value, ExchangeError> get_document(const ReleaseContext& context, const std::string& query) {
  auto url = support::url::Url::parse(context.services.releases_endpoint + "?" + query);
  if (!url) return std::unexpected(ExchangeError{{fmt::format("invalid release service address: {}", url.error()), {}}});
  if (!context.client) return std::unexpected(ExchangeError{{"no HTTP client", {}}});
  http::Request request{.url = std::move(*url), .headers = {}};
  auto response = context.client->get(request);
  if (!response) {
    const http::Error& e = response.error();
    ErrorChain chain{e.message, {}};
    if (e.io_cause) {
      ErrorChain cause = error_chain(*e.io_cause);
      chain.causes.push_back(std::move(cause.message));
      for (auto& c : cause.causes) chain.causes.push_back(std::move(c));
    }
    return std::unexpected(ExchangeError{std::move(chain)});
  }
  auto document = json::parse(response->body);
  if (!document) {
    ErrorChain parse = error_chain(document.error());
    ErrorChain chain{"error decoding response body", {std::move(parse.message)}};
    for (auto& c : parse.causes) chain.causes.push_back(std::move(c));
    return std::unexpected(ExchangeError{std::move(chain)});
  }
  return std::move(*document);
}

std::string version_query(const ReleaseContext& context, std::string_view version) {
  return fmt::format("limit=1&offset=0&platform={}&architecture=X86_64&version={}",
                     encode_query_value(context.platform.platform), encode_query_value(version));
}

const json::Value* first_result(const json::Value& document) {
  const json::Object* object = document.if_object();
  const json::Value* results = object ? object->find("results") : nullptr;
  const json::Array* list = results ? results->if_array() : nullptr;
  if (!list || list->empty()) return nullptr;
  return &list->front();
}

std::string_view build_platform_name() {
#ifdef _WIN32
  return "Windows";
#else
  return "Linux";
#endif
}

}  // namespace

ReleaseServices ReleaseServices::at(std::string_view origin) {
  ReleaseServices services;
  services.releases_endpoint = std::string(origin) + std::string(RELEASES_PATH);
  return services;
}

std::string encode_query_value(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += ch;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

ReleasePage fetch_unity_releases(const ReleaseContext& context, std::string_view stream, std::uint32_t offset) {
  const std::string query =
      fmt::format("limit={}&offset={}&platform={}&architecture=X86_64&stream={}&order=RELEASE_DATE_DESC",
                  RELEASE_PAGE_SIZE, offset, encode_query_value(context.platform.platform), encode_query_value(stream));
  ReleasePage page;
  auto document = get_document(context, query);
  if (!document) return page;
  const json::Object* object = document->if_object();
  if (!object) return page;
  if (const json::Value* results = object->find("results"); results && results->is_array()) {
    for (const json::Value& element : *results->if_array()) {
      if (page.releases.size() == RELEASE_PAGE_SIZE) break;  // a page holds no more
      if (auto release = UnityRelease::from_json(element, context.platform)) page.releases.push_back(std::move(*release));
    }
  }
  if (const json::Value* total = object->find("total")) {
    if (auto n = total->as_u64(); n && *n <= std::numeric_limits<std::uint32_t>::max()) {
      page.total = static_cast<std::uint32_t>(*n);
    }
  }
  return page;
}

std::optional<UnityRelease> fetch_unity_release(const ReleaseContext& context, std::string_view version) {
  auto document = get_document(context, version_query(context, version));
  if (!document) return std::nullopt;
  const json::Value* release = first_result(*document);
  if (!release) return std::nullopt;
  return UnityRelease::from_json(*release, context.platform);
}

std::expected<json::Value, CommandError> fetch_windows_download(const ReleaseContext& context,
                                                                std::string_view version) {
  auto document = get_document(context, version_query(context, version));
  if (!document) return std::unexpected(CommandError::from_chain(document.error().chain));
  const json::Value* release = first_result(*document);
  const json::Value* download = release ? find_installer_download(*release, context.platform) : nullptr;
  if (!download) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("Unity {} has no {} installer listed", version, build_platform_name())));
  }
  return *download;
}

std::vector<UnityRelease> fetch_stream_releases(const ReleaseContext& context, support::tasks::Pool& pool,
                                                std::string_view stream, std::optional<std::uint32_t> cap) {
  ReleasePage first = fetch_unity_releases(context, stream, 0);
  std::vector<UnityRelease> out = std::move(first.releases);
  if (!first.total) return out;
  const std::uint32_t total = cap ? std::min(*first.total, *cap) : *first.total;
  if (total <= RELEASE_PAGE_SIZE) return out;
  // Pages 1 to `last` start at multiples of the page size below the total.
  const std::uint32_t last = std::min((total - 1) / RELEASE_PAGE_SIZE, MAX_STREAM_PAGES - 1);

  std::mutex mutex;
  std::atomic<std::uint32_t> next{1};
  std::atomic<bool> ended{false};
  auto run = [&] {
    for (;;) {
      if (ended.load()) return;
      const std::uint32_t index = next.fetch_add(1);
      if (index > last) return;
      ReleasePage page = fetch_unity_releases(context, stream, index * RELEASE_PAGE_SIZE);
      // An answered page without releases ends the stream; a failed one
      // only contributes nothing.
      if (page.releases.empty() && page.total) ended.store(true);
      std::lock_guard lock(mutex);
      for (UnityRelease& release : page.releases) out.push_back(std::move(release));
    }
  };
  const std::size_t runners = std::min<std::size_t>(MAX_PAGES_IN_FLIGHT, last);
  std::vector<support::tasks::JoinHandle<void>> handles;
  handles.reserve(runners);
  for (std::size_t i = 0; i < runners; ++i) handles.push_back(pool.spawn(run));
  // Every runner has ended once its join returns (a runner the pool never
  // started does not run at all), so nothing uses the locals afterwards.
  for (auto& handle : handles) (void)handle.join();
  if (out.size() > MAX_STREAM_RELEASES) out.resize(MAX_STREAM_RELEASES);
  return out;
}

}  // namespace orvandel::commands::unity_versions
