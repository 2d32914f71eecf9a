#pragma once
// The settings page's reply:
//
//   environment_get_settings  {}  -> GuiEnvironmentSettings
//
// One object with the registered Unity editors, the Unity Hub path, the
// default folders and the interface options. Answering completes the
// package-manager settings: a Unity Hub found at a known place and the
// default folders are stored, and the settings files are written only when
// one of them was (a page view never rewrites unchanged files).
//
// Locks, never two at once: the project database (reading the editors, then
// closed), then the settings writer (until the save).

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <support/error/error.hpp>
#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/settings.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/projects/document_steps.hpp>
#include <orvandel/config/gui_config.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::environment::settings {

/// What the settings page shows; `to_json` writes the keys in the order
/// of the fields.
struct GuiEnvironmentSettings {
  std::string default_project_path;
  std::string project_backup_path;
  /// Empty when none is set and none was found.
  std::string unity_hub;
  /// The usable editors of the project database, in `_id` order.
  std::vector<projects::UnityVersionEntry> unity_paths;
  bool show_prerelease_packages = false;
  std::string backup_format;
  std::string release_channel;
  bool use_pellix_for_zur_protocol = false;
  /// Null when never set; an empty list stays an empty array.
  std::optional<std::vector<std::string>> default_unity_arguments;
  bool gui_compact = false;
  orvandel::config::UnityHubAccessMethod unity_hub_access_method = orvandel::config::UnityHubAccessMethod::ReadConfig;
  bool exclude_vpm_packages_from_backup = false;

  /// `unity_paths` entries are [path, version text, loaded from hub].
  [[nodiscard]] support::json::Value to_json() const;
};

/// A default-folder step of the settings: the stored folder, or the default
/// one, stored in the settings with `changed` set.
using DefaultFolderFn = std::function<std::expected<std::string, support::error::IoError>(
    velmoth_vpm::environment::Settings& settings, bool& changed)>;

/// What the reply runs on; the program's come from `program_services`.
struct SettingsReplyServices {
  /// Database and settings-lock work.
  support::tasks::Pool* blocking = nullptr;
  /// How long opening the project database waits for its lock.
  velmoth_litedb::ConnectOptions connect;
  /// Where Unity Hub is looked for when the settings name no existing file.
  std::vector<std::string> unity_hub_candidates;
  DefaultFolderFn project_folder;
  DefaultFolderFn backup_folder;

  /// `blocking`, the database's own wait limit, this machine's Unity Hub
  /// candidates and the user's default folders.
  [[nodiscard]] static SettingsReplyServices program_services(support::tasks::Pool& blocking);
};

/// The reply, in this order: the interface options from the configuration
/// snapshot (no lock); the editors of the project database (opened under its
/// lock and closed again; a document without a text `Path`, or whose
/// `Version` is no text naming a Unity version, is skipped); then, under the
/// settings writer, the Unity Hub lookup, the folder for new projects, the
/// backup folder and the pre-release switch; the settings are saved when the
/// lookup or a default folder changed them.
///
/// Failures are `Unrecoverable` with the error's text (logged): the database
/// cannot be opened, the settings cannot be loaded, a default folder is
/// needed without a home folder ("Failed to get home directory"), the save
/// fails. Before the save, a failure writes nothing.
[[nodiscard]] std::expected<GuiEnvironmentSettings, CommandError> get_environment_settings(
    const state::GuiConfigState& config, state::SettingsState& settings,
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const SettingsReplyServices& services);

/// Defines `environment_get_settings`.
void define_settings_reply_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::settings
