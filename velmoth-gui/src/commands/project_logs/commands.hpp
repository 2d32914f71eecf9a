#pragma once
// The eleven commands the interface reads and edits project logs with. Each
// takes the environment root from the managed `DefaultEnvironmentIo` ("io")
// and finds the log on disk again; nothing is kept between calls.
//
//   project_logs_get                  {identifier, displayName?}  -> ProjectLog
//   project_logs_folder_path          {identifier, displayName?}  -> folder text | null
//   project_logs_dir_get              {}                          -> text of the folder of all logs
//   project_logs_add_note             {identifier, text}          -> null  (appends)
//   project_logs_add_manual_activity  {identifier, message}       -> null  (appends)
//   project_logs_edit_note            {identifier, id, text}      -> null  (rewrites)
//   project_logs_delete_note          {identifier, id}            -> null  (rewrites)
//   project_logs_delete_activity      {identifier, id}            -> null  (rewrites)
//   project_logs_clear_notes          {identifier}                -> null  (rewrites)
//   project_logs_clear_activity       {identifier}                -> null  (rewrites)
//   project_logs_clear_all            {}                          -> null  (removes every log)
//
// Replies:
//   ProjectLog     {"activity":[ActivityEntry...],"notes":[NoteEntry...],"path":"…"|null}
//   ActivityEntry  {"id":"…","at":1700000000000,"source":"…","kind":"…","message":"…","path":"…"|null}
//   NoteEntry      {"id":"…","at":1700000000000,"text":"…"}
// Both lists are in file order, oldest first.
//
// A rewrite holds the log's write lock from its read to its write, so that
// no line appended meanwhile is lost; it reads on past lines that are not
// UTF-8 or not log lines (those alone are dropped), writes every kept line
// anew in the writer's form in one write over the file (its folder is never
// made), and then always sends "project-log-changed" with the identifier,
// also when nothing matched.

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project_logs/log_line.hpp>

namespace orvandel::commands::project_logs {

/// Sent with null once every log is gone.
inline constexpr std::string_view cleared_all_event = "project-logs-cleared-all";

/// Replaces the whole content of `file` with the lines, each in the writer's
/// form and ended by a line feed (no lines: an empty file), in one write. The
/// file is created when missing, its folder never. A failure is the file
/// system's error as `Unrecoverable`, logged. Takes no lock: the caller holds
/// the log's write lock.
[[nodiscard]] std::expected<void, CommandError> rewrite_lines(support::tasks::Pool& blocking,
                                                             const std::filesystem::path& file,
                                                             std::span<const LogLine> lines);

/// Under the log's write lock, reads the log of `identifier`, keeps the lines
/// `keep` accepts (in their order) and rewrites the file with them; then
/// sends "project-log-changed". A file that exists but cannot be read is an
/// error and is left as it is.
[[nodiscard]] std::expected<void, CommandError> retain_lines(support::tasks::Pool& blocking,
                                                            const std::filesystem::path& root,
                                                            std::string_view identifier,
                                                            const std::function<bool(const LogLine&)>& keep);

/// Gives the eleven commands their arms; their file work runs on `blocking`,
/// which must outlive the dispatcher's tasks.
void define_project_logs_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::project_logs
