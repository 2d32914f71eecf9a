/*
 * Answers two commands: one lists update dates from the summaries the catalog loads, the other
 * asks the search API which repository offers a package. The lookup takes a permit, streams the
 * answer into memory, gives the permit back and only then searches the JSON for a web address.
 * Failing to get a complete answer is logged and returned as an error. A status outside 200 to
 * 299, or a body that cannot be read as expected, counts as no repository, which the command
 * answers with null.
 */
#include <orvandel/commands/environment/vpmm/commands.hpp>

#include <utility>

#include <fmt/format.h>

#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/url/url.hpp>

#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/commands/environment/catalog/endpoints.hpp>
#include <orvandel/commands/environment/vpmm/client.hpp>
#include <orvandel/commands/environment/vpmm/summaries.hpp>

namespace orvandel::commands::environment::vpmm {

namespace json = support::json;

namespace {
namespace vpmm_commands_detail {

constexpr json::FieldSpec kResponseFields[] = {{"results", true}};
constexpr json::RecordShape kResponse{.name = "RawRepoLookupResponse", .fields = kResponseFields};
constexpr json::FieldSpec kResultFields[] = {{"userRepos"}};
constexpr json::RecordShape kResult{.name = "RawRepoLookupResult", .fields = kResultFields};

// Text that does not parse as a URL is refused like one with another scheme, such as ssh.
bool is_web_address(std::string_view text) {
  auto url = support::url::Url::parse(text);
  return url && (url->scheme() == "http" || url->scheme() == "https");
}

/// The "userRepos" lists of an answer, in order.
json::Result<std::vector<std::vector<std::string>>> read_lookup(std::string_view body) {
  json::Reader r(body);
  std::vector<std::vector<std::string>> lists;
  json::Status s = json::read_record(r, kResponse, [&](json::Reader& r, std::size_t) -> json::Status {
    auto is_null = r.read_null();
    if (!is_null) return std::unexpected(std::move(is_null).error());
    // A null "results" is accepted and leaves the list of lists empty.
    if (*is_null) return {};
    return json::read_seq(r, [&](json::Reader& r, std::size_t) -> json::Status {
      // Added before the record is read, so each result has its entry even when it names no
      // repositories: results with "userRepos" of ["a"] and null give [["a"], []].
      std::vector<std::string>& repos = lists.emplace_back();
      return json::read_record(r, kResult, [&](json::Reader& r, std::size_t) -> json::Status {
        auto list = json::read_optional(r, [](json::Reader& r) { return json::read_string_list(r); });
        if (!list) return std::unexpected(std::move(list).error());
        repos = list->value_or(std::vector<std::string>{});
        return {};
      });
    });
  });
  if (!s) return std::unexpected(std::move(s).error());
  // Text after the closing brace fails the whole answer, even though the lists were read.
  if (json::Status end = r.end(); !end) return std::unexpected(std::move(end).error());
  return lists;
}

CommandError lookup_failure(std::string message) {
  // Logged before the message is moved into the error.
  support::log::warn(vpmm_target, "{}", message);
  return CommandError::unrecoverable_message(std::move(message));
}

CommandResult updated_dates(support::tasks::Pool& blocking) {
  const SummaryStore store = catalog::load_vpmm_summaries(blocking);
  json::Object out;
  for (const auto& [name, summary] : store.packages) {
    // A package without a date is left out of the object instead of appearing as null.
    if (summary.updated_at) out.insert(name, json::Value(*summary.updated_at));
  }
  return json::Value(std::move(out));
}

CommandResult repo_url(Invocation& in) {
  auto id = in.args.required_string("packageId");
  if (!id) return std::unexpected(std::move(id.error()));
  auto client = vpmm_client();
  if (!client) return std::unexpected(lookup_failure(client.error()));
  // The app may be absent, or may manage no limits; the default limits apply in both cases.
  const VpmmLookupLimits* managed = in.call.app ? in.call.app->try_state<VpmmLookupLimits>() : nullptr;
  auto found = lookup_package_repository(**client, catalog::catalog_endpoints_of(in).vpmm_base, *id,
                                         managed ? *managed : VpmmLookupLimits{});
  if (!found) return std::unexpected(std::move(found.error()));
  const std::optional<std::string>& url = *found;
  if (!url.has_value()) return json::Value();
  return json::Value(*url);
}

}  // namespace vpmm_commands_detail
}  // namespace

// Only the package id is encoded: "a b" becomes "name=a%20b". The base is inserted as it stands,
// so one ending in "/" would give "//api".
std::string vpmm_lookup_url(std::string_view base, std::string_view package_id) {
  return fmt::format("{}/api/search/packages?name={}&latestOnly=true&includeFiles=false", base,
                     percent_encode_query_value(package_id));
}

// Takes the first usable address, not the first listed: with an ssh address in the first result
// and an https one in the second, the second is returned.
std::optional<std::string> repository_of_lookup(std::string_view body) {
  auto lists = vpmm_commands_detail::read_lookup(body);
  if (!lists) return std::nullopt;
  for (auto& list : *lists) {
    for (auto& url : list) {
      if (vpmm_commands_detail::is_web_address(url)) return std::move(url);
    }
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, CommandError> lookup_package_repository(const support::http::Client& client,
                                                                                  std::string_view base,
                                                                                  std::string_view package_id,
                                                                                  const VpmmLookupLimits& limits,
                                                                                  std::stop_token stop) {
  using vpmm_commands_detail::lookup_failure;
  // `stop` is moved in here, so it can end the wait for a permit but plays no part in the request
  // that follows.
  auto permit = vpmm_request_limiter().acquire(1, std::move(stop));
  if (!permit) {
    return std::unexpected(
        lookup_failure(fmt::format("vpmm: repo lookup for {}: {}", package_id, permit.error().to_string())));
  }
  auto parsed = support::url::Url::parse(vpmm_lookup_url(base, package_id));
  if (!parsed) {
    return std::unexpected(
        lookup_failure(fmt::format("vpmm: repo lookup for {}: builder error: {}", package_id, parsed.error())));
  }
  support::http::Request request{.url = std::move(*parsed)};
  request.total_timeout = limits.total_timeout;
  // Bounds what the chunks below can pile up in `body`: 64 << 20 is 67,108,864 bytes.
  request.max_body_size = vpmm_max_page_body;
  std::optional<int> status;
  std::string body;
  auto answered = client.get_streaming(
      request,
      [&](const support::http::ResponseHead& head) {
        // Kept outside the callback so that a failure can later be told apart by whether a good
        // status had already come in.
        status = head.status;
        return head.status >= 200 && head.status <= 299;
      },
      [&](std::string_view chunk) -> std::optional<support::error::IoError> {
        body.append(chunk);
        return std::nullopt;
      });
  // Given back as soon as the transfer is over, so parsing and logging do not keep another lookup
  // waiting.
  permit->release();
  if (!answered) {
    // If the connection fails, `status` is empty and the text starts "vpmm: repo lookup for"; if a
    // 200 arrives and the body then breaks off, it starts "vpmm: reading repo lookup for".
    const bool reading = status && *status >= 200 && *status <= 299;
    return std::unexpected(lookup_failure(fmt::format("vpmm: {}repo lookup for {}: {}", reading ? "reading " : "",
                                                      package_id, answered.error().to_string())));
  }
  // A 404, for example, is a success without a value and is not logged.
  if (answered->status < 200 || answered->status > 299) return std::optional<std::string>();
  return repository_of_lookup(body);
}

void define_vpmm_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  // The arm keeps this pointer, so the pool must outlive the dispatcher's use of it.
  support::tasks::Pool* pool = &blocking;
  (void)dispatcher.define("vpmm_package_updated_dates",
                          [pool](Invocation&) { return vpmm_commands_detail::updated_dates(*pool); });
  (void)dispatcher.define("vpmm_package_repo_url", vpmm_commands_detail::repo_url);
}

}  // namespace orvandel::commands::environment::vpmm
