#pragma once
// The settings page's editors and the default Unity arguments:
//
//   environment_unity_versions               {}                                   -> GuiUnityVersions
//   environment_remove_unity                 {path}                               -> null
//   environment_get_default_unity_arguments  {}                                   -> [text, ...]
//   environment_set_default_unity_arguments  {defaultUnityArguments: [text]|null} -> null
//
// The list reads the editor registry (`unityVersions` of the project
// database) under the database's lock and writes nothing. The removal
// derives the editor's installation folder from its executable's path,
// passes it through `editor_folder_guard` (only a registered editor's own
// folder can go), deletes the record and saves the database, and only then,
// with the database closed, deletes the folder, never following a link. The
// default arguments live in the interface configuration; a list that was
// never set, or set to null, reads as [].
//
// Log target: "orvandel::commands::environment::settings".

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/path/path.hpp>
#include <support/error/error.hpp>
#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/document_steps.hpp>
#include <orvandel/commands/unity_versions/editor_folder_guard.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::environment::settings {

/// The editor version the interface suggests installing.
inline constexpr velmoth_vpm::version::UnityVersion recommended_unity_version{
    .major = 2022, .minor = 3, .revision = 22, .channel = velmoth_vpm::version::UnityChannel::Final, .increment = 1};

/// The reply of `environment_unity_versions`.
struct GuiUnityVersions {
  /// The usable records, in `_id` order.
  std::vector<projects::UnityVersionEntry> unity_paths;

  /// {"unity_paths": [[path, version text, loaded from hub], ...],
  ///  "recommended_version": "2022.3.22f1"}
  [[nodiscard]] support::json::Value to_json() const;
};

inline constexpr std::string_view not_recognized_message = "not a recognized Unity installation folder";
inline constexpr std::string_view drive_root_message = "refusing to remove a drive root";

/// The installation folder of an editor executable.
struct InstallFolder {
  /// What a removal deletes.
  std::string folder;
  /// The folder named after the editor's version: `folder` itself, or the
  /// folder holding a macOS bundle.
  std::string version_folder;
};

/// Whether a path names an existing entry (links followed).
using ExistsFn = std::function<bool(std::string_view path)>;

/// The folder of `path`, names compared with A to Z lower-cased (text that
/// is not UTF-8 made valid first): for a file "unity.exe" or "unity" whose
/// parent is "editor" and has a parent, that grandparent when it holds
/// Editor/Unity.exe or else Editor/Unity; otherwise, for "unity", the first
/// of its parent, grandparent and great-grandparent with the extension
/// "app". Fails with `not_recognized_message`, and with
/// `drive_root_message` when that folder has no parent.
[[nodiscard]] std::expected<InstallFolder, std::string> derive_install_folder(std::string_view path,
                                                                              platform::path::Style style,
                                                                              const ExistsFn& exists);

/// What the removal runs on; tests hand in their own.
struct UnityEditorsServices {
  support::tasks::Pool* blocking = nullptr;
  velmoth_litedb::ConnectOptions connect{};
  unity_versions::GuardSources guard{};
  /// Deletes a folder tree without following links.
  std::function<std::expected<void, support::error::IoError>(const std::filesystem::path&)> delete_tree;

  /// `blocking`, the database's own wait, the system's folders and deletion.
  [[nodiscard]] static UnityEditorsServices program_services(support::tasks::Pool& blocking);
};

/// The registry's usable editors; a database that cannot be opened fails.
[[nodiscard]] std::expected<GuiUnityVersions, CommandError> unity_versions(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const UnityEditorsServices& services);

/// Removes the editor of `path`, in order: the folder (refused as not
/// recognized or as a drive root), the database opened, the guard with the
/// first record whose `Path` is `path` byte for byte, that record deleted,
/// the database saved and closed, the folder deleted, "uninstalled Unity:
/// removed {}" logged (info). A failure before the save changes nothing; a
/// failed deletion leaves the record deleted.
[[nodiscard]] std::expected<void, CommandError> remove_unity(const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                             std::string_view path,
                                                             const UnityEditorsServices& services);

/// The stored default arguments, [] when none are set; no lock.
[[nodiscard]] std::vector<std::string> default_unity_arguments(const state::GuiConfigState& config);

/// Stores the list as given (order, repeats and empty texts kept), or null.
[[nodiscard]] std::expected<void, CommandError> set_default_unity_arguments(
    state::GuiConfigState& config, std::optional<std::vector<std::string>> arguments);

/// Defines the four commands. Database and file work runs on `blocking`,
/// which must outlive every call.
void define_unity_editor_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);
/// The same with the given services (their `blocking` is used).
void define_unity_editor_arms(Dispatcher& dispatcher, UnityEditorsServices services);

}  // namespace orvandel::commands::environment::settings
