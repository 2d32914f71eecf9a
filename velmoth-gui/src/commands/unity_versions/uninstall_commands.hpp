#pragma once
// The two uninstall commands of the Installs page:
//
//   unity_uninstall_editor  {channel, version, unityPath}          -> {"type":"Started"}
//   unity_uninstall_module  {channel, version, unityPath, module}  -> {"type":"Started"}
//
// Every argument is a text. Each command answers at once and runs its work
// (`uninstall.hpp`) as a task that reports on the channel and always ends
// with the channel's finished event; every refusal arrives there. Neither
// listens for the channel's cancel: a deletion under way cannot be stopped,
// and the registry and the page must hear how it ended. Both need the
// managed `DefaultEnvironmentIo`, whose project database holds the editors.

#include <optional>

#include <support/tasks/pool.hpp>
#include <velmoth_litedb/project_database.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/unity_versions/uninstall.hpp>

namespace orvandel::commands::unity_versions {

struct UninstallArmsOptions {
  velmoth_litedb::ConnectOptions connect{};
  /// The system's deletion when empty.
  PathDeleter delete_path{};
  /// The system's answer when none.
  std::optional<bool> permission_prompt{};
  GuardSources guard{};
};

/// Defines both commands. Their work runs on `blocking`, which must outlive
/// every run.
void define_uninstall_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, UninstallArmsOptions options = {});

}  // namespace orvandel::commands::unity_versions
