#pragma once
// Which editors Unity Hub knows, found in one of two ways, and the editor
// registry brought in line with them:
//
//   ReadConfig  Unity Hub's own files and its install folders, read without
//               starting any program (`find_hub_editors_in_files`);
//   CallHub     Unity Hub's headless command line "editors -i"
//               (`list_hub_editors_by_command`).
//
// `sync_unity_installations_from_hub` is one run of the editor list refresh;
// its caller makes sure that only one runs at a time.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <platform/known_folder/known_folder.hpp>
#include <support/error/error.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity/version_run.hpp>
#include <velmoth_vpm/unity_hub/install_scan.hpp>

namespace velmoth_vpm::unity_hub {

using HubEditors = std::vector<environment::HubEditor>;
using DiscoveryResult = std::expected<HubEditors, support::error::IoError>;

/// How the editors are found (the interface preference `unityHubAccessMethod`).
enum class HubAccessMethod : std::uint8_t { ReadConfig, CallHub };

/// Where the file road looks: the environment variables and the home folder
/// it takes its folders from, and the layout of the install folders.
struct HubFilesOptions {
  platform::known_folder::Sources sources = platform::known_folder::system_sources();
  EditorLayout layout = native_editor_layout();
  /// The rules by which the secondary folder is compared with the default one.
  platform::path::Style style = platform::path::native_style;
};

/// The default install folder: the program files folder joined with
/// "Unity/Hub/Editor"; none when that folder is unknown.
[[nodiscard]] std::optional<std::filesystem::path> default_install_folder(const HubFilesOptions& options);

/// The editors of the file road, in order: those of the default install
/// folder, then those of the secondary install folder (when there is one and
/// it is not the default folder), then those of "editors-v2.json" that no
/// editor of the two folders matches by version and architecture. The
/// folders are scanned and the list read at the same time on `blocking`.
/// Fails when the Hub data folder (under AppData) or the all-users profile
/// is unknown, or with the error of an install folder that exists but
/// cannot be listed. Unity Hub's files never make it fail: one that is
/// missing, unreadable or malformed holds nothing.
[[nodiscard]] DiscoveryResult find_hub_editors_in_files(support::tasks::Pool& blocking,
                                                        const HubFilesOptions& options = {});

/// The editors named by the output of "editors -i", in order: each line
/// holding "installed at" gives the version before it (up to its first
/// space) and the path after it (trimmed of white space); other lines and
/// lines whose version does not parse are passed over. A line ends at "\n",
/// with one "\r" before it. Fails with "invalid utf8 from unity hub" for
/// output that is not UTF-8.
[[nodiscard]] DiscoveryResult parse_hub_editor_list(std::string_view output);

/// Runs `hub` with "--", "--headless", "editors", "-i" (directly, no shell),
/// standard output and error captured, and parses its output. Fails with the
/// start error, "Unity Hub failed to get installed unity versions" for an
/// exit other than 0, the parse's error, or, when it outlives `limit`, the
/// error of the kill (the Hub and its process group are killed). Blocking.
[[nodiscard]] DiscoveryResult list_hub_editors_by_command(const std::filesystem::path& hub,
                                                          std::chrono::nanoseconds limit = unity::PROGRAM_RUN_LIMIT);

/// What the command road needs of the settings: the Unity Hub executable,
/// found with the settings locked; a path found at a built-in place is
/// stored, and the settings are saved (their lock released) before the
/// answer. None when there is no Unity Hub; the error of the settings' load
/// or save.
using LocateUnityHub = std::function<std::expected<std::optional<std::filesystem::path>, support::error::IoError>()>;

struct HubSyncOptions {
  HubFilesOptions files{};
  /// How long Unity Hub may take to list its editors.
  std::chrono::nanoseconds run_limit = unity::PROGRAM_RUN_LIMIT;
  environment::RecordSyncOptions records{};
};

/// One refresh: the editors by `method`, then
/// `environment::update_unity_records_from_hub` with them. True once the
/// registry was synced; false when the command road found no Unity Hub (the
/// registry is then not opened); or the first error (the registry is not
/// opened before discovery has succeeded).
[[nodiscard]] std::expected<bool, support::error::IoError> sync_unity_installations_from_hub(
    HubAccessMethod method, const LocateUnityHub& locate, const io::DefaultEnvironmentIo& io,
    support::tasks::Pool& blocking, const HubSyncOptions& options = {});

}  // namespace velmoth_vpm::unity_hub
