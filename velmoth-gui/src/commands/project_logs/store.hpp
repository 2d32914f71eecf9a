#pragma once
// The project logs on disk. A log belongs to a path text (a Unity project's
// folder, a Blender version's folder) and lives in a folder of its own in the
// logs base folder, `<root>/velmoth/gui-logs/Project Logs`:
//
//   Project Logs/
//     3f2a…(32 hex digits)/log.ndjson     made by the first append, and by a migration
//     My Project-3f2a9c01/log.ndjson      after `rename_folder_to_display_name`
//     3f2a….ndjson, Old-3f2a9c01.ndjson   older single files, moved into folders when looked up
//
// The identifier of a path is the first 32 lower-case hex digits of the
// SHA-256 digest of the path text exactly as given (nothing is normalised: a
// different letter case, separator or trailing separator is another log);
// the short identifier is its first 8 digits, and a display-name folder is
// found by those alone.
//
// An append adds one line (after a line feed of its own when the file's last
// line has none) and, when the file then holds more than 550 lines, keeps the
// newest 500, written over the file in place. Counting and trimming work on bytes: broken
// lines, blank lines and bytes that are not UTF-8 count and are kept as they
// are, carriage returns of line endings are dropped by a trim. Reading for
// display skips lines that are not log lines and stops at the first line
// that is not UTF-8.
//
// Every change to a log (appends with their trims, rewrites, renames and
// migrations) holds that log's write lock (`lock_log_writes`) and inside it
// the logs' lock across processes (`lock_logs_across_processes`: "Project
// Logs.lock" beside the logs base folder, shared_store.hpp), so each one
// starts from the folder and file the previous one left, in this process or
// another; a rewrite compares the file with what it read just before its
// rename, and a file changed by a writer that takes no lock is kept, the
// rewrite answering a conflict. Lookups and readings take no lock. File work runs on the blocking pool given, which
// the calling task waits for. Log target `orvandel::commands::project_logs`.

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/project_logs/log_line.hpp>
#include <orvandel/state/shared_store.hpp>

