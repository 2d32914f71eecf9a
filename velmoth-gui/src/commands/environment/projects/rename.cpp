#include <orvandel/commands/environment/projects/rename.hpp>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include <platform/path/path.hpp>
#include <support/log/log.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/environment/project_management.hpp>

#include <orvandel/commands/collections/store.hpp>
#include <orvandel/commands/environment/projects/config_keys.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/environment/projects/picker.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/picked_paths.hpp>
#include <orvandel/commands/project_logs/store.hpp>

namespace orvandel::commands::environment::projects {

namespace env = velmoth_vpm::environment;
namespace json = support::json;
namespace ppath = platform::path;
using support::error::IoError;
using velmoth_litedb::ProjectDatabase;

json::Value RenameProjectFolderResult::to_json() const {
  if (std::holds_alternative<InvalidName>(value)) return json::Value("InvalidName");
  if (std::holds_alternative<AlreadyExists>(value)) return json::Value("AlreadyExists");
  json::Object inner;
  inner.insert("new_path", json::Value(std::get<Successful>(value).new_path));
  json::Object outer;
  outer.insert("Successful", json::Value(std::move(inner)));
  return json::Value(std::move(outer));
}

std::string_view to_string(RelocateProjectResult result) {
  switch (result) {
    case RelocateProjectResult::Successful:
      return "Successful";
    case RelocateProjectResult::NoFolderSelected:
      return "NoFolderSelected";
    case RelocateProjectResult::InvalidSelection:
      return "InvalidSelection";
    case RelocateProjectResult::AlreadyTracked:
      return "AlreadyTracked";
  }
  return "Successful";
}

bool is_valid_folder_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (std::size_t i = 0; i < name.size();) {
    const auto c = support::text::decode_utf8(name, i);
    if (!c.valid) return false;
    const char32_t cp = c.code;
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
    if (std::u32string_view(U"\"*/:<>?\\|").find(cp) != std::u32string_view::npos) return false;
    i += c.length;
  }
  return true;
}

namespace {

constexpr std::string_view rename_project_not_found = "project not found";

/// Renames `from` to `to`, never replacing what is at `to`.
std::expected<void, IoError> rename_folder(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  const int err = errno;
  return std::unexpected(IoError::from_errno(err, fmt::format("failed to rename {} to {}", from, to)));
}

bool anything_at(const std::string& path) {
  struct stat st{};
  return ::lstat(path.c_str(), &st) == 0;
}

/// Stores `new_path` in the open record.
std::expected<void, CommandError> set_record_path(const RecordSteps& steps, ProjectDatabase& database,
                                                  env::ProjectRecord record, std::string_view new_path) {
  if (auto set = steps.set_path(record, new_path); !set) return std::unexpected(CommandError::from_error(set.error()));
  if (auto updated = env::update_project(database.db, record); !updated) {
    return std::unexpected(CommandError::from_error(updated.error()));
  }
  return {};
}

/// Whether a record other than `own` holds `path` (compared normalised).
std::expected<bool, CommandError> held_by_other_record(const ProjectDatabase& database, std::string_view path,
                                                       const env::ProjectRecord& own) {
  auto holder = env::find_project_by_path(database.db, path);
  if (!holder) return std::unexpected(CommandError::from_error(holder.error()));
  const std::optional<env::ProjectRecord>& found = *holder;
  return found.has_value() && found->path_str() != own.path_str();
}

/// The registering sequence of a path change: `userProjects` in the settings
/// names the new path when it ends, so the next list load keeps the record.
/// `saved` tells whether the database was saved.
ProjectRegistry path_registry(const PathChangeContext& context, const RecordSteps& steps, bool& saved) {
  return ProjectRegistry{context.settings, context.io, context.services,
                         [&steps, &saved](const ProjectListServices& services, const ProjectDatabase& database) {
                           auto done = steps.save(services, database);
                           saved = done.has_value();
                           return done;
                         }};
}

/// What follows a stored path change: the settings kept under the old path
/// text and the log folder move to the new one.
void carry_project_state(const PathChangeContext& context, std::string_view old_path, std::string_view new_path,
                         std::string_view after) {
  if (auto moved = migrate_project_config_keys(context.config, old_path, new_path); !moved) {
    support::log::error(projects_target, "failed to migrate project config keys after {}: {}", after,
                        moved.error().to_string());
  }
  project_logs::migrate_log_folder(*context.services.blocking, context.io.root(), old_path, new_path);
  // The groups that hold the project follow it; a failure is logged by the save.
  (void)support::tasks::run_blocking(*context.services.blocking, [&] {
    return collections::rename_members(
        context.io, false, [&](std::string_view member) { return ppath::equal(member, old_path, ppath::native_style); },
        new_path);
  });
}

}  // namespace

