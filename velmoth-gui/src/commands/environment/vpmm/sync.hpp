#pragma once
// Paging through the VPMM search API for one package kind, and turning the
// service's version records into summaries for the summaries refresh.
//
//   page:   {base}/api/search/packages?latestOnly=true&includeFiles=true&sort=name&limit=200&kind={kind}
//           [&updatedAtFrom={ms}][&cursor={encoded cursor}]
//   answer: {"results": [version...] | null, "total": n | null, "nextCursor": "..." | null}
//
// Each page is fetched under a permit of `vpmm_request_limiter`; its paging
// fields are read at once, its results on the blocking pool while the next
// page downloads, and the entries are collected in page order. A kind stops
// early (its result incomplete, the entries read so far kept) on a failed
// request, an unreadable page, a cursor the service already gave, once three
// pages in a row brought no package the kind had not given already (judged
// while the next page downloads, so one more page has been asked for), and
// past twice the pages its first total announced and a few more (10,000 pages
// at most). Every failure is logged at warning level; none reaches the caller
// but through the complete flag.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <support/http/client.hpp>
#include <support/json/reader.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/environment/catalog/progress.hpp>
#include <orvandel/commands/environment/catalog/source_index.hpp>
#include <orvandel/commands/environment/vpmm/summaries.hpp>

namespace orvandel::commands::environment::vpmm {

inline constexpr std::string_view vpmm_search_query =
    "/api/search/packages?latestOnly=true&includeFiles=true&sort=name&limit=200&kind=";
inline constexpr std::uint32_t vpmm_page_size = 200;
/// The most pages read of one kind.
inline constexpr std::size_t vpmm_max_pages = 10'000;
/// The pages a kind may run past twice its announced ones.
inline constexpr std::size_t vpmm_spare_pages = 4;
/// The pages in a row without a package not seen before that end a kind.
inline constexpr std::size_t vpmm_idle_pages = 3;
/// The catalog progress phase of the summaries refresh.
inline constexpr std::size_t vpmm_progress_phase = 3;

/// The paging fields of a page.
struct PageMeta {
  std::optional<std::uint64_t> total;
  /// None when missing or null; empty is kept (it ends the paging too).
  std::optional<std::string> next_cursor;
};

struct RawTest {
  std::string class_name;
  std::string status;
};

/// One version record of a page.
struct RawVersion {
  std::string version;
  std::optional<bool> compat_verified;
  std::optional<std::string> updated_at;
  std::optional<catalog::RawVpmMeta> vpm;
  std::vector<std::string> compat_unity_eras;
  /// Empty when missing.
  std::string name;
  std::vector<RawTest> tests;
  std::optional<std::uint64_t> size;
  std::vector<std::string> user_repos;
  std::optional<std::string> kind;
};

struct RawFullPage {
  std::vector<RawVersion> results;
};

/// One synchronised package.
struct VpmmSyncEntry {
  std::string name;
  VpmmSummary summary;
  DependentInfo dependent;

  friend bool operator==(const VpmmSyncEntry&, const VpmmSyncEntry&) = default;
};

/// The two counters the kinds of one refresh share: pages read and pages
/// expected, over all kinds.
struct VpmmPageCounters {
  std::atomic<std::uint32_t> read{0};
  std::atomic<std::uint32_t> expected{0};
};

/// What one kind's paging gave.
struct VpmmKindResult {
  std::vector<VpmmSyncEntry> entries;
  /// Every page was fetched and read without a failure.
  bool complete = true;
};

/// The most pages read of a kind whose first page announced `total`
/// results: twice ceil(total / 200) (at least 1) and 4 more, at most 10,000.
[[nodiscard]] std::size_t vpmm_page_bound(std::uint64_t total);

/// The page URL: `base`, the search query and `kind` (as it is), then
/// "&updatedAtFrom=" and `start_ms` when given, "&cursor=" and the encoded
/// cursor when given.
[[nodiscard]] std::string vpmm_page_url(std::string_view base, std::string_view kind,
                                        std::optional<std::int64_t> start_ms, const std::optional<std::string>& cursor);

/// Logs `message` at warning level and returns it as an `Unrecoverable` error
/// (logged nowhere else).
CommandError vpmm_failure(std::string message);

/// The answer of a GET for `url` through `client` under a permit of the
/// limiter: the body of a status from 200 to 299, at most 64 MiB. Failures
/// (through `vpmm_failure`): "vpmm: sync request failed: {}",
/// "vpmm: sync request returned {}" (the status text; the body is not read),
/// "vpmm: reading sync page failed: {}".
[[nodiscard]] std::expected<std::string, CommandError> fetch_vpmm_page(const support::http::Client& client,
                                                                       std::string_view url, std::stop_token stop = {});

/// The paging fields of a page body (other keys skipped).
[[nodiscard]] support::json::Result<PageMeta> read_page_meta(std::string_view body);
/// The results of a page body (other keys skipped).
[[nodiscard]] support::json::Result<RawFullPage> read_full_page(std::string_view body);

/// The entries of one page body, results without a name left out; an
/// unreadable page fails with "vpmm: parsing sync page failed: {}" (logged).
[[nodiscard]] std::expected<std::vector<VpmmSyncEntry>, CommandError> parse_vpmm_page(std::string body);

/// Where a kind's paging runs.
struct VpmmSyncContext {
  /// The service's base address, no trailing slash.
  std::string base_url;
  /// The pool of the page parse tasks.
  support::tasks::Pool* blocking = nullptr;
};

/// Pages through `kind` (from `start_ms` on when given), adding to the
/// counters and reporting phase 3 of `progress`.
[[nodiscard]] VpmmKindResult sync_vpmm_kind(const VpmmSyncContext& context, std::optional<std::int64_t> start_ms,
                                            std::string_view kind, VpmmPageCounters& counters,
                                            catalog::CatalogSyncProgress& progress);

}  // namespace orvandel::commands::environment::vpmm
