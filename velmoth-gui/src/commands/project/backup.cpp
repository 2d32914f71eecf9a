/*
 * Runs a project backup in two stages. The first, inside the command call, looks up the managed
 * state and the arguments, then copies what the configuration and the settings say into a
 * `BackupRequest`. The second is a task that owns this request: it builds the archive name, makes
 * the folder, collects the files and compresses them with progress reports, and adds an activity
 * to the project's log at the end. Since the task works from the copied request, later changes to
 * the settings do not affect a backup that has started.
 */
#include <orvandel/commands/project/backup.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/text/duration.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/async_command.hpp>
#include <orvandel/commands/environment/projects/copy.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/project/backup_naming.hpp>
#include <orvandel/commands/project_logs/store.hpp>
#include <orvandel/commands/records.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/utils/backup_tree.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;
namespace naming = backup_naming;
using support::tasks::Pool;
using support::text::DurationText;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

using BackupStart = AsyncStart<FileProgress64, std::monostate>;
using BackupContext = AsyncCommandContext<FileProgress64>;

/// What the task is started with.
struct BackupRequest {
  std::string project_path;
  // As the user typed it; `run_backup` cleans it and may find nothing left to use.
  std::optional<std::string> custom_name;
  fs::path backup_folder;
  /// Lower-cased.
  std::string format;
  bool exclude_vpm_packages = false;
  fs::path environment_root;
};

/// Gathers the project's files and writes them into a new archive; the path
/// it was given (the next free name when `archive` was taken).
std::expected<fs::path, CommandError> write_backup(Pool& blocking, const BackupOptions& options,
                                                   const BackupRequest& request, const fs::path& archive,
                                                   const naming::BackupFormat& format, const BackupContext& context) {
  support::log::info(project_target, "Collecting files to backup {}...", request.project_path);
  const auto started = std::chrono::steady_clock::now();
  utils::CollectOptions collect;
  collect.exclude_vpm_packages = request.exclude_vpm_packages;
  collect.skip_library = true;
  auto tree = support::tasks::run_blocking(
      blocking, [&] { return utils::collect_backup_files(request.project_path, collect, blocking); });
  if (!tree) return std::unexpected(CommandError::from_error(tree.error()));
  // A count of seconds with fractions: 1500 ms is logged as 1.5.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  support::log::info(project_target, "Collecting files took {}, starting creating archive with {} files...",
                     took.count(), environment::projects::count_files(*tree));

  // What a killed run left in the backup folder goes first.
  compressor::remove_stale_partials(archive.parent_path());
  compressor::FileProgressTarget progress{context.window(), context.progress_event()};
  // `tree` is given away here, so its files had to be counted for the log before this call.
  // `context.stop()` lets a cancel reach the compressor while it works.
  auto written = compressor::compress_folder(blocking, std::move(progress), std::move(*tree), archive, format.option,
                                             format.method, context.stop(), options.compress);
  // Comes before the test of `written`, so that a stop request is dealt with first and not
  // reported as a backup error that the cancel itself caused.
  context.check_stop();  // a cancelled write has removed its archive
  if (!written) return std::unexpected(CommandError::from_backup_error(written.error()));
  support::log::info(project_target, "Creating backup archive for {} finished!", request.project_path);
  return std::move(*written);
}

