#pragma once
// The program's logger: it takes every record that passes the process filter
// (support/log), stamps it with the local time and hands it to one log
// thread, which writes it as one line to the standard error stream and to
// this run's log file, keeps it in a ring of the 256 most recent entries and
// sends it to the interface as the "log" event once the application exists.
//
// Start-up:
//   auto receiver = logging::initialize_logger();          // records queue from here on
//   logging::start_log_threads(root, std::move(*receiver)); // folder, file, thread
//
// The log folder is "velmoth/gui-logs" under the environment root (the older
// "velmoth-logs" is moved there once); a run's file is
// "orvandel-%Y-%m-%d_%H-%M-%S.log". Old files are pruned once per run by
// `clean_logs` with the configured retention; the current run's file is never
// removed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <support/json/value.hpp>
#include <support/log/log.hpp>

#include <orvandel/shell/app.hpp>
#include <orvandel/shell/app_handles.hpp>

namespace orvandel::logging {

/// The severities, with the JSON names "Error", "Warn", "Info", "Debug", "Trace".
using LogLevel = support::log::Level;

/// The JSON name of a level.
std::string_view log_level_name(LogLevel level);
/// The level of a JSON name; none for any other text.
std::optional<LogLevel> log_level_from_name(std::string_view name);

/// A point in time with the local offset from UTC that was in force then.
struct LocalTime {
  std::chrono::system_clock::time_point time;
  /// Seconds east of UTC.
  std::int32_t offset_seconds = 0;

  /// The local time now.
  static LocalTime now();
  static LocalTime at(std::chrono::system_clock::time_point time);

  /// RFC 3339 with six fractional digits (truncated) and a numeric offset,
  /// never "Z": "2025-01-31T14:05:09.123456+09:00".
  [[nodiscard]] std::string to_rfc3339() const;
  /// strftime-style pattern on the local time (no fractions).
  [[nodiscard]] std::string format(const char* pattern) const;
};

/// One accepted record.
struct LogEntry {
  LocalTime time;
  LogLevel level = LogLevel::Info;
  std::string target;
  std::string message;
  std::optional<bool> gui_toast;
  std::optional<std::string> project_path;
};

/// {"time", "level", "target", "message", "gui_toast", "project_path"}; the
/// two optional keys are always present (null when absent).
support::json::Value to_json(const LogEntry& entry);
/// The ring as a JSON array, oldest first.
support::json::Value to_json(const std::vector<LogEntry>& entries);

/// The most bytes of a message an entry keeps (the ring, the file and the
/// "log" event); a longer one is cut at a character boundary and ends in
/// "…". A line of the file is at most `max_log_line_bytes`.
inline constexpr std::size_t max_log_message_bytes = 8 * 1024;
inline constexpr std::size_t max_log_line_bytes = 9 * 1024;

/// `text` cut to at most `max_bytes` bytes at a character boundary, "…"
/// (within the bytes) when anything was cut.
std::string cut_log_text(std::string_view text, std::size_t max_bytes);

/// "{time} [{LEVEL:>5}] {target}: {message}" without the line feed, the
/// control characters of target and message escaped (one record, one line),
/// cut to `max_log_line_bytes`.
std::string format_log_line(const LogEntry& entry);

/// Targets whose records are never toasted: the shell's asset protocol and
/// the platform certificate verifier of the TLS stack.
inline constexpr std::string_view asset_protocol_target = "orvandel::shell::asset";
inline constexpr std::string_view certificate_verifier_target = "support::http::tls";

/// The entry of a record that passed the filter (keys as the record has them,
/// `gui_toast` forced false for the two targets above).
LogEntry entry_from_record(const support::log::Record& record);

// ---- the ring of recent entries ----

class RecentLogEntries {
 public:
  static constexpr std::size_t capacity = 256;

