/*
 * Downloads one file over HTTP, in parallel ranges where the server allows it, and tries again
 * after failures that may pass. download_with_retry loops over download_attempt, which probes with
 * HEAD, then runs download_parallel for a large file with range support, or download_single
 * otherwise and as the fallback. Errors travel up as values, while a stop requested by the caller
 * leaves as a thrown Cancelled and is never turned into an error message. The streaming callbacks
 * record why they ended a transfer in local variables, which are checked in a fixed order once the
 * request returns.
 */
#include <orvandel/commands/unity_versions/downloader.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include <support/error/error.hpp>
#include <support/log/log.hpp>
#include <support/text/debug.hpp>
#include <velmoth_vpm/io/file_system.hpp>

namespace orvandel::commands::unity_versions {

namespace {

namespace http = support::http;
namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::error::IoError;
using support::tasks::Cancelled;
using velmoth_vpm::io::File;

using ChunkResult = std::expected<void, CommandError>;

/// Passes reports on until the download is stopped.
class Reporter {
 public:
  Reporter(const DownloadReport& report, std::stop_token stop) : report_(&report), stop_(std::move(stop)) {}

  // A callback that is not set is skipped, here and in the two methods below, so a caller may ask
  // for only some of the reports.
  void status(const std::string& text) const {
    if (report_->status && !stop_.stop_requested()) report_->status(text);
  }
  void downloading(std::uint64_t done, std::uint64_t total) const {
    if (report_->downloading && !stop_.stop_requested()) report_->downloading(done, total);
  }
  void finished(std::uint64_t done, std::uint64_t total) const {
    if (report_->finished && !stop_.stop_requested()) report_->finished(done, total);
  }

 private:
  // Not owned. Copies of the reporter, such as the one in the progress task, point to the same
  // report, which must outlive them all.
  const DownloadReport* report_;
  std::stop_token stop_;
};

/// Either token stops the work: the download's, or the task's own (its pool
/// shutting down).
struct Stops {
  std::stop_token download;
  std::stop_token task;
  [[nodiscard]] bool requested() const { return download.stop_requested() || task.stop_requested(); }
};

/// What a body sink answers once the download is stopped; never reported,
/// since a stopped download makes no error of it.
IoError stopped_error() { return IoError(ErrorKind::Interrupted, "download stopped"); }

CommandError from_io_error(const IoError& error) { return CommandError::from_error(error); }

// Flattens the error into one chain, outermost first: the HTTP message, then the message of the
// I/O cause, then that cause's own causes.
CommandError from_download_error(const http::Error& error) {
  ErrorChain chain{error.message, {}};
  if (error.io_cause) {
    ErrorChain cause = error_chain(*error.io_cause);
    chain.causes.push_back(std::move(cause.message));
    for (auto& c : cause.causes) chain.causes.push_back(std::move(c));
  }
  return CommandError::from_chain(chain);
}

// Setting bit 0x20 turns an ASCII capital into its small letter, 'B' (0x42) into 'b' (0x62). Other
// bytes are compared as they are, whatever the locale.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
           return lower(x) == lower(y);
         });
}

// The whole value must be the one word, in any letter case: "Bytes" counts, while a list such as
// "bytes, other" does not and leads to a single connection.
bool accepts_byte_ranges(std::string_view value) {
  const bool printable = std::all_of(value.begin(), value.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u == '\t' || (u >= 0x20 && u <= 0x7E);
  });
  return printable && ascii_iequals(value, "bytes");
}

/// A server's header value as it may appear in a message: quoted, escaped
/// and cut to a sensible length.
std::string quoted_header(const std::string* value) {
  if (value == nullptr) return "none";
  constexpr std::size_t most = 120;
  // Cut before escaping, so no escape sequence is split in the middle; the shown text can
  // therefore be longer than the limit.
  std::string shown = support::text::debug_string(std::string_view(*value).substr(0, most));
  if (value->size() > most) shown += "…";
  return shown;
}

