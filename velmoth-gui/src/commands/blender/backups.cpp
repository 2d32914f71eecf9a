#include <orvandel/commands/blender/backups.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <support/fs/remove_tree.hpp>
#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/utils/extract_zip.hpp>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/probe.hpp>
#include <orvandel/blender/tree.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/project/backup_naming.hpp>
#include <orvandel/compressor/compressor.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/utils/backup_listing.hpp>
#include <orvandel/utils/backup_tree.hpp>
#include <orvandel/utils/extract_zip_to_folder.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::blender {

namespace {

namespace fs = std::filesystem;
namespace json = support::json;
using support::error::IoError;

bool backups_is_folder(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool backups_anything_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

std::expected<void, IoError> backups_make_folders(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(IoError::from_code(ec, fmt::format("creating {}", folder.string())));
  return {};
}

std::expected<void, IoError> backups_make_folder(const fs::path& folder) {
  if (::mkdir(folder.c_str(), 0777) != 0) {
    return std::unexpected(IoError::from_errno(errno, fmt::format("creating {}", folder.string())));
  }
  return {};
}

std::expected<void, IoError> backups_rename_no_replace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return std::unexpected(IoError::from_errno(errno, fmt::format("renaming {}", from.string())));
  }
  return {};
}

/// Removes a working folder; a failure is only logged.
void backups_discard(support::tasks::Pool& blocking, const fs::path& folder) {
  auto removed = support::tasks::run_blocking(blocking, [&] { return support::fs::remove_tree(folder); });
  if (!removed) {
    support::log::warn(orvandel::blender::blender_target, "couldn't remove {}: {}", folder.string(),
                       removed.error().to_string());
  }
}

json::Value outcome(std::string_view name) { return json::Value(std::string(name)); }

CommandResult version_backup(Invocation& in, support::tasks::Pool& blocking, const BackupsOptions& options) {
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  const auto not_found = [&] {
    return CommandError::unrecoverable_message(fmt::format("Blender version not found: {}", *folder));
  };
  if (!orvandel::utils::is_single_path_component(*folder)) return std::unexpected(not_found());
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(not_found());
  const fs::path source = *versions / *folder;
  if (!backups_is_folder(source)) return std::unexpected(not_found());

  auto backups = version_backups_dir();
  if (!backups) return std::unexpected(CommandError::from_error(backups.error()));
  auto made = support::tasks::run_blocking(blocking, [&] { return backups_make_folders(*backups); });
  if (!made) return std::unexpected(CommandError::from_error(made.error()));

  const auto moment = options.now ? options.now() : std::chrono::system_clock::now();
  const fs::path archive =
      *backups / fmt::format("{}-{}.zip", *folder, orvandel::commands::project::backup_naming::backup_stamp(moment));

  orvandel::utils::CollectOptions walk;
  walk.whole_tree = true;
  walk.follow_inner_links = true;
  auto tree = support::tasks::run_blocking(
      blocking, [&] { return orvandel::utils::collect_backup_files(source, walk, blocking); });
  if (!tree) return std::unexpected(CommandError::from_error(tree.error()));

  const auto format = orvandel::commands::project::backup_naming::backup_format("zip-fast");
  orvandel::compressor::CompressOptions compress;
  compress.store_unix_modes = true;
  auto written = orvandel::compressor::compress_folder(blocking, std::nullopt, std::move(*tree), archive, format.option,
                                                       format.method, {}, compress);
  if (!written) return std::unexpected(CommandError::from_backup_error(written.error()));
  support::log::info(orvandel::blender::blender_target, "Blender version backup written: {}", written->string());
  return json::Value(path_text_lossy(*written));
}

CommandResult version_restore(Invocation& in, support::tasks::Pool& blocking) {
  auto backup_path = in.args.required_string("backupPath");
  if (!backup_path) return std::unexpected(std::move(backup_path.error()));
  auto folder_name = in.args.required_string("folderName");
  if (!folder_name) return std::unexpected(std::move(folder_name.error()));
  auto name = orvandel::blender::sanitize_folder_name(*folder_name);
  if (!name) return std::unexpected(std::move(name.error()));
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  const fs::path target = *versions / *name;
  if (backups_anything_at(target)) return outcome("AlreadyExists");

  auto made = support::tasks::run_blocking(blocking, [&] { return backups_make_folders(*versions); });
  if (!made) return std::unexpected(CommandError::from_error(made.error()));
  // A working folder left by a crash goes first.
  const fs::path working = *versions / (".restoring-" + *name);
  auto cleared = support::tasks::run_blocking(blocking, [&] { return support::fs::remove_tree(working); });
  if (!cleared) return std::unexpected(CommandError::from_error(cleared.error()));
  auto created = support::tasks::run_blocking(blocking, [&] { return backups_make_folder(working); });
  if (!created) return std::unexpected(CommandError::from_error(created.error()));

  if (backup_path->find('\0') != std::string::npos) {
    backups_discard(blocking, working);
    return std::unexpected(CommandError::unrecoverable_message("bad zip: the path holds a NUL byte"));
  }
  const fs::path archive{*backup_path};
  auto extracted = support::tasks::run_blocking(blocking, [&] {
    return orvandel::utils::extract_zip_to_folder(archive, working, velmoth_vpm::utils::restore_limits(),
                                                  {.apply_owner_modes = true});
  });
  if (!extracted || !*extracted) {
    backups_discard(blocking, working);
    if (!extracted) return std::unexpected(CommandError::from_error(extracted.error()));
    return std::unexpected(std::move(*extracted).error());
  }
  if (!orvandel::blender::find_blender_exe(working)) {
    backups_discard(blocking, working);
    return outcome("InvalidBackup");
  }
  auto renamed = support::tasks::run_blocking(blocking, [&] { return backups_rename_no_replace(working, target); });
  if (!renamed) {
    backups_discard(blocking, working);
    if (renamed.error().kind == support::error::ErrorKind::AlreadyExists) return outcome("AlreadyExists");
    return std::unexpected(CommandError::from_error(renamed.error()));
  }
  return outcome("Successful");
}

