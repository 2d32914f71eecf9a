/*
 * Downloads the sources of a package catalog and hands each back as a value or an error text,
 * reporting progress by phase as it goes. fetch_catalog_sources starts one pool task per source
 * and then joins them, so one failure leaves the others' results intact. The two indexes and the
 * repository list go through fetch, which streams a size-limited body and keeps the answer's head,
 * body and error apart so callers can tell a bad status from a broken transfer. Index bodies are
 * then parsed on the blocking pool, while list entries are matched by repository_key against
 * already known records and the rest are probed by a bounded group of workers. The tasks share the
 * context, the progress object and a few locals by reference, so those must stay alive until the
 * joins are done.
 */
#include <orvandel/commands/environment/catalog/sources.hpp>

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <unicode/unistr.h>

#include <support/log/log.hpp>
#include <support/tasks/semaphore.hpp>
#include <support/text/case.hpp>
#include <support/text/white_space.hpp>
#include <support/url/url.hpp>

namespace orvandel::commands::environment::catalog {

namespace http = support::http;

namespace {
namespace catalog_sources_detail {

constexpr std::string_view sources_target = "orvandel::commands::environment::catalog";

CommandError fail(std::string message) { return CommandError::unrecoverable_message(std::move(message)); }

/// "256 MiB", "4 MiB".
std::string mib_text(std::uint64_t bytes) { return fmt::format("{} MiB", bytes >> 20); }

/// A connection failure or a time-out, of the client or of an I/O error
/// anywhere in its causes.
bool is_retryable(const http::Error& e) {
  if (e.is_connect() || e.is_timeout()) return true;
  // Walks the chain through pointers into `e`, owning nothing. A nested time-out is recognised by
  // its message text alone, so an I/O error worded without "timed out" does not count.
  for (const support::error::IoError* cause = e.io_cause ? &*e.io_cause : nullptr; cause != nullptr;
       cause = cause->cause.get()) {
    if (cause->message.find("timed out") != std::string::npos) return true;
  }
  return false;
}

/// What one GET gave: the head of the final answer when one arrived, the
/// body of a status from 200 to 299, and the failure.
struct Fetched {
  std::optional<http::ResponseHead> head;
  std::string body;
  std::optional<http::Error> error;
  bool too_large = false;
};

/// A GET through `client` within its whole-request time limit, with a body
/// limit of `max_body`: the body is read only for a status from 200 to 299.
/// `on_head` is called with such a head, `on_chunk` after each piece.
template <class OnHead, class OnChunk>
Fetched fetch(const http::Client& client, std::string_view url, std::uint64_t max_body, OnHead&& on_head,
              OnChunk&& on_chunk) {
  // The head and the error can both be set, as when the connection drops in mid-body. The body may
  // then hold only a part, so callers check the error before using it.
  Fetched out;
  auto parsed = support::url::Url::parse(url);
  if (!parsed) {
    out.error = http::Error{.kind = http::Error::Kind::Builder,
                            .message = fmt::format("builder error: {}", parsed.error()),
                            .url = std::string(url)};
    return out;
  }
  http::Request request{.url = std::move(*parsed)};
  request.total_timeout = client.options().total_timeout;
  auto answered = client.get_streaming(
      request,
      [&](const http::ResponseHead& head) {
        // Kept before the status is tested, so a caller can still name a 404 whose body was
        // refused.
        out.head = head;
        if (head.status < 200 || head.status > 299) return false;
        on_head(head, out.body);
        return true;
      },
      [&](std::string_view chunk) -> std::optional<support::error::IoError> {
        // Written as a subtraction because the stored body never exceeds the limit, so this cannot
        // wrap. With a limit of 4194304 and 4194000 bytes held, a chunk of 400 is refused (400 >
        // 304) and nothing of it is appended.
        if (chunk.size() > max_body - out.body.size()) {
          out.too_large = true;
          return support::error::IoError(support::error::ErrorKind::InvalidData,
                                         "the body is larger than " + mib_text(max_body));
        }
        out.body.append(chunk);
        on_chunk(out.body.size(), chunk.size());
        return std::nullopt;
      });
  if (!answered) out.error = std::move(answered.error());
  return out;
}

/// The announced length when the client hands the body on as sent.
std::optional<std::uint64_t> announced_length(const http::ResponseHead& head) {
  // With another encoding the length counts the encoded bytes while the chunks are counted
  // decoded, so a fraction of the two would mean nothing. Without a length the download simply
  // reports no steps.
  if (const std::string* encoding = head.header("Content-Encoding")) {
    if (support::text::to_lower(support::text::trim_white_space(*encoding)) != "identity") return std::nullopt;
  }
  return head.content_length();
}

/// The reading failure's text: the limit's own, else the client's.
std::string reading_text(const Fetched& f) {
  // A body over the limit gives the plain sentence made in fetch, such as "the body is larger than
  // 4 MiB", without the client's wording around it.
  if (f.too_large && f.error && f.error->io_cause) return f.error->io_cause->message;
  return f.error ? f.error->to_string() : std::string();
}

/// The body as text: decoded by the charset the content type names (UTF-8
/// when none, or one this program does not know), malformed sequences as U+FFFD.
std::string decode_text(const http::ResponseHead& head, const std::string& body) {
  std::string charset = "UTF-8";
  if (const std::string* type = head.header("Content-Type")) {
    const std::string lower = support::text::to_lower(*type);
    // Skips the 8 characters of "charset=" and cuts at the next ";". For example, `text/plain;
    // charset="ISO-8859-1"; x=1` gives `iso-8859-1` once the quotes are gone.
    if (auto at = lower.find("charset="); at != std::string::npos) {
      std::string_view value = std::string_view(lower).substr(at + 8);
      value = value.substr(0, value.find(';'));
      value = support::text::trim_white_space(value);
      // A lone quote is both front and back of its text, so the size test keeps `size() - 2` from
      // wrapping around.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      if (!value.empty()) charset = std::string(value);
    }
  }
  // ICU takes a signed 32-bit length, so a longer body would be cut at INT32_MAX instead of
  // turning negative.
  const auto length = static_cast<std::int32_t>(std::min<std::size_t>(body.size(), INT32_MAX));
  icu::UnicodeString text(body.data(), length, charset.c_str());
  // ICU marks the string bogus when it cannot open a converter for the name, and the same bytes
  // are then read again as UTF-8.
  if (text.isBogus()) text = icu::UnicodeString(body.data(), length, "UTF-8");
  std::string out;
  text.toUTF8String(out);
  return out;
}

/// Why a list answered with a good status is no list of repository
/// addresses: an HTML page, a NUL byte, or lines none of which is an http or
/// https address. None for a list (an empty one too).
std::optional<std::string> not_a_list(const http::ResponseHead& head, std::string_view body,
                                      const std::vector<CatalogRepo>& entries) {
  if (const std::string* type = head.header("Content-Type")) {
    std::string_view media = *type;
    // Drops the parameters first, so "Text/HTML; charset=utf-8" is compared as "text/html".
    media = support::text::trim_white_space(media.substr(0, media.find(';')));
    const std::string lower = support::text::to_lower(media);
    if (lower == "text/html" || lower == "application/xhtml+xml") return "the answer is an HTML page (" + lower + ")";
  }
  if (body.find('\0') != std::string_view::npos) return std::string("the answer holds a NUL byte");
  if (entries.empty()) return std::nullopt;
  // One good address is enough, so stray lines in a real list do not reject it. An error page sent
  // as plain text fails here, since its lines do not parse as such addresses.
  for (const CatalogRepo& entry : entries) {
    auto url = support::url::Url::parse(entry.url);
    if (url && (url->scheme() == "http" || url->scheme() == "https")) return std::nullopt;
  }
  return std::string("no line of it is an http or https address");
}

// Names the host for the message shown to the user; an address that does not parse is given back
// whole.
std::string host_of(std::string_view address) {
  auto url = support::url::Url::parse(address);
  if (!url) return std::string(address);
  return url->hostname();
}

}  // namespace catalog_sources_detail
}  // namespace

// Maps the body to 50 steps and its fraction to the first 0.9 of the phase, leaving the rest for
// parsing. With 1000 bytes announced and 500 received, the step is 25 and the result 0.45; a
// further 10 bytes stay in step 25 and give nothing. An announced length of 0 counts as complete,
// which avoids dividing by zero, and surplus bytes are capped at 1.
std::optional<float> CatalogIndexSteps::on_chunk(std::size_t bytes) {
  received_ += bytes;
  if (!announced_) return std::nullopt;
  float ratio = 1.0F;
  if (*announced_ > 0) ratio = std::min(static_cast<float>(received_) / static_cast<float>(*announced_), 1.0F);
  const float scaled = ratio * 50.0F;
  const std::uint32_t step = scaled <= 0.0F ? 0 : static_cast<std::uint32_t>(scaled);
  if (step == last_step_) return std::nullopt;
  last_step_ = step;
  return ratio * 0.9F;
}

std::string repository_key(std::string_view url) {
  const std::string_view text = support::text::trim_white_space(url);
  auto parsed = support::url::Url::parse(text);
  if (!parsed) {
    std::string_view rest = text;
    while (rest.ends_with('/')) rest.remove_suffix(1);
    return support::text::to_lower(rest);
  }
  std::string key;
  if (auto host = parsed->host()) key = support::url::to_string(*host);
  std::string_view path = parsed->path();
  while (path.ends_with('/')) path.remove_suffix(1);
  key += path;
  const std::vector<std::string> pairs = query_pairs_except_download(*parsed);
  // The "?" is added only when a pair remains, so an address whose query held nothing but
  // "download" equals the one without a query.
  if (!pairs.empty()) key += "?" + fmt::format("{}", fmt::join(pairs, "&"));
  return support::text::to_lower(key);
}

// Text that does not parse and other schemes are refused even with `allow_private`, which lifts
// the host test only. Without it, a URL that has no host is refused as well.
bool may_probe_repository(std::string_view url, bool allow_private) {
  auto parsed = support::url::Url::parse(support::text::trim_white_space(url));
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) return false;
  if (allow_private) return true;
  auto host = parsed->host();
  return host && !support::url::is_local_or_private(*host);
}

