#pragma once
// The two install commands of the Installs page, long-running in the channel
// protocol (they answer {"type":"Started"} and report on the channel):
//
//   unity_install_direct {channel, version, modules, unityPath?}
//   unity_hub_install_direct {channel}
//
// `unity_install_direct` works out the install folder before it starts and
// refuses the call when its arguments cannot name one safely: the version
// must be one plain name of ASCII letters, digits, ".", "-" and "_" (not "."
// or ".."), each module id likewise without ".", and `unityPath`, when
// given, an absolute path two levels below its install folder; a run into
// a given editor then first passes the editor uninstall's guard (a
// registered editor's own executable, no protected folder). Without
// `unityPath` the install folder is the base folder joined with the version:
// the interface configuration's `unityInstallDirOverride` (trimmed) when it
// holds one, else the program files folder joined with "Unity", "Hub" and
// "Editor".
//
// They take the managed `SharedHttpClient`, `GuiConfigState` and (the editor
// registry) `DefaultEnvironmentIo`, and the release service and hosts of the
// managed `ReleaseServices` when there is one.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/known_folder/known_folder.hpp>
#include <support/tasks/clock.hpp>
#include <velmoth_litedb/project_database.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/unity_versions/install.hpp>

namespace support::tasks {
class Pool;
}
namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::unity_versions {

/// Whether `version` is one plain name of ASCII letters, digits, ".", "-"
/// and "_", other than "." and "..".
[[nodiscard]] bool is_plain_version_name(std::string_view version);
/// Whether `id` is a non-empty name of ASCII letters, digits, "-" and "_".
[[nodiscard]] bool is_plain_module_id(std::string_view id);

/// The install folder of a call, or the refusal (logged):
///   "invalid Unity.exe path"                                  `unityPath` has no parent
///   "Unity.exe isn't nested under a versioned install root"   its parent has none
///   "Unity.exe path must be absolute: {}"
///   "invalid version {}: ..." / "invalid module id {}: ..."
/// `program_files` is asked only when the base folder is needed.
[[nodiscard]] std::expected<EditorInstallRequest, CommandError> editor_install_request(
    std::string version, std::vector<std::string> modules, const std::optional<std::string>& unity_path,
    const std::optional<std::string>& install_dir_override,
    const std::function<std::expected<std::filesystem::path, support::error::IoError>()>& program_files);

struct UnityInstallArmsOptions {
  support::tasks::Clock clock{};
  /// The placement of checked downloads; the build's own when none.
  std::optional<ComponentPlacer> placer = std::nullopt;
  /// Where private download folders are made; the system's temporary folder when empty.
  std::filesystem::path temporary_folder{};
  velmoth_litedb::ConnectOptions connect{};
  /// The known folders (program files, home).
  platform::known_folder::Sources folders = platform::known_folder::system_sources();
  /// The folders a module install into a given editor may not name.
  GuardSources guard{};
};

/// Defines the two commands. Blocking work runs on `blocking`, which must
/// outlive every call.
void define_unity_install_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                               UnityInstallArmsOptions options = {});

}  // namespace orvandel::commands::unity_versions
