/*
 * Connects the health check and the repairs to the command dispatcher, and holds the file helpers
 * they share. Both commands read their arguments, run the work on the blocking pool and wait for
 * it, then turn the outcome into JSON or a command error. read_text, backup_copy and
 * compact_local_timestamp serve the check and the repairs in the other files of this folder.
 */
#include <orvandel/commands/project_health/runner.hpp>

#include <utility>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_vpm/io/file_system.hpp>
#include <velmoth_vpm/utils/read_to_end.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/copy.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/project_health/fix.hpp>
#include <orvandel/logging/logging.hpp>

namespace orvandel::commands::project_health {

namespace fs = std::filesystem;
namespace json = support::json;
using support::error::ErrorKind;
using support::error::IoError;
using support::tasks::Pool;

// The task borrows `check` but owns `project`. Borrowing works because join waits for the task
// before this function returns; without that wait the reference could outlive its target.
std::expected<std::vector<HealthFinding>, CommandError> run_project_health_check(Pool& blocking, fs::path project,
                                                                                 const CheckProject& check) {
  auto joined = blocking.spawn([&check, project = std::move(project)] { return check(project); }).join();
  if (!joined) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("health check failed: {}", joined.error().to_string())));
  }
  return std::move(*joined);
}

// Uses local time and puts no separators inside the date or the time, so the text has no colon or
// slash and can be part of a file name on Windows too.
std::string compact_local_timestamp(std::chrono::system_clock::time_point now) {
  return logging::LocalTime::at(now).format("%Y%m%d-%H%M%S");
}

std::string compact_local_timestamp() { return compact_local_timestamp(std::chrono::system_clock::now()); }

std::expected<fs::path, IoError> backup_copy(const fs::path& file, std::chrono::system_clock::time_point now) {
  // A path that ends in a separator has no file name. The copy's name then starts with
  // ".orvandel-backup-" and line up inside that folder; otherwise "manifest.json" becomes
  // "manifest.json.orvandel-backup-" plus the stamp, beside the original.
  const std::string name = file.has_filename() ? path_text_lossy(file.filename()) : std::string();
  const std::string copy_name = fmt::format("{}.orvandel-backup-{}", name, compact_local_timestamp(now));
  const fs::path copy = file.has_filename() ? file.parent_path() / copy_name : file / copy_name;
  if (auto copied = environment::projects::copy_file_replacing(file, copy); !copied) {
    return std::unexpected(std::move(copied.error()));
  }
  return copy;
}

std::expected<fs::path, IoError> backup_copy(const fs::path& file) {
  return backup_copy(file, std::chrono::system_clock::now());
}

std::expected<std::string, IoError> read_text(const fs::path& file) {
  auto opened = velmoth_vpm::io::open(file);
  if (!opened) return std::unexpected(std::move(opened.error()));
  auto text = velmoth_vpm::utils::read_to_end(std::move(*opened));
  if (!text) return std::unexpected(std::move(text.error()));
  // Refusing other encodings here means that a repair stops before it has copied or written
  // anything, and that the check skips what depends on the file.
  if (!support::text::is_valid_utf8(*text)) {
    return std::unexpected(IoError(ErrorKind::InvalidData, "stream did not contain valid UTF-8"));
  }
  return std::move(*text);
}

// The handlers keep a reference to `blocking`, so the pool must outlive the dispatcher, while
// `check` and `now` are copied out of `options`.
void define_project_health_arms(Dispatcher& dispatcher, Pool& blocking, HealthOptions options) {
  (void)dispatcher.define("project_health_check", [&blocking, check = options.check](Invocation& in) -> CommandResult {
    auto project = in.args.required_string("projectPath");
    if (!project) return std::unexpected(project.error());
    auto findings = run_project_health_check(blocking, *project, check);
    if (!findings) return std::unexpected(CommandFailure(std::move(findings.error())));
    json::Array list;
    for (const HealthFinding& finding : *findings) list.push_back(finding.to_json());
    return json::Value(std::move(list));
  });
  (void)dispatcher.define("project_health_fix", [&blocking, now = options.now](Invocation& in) -> CommandResult {
    auto project = in.args.required_string("projectPath");
    if (!project) return std::unexpected(project.error());
    auto issue = in.args.required_string("issueId");
    if (!issue) return std::unexpected(issue.error());
    // The lambda borrows the arguments, which stay alive because join waits in the same statement.
    // The clock is read when the task runs, so time spent queued does not count towards the stamp.
    auto joined = blocking.spawn([&] { return fix_project(*project, *issue, now()); }).join();
    if (!joined) {
      return std::unexpected(CommandFailure(
          CommandError::unrecoverable_message(fmt::format("health fix failed: {}", joined.error().to_string()))));
    }
    // The outer layer told whether the task finished; this inner one holds the repair's own
    // refusal or failure, whose text becomes the error message unchanged.
    if (!*joined) return std::unexpected(CommandFailure(CommandError::unrecoverable_message(joined->error())));
    return json::Value(**joined);
  });
}

}  // namespace orvandel::commands::project_health
