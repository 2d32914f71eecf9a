/*
 * Downloads the search results of one kind page by page and condenses them into entries for the
 * store. sync_vpmm_kind drives the loop: it fetches a page, reads the paging info from the body at
 * once, hands the body to the blocking pool for the full parse and follows the cursor. Parsed
 * pages are joined in download order. A failure or a limit ends the paging and marks the result
 * incomplete, but entries from pages already parsed are kept. The progress counters are atomic
 * because several kinds add to them at the same time.
 */
#include <orvandel/commands/environment/vpmm/sync.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/text/debug.hpp>
#include <support/text/white_space.hpp>
#include <support/url/url.hpp>

#include <orvandel/commands/environment/catalog/json_fields.hpp>
#include <orvandel/commands/environment/vpmm/client.hpp>

namespace orvandel::commands::environment::vpmm {

namespace json = support::json;

namespace {
namespace vpmm_sync_detail {

// The bulky "results" key is unknown to this shape and is skipped, so the next cursor is found
// without building any entries.
constexpr json::FieldSpec kMetaFields[] = {{"total"}, {"nextCursor"}};
constexpr json::RecordShape kMeta{.name = "PageMeta", .fields = kMetaFields};

constexpr json::FieldSpec kPageFields[] = {{"results"}};
constexpr json::RecordShape kPage{.name = "RawFullPage", .fields = kPageFields};

constexpr json::FieldSpec kTestFields[] = {{"class", true}, {"status", true}};
constexpr json::RecordShape kTest{.name = "RawTest", .fields = kTestFields};

// Only "version" is required, and one result without it makes its whole page unreadable. A missing
// name is no error here; parse_vpmm_page drops that result later.
constexpr json::FieldSpec kVersionFields[] = {
    {"version", true}, {"compatVerified"}, {"updatedAt"}, {"vpm"},       {"compatUnityEras"},
    {"name"},          {"tests"},          {"size"},      {"userRepos"}, {"kind"},
};
constexpr json::RecordShape kVersion{.name = "RawVersion", .fields = kVersionFields};

/// A list that may be null (read as empty).
template <class ReadElement>
json::Status nullable_list_into(json::Reader& r, ReadElement&& read_element) {
  auto is_null = r.read_null();
  if (!is_null) return std::unexpected(std::move(is_null).error());
  if (*is_null) return {};
  return json::read_seq(r, [&](json::Reader& r, std::size_t) { return read_element(r); });
}

json::Status nullable_texts_into(json::Reader& r, std::vector<std::string>& out) {
  // Cleared first, so null leaves an empty list whatever out held before.
  out.clear();
  return nullable_list_into(r, [&](json::Reader& r) -> json::Status {
    auto text = r.read_string();
    if (!text) return std::unexpected(std::move(text).error());
    out.emplace_back(*text);
    return {};
  });
}

json::Result<RawTest> read_test(json::Reader& r) {
  RawTest test;
  json::Status s = json::read_record(r, kTest, [&](json::Reader& r, std::size_t field) -> json::Status {
    return catalog::read_text_into(r, field == 0 ? test.class_name : test.status);
  });
  if (!s) return std::unexpected(std::move(s).error());
  return test;
}

json::Result<RawVersion> read_version(json::Reader& r) {
  RawVersion v;
  json::Status s = json::read_record(r, kVersion, [&](json::Reader& r, std::size_t field) -> json::Status {
    switch (field) {
      case 0: return catalog::read_text_into(r, v.version);
      case 1: {
        auto flag = json::read_optional(r, [](json::Reader& r) { return r.read_bool(); });
        if (!flag) return std::unexpected(std::move(flag).error());
        v.compat_verified = *flag;
        return {};
      }
      case 2: return catalog::read_optional_text_into(r, v.updated_at);
      case 3: {
        auto meta = catalog::read_raw_vpm_meta(r);
        if (!meta) return std::unexpected(std::move(meta).error());
        v.vpm = std::move(*meta);
        return {};
      }
      case 4: return nullable_texts_into(r, v.compat_unity_eras);
      case 5: return catalog::read_text_into(r, v.name);
      case 6:
        v.tests.clear();
        return nullable_list_into(r, [&](json::Reader& r) -> json::Status {
          auto test = read_test(r);
          if (!test) return std::unexpected(std::move(test).error());
          v.tests.push_back(std::move(*test));
          return {};
        });
      case 7: {
        auto size = json::read_optional(r, [](json::Reader& r) { return r.read_u64(); });
        if (!size) return std::unexpected(std::move(size).error());
        v.size = *size;
        return {};
      }
      case 8: return nullable_texts_into(r, v.user_repos);
      default: return catalog::read_optional_text_into(r, v.kind);
    }
  });
  if (!s) return std::unexpected(std::move(s).error());
  return v;
}

// Takes the raw result apart by moving from it, so the order counts: version and name are each
// needed twice and are copied at their first use and moved at their last.
VpmmSyncEntry entry_of(RawVersion&& v) {
  VpmmSyncEntry entry;
  VpmmSummary& summary = entry.summary;
  summary.version = v.version;
  // Statuses other than these three are not counted. The statuses pass, pass, warning, error and
  // skipped give 2 passed, 1 warned, 1 failed and one name in failed_checks.
  for (RawTest& test : v.tests) {
    if (test.status == "pass") {
      ++summary.tests_passed;
    } else if (test.status == "warning") {
      ++summary.tests_warned;
    } else if (test.status == "error") {
      ++summary.tests_failed;
      summary.failed_checks.push_back(std::move(test.class_name));
    }
  }
  summary.compile_verified = v.compat_verified;
  summary.unity_eras = std::move(v.compat_unity_eras);
  summary.kind = std::move(v.kind);
  summary.size = v.size;
  summary.updated_at = std::move(v.updated_at);

  DependentInfo& dependent = entry.dependent;
  // The package name is the fallback title. A display name made of white space alone does not
  // replace it, while one such as " Tool " is taken over with its spaces.
  dependent.display_name = v.name;
  dependent.version = std::move(v.version);
  if (v.vpm.has_value()) {
    const std::optional<std::string>& shown = v.vpm->display_name;
    if (shown.has_value() && !support::text::trim_white_space(*shown).empty()) dependent.display_name = *shown;
    // Only the names of the dependencies are kept; the ranges are dropped.
    for (auto& [name, range] : v.vpm->vpm_dependencies) dependent.deps.push_back(std::move(name));
  }
  dependent.user_repos = std::move(v.user_repos);
  entry.name = std::move(v.name);
  return entry;
}

/// The page estimate of a first page's total: ceil(total / 200), at least 1,
/// at most the counter's width.
std::uint32_t page_estimate(std::optional<std::uint64_t> total) {
  if (!total) return 1;
  // A total of 401 gives 2.005 and so 3 pages; a total of 0 gives 0 and is raised to 1 below.
  const double pages = std::ceil(static_cast<double>(*total) / static_cast<double>(vpmm_page_size));
  if (pages < 1.0) return 1;
  // Has to precede the cast, because converting a double that does not fit the integer type is
  // undefined behaviour.
  if (pages >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) {
    return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(pages);
}

// Stops at the largest value, where a plain fetch_add would wrap round to a small one:
// 4'294'967'290 plus 10 ends at 4'294'967'295.
void add_saturating(std::atomic<std::uint32_t>& counter, std::uint32_t n) {
  std::uint32_t now = counter.load();
  for (;;) {
    const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - now;
    // A failed exchange loads the current value into now, so the next turn works out the room
    // afresh.
    if (counter.compare_exchange_weak(now, now + std::min(room, n))) return;
  }
}

void log_stopped_early(std::string_view kind, const CommandError& failure) {
  support::log::warn(vpmm_target, "vpmm: sync of {} stopped early: {}", kind, support::text::debug_string(failure));
}

}  // namespace vpmm_sync_detail
}  // namespace

std::size_t vpmm_page_bound(std::uint64_t total) {
  const std::size_t estimate = vpmm_sync_detail::page_estimate(total);
  // Compared before doubling, so the sum below stays under vpmm_max_pages. A total of 1'000 means
  // 5 pages and a bound of 10 plus vpmm_spare_pages, unless this cap applies first.
  if (estimate >= (vpmm_max_pages - vpmm_spare_pages) / 2) return vpmm_max_pages;
  return 2 * estimate + vpmm_spare_pages;
}

std::string vpmm_page_url(std::string_view base, std::string_view kind, std::optional<std::int64_t> start_ms,
                          const std::optional<std::string>& cursor) {
  std::string url = fmt::format("{}{}{}", base, vpmm_search_query, kind);
  if (start_ms) url += fmt::format("&updatedAtFrom={}", *start_ms);
  // The cursor is text chosen by the service; unencoded, an & inside it would start a new query
  // parameter.
  if (cursor) url += "&cursor=" + percent_encode_query_value(*cursor);
  return url;
}

// Building the failure also logs it. log_stopped_early then adds a second warning that ties the
// failure to a kind.
CommandError vpmm_failure(std::string message) {
  support::log::warn(vpmm_target, "{}", message);
  return CommandError::quiet_message(std::move(message));
}

std::expected<std::string, CommandError> fetch_vpmm_page(const support::http::Client& client, std::string_view url,
                                                         std::stop_token stop) {
  // The permit stays in scope until the function returns, so the body is also downloaded under it.
  auto permit = vpmm_request_limiter().acquire(1, std::move(stop));
  if (!permit) return std::unexpected(vpmm_failure("vpmm: sync request failed: " + permit.error().to_string()));
  auto parsed = support::url::Url::parse(url);
  if (!parsed) {
    return std::unexpected(vpmm_failure(fmt::format("vpmm: sync request failed: builder error: {}", parsed.error())));
  }
  support::http::Request request{.url = std::move(*parsed)};
  request.max_body_size = vpmm_max_page_body;
  // Filled once the response head has arrived. After an error it tells a body that broke off from
  // a request that got no answer.
  std::optional<int> status;
  std::string body;
  auto answered = client.get_streaming(
      request,
      [&](const support::http::ResponseHead& head) {
        status = head.status;
        // Any other status answers false here and becomes a failure in the check of
        // answered->status after the call.
        return head.status >= 200 && head.status <= 299;
      },
      [&](std::string_view chunk) -> std::optional<support::error::IoError> {
        body.append(chunk);
        return std::nullopt;
      });
  if (!answered) {
    if (status) return std::unexpected(vpmm_failure("vpmm: reading sync page failed: " + answered.error().to_string()));
    return std::unexpected(vpmm_failure("vpmm: sync request failed: " + answered.error().to_string()));
  }
  if (answered->status < 200 || answered->status > 299) {
    return std::unexpected(vpmm_failure("vpmm: sync request returned " + support::http::status_text(answered->status)));
  }
  return body;
}

json::Result<PageMeta> read_page_meta(std::string_view body) {
  using namespace vpmm_sync_detail;
  json::Reader r(body);
  PageMeta meta;
  json::Status s = json::read_record(r, kMeta, [&](json::Reader& r, std::size_t field) -> json::Status {
    // Both fields accept null. A missing total leaves the estimate at one page, and a missing
    // cursor marks the last page.
    if (field == 0) {
      auto total = json::read_optional(r, [](json::Reader& r) { return r.read_u64(); });
      if (!total) return std::unexpected(std::move(total).error());
      meta.total = *total;
      return {};
    }
    return catalog::read_optional_text_into(r, meta.next_cursor);
  });
  if (!s) return std::unexpected(std::move(s).error());
  if (json::Status end = r.end(); !end) return std::unexpected(std::move(end).error());
  return meta;
}

// A page whose "results" is missing or null counts as an empty page, not as an error. One
// unreadable result fails the whole page, because the first error ends the list.
json::Result<RawFullPage> read_full_page(std::string_view body) {
  using namespace vpmm_sync_detail;
  json::Reader r(body);
  RawFullPage page;
  json::Status s = json::read_record(r, kPage, [&](json::Reader& r, std::size_t) -> json::Status {
    page.results.clear();
    return nullable_list_into(r, [&](json::Reader& r) -> json::Status {
      auto version = read_version(r);
      if (!version) return std::unexpected(std::move(version).error());
      page.results.push_back(std::move(*version));
      return {};
    });
  });
  if (!s) return std::unexpected(std::move(s).error());
  if (json::Status end = r.end(); !end) return std::unexpected(std::move(end).error());
  return page;
}

// Takes the body by value because it runs as a task on another pool and the text has to outlive
// the caller's loop turn.
std::expected<std::vector<VpmmSyncEntry>, CommandError> parse_vpmm_page(std::string body) {
  auto page = read_full_page(body);
  if (!page) {
    return std::unexpected(vpmm_failure(fmt::format("vpmm: parsing sync page failed: {}", page.error().to_string())));
  }
  std::vector<VpmmSyncEntry> entries;
  entries.reserve(page->results.size());
  for (RawVersion& version : page->results) {
    // The name is the key of the stored maps, so a result without one cannot be filed.
    if (version.name.empty()) continue;
    entries.push_back(vpmm_sync_detail::entry_of(std::move(version)));
  }
  return entries;
}

VpmmKindResult sync_vpmm_kind(const VpmmSyncContext& context, std::optional<std::int64_t> start_ms,
                              std::string_view kind, VpmmPageCounters& counters,
                              catalog::CatalogSyncProgress& progress) {
  using namespace vpmm_sync_detail;
  VpmmKindResult result;
  std::vector<support::tasks::JoinHandle<std::expected<std::vector<VpmmSyncEntry>, CommandError>>> pending;
  auto client = vpmm_client();
  if (!client) {
    log_stopped_early(kind, vpmm_failure(client.error()));
    result.complete = false;
    return result;
  }
  std::optional<std::string> cursor;
  std::unordered_set<std::string> cursors_seen;
  bool first_page = true;
  // Holds until the first page announces a total, and for the whole run if it announces none.
  std::size_t page_bound = vpmm_max_pages;
  // The pages are collected in order, each while the next one downloads; a
  // run of pages that bring no package not seen before ends the paging,
  // whatever the service announced.
  std::unordered_set<std::string> names_seen;
  std::size_t collected = 0;
  std::size_t idle_pages = 0;
  // Joins the oldest page not yet collected and tells whether it brought a new name. Call it only
  // while collected is below pending.size(). The index moves on before the join, so a failed page
  // is not joined twice.
  const auto collect_next = [&] {
    auto parsed = pending[collected++].join();
    // The outer check covers a task that gave no result, the inner one a page that could not be
    // parsed. Either way only this page is lost, and it counts as idle.
    if (!parsed || !*parsed) {
      result.complete = false;
      return false;
    }
    bool fresh = false;
    for (VpmmSyncEntry& entry : **parsed) {
      // The insert stands left of || so that it runs for each entry. The other way round, it would
      // be skipped once fresh is true, and the names left out would look new on a later page.
      fresh = names_seen.insert(entry.name).second || fresh;
      result.entries.push_back(std::move(entry));
    }
    return fresh;
  };
  for (std::size_t pages = 0;; ++pages) {
    // Checked before the fetch: with a bound of 12, twelve pages are read, and needing a
    // thirteenth is the failure.
    if (pages == page_bound) {
      log_stopped_early(kind, vpmm_failure(fmt::format("vpmm: sync of {} passed {} pages", kind, page_bound)));
      result.complete = false;
      break;
    }
    auto body = fetch_vpmm_page(**client, vpmm_page_url(context.base_url, kind, start_ms, cursor));
    if (!body) {
      log_stopped_early(kind, body.error());
      result.complete = false;
      break;
    }
    // Has to run before the body is moved into the parse task below. If it fails, the page is not
    // queued and its entries are missing from the result.
    auto meta = read_page_meta(*body);
    if (!meta) {
      support::log::warn(vpmm_target, "vpmm: reading paging info for {} failed: {}", kind, meta.error().to_string());
      result.complete = false;
      break;
    }
    // Only the first page's total counts, so each kind adds its estimate to the shared counter
    // once.
    if (first_page) {
      first_page = false;
      add_saturating(counters.expected, page_estimate(meta->total));
      if (const std::optional<std::uint64_t> total = meta->total; total.has_value()) {
        page_bound = vpmm_page_bound(total.value());
      }
    }
    add_saturating(counters.read, 1);
    const std::uint32_t done = counters.read.load();
    // The estimate can be too low, and other kinds may not have added theirs yet. With 3 pages
    // read and 2 expected the display shows 3/3, so the fraction stays at or below 1.
    std::uint32_t total = std::max(counters.expected.load(), done);
    if (total == 0) total = 1;
    progress.set_phase(vpmm_progress_phase, static_cast<float>(done) / static_cast<float>(total),
                       fmt::format("Reading VPMM results ({}/{})", done, total));
    pending.push_back(
        context.blocking->spawn([page = std::move(*body)]() mutable { return parse_vpmm_page(std::move(page)); }));
    // The newest page is left to parse while the next one downloads. After page 1 nothing is
    // joined; after page 2 page 1 is. So no more than one page is waiting when a fetch begins.
    if (pending.size() - collected > 1) {
      // A page with a new name resets the count, so only idle pages in a row end the paging.
      idle_pages = collect_next() ? 0 : idle_pages + 1;
      if (idle_pages == vpmm_idle_pages) {
        log_stopped_early(kind, vpmm_failure(fmt::format("vpmm: sync of {} passed {} pages", kind, pages + 1)));
        result.complete = false;
        break;
      }
    }
    std::optional<std::string> next = std::move(meta->next_cursor);
    // The regular end: no cursor, or an empty one, leaves complete as it is.
    if (!next.has_value()) break;
    std::string next_text = std::move(*next);
    if (next_text.empty()) break;
    // Following a cursor a second time would repeat the same pages. The current page is already
    // queued at this point, so its entries still count.
    if (!cursors_seen.insert(next_text).second) {
      log_stopped_early(kind, vpmm_failure(fmt::format("vpmm: sync of {} was given the cursor {} again", kind,
                                                       support::text::quote(next_text))));
      result.complete = false;
      break;
    }
    cursor = std::move(next_text);
  }
  while (collected < pending.size()) (void)collect_next();
  // By now each queued page has been joined, whichever way the loop ended, so the last pages'
  // entries are included and a late parse failure has cleared complete.
  return result;
}

}  // namespace orvandel::commands::environment::vpmm
