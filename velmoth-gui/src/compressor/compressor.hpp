#pragma once
// The parallel backup compressor: every backup archive of the program is
// written by `compress_folder`.
//
// The collector (on the caller's thread) walks the tree in pre-order and
// numbers every node; folders go straight to the writer task, and every file
// gets a worker task of its own that reads, checksums and compresses it and
// hands the finished entry to the writer, which puts the entries back into
// tree order (archive_writer.hpp). Two budgets bound the work in flight: one
// worker slot per processor bounds the files being read and compressed at
// once (each slot runs the started workers one after another), and a memory
// budget (80 % of the available memory, in permits of 10 bytes) bounds the
// file data held between reading and writing; the collector takes a file's
// permits, in walk order, before its worker starts. A file
// larger than the spool threshold is compressed in chunks into a spool file
// beside the archive, so only its chunk buffers count against the budget.
//
// A run either leaves a complete archive or nothing: the archive is written
// as a hidden partial file beside the destination (".{name}.partial") and
// named only once it is complete, so a killed run leaves no file under an
// archive's name. On a failure or a stop it waits for the tasks it started
// (which stop early) and removes the partial file and its spool files. A
// file that holds the destination's name is never touched: the archive then
// takes the next free name ("{stem}-1.zip", "{stem}-2.zip", ...), also when
// another run took the name meanwhile.
//
// Logs on `orvandel::compressor`.

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include <support/error/error.hpp>
#include <support/tasks/channel.hpp>
#include <support/tasks/pool.hpp>
#include <support/tasks/semaphore.hpp>
#include <support/zip/archive.hpp>

#include <orvandel/compressor/archive_writer.hpp>
#include <orvandel/compressor/system_resources.hpp>
#include <orvandel/records/records.hpp>
#include <orvandel/shell/app.hpp>
#include <orvandel/utils/backup_tree.hpp>

namespace orvandel::compressor {

inline constexpr std::string_view compressor_target = "orvandel::compressor";

/// Why a run failed.
struct CompressError {
  /// Creating the archive, reading a file's metadata or reading a file.
  struct Io {
    support::error::IoError error;
  };
  /// The archive writer's failure.
  struct Zip {
    support::error::IoError error;
  };
  /// A worker or the writer ended without a result, or the run was stopped.
  struct TaskFailed {
    support::tasks::JoinError error;
  };
  /// Waiting on a budget failed because it was closed.
  struct BudgetClosed {};

  std::variant<Io, Zip, TaskFailed, BudgetClosed> error;

  /// The failure's text with its causes: the I/O or ZIP error's chain, the
  /// task's end ("task was cancelled", "task panicked: ..."), or "semaphore closed".
  [[nodiscard]] std::string to_string() const;
};

/// Where progress events go: the event (a channel + ":progress") sent
/// through a window of the command's call.
struct FileProgressTarget {
  shell::Window window;
  std::string event;

  /// Sends `progress`; a failure to send is the caller's to ignore.
  [[nodiscard]] std::expected<void, shell::EmitError> emit(const records::FileProgress64& progress) const {
    return window.emit(event, progress.to_json());
  }
};

/// The permits a file of `bytes` takes: floor(bytes / 10) + 1, at most
/// `max_permits` and at most `budget`.
[[nodiscard]] std::uint64_t file_permits(std::uint64_t bytes, std::uint64_t budget);
/// The permits an entry keeps of the `held` ones once its data is
/// `data_size` bytes: the permits of that size when they are no more than
/// those held, else all of them.
[[nodiscard]] std::uint64_t kept_permits(std::uint64_t held, std::uint64_t data_size);

/// Files above this size are compressed in chunks through a spool file.
inline constexpr std::uint64_t default_spool_threshold = 64ULL << 20;
/// The size of the pieces a spooled file is read and compressed in.
inline constexpr std::size_t spool_chunk = 1 << 20;

/// Opens a file for a worker to read: an open descriptor the worker closes.
using OpenSource = std::function<std::expected<int, support::error::IoError>(const std::filesystem::path& path)>;

/// The lock (an flock) a run holds on its archive file, handed to a caller
/// that moves the archive on: it lasts until the caller lets it go, so that
/// the file is never without a holder while it has a hidden name.
class ArchiveHold {
 public:
  ArchiveHold() = default;
  explicit ArchiveHold(int fd) : fd_(fd) {}
  ArchiveHold(ArchiveHold&& other) noexcept;
  ArchiveHold& operator=(ArchiveHold&& other) noexcept;
  ArchiveHold(const ArchiveHold&) = delete;
  ArchiveHold& operator=(const ArchiveHold&) = delete;
  ~ArchiveHold();