std::expected<RenameProjectFolderResult, CommandError> rename_project_folder(const PathChangeContext& context,
                                                                             std::string_view project_path,
                                                                             std::string_view new_name,
                                                                             const RecordSteps& steps) {
  using Result = RenameProjectFolderResult;
  const std::string_view name = support::text::trim_white_space(new_name);
  if (!is_valid_folder_name(name)) return Result{Result::InvalidName{}};
  support::tasks::Pool& blocking = *context.services.blocking;

  // The record is found by the normalised path, and the folder it names is
  // the one renamed: `projectPath` may be written through a link and "..",
  // which the system would resolve to another folder. It is found before the
  // disk changes, so a missing one changes nothing.
  std::string old_path;
  std::string new_path;
  bool invalid = false;
  bool taken = false;
  bool renamed = false;
  bool saved = false;
  auto registered = register_projects(
      path_registry(context, steps, saved),
      [&](ProjectDatabase& database) -> std::expected<ProjectChange, CommandError> {
        auto found = env::find_project_by_path(database.db, project_path);
        if (!found) return std::unexpected(CommandError::from_error(found.error()));
        if (!*found) return std::unexpected(CommandError::unrecoverable_message(std::string(rename_project_not_found)));
        const auto stored = (*found)->path_str();
        std::optional<std::string_view> parent;
        if (stored) parent = ppath::parent(*stored, ppath::native_style);
        if (!parent) {
          invalid = true;
          return ProjectChange::Discard;
        }
        old_path = std::string(*stored);
        new_path = ppath::join(*parent, name, ppath::native_style);
        if (!ppath::equal(new_path, old_path, ppath::native_style)) {
          // A record whose folder is gone may still hold the new path; two
          // records of one path would be merged by the next list load.
          auto held = held_by_other_record(database, new_path, **found);
          if (!held) return std::unexpected(std::move(held.error()));
          auto exists = support::tasks::run_blocking(blocking, [&] { return anything_at(new_path); });
          if (!exists) return std::unexpected(CommandError::from_error(exists.error()));
          if (*held || *exists) {
            taken = true;
            return ProjectChange::Discard;
          }
          auto moved = support::tasks::run_blocking(blocking, [&] { return rename_folder(old_path, new_path); });
          if (!moved) return std::unexpected(CommandError::from_error(moved.error()));
          renamed = true;
        }
        if (auto stored_path = set_record_path(steps, database, std::move(**found), new_path); !stored_path) {
          return std::unexpected(std::move(stored_path.error()));
        }
        return ProjectChange::Save;
      });
  if (!registered) {
    // Once the database is saved it names the new folder, which stays.
    if (renamed && !saved) {
      auto back = support::tasks::run_blocking(blocking, [&] { return rename_folder(new_path, old_path); });
      if (!back) {
        support::log::error(projects_target, "failed to rename {} back after a failed rename: {}", new_path,
                            back.error().to_string());
      }
    }
    if (!saved) return std::unexpected(std::move(registered.error()));
    support::log::error(projects_target, "renamed {} to {}, but the settings could not be written: {}", old_path,
                        new_path, registered.error().text());
  }
  if (invalid) return Result{Result::InvalidName{}};
  if (taken) return Result{Result::AlreadyExists{}};
  carry_project_state(context, old_path, new_path, "rename");
  return Result{Result::Successful{new_path}};
}

