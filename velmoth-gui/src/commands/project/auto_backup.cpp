/*
 * Takes a backup of a whole project in one blocking call, step by step: the backup folder comes
 * from the settings, the name from the project path and the caller's time, the compression from
 * the configuration, and then the files are gathered and handed to the compressor. A step that
 * fails returns at once with its error as a `CommandError`, so later steps can rely on what the
 * earlier ones made. An unknown format is only logged.
 */
#include <orvandel/commands/project/auto_backup.hpp>

#include <string>
#include <utility>

#include <support/log/log.hpp>
#include <velmoth_vpm/io/file_system.hpp>

#include <orvandel/commands/project/backup_naming.hpp>
#include <orvandel/commands/project/planning.hpp>
#include <orvandel/compressor/compressor.hpp>
#include <orvandel/utils/backup_tree.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;
using support::error::IoError;

std::string auto_backup_stem(const fs::path& project_path, std::chrono::system_clock::time_point now) {
  // For `/work/MyGame` this gives `MyGame-<stamp>-auto`, where a local time of 14:07:09 ends the
  // stamp in `T14-07-09`. A path without a folder name is no error here, unlike in the project
  // backup command.
  return backup_naming::project_folder_name(project_path).value_or("") + "-" + backup_naming::backup_stamp(now) +
         "-auto";
}

namespace {

/// The backup folder from the settings, storing the default one when none
/// is set. The settings lock is held only here.
std::expected<fs::path, IoError> backup_folder(support::tasks::Pool& blocking, state::SettingsState& settings,
                                               const velmoth_vpm::io::DefaultEnvironmentIo& io) {
  // Captures by reference, which holds because this function waits for the result before
  // `settings` and `io` can go away.
  return support::tasks::run_blocking(blocking, [&]() -> std::expected<fs::path, IoError> {
    auto guard = settings.load_mut(io);
    if (!guard) return std::unexpected(std::move(guard.error()));
    auto folder = guard->update(
        [](velmoth_vpm::environment::Settings& s, bool& changed) { return utils::default_project_backup_path(s, changed); });
    // Saved also after a failed read: the guard must end by a save.
    auto saved = std::move(*guard).save();
    // When both the read and the save failed, the read error is the one reported.
    if (!folder) return std::unexpected(std::move(folder.error()));
    if (!saved) return std::unexpected(std::move(saved.error()));
    return fs::path(std::move(*folder));
  });
}

}  // namespace

std::expected<fs::path, CommandError> backup_project_before_apply(support::tasks::Pool& blocking,
                                                                  state::SettingsState& settings,
                                                                  const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                                  const config::GuiConfig& config,
                                                                  std::string_view project_path,
                                                                  std::chrono::system_clock::time_point now) {
  auto folder = backup_folder(blocking, settings, io);
  if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
  const fs::path project(project_path);
  // The ".zip" is appended to this stem as text below: with a folder named `Game.v2`, replacing
  // the extension instead would cut the name back to `Game`.
  const std::string stem = auto_backup_stem(project, now);

  const backup_naming::BackupFormat format = backup_naming::backup_format(config.backup_format);
  if (!format.known) {
    support::log::warn(project_target, "unknown backup format: {}, using zip-fast",
                       backup_naming::ascii_lower(config.backup_format));
  }

  // The folder may be a default that does not exist yet, so it is made before the compressor
  // writes into it.
  auto created = support::tasks::run_blocking(blocking, [&] { return velmoth_vpm::io::create_dir_all(*folder); });
  if (!created) return std::unexpected(CommandError::from_error(created.error()));

  const utils::CollectOptions options{.exclude_vpm_packages = config.exclude_vpm_packages_from_backup,
                                      .skip_library = true};
  auto tree = utils::collect_backup_files(project, options, blocking);
  if (!tree) return std::unexpected(CommandError::from_error(tree.error()));
  // The compressor takes the next free name ("-1", "-2", ...) when this one
  // is taken; the log names the archive as written.
  auto written = compressor::compress_folder(blocking, std::nullopt, std::move(*tree), *folder / (stem + ".zip"),
                                             format.option, format.method);
  // Compressor errors have a conversion of their own; the failures above go through `from_error`.
  if (!written) return std::unexpected(CommandError::from_backup_error(written.error()));
  support::log::info(project_target, "auto-backup before install: {}", written->string());
  return std::move(*written);
}

}  // namespace orvandel::commands::project