/// Whether Content-Range is "bytes {first}-{last}/{size}" (or ".../*").
bool content_range_matches(const std::string* value, http::ByteRange chunk, std::uint64_t size) {
  if (value == nullptr) return false;
  std::string_view v(*value);
  if (v.size() < 6 || !ascii_iequals(v.substr(0, 5), "bytes") || v[5] != ' ') return false;
  v.remove_prefix(6);
  const std::string range = fmt::format("{}-{}/", chunk.first, chunk.last);
  if (!v.starts_with(range)) return false;
  v.remove_prefix(range.size());
  return v == "*" || v == std::to_string(size);
}

/// The length of the whole body when Content-Range is "bytes 0-{n-1}/{n}":
/// a partial answer that holds the whole file.
std::optional<std::uint64_t> whole_content_range(const std::string* value) {
  if (value == nullptr) return std::nullopt;
  std::string_view v(*value);
  if (v.size() < 6 || !ascii_iequals(v.substr(0, 5), "bytes") || v[5] != ' ') return std::nullopt;
  v.remove_prefix(6);
  // Reads digits up to the end character and removes both from the view; '\0' stands for the rest
  // of the text. An empty number, a missing end character or a non-digit gives none.
  const auto number = [&v](char end) -> std::optional<std::uint64_t> {
    const std::size_t at = end == '\0' ? v.size() : v.find(end);
    // Nineteen digits at most, since the largest such number still fits 64 bits and the sum below
    // cannot overflow.
    if (at == 0 || at == std::string_view::npos || at > 19) return std::nullopt;
    std::uint64_t n = 0;
    for (const char c : v.substr(0, at)) {
      if (c < '0' || c > '9') return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    v.remove_prefix(end == '\0' ? at : at + 1);
    return n;
  };
  // The order of these three calls matters, because each one continues where the one before it
  // left the view.
  const auto first = number('-');
  const auto last = number('/');
  const auto size = number('\0');
  // A size of zero is refused before one is subtracted from it, which would wrap around. "bytes
  // 0-9/10" gives 10, while "bytes 0-4/10" and "bytes 5-9/10" give none.
  if (!first || !last || !size || *first != 0 || *size == 0 || *last != *size - 1) return std::nullopt;
  return size;
}

/// `percent` of `part` in `whole` (whole > 0), without overflow.
std::uint64_t percent_of(std::uint64_t part, std::uint64_t whole) {
  return static_cast<std::uint64_t>(static_cast<unsigned __int128>(part) * 100 / whole);
}

std::expected<File, IoError> open_for_writing_at(const fs::path& path, std::uint64_t offset) {
  // Neither creates nor truncates: the file must already have its full length, and the bytes other
  // ranges have written must survive. Each range opens its own descriptor and so has its own write
  // position.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    return std::unexpected(IoError::from_errno(errno, fmt::format("could not open {} for writing", path.string())));
  File file(fd);
  if (auto moved = file.seek(velmoth_vpm::io::SeekFrom::Start, static_cast<std::int64_t>(offset)); !moved) {
    return std::unexpected(
        moved.error().context(fmt::format("could not move to byte {} of {}", offset, path.string())));
  }
  return file;
}

// Flushes and closes explicitly, so that an error which shows only at this point fails the
// download and does not pass unnoticed.
std::expected<void, IoError> finish_file(File& file, const fs::path& path) {
  if (auto flushed = file.flush(); !flushed) {
    return std::unexpected(flushed.error().context(fmt::format("could not write {}", path.string())));
  }
  if (auto closed = file.close(); !closed) {
    return std::unexpected(closed.error().context(fmt::format("could not write {}", path.string())));
  }
  return {};
}

/// One range of a parallel download, written in place into the pre-sized
/// file. Throws `Cancelled` when stopped.
ChunkResult download_range(const http::Client& client, const support::url::Url& url, const fs::path& destination,
                           std::atomic<std::uint64_t>& counter, http::ByteRange chunk, std::uint64_t size,
                           const Stops& stop) {
  // Both ends of a range are inclusive, so 0-4 holds 5 bytes.
  const std::uint64_t length = chunk.last - chunk.first + 1;
  http::Request request{url, {}};
  request.total_timeout = TRANSFER_TIMEOUT;
  request.range = chunk;
  request.redirects = http::RedirectPolicy::SameHostHttps;

  File file;
  // The callbacks can only end the transfer. These variables carry the reason out to the checks
  // after it.
  bool range_matches = false;
  bool too_long = false;
  std::optional<IoError> file_error;
  std::uint64_t received = 0;
  auto head = client.get_streaming(
      request,
      [&](const http::ResponseHead& h) {
        // Only 206 will do: the body of a 200 would begin at byte 0 of the file and be written at
        // the wrong place.
        if (stop.requested() || h.status != 206) return false;
        range_matches = content_range_matches(h.header("Content-Range"), chunk, size);
        if (!range_matches) return false;
        // Opened only after the status and the range were accepted, so a refused answer never
        // touches the file.
        auto opened = open_for_writing_at(destination, chunk.first);
        if (!opened) {
          file_error = std::move(opened.error());
          return false;
        }
        file = std::move(*opened);
        return true;
      },
      [&](std::string_view piece) -> std::optional<IoError> {
        if (stop.requested()) return stopped_error();
        // received never exceeds length, so the subtraction cannot wrap. With 3 of 5 bytes
        // received, a piece of 3 is refused whole, as its last byte would land in the next range.
        if (piece.size() > length - received) {
          too_long = true;
          return IoError(ErrorKind::InvalidData, "more bytes than the range holds");
        }
        if (auto written = file.write_all(piece); !written) {
          file_error = written.error().context(fmt::format("could not write {}", destination.string()));
          return file_error;
        }
        received += piece.size();
        // Relaxed order is enough, because the counter serves only the progress display and no
        // other data depends on it.
        counter.fetch_add(piece.size(), std::memory_order_relaxed);
        return std::nullopt;
      });
  // The stop comes first, since stopping makes the request fail as well. The recorded reasons come
  // before the request's own error because they say more precisely what went wrong.
  if (stop.requested()) throw Cancelled{};
  if (file_error) return std::unexpected(from_io_error(*file_error));
  if (too_long) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("server sent more than the {} bytes of the range bytes {}-{}", length, chunk.first, chunk.last)));
  }
  if (!head) return std::unexpected(from_download_error(head.error()));
  if (head->status != 206) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format(
        "server didn't honor the range request (HTTP {}, bytes {}-{})", head->status_text(), chunk.first, chunk.last)));
  }
  if (!range_matches) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("server answered the range request for bytes {}-{}/{} with Content-Range {}", chunk.first,
                    chunk.last, size, quoted_header(head->header("Content-Range")))));
  }
  // A body can also end early without a request error, and the pre-sized file would hide the gap:
  // its length is right from the start.
  if (received != length) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format(
        "server sent {} of the {} bytes of the range bytes {}-{}", received, length, chunk.first, chunk.last)));
  }
  if (auto finished = finish_file(file, destination); !finished)
    return std::unexpected(from_io_error(finished.error()));
  return {};
}