std::expected<RelocateProjectResult, CommandError> relocate_project(const PathChangeContext& context,
                                                                    std::string_view project_path,
                                                                    const std::string& picked) {
  auto loaded = support::tasks::run_blocking(*context.services.blocking,
                                             [&] { return context.services.load_project(picked); });
  if (!loaded) return RelocateProjectResult::InvalidSelection;

  const RecordSteps steps;
  std::string old_path(project_path);
  bool tracked = false;
  bool saved = false;
  auto registered =
      register_projects(path_registry(context, steps, saved),
                        [&](ProjectDatabase& database) -> std::expected<ProjectChange, CommandError> {
                          // Any record of the picked folder, however its path is written.
                          auto holder = env::find_project_by_path(database.db, picked);
                          if (!holder) return std::unexpected(CommandError::from_error(holder.error()));
                          if (*holder) {
                            tracked = true;
                            return ProjectChange::Discard;
                          }
                          auto found = env::find_project_by_path(database.db, project_path);
                          if (!found) return std::unexpected(CommandError::from_error(found.error()));
                          if (!*found)
                            return std::unexpected(
                                CommandError::unrecoverable_message(std::string(rename_project_not_found)));
                          if (auto stored = (*found)->path_str()) old_path = std::string(*stored);
                          if (auto stored = set_record_path(steps, database, std::move(**found), picked); !stored) {
                            return std::unexpected(std::move(stored.error()));
                          }
                          return ProjectChange::Save;
                        });
  if (!registered) {
    if (!saved) return std::unexpected(std::move(registered.error()));
    support::log::error(projects_target, "relocated {} to {}, but the settings could not be written: {}", old_path,
                        picked, registered.error().text());
  }
  if (tracked) return RelocateProjectResult::AlreadyTracked;
  carry_project_state(context, old_path, picked, "relocate");
  return RelocateProjectResult::Successful;
}

namespace {

std::expected<PathChangeContext, ArgumentError> context_of(const Invocation& in) {
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto list = managed_state<ProjectListState>(in, "project_list");
  if (!list) return std::unexpected(std::move(list.error()));
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  return PathChangeContext{**io, **config, (*list)->services(), **settings};
}

CommandResult rename_arm(Invocation& in) {
  auto context = context_of(in);
  if (!context) return std::unexpected(std::move(context.error()));
  auto project_path = in.args.required_string("projectPath");
  if (!project_path) return std::unexpected(std::move(project_path.error()));
  auto new_name = in.args.required_string("newName");
  if (!new_name) return std::unexpected(std::move(new_name.error()));
  auto renamed = rename_project_folder(*context, *project_path, *new_name);
  if (!renamed) return std::unexpected(CommandFailure(std::move(renamed.error())));
  return renamed->to_json();
}

CommandResult relocate_arm(Invocation& in) {
  auto context = context_of(in);
  if (!context) return std::unexpected(std::move(context.error()));
  auto project_path = in.args.required_string("projectPath");
  if (!project_path) return std::unexpected(std::move(project_path.error()));
  const auto answer = [](RelocateProjectResult r) { return json::Value(to_string(r)); };
  auto picked = pick_project_folders(in, false);
  if (!picked) return std::unexpected(std::move(picked.error()));
  if (picked->empty()) return answer(RelocateProjectResult::NoFolderSelected);
  auto paths = picked_file_urls_to_paths(*picked);
  if (!paths || paths->empty()) return answer(RelocateProjectResult::InvalidSelection);
  auto relocated = relocate_project(*context, *project_path, paths->front());
  if (!relocated) return std::unexpected(CommandFailure(std::move(relocated.error())));
  return answer(*relocated);
}

}  // namespace

void define_rename_project_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_rename_project_folder", rename_arm);
  (void)dispatcher.define("environment_relocate_project", relocate_arm);
}

}  // namespace orvandel::commands::environment::projects