// Runs a small group of workers over one shared counter, so a slow address holds up its own worker
// and not the others. Blocks until they have finished.
std::vector<std::optional<RepositoryProbe>> probe_repositories(const CatalogSourcesContext& context,
                                                               const std::vector<std::string>& urls,
                                                               const std::function<void()>& on_done) {
  std::vector<std::optional<RepositoryProbe>> results(urls.size());
  std::mutex mutex;
  // Each worker takes the next address as soon as its probe has finished.
  std::size_t next = 0;
  const auto probe_worker = [&] {
    for (;;) {
      std::size_t position = 0;
      {
        // The lock covers only the claim of a position; the probe itself runs outside it, or the
        // probes would go one after another.
        std::lock_guard lock(mutex);
        if (next == urls.size()) return;
        position = next++;
      }
      std::optional<RepositoryProbe> probe;
      // An address that may not be probed still passes through the code below, so `on_done` counts
      // it and the caller's progress can reach its total.
      if (may_probe_repository(urls[position], context.endpoints.allow_private_hosts)) {
        probe = probe_repository_listing(*context.http, urls[position], context.clock,
                                         context.endpoints.allow_private_hosts);
      }
      // `on_done` runs under this lock, so it may change plain counters of the caller without a
      // lock of its own. It should be short, since it holds up the other workers.
      std::lock_guard lock(mutex);
      results[position] = std::move(probe);
      if (on_done) on_done();
    }
  };
  std::vector<support::tasks::JoinHandle<void>> workers;
  // No more workers than addresses: 3 addresses start 3, 100 start 24, and an empty list starts
  // none.
  for (std::size_t i = 0; i < std::min(urls.size(), max_probes_in_flight); ++i) {
    workers.push_back(context.workers->spawn(probe_worker));
  }
  // The workers use the locals above by reference, so each must end before this function returns.
  for (auto& worker : workers) (void)worker.join();
  return results;
}