std::expected<std::monostate, CommandError> run_backup(Pool& blocking, const BackupOptions& options,
                                                       const BackupRequest& request, BackupContext& context) {
  // A path such as `/` or one ending in `..` has no folder name to build on, and the task fails
  // before any folder is made.
  const auto folder_name = naming::project_folder_name(request.project_path);
  if (!folder_name) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("Invalid project path: {}", request.project_path)));
  }
  std::string stem = *folder_name;
  if (request.custom_name) {
    if (auto cleaned = naming::clean_custom_name(*request.custom_name)) {
      stem += '-';
      stem += *cleaned;
    }
  }
  stem += '-';
  // The clock is read when the task gets here, not when the command was called.
  stem += naming::backup_stamp(options.now());

  // Must come before `write_backup`, which clears leftovers in this folder and then writes into
  // it.
  if (auto made = create_dir_all_with_err(blocking, request.backup_folder); !made) {
    return std::unexpected(std::move(made.error()));
  }
  support::log::info(project_target, "backup project: {} with {}", *folder_name, request.format);
  const auto started = std::chrono::steady_clock::now();
  const naming::BackupFormat format = naming::backup_format(request.format);
  if (!format.known) support::log::warn(project_target, "unknown backup format: {}, using zip-fast", request.format);

  // The compressor takes the next free name ("-1", "-2", ...) when this one
  // is taken, also by a backup of the same second that finishes first. A
  // failed write leaves no archive (the compressor removes its own), and
  // nothing else is deleted here.
  auto archive = write_backup(blocking, options, request, request.backup_folder / (stem + ".zip"), format, context);
  if (!archive) return std::unexpected(std::move(archive.error()));
  support::log::info(project_target, "backup written to: {}", archive->string());
  support::log::info(project_target, "backup finished in {}",
                     DurationText{std::chrono::steady_clock::now() - started});
  // Reached only once the archive is written, so a failed or cancelled backup adds no activity.
  // The path logged is the one the compressor chose, which may carry a "-1".
  project_logs::append_auto_activity(blocking, request.environment_root, request.project_path, backup_activity_kind,
                                     "Created a backup", archive->string());
  return std::monostate{};
}

CommandResult create_backup(Pool& blocking, const BackupOptions& options, Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(config.error());
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(settings.error());
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(io.error());
  auto channel = in.args.required_string("channel");
  if (!channel) return std::unexpected(channel.error());
  auto project_path = in.args.required_string("projectPath");
  if (!project_path) return std::unexpected(project_path.error());
  auto custom_name = in.args.optional_string("customName");
  if (!custom_name) return std::unexpected(custom_name.error());

  // The lambda refers to locals of this function, so it has to run before `run_async_command`
  // returns. An error it returns fails the command itself; otherwise it hands back the task to
  // start.
  auto answer = run_async_command<FileProgress64, std::monostate>(
      in.workers, *channel, in.call.calling_window(), [&]() -> std::expected<BackupStart, CommandError> {
        BackupRequest request;
        request.project_path = *project_path;
        request.custom_name = *custom_name;
        request.environment_root = (*io)->root();
        {
          // The snapshot lives only in this block, so it is let go before the blocking work on the
          // settings.
          const auto snapshot = (*config)->get();
          request.format = naming::ascii_lower(snapshot->config.backup_format);
          request.exclude_vpm_packages = snapshot->config.exclude_vpm_packages_from_backup;
        }
        auto folder = support::tasks::run_blocking(blocking, [&]() -> std::expected<std::string, support::error::IoError> {
          auto guard = (*settings)->load_mut(**io);
          if (!guard) return std::unexpected(guard.error());
          auto path = guard->update([](velmoth_vpm::environment::Settings& s, bool& changed) {
            return utils::default_project_backup_path(s, changed);
          });
          if (!path) return std::unexpected(path.error());  // dropped unsaved
          // `save` consumes the guard. A default folder that could not be stored fails the command
          // before any task starts.
          if (auto saved = std::move(*guard).save(); !saved) return std::unexpected(saved.error());
          return std::move(*path);
        });
        if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
        request.backup_folder = *folder;
        // The task can outlive this call, so the options and the request are captured by value;
        // the pool alone stays a reference and must live longer than the task.
        return BackupStart::next([&blocking, options, request = std::move(request)](BackupContext& context) {
          return run_backup(blocking, options, request, context);
        });
      });
  if (!answer) return std::unexpected(CommandFailure(std::move(answer.error())));
  return std::move(*answer);
}

}  // namespace

void define_project_backup_arms(Dispatcher& dispatcher, Pool& blocking, BackupOptions options) {
  (void)dispatcher.define("project_create_backup", [&blocking, options = std::move(options)](Invocation& in) {
    // Every call copies the handler's options into its task, so they stay valid however long that
    // task runs.
    return create_backup(blocking, options, in);
  });
}

}  // namespace orvandel::commands::project