/// Every `PROGRESS_INTERVAL`, the share of a parallel download written so
/// far, until `stop`.
void report_parallel_progress(const Reporter& reporter, const support::tasks::Clock& clock,
                              const std::atomic<std::uint64_t>& counter, std::uint64_t size, std::size_t connections,
                              const std::stop_token& stop) {
  for (;;) {
    // Waits before the first report, so a transfer shorter than one interval gets none from here.
    if (!clock.sleep_until(clock.now() + PROGRESS_INTERVAL, stop) || stop.stop_requested()) return;
    // Loaded once, so the text and the numbers of one report agree.
    const std::uint64_t done = counter.load(std::memory_order_relaxed);
    reporter.status(parallel_progress_text(done, size, connections));
    reporter.downloading(done, size);
  }
}

/// The tasks of one parallel download. However the download ends, they are
/// stopped and waited for before it does.
struct ParallelTasks {
  // A reference, so the stop source must be declared before this object and outlive it.
  std::stop_source& stop;
  std::vector<support::tasks::JoinHandle<ChunkResult>> chunks;
  support::tasks::JoinHandle<void> reporter;

  explicit ParallelTasks(std::stop_source& source) : stop(source) {}
  ParallelTasks(const ParallelTasks&) = delete;
  ParallelTasks& operator=(const ParallelTasks&) = delete;
  ~ParallelTasks() {
    // Must come before the joins: the progress task loops until it is stopped, and waiting for it
    // first would not end.
    stop.request_stop();
    for (auto& chunk : chunks) {
      if (chunk.valid()) (void)chunk.join();
    }
    if (reporter.valid()) (void)reporter.join();
  }
};

