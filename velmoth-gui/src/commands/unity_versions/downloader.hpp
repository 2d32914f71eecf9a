#pragma once
// Downloads one URL into one file for the editor, module and Unity Hub
// installers.
//
// An attempt starts with a HEAD probe. When the server accepts byte ranges
// and the file is at least `PARALLEL_MIN_BYTES`, the file is pre-sized and up
// to `MAX_CONNECTIONS` ranges are fetched at once, each by its own request;
// otherwise, or when any range fails, the file is fetched again over one
// connection in the same attempt. A failed attempt is repeated after 3 s,
// then 6 s, three attempts in all.
//
// A download succeeds only with the whole file: each range's answer must be
// a 206 whose Content-Range is the range asked for and whose body is exactly
// the range's length, and the one-connection answer must be a 200 (or a 206
// whose Content-Range is the whole file) holding exactly the length
// announced (by the HEAD probe, else by its own Content-Length) when one was. Every request follows redirects only to https on the URL's own
// host: the caller has pinned that host. No checksum is checked and no file removed: both are the
// installer's business.
//
// Status texts go to `DownloadReport::status` (the command's progress
// channel) and byte counts to `DownloadReport::downloading` (the install
// progress), at most every `PROGRESS_INTERVAL`. Warnings go to the log target
// `orvandel::unity_hub`, with URLs shown without user-info and query.
//
// Pauses and progress intervals follow the injected clock. Raising the stop
// token ends the download as stopped: a request in flight ends at its next
// received piece (or its time-out), every task of the download has ended when
// it returns, nothing more is reported, and it throws
// `support::tasks::Cancelled`, as a command's `check_stop` does, so that the
// command's task ends without a finished event.
//
//   auto done = download_with_retry(client, url, installer_path, url.hostname(),
//       {.status = [&](const std::string& text) { (void)ctx.emit_progress(text); },
//        .downloading = [&](std::uint64_t done, std::uint64_t total) { reporter.downloading(done, total); }},
//       {runtime.workers(), support::tasks::Clock(), ctx.stop()});

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <support/http/client.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <support/url/url.hpp>

#include <orvandel/commands/command_error.hpp>

namespace orvandel::commands::unity_versions {

inline constexpr std::string_view downloader_target = "orvandel::unity_hub";

/// Attempts before the last attempt's error is returned.
inline constexpr int MAX_DOWNLOAD_ATTEMPTS = 3;
/// The pause after failed attempt n is n times this.
inline constexpr std::chrono::seconds RETRY_DELAY_STEP{3};
/// The HEAD probe, from sending to the complete answer.
inline constexpr std::chrono::seconds HEAD_TIMEOUT{20};
/// Each GET (one range, or the one connection), until its whole body is in.
inline constexpr std::chrono::seconds TRANSFER_TIMEOUT{1800};
/// The smallest file downloaded in parallel, and the share of one connection.
inline constexpr std::uint64_t PARALLEL_MIN_BYTES = 25'165'824;
/// The most ranges of one parallel download.
inline constexpr std::uint64_t MAX_CONNECTIONS = 6;
/// The time between two progress reports.
inline constexpr std::chrono::seconds PROGRESS_INTERVAL{4};

/// Where a download reports. Both are called from the download's own tasks
/// as well as from the caller's thread, one call at a time, and never after
/// the stop.
struct DownloadReport {
  /// One status text for the command's progress channel; a failed emit is
  /// the emitter's to ignore.
  std::function<void(const std::string& text)> status;
  /// Bytes written so far and the total (0 when no size is known).
  std::function<void(std::uint64_t downloaded, std::uint64_t total)> downloading;
  /// Once the whole file is written: its bytes and the length the server
  /// announced (the GET's when the HEAD gave none; 0 when neither did).
  std::function<void(std::uint64_t downloaded, std::uint64_t total)> finished{};
};

/// What a download runs on.
struct DownloadRuntime {
  /// Runs the range requests and the progress reporter of a parallel download.
  support::tasks::Pool& pool;
  support::tasks::Clock clock;
  /// Raised when the download is abandoned (the command was cancelled).
  std::stop_token stop;
};

/// Fetches `url` into `destination` (created or overwritten) in up to three
/// attempts; `source_label` names the source in the first status text. The
/// error is the last attempt's. With `size_limit`, a server that announces
/// or sends more bytes than that fails the attempt at once. A failure that
/// another attempt would meet again ends the download at once with its own
/// text: a local file error, a refused redirect, a part of the file where
/// the whole was asked, a size over `size_limit`.
[[nodiscard]] std::expected<void, CommandError> download_with_retry(
    const support::http::Client& client, const support::url::Url& url, const std::filesystem::path& destination,
    std::string_view source_label, const DownloadReport& report, const DownloadRuntime& runtime,
    std::optional<std::uint64_t> size_limit = std::nullopt);

/// The most bytes a download whose size a listing states may have: that
/// size, and a quarter of it (at least a mebibyte) for a listing that is
/// slightly off.
[[nodiscard]] std::uint64_t size_limit_for(std::uint64_t listed_size);

// ---- the pieces, for tests ----

/// The ranges of a parallel download of `size` bytes (at least
/// `PARALLEL_MIN_BYTES`): one per whole share, between 1 and
/// `MAX_CONNECTIONS` of them; every range but the last spans ceil(size / n)
/// bytes, and together they cover the file without gap or overlap.
[[nodiscard]] std::vector<support::http::ByteRange> split_into_chunks(std::uint64_t size);

/// Whole mebibytes, fractions cut off.
[[nodiscard]] constexpr std::uint64_t whole_mb(std::uint64_t bytes) { return bytes >> 20; }
/// A total as shown: whole mebibytes, but at least 1 for any size but 0.
[[nodiscard]] constexpr std::uint64_t shown_total_mb(std::uint64_t bytes) {
  return bytes == 0 ? 0 : (whole_mb(bytes) == 0 ? 1 : whole_mb(bytes));
}

/// "Downloading… {}% ({} / {} MB) — {} connections", the percent capped at 100.
[[nodiscard]] std::string parallel_progress_text(std::uint64_t downloaded, std::uint64_t size, std::size_t connections);
/// "Downloading… {}% ({} / {} MB)", 0% for an unknown total and not capped.
[[nodiscard]] std::string single_progress_text(std::uint64_t downloaded, std::uint64_t total);

}  // namespace orvandel::commands::unity_versions