// Retries only while no head has arrived. Once a server has answered, a bad status or a body that
// breaks off is final.
std::expected<PackageMap, CommandError> fetch_catalog_index(const CatalogSourcesContext& context,
                                                            CatalogSyncProgress& progress) {
  using namespace catalog_sources_detail;
  const std::string url = context.endpoints.catalog_index_base + "/index.json";
  Fetched got;
  for (std::uint32_t attempt = 1;; ++attempt) {
    // Made anew for each attempt, when the head arrives, so the byte count starts at zero. Chunks
    // come only after an accepted head, so the chunk callback can rely on it being set.
    std::optional<CatalogIndexSteps> steps;
    got = fetch(
        *context.http, url, catalog_index_max_body,
        [&](const http::ResponseHead& head, std::string& body) {
          const auto announced = announced_length(head);
          // The announced length comes from the server, so the reservation is capped at the body
          // limit.
          if (announced) body.reserve(static_cast<std::size_t>(std::min(*announced, catalog_index_max_body)));
          steps.emplace(announced);
          progress.set_phase_str(0, 0.0F, "Downloading the VPM catalog");
        },
        [&](std::size_t, std::size_t chunk) {
          if (auto fraction = steps->on_chunk(chunk))
            progress.set_phase_str(0, *fraction, "Downloading the VPM catalog");
        });
    if (got.head || !got.error) break;
    if (!is_retryable(*got.error) || attempt >= catalog_index_attempts) {
      return std::unexpected(fail(fmt::format(
          "catalog: fetching index: {}. Check your internet connection, and that no VPN, proxy, firewall, or "
          "ad-blocking software (e.g. AdGuard) is blocking access to {}.",
          got.error->to_string(), host_of(context.endpoints.catalog_index_base))));
    }
    support::log::warn(sources_target, "catalog: fetching index failed (attempt {}/{}), retrying: {}", attempt,
                       catalog_index_attempts, got.error.value().to_string());
    (void)context.clock.sleep_for(catalog_index_pause_step * attempt);
  }
  // A missing head counts as status 0, which falls into the failure branch below.
  const int status = got.head.has_value() ? got.head.value().status : 0;
  if (status < 200 || status > 299)
    return std::unexpected(fail("catalog: index returned " + http::status_text(status)));
  if (got.error) return std::unexpected(fail("catalog: reading index: " + reading_text(got)));
  progress.set_phase_str(0, 0.9F, "Reading the VPM catalog");
  // The body is moved into the task and on into the parser, so a text of up to 256 MiB is not
  // copied. This thread waits for the result.
  auto parsed =
      context.blocking->spawn([body = std::move(got.body)]() mutable { return parse_catalog_index(std::move(body)); })
          .join();
  // Two layers can fail: the task itself, reported here, and the parser, whose own text is passed
  // on by the next line.
  if (!parsed) return std::unexpected(fail("catalog: parse task failed: " + parsed.error().to_string()));
  if (!*parsed) return std::unexpected(fail(std::move(parsed->error())));
  progress.set_phase_str(0, 1.0F, "VPM catalog ready");
  return std::move(**parsed);
}