/// The copy's settings: the source's meta entry and, when it has a theme,
/// a theme record of its own.
void copy_version_settings(config::GuiConfig& config, const std::string& from, const std::string& to) {
  if (auto meta = config.blender_version_meta.find(from); meta != config.blender_version_meta.end()) {
    config::BlenderVersionMeta copy = meta->second;
    config.blender_version_meta.insert_or_assign(to, std::move(copy));
  }
  for (const config::BlenderVersionTheme& theme : config.blender_version_themes) {
    if (theme.version != from) continue;
    if (theme.theme_id) config.blender_version_themes.push_back({to, theme.theme_id});
    break;
  }
}

CommandResult version_duplicate(Invocation& in, support::tasks::Pool& blocking, const CopyTree& copy) {
  auto config_state = managed_state<state::GuiConfigState>(in, "config");
  if (!config_state) return std::unexpected(std::move(config_state.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto new_folder = in.args.required_string("newFolderName");
  if (!new_folder) return std::unexpected(std::move(new_folder.error()));
  auto from = orvandel::blender::listed_or_safe_key(*folder);
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = orvandel::blender::sanitize_folder_name(*new_folder);
  if (!to) return std::unexpected(std::move(to.error()));
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  const fs::path source = *versions / *from;
  const fs::path destination = *versions / *to;
  if (!backups_is_folder(source) || !orvandel::blender::find_blender_exe(source)) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format("Blender version not found: {}", *folder)));
  }
  if (backups_anything_at(destination)) return outcome("AlreadyExists");

  const fs::path working = *versions / (".duplicating-" + *to);
  auto cleared = support::tasks::run_blocking(blocking, [&] { return support::fs::remove_tree(working); });
  if (!cleared) return std::unexpected(CommandError::from_error(cleared.error()));
  auto joined = blocking.spawn([&copy, &source, &working] { return copy(source, working); }).join();
  if (!joined || !*joined) {
    backups_discard(blocking, working);
    if (!joined) {
      return std::unexpected(
          CommandError::unrecoverable_message("duplicate: task join error: " + joined.error().to_string()));
    }
    return std::unexpected(CommandError::from_error(joined->error()));
  }
  auto renamed =
      support::tasks::run_blocking(blocking, [&] { return backups_rename_no_replace(working, destination); });
  if (!renamed) {
    backups_discard(blocking, working);
    if (renamed.error().kind == support::error::ErrorKind::AlreadyExists) return outcome("AlreadyExists");
    return std::unexpected(CommandError::from_error(renamed.error()));
  }

  state::GuiConfigMutGuard guard = (*config_state)->load_mut();
  copy_version_settings(guard.config, *from, *to);
  if (auto saved = std::move(guard).save(); !saved) return std::unexpected(CommandError::from_error(saved.error()));
  return outcome("Successful");
}

CommandResult version_list_backups(Invocation& in, support::tasks::Pool& blocking) {
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto backups = version_backups_dir();
  if (!backups) return json::Value(json::Array());
  const std::string backups_text = path_text_lossy(*backups);
  auto joined = blocking
                    .spawn([&backups_text, &folder] {
                      return orvandel::utils::list_backup_zips(backups_text, *folder,
                                                               orvandel::utils::BackupNameRule::StampOrNumbered);
                    })
                    .join();
  if (!joined) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("list backups: task join error: {}", joined.error().to_string())));
  }
  if (!*joined) return std::unexpected(std::move(*joined).error());
  json::Array out;
  for (const records::BackupFileInfo& info : **joined) out.push_back(info.to_json());
  return json::Value(std::move(out));
}

}  // namespace

std::expected<std::filesystem::path, support::error::IoError> version_backups_dir() {
  auto environment = orvandel::utils::environment_folder();
  if (!environment) return std::unexpected(std::move(environment.error()));
  return *environment / std::string(version_backups_folder_name);
}

void define_backups_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, BackupsOptions options) {
  if (!options.copy_tree) options.copy_tree = orvandel::blender::copy_dir_recursive;
  auto shared = std::make_shared<const BackupsOptions>(std::move(options));
  (void)dispatcher.define("blender_version_backup", [&blocking, shared](Invocation& in) -> CommandResult {
    return version_backup(in, blocking, *shared);
  });
  (void)dispatcher.define("blender_version_restore_backup",
                          [&blocking](Invocation& in) -> CommandResult { return version_restore(in, blocking); });
  (void)dispatcher.define("blender_version_duplicate", [&blocking, shared](Invocation& in) -> CommandResult {
    return version_duplicate(in, blocking, shared->copy_tree);
  });
  (void)dispatcher.define("blender_version_list_backups",
                          [&blocking](Invocation& in) -> CommandResult { return version_list_backups(in, blocking); });
  (void)dispatcher.define("blender_version_backup_dir_get", [](Invocation&) -> CommandResult {
    auto backups = version_backups_dir();
    if (!backups) return std::unexpected(CommandError::from_error(backups.error()));
    return json::Value(path_text_lossy(*backups));
  });
}

}  // namespace orvandel::commands::blender