  void push(LogEntry entry);
  /// A copy, oldest first.
  [[nodiscard]] std::vector<LogEntry> snapshot() const;
  /// Drops every entry; both counters go back to 0.
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<LogEntry> slots_ = std::vector<LogEntry>(capacity);
  std::uint64_t read_ = 0;
  std::uint64_t write_ = 0;
};

/// The process-wide ring.
extern RecentLogEntries RECENT_LOG_ENTRIES;

/// A copy of the process-wide ring, oldest first (at most 256 entries).
std::vector<LogEntry> recent_log_entries();
void clear_recent_log_entries();

// ---- the channel to the log thread ----

struct LogChannel;

/// The logger's sending end. `log` never blocks on output.
class GuiLogger {
 public:
  explicit GuiLogger(std::shared_ptr<LogChannel> channel);
  ~GuiLogger();
  GuiLogger(const GuiLogger&) = delete;
  GuiLogger& operator=(const GuiLogger&) = delete;

  /// The process filter: Error, Warn and Info for every target, Debug for
  /// targets beginning with "velmoth", never Trace.
  static bool enabled(LogLevel level, std::string_view target);
  /// Queues the entry of a record that passes the filter; drops the record
  /// silently when the log thread is gone.
  void log(const support::log::Record& record);
  /// Returns once the log thread has handled every record queued before the
  /// call (at once when no log thread runs or ever will).
  void flush();

 private:
  std::shared_ptr<LogChannel> channel_;
};

/// The receiving end, owned by the log thread.
struct LogReceiver {
  std::shared_ptr<LogChannel> channel;
};

/// A connected pair, not installed anywhere.
std::pair<std::unique_ptr<GuiLogger>, LogReceiver> make_log_channel();

/// Where the log thread writes, and the process-wide things it uses; tests
/// hand in their own.
struct LogThreadOptions {
  /// Writes text to the standard error stream.
  std::function<void(std::string_view)> write_stderr;
  /// The log file, if one is open; the thread closes it when it ends.
  std::FILE* file = nullptr;
  RecentLogEntries* ring = &RECENT_LOG_ENTRIES;
  const shell::AppHandleSlot* app = nullptr;  // null: the process-wide logging slot
};

/// Marks the channel as consumed: from here on `flush` waits for the log
/// thread. Called by whoever starts the thread, before starting it.
void attach_consumer(const LogReceiver& receiver);

/// The log thread's loop: runs until every sending end is gone.
void run_log_thread(LogReceiver receiver, LogThreadOptions options);

/// Creates the channel and installs the logger as the process logger.
/// Fails with "error while setting logger" when one is installed already.
[[nodiscard]] std::expected<LogReceiver, std::string> initialize_logger();

/// The log folder under an environment root ("velmoth/gui-logs").
std::filesystem::path log_folder(const std::filesystem::path& root);
/// Makes sure the log folder exists: moves the old "velmoth-logs" folder to
/// it when only that one exists, else creates it. Errors are ignored.
std::filesystem::path prepare_log_folder(const std::filesystem::path& root);
/// "orvandel-" + the local time as "%Y-%m-%d_%H-%M-%S" + ".log".
std::string log_file_name(const LocalTime& start);
/// Whether a file name counts as a log file of the folder.
bool is_log_file_name(std::string_view name);

/// Opens a log file for appending, created with mode 0600 when it is new (log
/// lines hold paths and addresses of the user's own); null with errno set
/// when it cannot be opened.
[[nodiscard]] std::FILE* open_log_file(const std::filesystem::path& path);

/// Prepares the folder, opens this run's file (an error record when it
/// cannot be opened) and starts the thread "logging". Fails with "error while
/// starting logging thread".
[[nodiscard]] std::expected<void, std::string> start_log_threads(const std::filesystem::path& root,
                                                                 LogReceiver receiver);

/// The file name of this run's log, once `start_log_threads` opened one.
std::optional<std::string> current_log_file_name();

/// Removes old log files so that the `keep` newest remain (0 keeps all).
/// Files are ordered by the start time in their name, whatever their prefix;
/// the file named `current` is never removed and counts among the kept.
void remove_old_logs(const std::filesystem::path& folder, std::uint64_t keep,
                     std::optional<std::string_view> current = std::nullopt);
/// `remove_old_logs` on the log folder under `root` when it exists, sparing
/// this run's file.
void clean_logs(const std::filesystem::path& root, std::uint64_t keep);
/// Removes every log file of the folder (not this run's); the count removed.
std::uint64_t remove_all_logs(const std::filesystem::path& folder);

}  // namespace orvandel::logging