// Gives the file its full length, has one pool task fetch each range, and waits for them all while
// another task reports progress. On an error the file stays behind at full length with gaps, and
// the caller's single connection starts it anew.
std::expected<void, CommandError> download_parallel(const http::Client& client, const support::url::Url& url,
                                                    const fs::path& destination, std::uint64_t size,
                                                    const Reporter& reporter, const DownloadRuntime& runtime) {
  {
    auto file = velmoth_vpm::io::create(destination);
    if (!file) {
      return std::unexpected(
          from_io_error(file.error().context(fmt::format("could not create {}", destination.string()))));
    }
    // With the length set up front, each range can write at its own offset in whatever order the
    // answers arrive.
    if (::ftruncate(file->native_handle(), static_cast<off_t>(size)) != 0) {
      return std::unexpected(from_io_error(IoError::from_errno(
          errno, fmt::format("could not set the length of {} to {} bytes", destination.string(), size))));
    }
    if (auto closed = file->close(); !closed) {
      return std::unexpected(
          from_io_error(closed.error().context(fmt::format("could not create {}", destination.string()))));
    }
  }

  const auto chunks = split_into_chunks(size);
  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  // The declaration order matters. Locals are destroyed in reverse, so ParallelTasks joins its
  // tasks while the stop source and the callback still exist.
  std::stop_source stop;
  // Passes the caller's stop on to the local source. The local one is needed because it must also
  // end the progress task after a normal finish.
  std::stop_callback abandoned(runtime.stop, [&stop] { stop.request_stop(); });
  ParallelTasks tasks(stop);
  tasks.chunks.reserve(chunks.size());
  for (const auto chunk : chunks) {
    // The client is captured by reference, which holds because no task outlives this function; the
    // address, the path and the counter pointer are copied.
    tasks.chunks.push_back(runtime.pool.spawn(
        [&client, url, destination, counter, chunk, size, token = stop.get_token()](std::stop_token own) {
          return download_range(client, url, destination, *counter, chunk, size, Stops{token, own});
        }));
  }
  tasks.reporter = runtime.pool.spawn(
      [reporter, clock = runtime.clock, counter, size, connections = chunks.size(), token = stop.get_token()] {
        report_parallel_progress(reporter, clock, *counter, size, connections, token);
      });

  // Keeps the first failure in the order of the ranges, not of time. A failed range does not stop
  // the others, and each one is joined before the result is decided.
  std::optional<CommandError> failure;
  for (auto& chunk : tasks.chunks) {
    auto joined = chunk.join();
    if (runtime.stop.stop_requested()) continue;  // stopped: no error is made of it
    if (!joined) {
      auto panicked =
          CommandError::unrecoverable_message(fmt::format("download task panicked: {}", joined.error().to_string()));
      if (!failure) failure.emplace(std::move(panicked));
    } else if (!*joined && !failure) {
      failure.emplace(std::move(joined->error()));
    }
  }
  // Nothing else ends the progress task after a normal finish, so the stop has to precede the
  // join.
  stop.request_stop();
  (void)tasks.reporter.join();
  if (runtime.stop.stop_requested()) throw Cancelled{};
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

/// A failed attempt's error, and whether another attempt could end
/// otherwise: a local file error, a refused redirect, a part of the file
/// and a size over the limit stay what they are.
struct AttemptError {
  CommandError error;
  bool lasting = false;
};
using AttemptResult = std::expected<void, AttemptError>;

// Marks an error that may not come back, which lets download_with_retry go on to the next attempt.
std::unexpected<AttemptError> passing(CommandError error) { return std::unexpected(AttemptError{std::move(error)}); }
std::unexpected<AttemptError> lasting(CommandError error) {
  return std::unexpected(AttemptError{std::move(error), true});
}

AttemptResult download_single(const http::Client& client, const support::url::Url& url, const fs::path& destination,
                              std::uint64_t head_size, std::optional<std::uint64_t> size_limit,
                              const Reporter& reporter, const DownloadRuntime& runtime) {
  http::Request request{url, {}};
  request.total_timeout = TRANSFER_TIMEOUT;
  // Asks for the body without content encoding, so that the bytes counted here can be compared
  // with the announced length.
  request.identity_encoding = true;
  request.redirects = http::RedirectPolicy::SameHostHttps;

  File file;
  std::optional<IoError> file_error;
  bool too_long = false;
  bool partial = false;
  bool over_limit = false;
  std::uint64_t total = 0;
  std::uint64_t done = 0;
  support::tasks::Clock::time_point last_report{};
  auto head = client.get_streaming(
      request,
      [&](const http::ResponseHead& h) {
        if (runtime.stop.stop_requested() || (h.status != 200 && h.status != 206)) return false;
        // The probe's size takes precedence over this answer's Content-Length. Zero means that
        // neither is known, and the length checks below are then skipped.
        total = head_size != 0 ? head_size : h.content_length().value_or(0);
        if (h.status == 206) {
          // Only a part that is the whole file will do.
          const auto whole = whole_content_range(h.header("Content-Range"));
          if (!whole || (total != 0 && *whole != total)) {
            partial = true;
            return false;
          }
          // The size in Content-Range replaces an unknown total, so the length checks apply to a
          // 206 as well.
          total = *whole;
        }
        // Tested before the file is created, so an answer that announces too much leaves the
        // destination as it was.
        if (size_limit && total > *size_limit) {
          over_limit = true;
          return false;
        }
        auto created = velmoth_vpm::io::create(destination);
        if (!created) {
          file_error = created.error().context(fmt::format("could not create {}", destination.string()));
          return false;
        }
        file = std::move(*created);
        last_report = runtime.clock.now();
        return true;
      },
      [&](std::string_view piece) -> std::optional<IoError> {
        if (runtime.stop.stop_requested()) return stopped_error();
        // done never exceeds a known total, so the subtraction cannot wrap. Both length checks
        // come before the write, which keeps surplus bytes out of the file.
        if (total != 0 && piece.size() > total - done) {
          too_long = true;
          return IoError(ErrorKind::InvalidData, "more bytes than announced");
        }
        // Also covers an answer that announced no length: with a limit of 10 and 8 bytes done, a
        // piece of 3 ends the transfer.
        if (size_limit && piece.size() > *size_limit - done) {
          over_limit = true;
          return IoError(ErrorKind::InvalidData, "more bytes than the release lists");
        }
        if (auto written = file.write_all(piece); !written) {
          file_error = written.error().context(fmt::format("could not write {}", destination.string()));
          return file_error;
        }
        done += piece.size();
        if (const auto now = runtime.clock.now(); now - last_report >= PROGRESS_INTERVAL) {
          last_report = now;
          reporter.status(single_progress_text(done, total));
          reporter.downloading(done, total);
        }
        return std::nullopt;
      });
  if (runtime.stop.stop_requested()) throw Cancelled{};
  // The recorded reasons are tested before the request's result, because a callback that returns
  // an error makes the request fail too, and the general error would lose both the cause and
  // whether it lasts.
  if (file_error) return lasting(from_io_error(*file_error));
  if (too_long) {
    return passing(CommandError::unrecoverable_message(
        fmt::format("Download failed: the server sent more than the {} bytes announced", total)));
  }
  if (over_limit) {
    return lasting(CommandError::unrecoverable_message(
        fmt::format("Download failed: the server sends more than the {} bytes this download may have", *size_limit)));
  }
  if (partial) {
    return lasting(CommandError::unrecoverable_message(
        fmt::format("Download failed: the server sent only part of the file (HTTP {}, Content-Range {})",
                    head->status_text(), quoted_header(head->header("Content-Range")))));
  }
  if (!head) {
    // A refused redirect would be refused again, whereas other request errors may pass.
    if (head.error().kind == http::Error::Kind::Redirect) return lasting(from_download_error(head.error()));
    return passing(from_download_error(head.error()));
  }
  if (head->status != 200 && head->status != 206) {
    return passing(CommandError::unrecoverable_message(fmt::format("Download failed: HTTP {}", head->status_text())));
  }
  // With 100 bytes announced and 60 received, the attempt fails but may be repeated. With no
  // announced length, whatever arrived counts as complete.
  if (total != 0 && done != total) {
    return passing(CommandError::unrecoverable_message(
        fmt::format("Download failed: the server sent {} of the {} bytes announced", done, total)));
  }
  if (auto finished = finish_file(file, destination); !finished) return lasting(from_io_error(finished.error()));
  // The length the answer gave, where the probe had none.
  reporter.finished(done, total);
  return {};
}

AttemptResult download_attempt(const http::Client& client, const support::url::Url& url, const fs::path& destination,
                               std::string_view source_label, const std::string& logged_url,
                               std::optional<std::uint64_t> size_limit, const Reporter& reporter,
                               const DownloadRuntime& runtime) {
  http::Request probe{url, {}};
  probe.total_timeout = HEAD_TIMEOUT;
  probe.redirects = http::RedirectPolicy::SameHostHttps;
  // These defaults stand when the probe fails or answers outside 200 to 299. That is only logged,
  // and the download goes on over a single connection with no known size.
  std::uint64_t size = 0;
  bool ranges = false;
  auto head = client.head(probe);
  // Tested before the result, so a probe cut short by a stop is not logged as a failure.
  if (runtime.stop.stop_requested()) throw Cancelled{};
  if (!head) {
    support::log::warn(downloader_target, "HEAD {} failed: {}", logged_url, head.error().to_string());
  } else if (head->status < 200 || head->status > 299) {
    support::log::warn(downloader_target, "HEAD {} returned HTTP {}", logged_url, head->status_text());
  } else {
    size = head->content_length().value_or(0);
    const std::string* accept_ranges = head->header("Accept-Ranges");
    ranges = accept_ranges != nullptr && accepts_byte_ranges(*accept_ranges);
  }

  reporter.status(size != 0 ? fmt::format("Downloading from {} ({} MB)…", source_label, shown_total_mb(size))
                            : fmt::format("Downloading from {}…", source_label));
  reporter.downloading(0, size);

  // Judges the probe's size before a transfer starts. The parallel path has no limit check of its
  // own and relies on this one.
  if (size_limit && size > *size_limit) {
    return lasting(CommandError::unrecoverable_message(fmt::format(
        "Download failed: the server announces {} bytes, more than the {} this download may have", size, *size_limit)));
  }
  if (ranges && size >= PARALLEL_MIN_BYTES) {
    // A stop inside throws Cancelled past the fallback, so only real failures reach the single
    // connection.
    auto parallel = download_parallel(client, url, destination, size, reporter, runtime);
    if (parallel) {
      reporter.finished(size, size);
      return {};
    }
    support::log::warn(downloader_target, "Parallel download of {} failed ({}), retrying as a single connection",
                       logged_url, support::text::debug(parallel.error()));
    reporter.status("Parallel download hit a snag — retrying as a single connection…");
  }
  // By now every task of a failed parallel download has been joined, so none can still write to
  // the file that is created here.
  return download_single(client, url, destination, size, size_limit, reporter, runtime);
}

}  // namespace