// Makes a single attempt, unlike the catalog index. The status is tested before the error, so a
// refused body is reported by its status and not as a reading failure.
std::expected<PackageMap, CommandError> fetch_vpmm_index(const CatalogSourcesContext& context,
                                                         CatalogSyncProgress& progress) {
  using namespace catalog_sources_detail;
  progress.set_phase_str(1, 0.05F, "Downloading the VPMM listing");
  if (context.vpmm == nullptr) return std::unexpected(fail("vpmm: fetching index: " + context.vpmm_client_error));
  Fetched got = fetch(
      *context.vpmm, context.endpoints.vpmm_base + "/index.json", catalog_index_max_body,
      [](const http::ResponseHead&, std::string&) {}, [](std::size_t, std::size_t) {});
  if (!got.head) return std::unexpected(fail("vpmm: fetching index: " + reading_text(got)));
  if (got.head->status < 200 || got.head->status > 299) {
    return std::unexpected(fail("vpmm: index returned " + http::status_text(got.head->status)));
  }
  if (got.error) return std::unexpected(fail("vpmm: reading index: " + reading_text(got)));
  progress.set_phase_str(1, 0.7F, "Reading the VPMM listing");
  auto parsed =
      context.blocking->spawn([body = std::move(got.body)]() mutable { return parse_vpmm_index(std::move(body)); })
          .join();
  if (!parsed) return std::unexpected(fail("vpmm: parse task failed: " + parsed.error().to_string()));
  if (!*parsed) return std::unexpected(fail(std::move(parsed->error())));
  progress.set_phase_str(1, 1.0F, "VPMM listing ready");
  return std::move(**parsed);
}