namespace orvandel::commands::project_logs {

inline constexpr std::string_view project_logs_target = "orvandel::commands::project_logs";
/// Sent with the path text (a JSON string) whenever a log changed.
inline constexpr std::string_view log_changed_event = "project-log-changed";
/// A log may hold this many lines after an append without being trimmed...
inline constexpr std::size_t max_lines_untrimmed = 550;
/// ...and a trim keeps this many, the newest.
inline constexpr std::size_t lines_after_trim = 500;
inline constexpr std::string_view log_file_name = "log.ndjson";

/// `<root>/velmoth/gui-logs/Project Logs`.
[[nodiscard]] std::filesystem::path logs_base_folder(const std::filesystem::path& root);

/// The identifier of a path text: 32 lower-case hex digits.
[[nodiscard]] std::string log_folder_id(std::string_view path_text);

/// The name part of a display-name folder: the forbidden characters
/// (" * / : < > ? \ |) and the controls (U+0000-U+001F, U+007F-U+009F) become
/// spaces, white space is trimmed, the first 60 scalar values are kept and
/// trimmed again; an empty result is "Project". Bytes that are not UTF-8
/// become U+FFFD, so that the folder stays findable.
[[nodiscard]] std::string clean_display_name(std::string_view display_name);

/// The existing log folder of the path, or none. A single-file log found on
/// the way becomes the "log.ndjson" of a folder named after its stem; when
/// that folder already holds a "log.ndjson" the file is left alone and the
/// folder is given. Never fails: whatever goes wrong gives none.
[[nodiscard]] std::optional<std::filesystem::path> find_log_folder(support::tasks::Pool& blocking,
                                                                   const std::filesystem::path& root,
                                                                   std::string_view path_text);

/// The found folder's "log.ndjson", else `<base>/<identifier>/log.ndjson`.
/// Creates no folder.
[[nodiscard]] std::filesystem::path log_file_path(support::tasks::Pool& blocking, const std::filesystem::path& root,
                                                  std::string_view path_text);

/// Every line of the file that reads as a `LogLine`, in file order. A file
/// that cannot be opened gives none; a read error or a line that is not
/// UTF-8 ends the list there.
[[nodiscard]] std::vector<LogLine> read_lines(support::tasks::Pool& blocking, const std::filesystem::path& file);

/// Replaces a log file with `content` through a temporary file beside it
/// renamed over it, so that a failure at any step (a full disk, a kill)
/// leaves the log as it was; the folder must exist. Its errors name the file.
/// The caller holds the log's write lock.
[[nodiscard]] std::expected<void, support::error::IoError> replace_log_file(const std::filesystem::path& file,
                                                                            std::string_view content);

/// Appends the line to the path's log (making its folder when needed), trims
/// the file, then sends "project-log-changed". A failure of the folder, the
/// write, the read-back or the trim is an `Unrecoverable` error, logged, and
/// no event is sent; a line already written stays.
[[nodiscard]] std::expected<void, CommandError> append_line(support::tasks::Pool& blocking,
                                                           const std::filesystem::path& root,
                                                           std::string_view path_text, const LogLine& line);

/// Records an automatic activity line (source "auto", a new id, now) in the
/// path's log. Never fails towards the caller: a failed append is one
/// warning, "project_logs: failed to append auto activity entry: " and the
/// error's debug form.
void append_auto_activity(support::tasks::Pool& blocking, const std::filesystem::path& root, std::string_view path_text,
                          std::string_view kind, std::string message, std::optional<std::string> path = std::nullopt);

/// Renames the path's existing log folder to `<clean name>-<short id>`. A
/// path without a log makes no folder; a folder of that name already there is
/// never replaced. Failures are only logged at debug level.
void rename_folder_to_display_name(support::tasks::Pool& blocking, const std::filesystem::path& root,
                                   std::string_view path_text, std::string_view display_name);

/// Moves the old path's log folder, whatever its form, to the plain
/// identifier of the new path. An existing folder there is never replaced.
/// Failures are only logged at debug level.
void migrate_log_folder(support::tasks::Pool& blocking, const std::filesystem::path& root,
                        std::string_view old_path_text, std::string_view new_path_text);

/// Sends "project-log-changed" with the path text through the application
/// handle kept for project logs; nothing before the handle is set, and a
/// failed send is ignored.
void emit_log_changed(std::string_view path_text);

/// Holds the write lock of one log (process-wide, per short identifier: two
/// paths that share one can reach the same display-name folder). Not
/// re-entrant: while it is held, call none of the changing operations above
/// for the same log. Released when dropped, on the thread that took it.
class LogWriteLock {
 public:
  struct Slot;
  LogWriteLock(LogWriteLock&& other) noexcept;
  LogWriteLock& operator=(LogWriteLock&&) = delete;
  LogWriteLock(const LogWriteLock&) = delete;
  LogWriteLock& operator=(const LogWriteLock&) = delete;
  ~LogWriteLock();

 private:
  friend LogWriteLock lock_log_writes(std::string_view path_text);
  explicit LogWriteLock(std::shared_ptr<Slot> slot);

  std::shared_ptr<Slot> slot_;
};

/// Waits for, and takes, the write lock of the path's log.
[[nodiscard]] LogWriteLock lock_log_writes(std::string_view path_text);

/// Waits for, and takes, the lock across processes of every log under
/// `root` (one lock file for them all), taken once by a change inside its
/// write locks. `make` makes the folder for the lock file; without it a
/// missing folder (no log to change) takes none. A lock that cannot be taken
/// (its file a folder, a link or a FIFO, a file system without locks) is the
/// error, naming the lock file: the change is refused, as every shared
/// store's is, rather than made where another copy of the program may be
/// rewriting the same log.
[[nodiscard]] std::expected<std::optional<orvandel::state::StoreLock>, support::error::IoError>
lock_logs_across_processes(support::tasks::Pool& blocking, const std::filesystem::path& root, bool make);

}  // namespace orvandel::commands::project_logs
