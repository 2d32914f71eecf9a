#include <orvandel/commands/unity_versions/uninstall.hpp>

#include <optional>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <platform/elevation/elevation.hpp>
#include <support/log/log.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>

#include <orvandel/commands/events.hpp>
#include <orvandel/commands/unity_versions/modules.hpp>

namespace orvandel::commands::unity_versions {

namespace {

namespace fs = std::filesystem;
namespace env = velmoth_vpm::environment;
using velmoth_litedb::ProjectDatabase;

void report_phase(const UninstallRun& run, std::string_view phase) {
  std::ignore =
      emit_unity_install_progress_event(run.app, InstallProgressPayload{run.version, std::string(phase), 0, 0});
}

void progress(const UninstallRun& run, const std::string& text) { std::ignore = run.context.emit_progress(text); }

std::expected<ProjectDatabase, CommandError> open_database(const UninstallRun& run, const UninstallServices& services) {
  auto joined =
      services.blocking->spawn([&] { return ProjectDatabase::connect(run.environment_root, services.connect); }).join();
  if (!joined) return std::unexpected(CommandError::from_error(joined.error().to_io_error()));
  if (!*joined) return std::unexpected(CommandError::from_chain(ErrorChain{joined->error().message, {}}));
  return std::move(**joined);
}

/// The record's `Path` when it is a text.
const std::string* record_path(const env::UnityVersionRecord& record) {
  const velmoth_litedb::bson::BsonValue* path = record.document.get("Path");
  return path ? path->as_string() : nullptr;
}

/// The `Path` texts of the registry, read under the database's lock.
std::expected<std::vector<std::string>, CommandError> registered_paths(const UninstallRun& run,
                                                                       const UninstallServices& services) {
  auto database = open_database(run, services);
  if (!database) return std::unexpected(std::move(database.error()));
  std::vector<std::string> paths;
  for (const env::UnityVersionRecord& record : env::get_unity_installations(database->db)) {
    if (const std::string* path = record_path(record)) paths.push_back(*path);
  }
  return paths;
}

/// The editor checks of `editor_folder_guard`: the install root to delete.
std::expected<fs::path, CommandError> guard_editor(const UninstallRun& run, std::string_view unity_path,
                                                   const UninstallServices& services) {
  auto root = support::tasks::run_blocking(*services.blocking, [&] { return check_editor_executable(unity_path); });
  if (!root || !*root) {
    return std::unexpected(CommandError::unrecoverable_message(root ? std::move(root->error())
                                                                    : std::string(unity_exe_not_found_message)));
  }
  auto registered = registered_paths(run, services);
  if (!registered) return std::unexpected(std::move(registered.error()));
  const RemovalRequest request{std::string(unity_path), **root, **root};
  auto guarded = support::tasks::run_blocking(*services.blocking,
                                              [&] { return guard_removal(request, *registered, services.guard); });
  if (!guarded || !*guarded) {
    return std::unexpected(CommandError::unrecoverable_message(guarded ? std::move(guarded->error())
                                                                       : std::string(unity_exe_not_found_message)));
  }
  return std::move(**guarded);
}

/// Deletes `path` on the blocking pool and judges the exit code.
std::expected<void, CommandError> delete_checked(const fs::path& path, const UninstallServices& services) {
  auto joined = services.blocking->spawn([&] { return services.delete_path(path); }).join();
  if (!joined) {
    // The runtime's description: the escaped exception's text when it had one.
    const support::tasks::JoinError& failure = joined.error();
    const bool described = failure.kind == support::tasks::JoinError::Kind::Panicked && !failure.message.empty();
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("uninstall task panicked: {}", described ? failure.message : failure.to_string())));
  }
  if (!*joined) return std::unexpected(std::move(joined->error()));
  if (const std::uint32_t code = **joined; code != 0) {
    return std::unexpected(
        CommandError::unrecoverable_message(uninstall_failed_text(code, services.permission_prompt)));
  }
  return {};
}

/// Drops the first record whose `Path` is exactly `unity_path` and saves;
/// a failure is only a warning.
void prune_uninstalled_unity(const UninstallRun& run, std::string_view unity_path, const UninstallServices& services) {
  const auto pruned = [&]() -> std::expected<void, CommandError> {
    auto database = open_database(run, services);
    if (!database) return std::unexpected(std::move(database.error()));
    for (const env::UnityVersionRecord& record : env::get_unity_installations(database->db)) {
      const std::string* path = record_path(record);
      if (path == nullptr || *path != unity_path) continue;
      env::remove_unity_installation(database->db, record);
      auto saved = support::tasks::run_blocking(*services.blocking, [&] { return database->save(); });
      if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
      if (!*saved) return std::unexpected(CommandError::from_chain(ErrorChain{saved->error().message, {}}));
      return {};
    }
    return {};
  }();
  if (!pruned) {
    support::log::warn(uninstall_target, "failed to prune uninstalled Unity from the local database: {}",
                       pruned.error().text());
  }
}