// Downloads the list, fills in titles and package ids from known records, fresh probes or stored
// records, in that order, and returns the entries sorted by title. A failed probe does not fail
// the call; only the list itself can.
std::expected<std::vector<CatalogRepo>, CommandError> check_catalog_repositories(const CatalogSourcesContext& context,
                                                                                 CatalogSyncProgress& progress,
                                                                                 const KnownRepositories& known,
                                                                                 const KnownRepositories& stored,
                                                                                 std::size_t* silent) {
  using namespace catalog_sources_detail;
  progress.set_phase_str(2, 0.02F, "Checking repositories");
  Fetched got = fetch(
      *context.http, context.endpoints.repository_list_url, repository_list_max_body,
      [](const http::ResponseHead&, std::string&) {}, [](std::size_t, std::size_t) {});
  if (!got.head) return std::unexpected(fail("catalog: fetching repo dir: " + reading_text(got)));
  if (got.head->status < 200 || got.head->status > 299) {
    return std::unexpected(fail("catalog: repo dir returned " + http::status_text(got.head->status)));
  }
  if (got.error) return std::unexpected(fail("catalog: reading repo dir: " + reading_text(got)));
  const std::string text = decode_text(*got.head, got.body);

  std::vector<CatalogRepo> entries;
  ListLines lines(text, repository_label_from_url);
  while (auto entry = lines.next_list_line()) entries.push_back(std::move(*entry));
  if (auto why = not_a_list(*got.head, got.body, entries)) {
    return std::unexpected(fail("catalog: repo dir is not a list of repository addresses: " + *why));
  }

  struct Check {
    std::string title;
    std::vector<std::string> package_ids;
  };
  // Runs parallel to `entries`. A place left empty means nothing was learnt, and the entry then
  // keeps the label it was given when its line was read.
  std::vector<std::optional<Check>> checks(entries.size());
  std::vector<std::size_t> pending;
  // An empty list counts as a total of 1, so the fraction in `report` is 0/1 and not a division by
  // zero.
  const std::uint64_t total = entries.empty() ? 1 : entries.size();
  std::uint64_t done = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (auto found = known.find(repository_key(entries[i].url)); found != known.end()) {
      checks[i] = Check{found->second.title, found->second.package_ids};
      ++done;
    } else {
      pending.push_back(i);
    }
  }
  const auto report = [&] {
    progress.set_phase(2, static_cast<float>(done) / static_cast<float>(total),
                       fmt::format("Checking repositories ({}/{})", done, total));
  };
  report();
  std::vector<std::string> urls;
  urls.reserve(pending.size());
  // Position k is the same repository in `pending`, `urls` and `probes`. If entry 1 of four is
  // known, `pending` is {0, 2, 3} and probes[1] belongs to entry 2.
  for (std::size_t i : pending) urls.push_back(entries[i].url);
  // `done` needs no lock here: probe_repositories calls this under its own mutex while the current
  // thread only waits.
  auto probes = probe_repositories(context, urls, [&] {
    ++done;
    report();
  });
  for (std::size_t k = 0; k < pending.size(); ++k) {
    std::optional<RepositoryProbe>& probe = probes[k];
    if (probe.has_value()) {
      checks[pending[k]] = Check{std::move(probe->title), std::move(probe->package_names)};
      continue;
    }
    // Silent this time: what the stored catalog knew of it stays.
    if (auto found = stored.find(repository_key(entries[pending[k]].url)); found != stored.end()) {
      checks[pending[k]] = Check{found->second.title, found->second.package_ids};
      if (silent != nullptr) ++*silent;
    }
  }

  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::optional<Check>& check = checks[i];
    if (!check.has_value()) continue;
    entries[i].title = std::move(check->title);
    entries[i].package_ids = std::move(check->package_ids);
  }
  // Sorts pairs of lower-cased title and index, so each title is lowered once and the records move
  // only once. The stable sort keeps list order between titles that differ only in letter case.
  std::vector<std::pair<std::string, std::size_t>> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order.emplace_back(support::text::to_lower(entries[i].title), i);
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CatalogRepo> sorted;
  sorted.reserve(entries.size());
  for (const auto& [key, i] : order) sorted.push_back(std::move(entries[i]));
  return sorted;
}

