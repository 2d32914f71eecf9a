#pragma once
// Steps that command bodies of several areas share, each with a fixed way of
// failing.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands {

/// The text a call is rejected with when a state it needs is not registered:
/// "state not managed for field `{field}` on command `{command}`. You must
/// call `.manage()` before using this command".
[[nodiscard]] std::string state_not_managed_message(std::string_view field, std::string_view command);

/// The managed state of type `T` that the command takes as its parameter
/// `field` ("config" for `GuiConfigState`, "io" for `DefaultEnvironmentIo`,
/// ...). When it is not registered the call is rejected, before any argument
/// is read, with `state_not_managed_message` as a plain JSON string; nothing
/// is logged. The state lives as long as the application, so the pointer
/// stays valid for the whole call.
template <class T>
[[nodiscard]] std::expected<T*, ArgumentError> managed_state(const Invocation& in, std::string_view field) {
  T* state = in.call.app ? in.call.app->try_state<T>() : nullptr;
  if (state == nullptr) return std::unexpected(ArgumentError{state_not_managed_message(field, in.info.name)});
  return state;
}

/// Loads the project in `path` with the project engine's loader `load`
/// (`path` -> std::expected<Project, IoError>); a failure becomes the
/// `Unrecoverable` error of its text and causes, logged once.
template <class Load>
[[nodiscard]] auto load_project(Load&& load, std::filesystem::path path)
    -> std::expected<typename std::invoke_result_t<Load, std::filesystem::path>::value_type, CommandError> {
  auto project = std::forward<Load>(load)(std::move(path));
  if (!project) return std::unexpected(CommandError::from_error(project.error()));
  return std::move(*project);
}

/// What `update_project_updated_at` needs of the creator tool's project
/// database: a connection (which holds the database's cross-process lock
/// until it is destroyed) that sets a project's last-modified time to now and
/// saves the file.
struct ProjectDatabaseConnection {
  /// A path without a record changes nothing; a relative path is an error.
  std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& project)>
      update_project_last_modified;
  std::function<std::expected<void, support::error::IoError>()> save;
};

/// Connects to the project database under the environment root.
using ConnectProjectDatabase =
    std::function<std::expected<ProjectDatabaseConnection, support::error::IoError>(const std::filesystem::path& root)>;

/// Records in the project database that `project` was just changed. Never
/// fails the caller: a failure is one line on standard error,
/// "error updating project updated_at on zur: {}".
void update_project_updated_at(const ConnectProjectDatabase& connect, const std::filesystem::path& environment_root,
                               const std::filesystem::path& project,
                               const std::function<void(std::string_view)>& write_stderr = {});

/// Creates `path` and its missing parents on `blocking`. A failure is logged
/// ("failed to create dir: {} (creating {})", `gui_toast` false) and answered
/// as the `Localizable` "general:error:failed to create dir missing drive"
/// when the path's top-most ancestor does not exist, else
/// "general:error:failed to create dir" with the path as "err".
[[nodiscard]] std::expected<void, CommandError> create_dir_all_with_err(support::tasks::Pool& blocking,
                                                                        const std::filesystem::path& path);

/// Copies the file at `relative_path` (below the environment root of `io`),
/// which exists but did not read in full, to a new sibling
/// "<name>.broken-<milliseconds>" (never over an existing file), and logs a
/// warning toast: `what`, then "; it was kept as <copy> before saving". A
/// partial copy is removed again and the failure answered. The stores whose
/// damaged files must survive the next save call it before that save.
[[nodiscard]] std::expected<void, support::error::IoError> keep_damaged_file_aside(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, std::string_view relative_path, std::string_view what);

}  // namespace orvandel::commands