void finish(const UninstallRun& run, std::string_view unity_path) {
  report_phase(run, "done");
  std::ignore = emit_unity_modules_changed_event(run.app, unity_path);
}

/// Where a module's files lie below the editor folder; none when the
/// module's variation folder is not there.
std::optional<fs::path> module_target(const fs::path& editor_folder, const ModuleLocation& location,
                                      support::tasks::Pool& blocking) {
  const fs::path data = editor_folder / "Data";
  struct Target {
    const fs::path& data;
    support::tasks::Pool& blocking;
    std::optional<fs::path> operator()(const ModuleLocation::PlaybackEngine& e) const {
      return data / "PlaybackEngines" / e.folder;
    }
    std::optional<fs::path> operator()(const ModuleLocation::Variation& v) const {
      auto found = support::tasks::run_blocking(
          blocking, [&] { return find_variation_folder(data / "PlaybackEngines", v.folder, v.backend, v.excluded); });
      return found ? *found : std::nullopt;
    }
    std::optional<fs::path> operator()(const ModuleLocation::Documentation&) const { return data / "Documentation"; }
    std::optional<fs::path> operator()(const ModuleLocation::Language& l) const {
      return data / "Localization" / (l.code + ".po");
    }
  };
  return std::visit(Target{data, blocking}, location.kind);
}

}  // namespace

PathDeleter elevated_powershell_deleter(ElevatedRunner runner) {
  return [runner = std::move(runner)](const fs::path& path) {
    const std::string parameters = platform::elevation::deletion_parameters(support::url::utf8_lossy(path.native()));
    return run_elevated_and_wait(platform::elevation::powershell_program, parameters, platform::elevation::Show::Hidden,
                                 runner);
  };
}

std::string deleting_text(const fs::path& path, bool permission_prompt) {
  return permission_prompt
             ? fmt::format("Deleting {} (approve the Windows permission prompt if one appears)…", path.string())
             : fmt::format("Deleting {}…", path.string());
}

std::string uninstall_failed_text(std::uint32_t code, bool permission_prompt) {
  return permission_prompt
             ? fmt::format("Uninstall failed (exit code {}) — the permission prompt may have been declined", code)
             : fmt::format("Uninstall failed (exit code {})", code);
}

std::expected<void, CommandError> uninstall_unity_editor(const UninstallRun& run, std::string_view unity_path,
                                                         const UninstallServices& services) {
  report_phase(run, "uninstalling");
  auto root = guard_editor(run, unity_path, services);
  if (!root) return std::unexpected(std::move(root.error()));

  progress(run, deleting_text(*root, services.permission_prompt));
  if (auto deleted = delete_checked(*root, services); !deleted) return deleted;
  support::log::info(uninstall_target, "Uninstalled Unity Editor at {}", root->string());
  progress(run, "Uninstalled.");

  prune_uninstalled_unity(run, unity_path, services);
  finish(run, unity_path);
  return {};
}

std::expected<void, CommandError> uninstall_unity_module(const UninstallRun& run, std::string_view unity_path,
                                                         std::string_view module_id,
                                                         const UninstallServices& services) {
  report_phase(run, "uninstalling");
  const std::optional<fs::path> editor_folder = editor_root_of(unity_path);
  if (!editor_folder) return std::unexpected(CommandError::unrecoverable_message("invalid Unity.exe path"));
  const std::optional<ModuleLocation> location = ModuleLocation::from_id(module_id);
  if (!location) {
    return std::unexpected(CommandError::unrecoverable_message(fmt::format("unsupported module id: {}", module_id)));
  }
  if (auto editor = guard_editor(run, unity_path, services); !editor) return std::unexpected(std::move(editor.error()));

  const std::optional<fs::path> target = module_target(*editor_folder, *location, *services.blocking);
  if (!target) {
    progress(run, fmt::format("{} wasn't installed — nothing to do.", module_id));
    finish(run, unity_path);
    return {};
  }
  auto checked =
      support::tasks::run_blocking(*services.blocking, [&] { return guard_module_target(*editor_folder, *target); });
  if (!checked || !*checked) {
    return std::unexpected(CommandError::unrecoverable_message(checked ? std::move(checked->error())
                                                                       : std::string(unity_exe_not_found_message)));
  }

  progress(run, deleting_text(*target, services.permission_prompt));
  if (auto deleted = delete_checked(*target, services); !deleted) return deleted;
  support::log::info(uninstall_target, "Uninstalled Unity module {} at {}", module_id, target->string());
  progress(run, fmt::format("{} uninstalled.", module_id));
  finish(run, unity_path);
  return {};
}

}  // namespace orvandel::commands::unity_versions