 private:
  int fd_ = -1;
};

struct CompressOptions {
  /// The figures the budgets are sized from; the machine's when absent.
  std::optional<SystemResources> resources;
  /// A file larger than this is compressed in chunks into a spool file
  /// beside the archive instead of in memory.
  std::uint64_t spool_threshold = default_spool_threshold;
  /// How workers open the files they read; `open(2)` read-only when empty.
  OpenSource open_source;
  /// Wraps the sink that writes the archive file (tests fail writes with it).
  std::function<support::zip::Sink(support::zip::Sink)> wrap_sink;
  /// A memory budget to draw from instead of one sized from the resources;
  /// it must outlive the run.
  support::tasks::Semaphore* memory_budget = nullptr;
  /// Stores each entry's Unix mode (type and permission bits, as the file
  /// or folder had it when read) in its external attributes, so that a
  /// restore can give programs back their execute bits. Off: attributes 0.
  bool store_unix_modes = false;
  /// When set, receives the lock on the archive file once it has its name,
  /// for a caller that gives it another name after the run.
  ArchiveHold* keep_hold = nullptr;
};

/// Writes `tree` as a new ZIP archive at `destination`. The writer and the
/// worker slots (one long-lived task each) run on `pool`, which must be able
/// to run at least two of them beside the caller; the collector runs on the
/// calling thread, which the call blocks until the run has ended. Progress,
/// when a target is given:
/// "Collecting files" {total, 0} first, then one event per entry handed to
/// the writer (`proceed` counting up to `total`, `last_proceed` the entry's
/// name), then "finalizing..." {total, total} before the archive is closed.
/// A stop ends the walk, lets started workers end, sends no further event
/// and ends the run as `TaskFailed` (cancelled).
/// The answer is the path the archive was given: `destination`, or the
/// next free numbered name when that was taken.
[[nodiscard]] std::expected<std::filesystem::path, CompressError> compress_folder(
    support::tasks::Pool& pool, std::optional<FileProgressTarget> progress, utils::BackupFileTree tree,
    const std::filesystem::path& destination, ZipDeflateOption option, Method method, std::stop_token stop = {},
    const CompressOptions& options = {});

/// Removes the partial archives (".{name}.partial", ".{name}.{n}.partial")
/// in `folder` that no run holds: those of a run that was killed. A run holds
/// a lock on its partial file until the file has its name. Failures are
/// ignored.
void remove_stale_partials(const std::filesystem::path& folder);

/// Removes the file at `path` when it is a plain file of this user's own
/// that no run holds (an flock taken without waiting); whether it did.
bool remove_file_if_unheld(const std::filesystem::path& path);

/// What every worker of a run shares with the collector.
struct RunContext {
  Method method = Method::Deflate;
  int level = 6;
  std::uint64_t total = 0;
  std::uint64_t spool_threshold = default_spool_threshold;
  /// Where spool files are made (the archive's folder) and their name stem.
  std::filesystem::path spool_folder;
  std::string spool_stem;
  OpenSource open_source;
  /// Whether entries carry their Unix mode (`CompressOptions::store_unix_modes`).
  bool store_modes = false;
  std::optional<FileProgressTarget> progress;
  /// Entries handed to the writer so far.
  std::atomic<std::uint64_t> done = 0;
  /// Raised by the first failure and by a stop: the walk ends, workers not
  /// yet done stop, the writer discards.
  std::stop_source abort;
  /// Serialises progress events, so that none goes out once `abort` is seen.
  std::mutex progress_mutex;

  /// Counts one more entry handed over and reports it, unless the run is ending.
  void entry_done(const std::string& name);
};

/// One file for a worker.
struct FileJob {
  std::uint64_t sequence = 0;
  std::string name;
  std::filesystem::path source_path;
  /// Compress through a spool file (the collector's size was above the threshold).
  bool spool = false;
};

/// The body of one worker, run in a worker slot: reads the file, takes its
/// CRC-32, compresses it (Deflate), keeps only the permits its data needs and
/// hands the entry to the writer. Ends with `Io` when the file cannot be
/// read; an entry that is not handed over (failure, stop) is reported to the
/// writer as lost and raises `abort`.
[[nodiscard]] std::expected<void, support::error::IoError> compress_file(RunContext& run, FileJob job,
                                                                         support::tasks::Permit permits,
                                                                         support::tasks::Sender<ArchiveMessage> sender);

}  // namespace orvandel::compressor
