#pragma once
// What the preference setters that touch a project need of its log: the
// environment file access (managed state "io"), with which the project logs
// are found, and one automatic activity line appended after a successful save.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/project_logs/store.hpp>

namespace orvandel::commands::environment::config {

/// The parameter name under which these setters take the environment file access.
inline constexpr std::string_view environment_io_field = "io";

/// The environment file access, or the "state not managed" rejection.
[[nodiscard]] inline std::expected<velmoth_vpm::io::DefaultEnvironmentIo*, ArgumentError> environment_io(
    const Invocation& in) {
  return managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, environment_io_field);
}

/// Appends the line (source "auto", no `path` of its own) to the log of the
/// project `path_text` and returns once the attempt is over. Never fails: a
/// failed append is the project log's own warning.
///
/// The log's file work runs on the configuration's blocking pool (these
/// setters run only once the configuration was found).
inline void record_project_activity(Invocation& in, const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                    std::string_view path_text, std::string_view kind, std::string message) {
  auto store = config_state(in);
  support::tasks::Pool& pool = store ? (*store)->blocking() : in.workers;
  project_logs::append_auto_activity(pool, io.root(), path_text, kind, std::move(message));
}

}  // namespace orvandel::commands::environment::config