std::vector<http::ByteRange> split_into_chunks(std::uint64_t size) {
  if (size == 0) return {};
  // One range for each full PARALLEL_MIN_BYTES, but at least one and at most MAX_CONNECTIONS.
  const std::uint64_t n = std::clamp<std::uint64_t>(size / PARALLEL_MIN_BYTES, 1, MAX_CONNECTIONS);
  // Rounded up, so the ranges together cover the whole size and the last one takes what is left.
  // For 11 bytes in 2 ranges the share is 6, which gives 0-5 and 6-10.
  const std::uint64_t share = size / n + (size % n != 0 ? 1 : 0);
  std::vector<http::ByteRange> chunks;
  chunks.reserve(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t first = i * share;
    // The end is cut to the size and then lowered by one, because the last byte of a range is
    // inclusive.
    chunks.push_back({first, std::min(first + share, size) - 1});
  }
  return chunks;
}

std::string parallel_progress_text(std::uint64_t downloaded, std::uint64_t size, std::size_t connections) {
  // An unknown size shows as 0 percent. Shares are rounded down, so 199 of 200 bytes show as 99.
  const std::uint64_t percent = size == 0 ? 0 : std::min<std::uint64_t>(percent_of(downloaded, size), 100);
  return fmt::format("Downloading… {}% ({} / {} MB) — {} connections", percent, whole_mb(downloaded),
                     shown_total_mb(size), connections);
}

