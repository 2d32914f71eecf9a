#pragma once
// The backup that applying package changes takes first when the interface
// preference `autoBackupBeforeInstall` is on: the whole project (of the
// Library folder only its LastSceneManagerSetup.txt, and without the VPM
// packages when `excludeVpmPackagesFromBackup` is on) as a new archive
//
//   <backup folder>/<project folder name>-<%Y-%m-%dT%H-%M-%S>-auto.zip
//
// in the folder that the settings name (`projectBackupPath`, else
// ProjectBackups in the environment folder, stored back when it was not
// set). When that name is taken, "-1", "-2", ... are tried before ".zip";
// an archive that exists is never replaced or removed.

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <support/tasks/pool.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/config/gui_config.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::project {

/// The file name's stem: the folder name of `project_path` (lossy; empty when
/// the path has none), "-", the local stamp of `now`, "-auto".
[[nodiscard]] std::string auto_backup_stem(const std::filesystem::path& project_path,
                                           std::chrono::system_clock::time_point now);

/// Writes the automatic backup of the project at `project_path` and answers
/// the archive's path. The settings are held for writing only while the
/// backup folder is read. Logs "auto-backup before install: {}" before the
/// files are collected, and "unknown backup format: {}, using zip-fast" for a
/// `backupFormat` it does not know. A failure (settings, folder, collection,
/// archive) is the `CommandError` made of it, which logs it; nothing of the
/// archive stays. Files are collected and compressed on `blocking`; the call
/// blocks until the archive is written.
[[nodiscard]] std::expected<std::filesystem::path, CommandError> backup_project_before_apply(
    support::tasks::Pool& blocking, state::SettingsState& settings, const velmoth_vpm::io::DefaultEnvironmentIo& io,
    const config::GuiConfig& config, std::string_view project_path, std::chrono::system_clock::time_point now);

}  // namespace orvandel::commands::project