// Returns only after joining every task it started, because the tasks refer to its arguments and
// locals.
CatalogSources fetch_catalog_sources(const CatalogSourcesContext& context, CatalogSyncProgress& progress,
                                     const KnownRepositories& known,
                                     const std::vector<orvandel::config::CustomDatabase>& databases,
                                     const KnownRepositories& stored) {
  using namespace catalog_sources_detail;
  support::tasks::Pool& pool = *context.workers;
  std::size_t silent = 0;
  auto index = pool.spawn([&] { return fetch_catalog_index(context, progress); });
  auto vpmm_index = pool.spawn([&] { return fetch_vpmm_index(context, progress); });
  auto repositories = pool.spawn([&] { return check_catalog_repositories(context, progress, known, stored, &silent); });
  std::vector<support::tasks::JoinHandle<std::expected<CustomListing, CommandError>>> listings;
  listings.reserve(databases.size());
  for (const orvandel::config::CustomDatabase& database : databases) {
    // The task refers to the element of `databases` and not to a copy, so the vector must stay
    // unchanged until the joins below.
    listings.push_back(pool.spawn([&] { return fetch_custom_listing(*context.http, *context.blocking, database); }));
  }
  auto summaries = pool.spawn([&] {
    const vpmm::VpmmRefreshContext refresh{.base_url = context.endpoints.vpmm_base,
                                           .workers = context.workers,
                                           .blocking = context.blocking,
                                           .now = context.now};
    return vpmm::refresh_vpmm_summaries(refresh, progress);
  });

  // Folds a failed task into the same error type as a failed download, with `what` as the start of
  // its text, so callers handle one kind of failure per source.
  const auto joined = [](auto handle, std::string_view what) {
    auto r = handle.join();
    using R = typename decltype(r)::value_type;
    if (!r) return R(std::unexpected(fail(fmt::format("{}: {}", what, r.error().to_string()))));
    return std::move(*r);
  };
  CatalogSources out{
      .catalog_index = joined(std::move(index), "catalog: parse task failed"),
      .vpmm_index = joined(std::move(vpmm_index), "vpmm: parse task failed"),
      .repositories = joined(std::move(repositories), "catalog: reading repo dir"),
      .custom_listings = {},
      .vpmm_results = {},
      .silent_repositories = 0,
  };
  // Read only now, after the join of the repositories task, which writes it through the pointer.
  // Reading it earlier would race with that task.
  out.silent_repositories = silent;
  out.custom_listings.reserve(listings.size());
  for (auto& listing : listings)
    out.custom_listings.push_back(joined(std::move(listing), "custom database parse task failed"));
  // The summaries have no error slot: if their task fails, the results stay empty.
  if (auto refreshed = summaries.join()) out.vpmm_results = std::move(*refreshed);
  return out;
}

}  // namespace orvandel::commands::environment::catalog
