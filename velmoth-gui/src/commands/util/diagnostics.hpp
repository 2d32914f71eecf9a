#pragma once
// `util_collect_diagnostics`: the plain-text report of a problem report — the
// program's and system's versions, the time, optionally one project's Unity
// version, locked packages and health findings, and the recent log — with the
// user's home folder masked as "~".

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/project_health/check.hpp>
#include <orvandel/commands/project_health/runner.hpp>
#include <orvandel/logging/logging.hpp>

namespace orvandel::commands::util {

/// At most this many of the newest log records are listed.
inline constexpr std::size_t diagnostics_log_lines = 200;

using HealthCheckRun = std::function<std::expected<std::vector<project_health::HealthFinding>, CommandError>(
    const std::filesystem::path& project)>;

struct DiagnosticsInputs {
  std::string_view version;
  std::string os;
  std::string time;
  std::optional<std::string> project_path;
  /// Run only with a project path.
  HealthCheckRun health_check;
  std::vector<logging::LogEntry> log;
};

/// The report before masking.
[[nodiscard]] std::string diagnostics_report(const DiagnosticsInputs& inputs);

/// `text` with every occurrence of `home`, then of `home` with its
/// backslashes turned into slashes, replaced by "~"; unchanged for an empty
/// `home`.
[[nodiscard]] std::string mask_home_folder(std::string text, std::string_view home);

struct DiagnosticsServices {
  /// The ring the log section is read from; the process-wide one when null.
  logging::RecentLogEntries* log_ring = nullptr;
  /// The health check itself; the program's when empty.
  project_health::CheckProject health_check;
};

void define_diagnostics_arm(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                            std::function<std::string()> os_text, DiagnosticsServices services);

}  // namespace orvandel::commands::util
