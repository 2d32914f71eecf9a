#pragma once
// Running the health check and its repairs on the blocking pool, the two
// commands that do so, and the file helpers the check and the repairs share.
//
//   project_health_check  {projectPath}           -> [HealthFinding, ...]
//   project_health_fix    {projectPath, issueId}  -> "<success message>"
//
// A repair's failure message is the fix command's `Unrecoverable` error.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/project_health/check.hpp>

namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::project_health {

using Clock = std::function<std::chrono::system_clock::time_point()>;
using CheckProject = std::function<std::vector<HealthFinding>(const std::filesystem::path& project)>;

/// The findings of `check` (the health check) for `project`, run on
/// `blocking` and waited for. When that job does not complete (it threw or
/// was cancelled): `Unrecoverable` "health check failed: {}" with the task's
/// end ("task panicked: ..."), logged.
[[nodiscard]] std::expected<std::vector<HealthFinding>, CommandError> run_project_health_check(
    support::tasks::Pool& blocking, std::filesystem::path project, const CheckProject& check = check_project);

/// The local time as "%Y%m%d-%H%M%S".
[[nodiscard]] std::string compact_local_timestamp(std::chrono::system_clock::time_point now);
[[nodiscard]] std::string compact_local_timestamp();

/// Copies the file to "<name>.orvandel-backup-<compact_local_timestamp(now)>"
/// in its own folder (the file's name with bytes that are not UTF-8 made
/// U+FFFD), replacing a file of that name and keeping the source's
/// modification time and permission bits; the copy's path. The file itself
/// is never changed.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> backup_copy(
    const std::filesystem::path& file, std::chrono::system_clock::time_point now);
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> backup_copy(
    const std::filesystem::path& file);

/// The whole file as UTF-8 text; a file that is not UTF-8 is an
/// `InvalidData` error "stream did not contain valid UTF-8".
[[nodiscard]] std::expected<std::string, support::error::IoError> read_text(const std::filesystem::path& file);

struct HealthOptions {
  /// The clock of the repair copies' and the removal folder's stamps.
  Clock now = [] { return std::chrono::system_clock::now(); };
  /// What `project_health_check` runs.
  CheckProject check = check_project;
};

/// Defines `project_health_check` and `project_health_fix`; their file work
/// runs on `blocking`, which must outlive the dispatcher's tasks.
void define_project_health_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, HealthOptions options = {});

}  // namespace orvandel::commands::project_health