std::string single_progress_text(std::uint64_t downloaded, std::uint64_t total) {
  const std::uint64_t percent = total == 0 ? 0 : percent_of(downloaded, total);
  return fmt::format("Downloading… {}% ({} / {} MB)", percent, whole_mb(downloaded), shown_total_mb(total));
}

std::uint64_t size_limit_for(std::uint64_t listed_size) {
  // Allows a quarter more than listed, and at least 1 MiB: 400 MiB may grow to 500 MiB, and 1 MiB
  // to 2 MiB. A sum that would overflow becomes the largest value instead.
  const std::uint64_t margin = std::max<std::uint64_t>(listed_size / 4, std::uint64_t{1} << 20);
  return listed_size > UINT64_MAX - margin ? UINT64_MAX : listed_size + margin;
}

std::expected<void, CommandError> download_with_retry(const http::Client& client, const support::url::Url& url,
                                                      const fs::path& destination, std::string_view source_label,
                                                      const DownloadReport& report, const DownloadRuntime& runtime,
                                                      std::optional<std::uint64_t> size_limit) {
  const Reporter reporter(report, runtime.stop);
  // The form of the address meant for logs; the requests themselves use url.
  const std::string logged_url = support::url::loggable_address(url);
  // The loop has no end condition of its own. It ends by success, by a lasting error, by the last
  // attempt's error or by Cancelled.
  for (int attempt = 1;; ++attempt) {
    support::tasks::throw_if_stop_requested(runtime.stop);
    auto result = download_attempt(client, url, destination, source_label, logged_url, size_limit, reporter, runtime);
    if (result) return {};
    // What another attempt would meet again ends the download at once.
    if (result.error().lasting || attempt == MAX_DOWNLOAD_ATTEMPTS)
      return std::unexpected(std::move(result.error().error));
    support::log::warn(downloader_target, "Download attempt {}/{} of {} failed ({})", attempt, MAX_DOWNLOAD_ATTEMPTS,
                       logged_url, support::text::debug(result.error().error));
    // The pause grows with each failure: one step after the first attempt, two after the second.
    // No pause follows the last attempt, which has already returned above.
    const auto pause = RETRY_DELAY_STEP * attempt;
    reporter.status(fmt::format("Download interrupted, trying again in {} seconds (attempt {}/{})…", pause.count(),
                                attempt + 1, MAX_DOWNLOAD_ATTEMPTS));
    // A false answer means that the stop came during the pause, and the download then ends as
    // cancelled, not with the last attempt's error.
    if (!runtime.clock.sleep_until(runtime.clock.now() + pause, runtime.stop)) throw Cancelled{};
  }
}

}  // namespace orvandel::commands::unity_versions
