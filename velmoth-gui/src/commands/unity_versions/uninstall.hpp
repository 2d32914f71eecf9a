#pragma once
// Removing an installed editor, or one module of it, as the work of the
// long-running commands `unity_uninstall_editor` and `unity_uninstall_module`.
//
// Events of one editor run, in order (a failure ends early, never with
// "done" nor "unity-modules-changed"):
//
//   "unity-install-progress"  {version, "uninstalling", 0, 0}
//   {channel}:progress        "Deleting {install root}…"
//   {channel}:progress        "Uninstalled."
//   "unity-install-progress"  {version, "done", 0, 0}
//   "unity-modules-changed"   the executable's path as given
//
// then the finished event of the channel. A module run sends "{id}
// uninstalled." in place of "Uninstalled.", or only "{id} wasn't installed —
// nothing to do." when its files are not there. Where Windows asks for
// permission, the deletion's texts say so: "Deleting {} (approve the Windows
// permission prompt if one appears)…" and "Uninstall failed (exit code {}) —
// the permission prompt may have been declined"; here they are "Deleting
// {}…" and "Uninstall failed (exit code {})".
//
// Nothing is deleted before `editor_folder_guard` has passed the path. The
// deletion cannot be stopped once started, so the runs do not heed the
// page's cancel. After an editor is deleted, its first registry record with
// exactly this `Path` is dropped; a database that cannot be opened or saved
// then is only a warning. Log target: "orvandel::unity_hub".

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <support/tasks/pool.hpp>
#include <velmoth_litedb/project_database.hpp>

#include <orvandel/commands/async_command.hpp>
#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/unity_versions/editor_folder_guard.hpp>
#include <orvandel/commands/unity_versions/elevated.hpp>
#include <orvandel/shell/app.hpp>

namespace orvandel::commands::unity_versions {

inline constexpr std::string_view uninstall_target = "orvandel::unity_hub";

/// Deletes a folder tree or a file; the deleting process's exit code (0
/// once it is gone), or why no exit code came.
using PathDeleter = std::function<std::expected<std::uint32_t, CommandError>(const std::filesystem::path&)>;

/// The Windows deletion: the hidden, elevated PowerShell of
/// `platform::elevation::deletion_parameters`, started by `runner` (the
/// system's when empty).
[[nodiscard]] PathDeleter elevated_powershell_deleter(ElevatedRunner runner = {});

/// "Deleting {}…", with the permission prompt named when there is one.
[[nodiscard]] std::string deleting_text(const std::filesystem::path& path, bool permission_prompt);
/// "Uninstall failed (exit code {})", likewise.
[[nodiscard]] std::string uninstall_failed_text(std::uint32_t code, bool permission_prompt);

#ifdef _WIN32
inline constexpr bool native_permission_prompt = true;
#else
inline constexpr bool native_permission_prompt = false;
#endif

struct UninstallServices {
  /// Deletions, database and file work.
  support::tasks::Pool* blocking = nullptr;
  /// How long opening the project database waits for its lock.
  velmoth_litedb::ConnectOptions connect{};
  PathDeleter delete_path = delete_path_elevated;
  /// Whether the deletion asks the user for permission (the texts say so).
  bool permission_prompt = native_permission_prompt;
  GuardSources guard{};
};

/// What a run reports through and works on.
struct UninstallRun {
  shell::App& app;
  const AsyncCommandContext<std::string>& context;
  /// The environment root, whose project database holds the registry.
  std::filesystem::path environment_root;
  /// The version text the "unity-install-progress" events carry.
  std::string version;
};

/// The editor run: checks, deletes the install root, prunes the registry.
[[nodiscard]] std::expected<void, CommandError> uninstall_unity_editor(const UninstallRun& run,
                                                                       std::string_view unity_path,
                                                                       const UninstallServices& services);

/// The module run, in order: the editor folder ("invalid Unity.exe path"),
/// the module id ("unsupported module id: {}"), the editor's checks, the
/// module's files and their checks, the deletion.
[[nodiscard]] std::expected<void, CommandError> uninstall_unity_module(const UninstallRun& run,
                                                                       std::string_view unity_path,
                                                                       std::string_view module_id,
                                                                       const UninstallServices& services);

}  // namespace orvandel::commands::unity_versions
