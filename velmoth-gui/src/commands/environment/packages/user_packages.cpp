/*
 * Answers five commands about the user's own package folders, the switch that hides them and the
 * projects using a package. Each handler first takes its managed states and arguments, so a
 * missing one fails before any file work, and then runs that work through run_blocking on the
 * pool. The two commands that change the folder list edit it through a writable settings guard and
 * hand the guard to save_and_clear, which ends the sequence. The list editing sits in two
 * functions that get the path style and the manifest test as parameters, so they depend on neither
 * the settings nor the pool.
 */
#include <orvandel/commands/environment/packages/user_packages.hpp>

#include <algorithm>
#include <expected>
#include <optional>
#include <system_error>
#include <utility>

#include <support/json/value.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/environment/user_package_collection.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>
#include <velmoth_vpm/utils/json_file.hpp>

#include <orvandel/commands/environment/projects/document_steps.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/package_info.hpp>
#include <orvandel/commands/picked_paths.hpp>
#include <orvandel/shell/dialogs.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/packages_state.hpp>
#include <orvandel/state/settings_state.hpp>

namespace orvandel::commands::environment::packages {

namespace env = velmoth_vpm::environment;
namespace fs = std::filesystem;
namespace json = support::json;
namespace ppath = platform::path;
namespace projects = orvandel::commands::environment::projects;
using support::tasks::Pool;
using velmoth_litedb::DatabaseError;
using velmoth_litedb::ProjectDatabase;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::unity_project::UnityProject;

std::string_view to_string(AddUserPackageResult result) {
  switch (result) {
    case AddUserPackageResult::NoFolderSelected:
      return "NoFolderSelected";
    case AddUserPackageResult::InvalidSelection:
      return "InvalidSelection";
    case AddUserPackageResult::AlreadyAdded:
      return "AlreadyAdded";
    case AddUserPackageResult::Successful:
      return "Successful";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler that warns about unhandled enumerators can point here when one is added.
  return "InvalidSelection";
}

std::size_t remove_user_package_folder(std::vector<fs::path>& folders, std::string_view path, ppath::Style style) {
  // Takes out all matches in one pass, so a folder listed under two spellings goes entirely: with
  // "/a/b" and "/a/b/" listed, the path "/a/b" removes both and returns 2. Without a match the
  // list stays as it is and the count is 0.
  return std::erase_if(folders, [&](const fs::path& folder) { return ppath::equal(folder.native(), path, style); });
}

AddUserPackageResult add_user_package_folders(std::vector<fs::path>& folders, std::span<const std::string> picked,
                                              ppath::Style style,
                                              const std::function<bool(const fs::path& folder)>& has_manifest) {
  // With A listed and B, A, C picked, B is appended if it has a manifest, A then stops the loop
  // with AlreadyAdded, and C is never looked at; the list ends as A, B.
  for (const std::string& text : picked) {
    // The list holds the folders appended by this pick too.
    const bool listed =
        std::ranges::any_of(folders, [&](const fs::path& folder) { return ppath::equal(folder.native(), text, style); });
    // Decided before the manifest test, so a listed folder whose package.json has since gone still
    // answers AlreadyAdded rather than InvalidSelection.
    if (listed) return AddUserPackageResult::AlreadyAdded;
    const fs::path folder(text);
    if (!has_manifest(folder)) return AddUserPackageResult::InvalidSelection;
    folders.push_back(folder);
  }
  // An empty pick would also end here as Successful, which is why the picker command answers empty
  // picks itself before calling.
  return AddUserPackageResult::Successful;
}

namespace {

json::Value answer(AddUserPackageResult result) { return json::Value(to_string(result)); }

/// The settings' writable copy, taken on `blocking`.
std::expected<state::SettingsMutGuard, CommandError> writable_settings(Pool& blocking, state::SettingsState& settings,
                                                                       const DefaultEnvironmentIo& io) {
  // run_blocking hands back the finished result, so the lambda can capture this function's
  // parameters by reference.
  auto guard = support::tasks::run_blocking(blocking, [&] { return settings.load_mut(io); });
  if (!guard) return std::unexpected(CommandError::from_error(guard.error()));
  // Moves the guard out to the caller, which keeps it through its edit until save_and_clear
  // consumes it.
  return std::move(*guard);
}

/// Writes the settings files whatever changed; the package collection is
/// emptied only once they are written.
std::expected<void, CommandError> save_and_clear(Pool& blocking, state::SettingsMutGuard guard,
                                                 state::PackagesState& packages) {
  // save_files is called on an rvalue and so spends the guard. As the guard is also a by-value
  // parameter, it does not outlive this call when the save fails either.
  auto saved = support::tasks::run_blocking(blocking, [&] { return std::move(guard).save_files(); });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  packages.clear_cache();
  return {};
}

// ---- listing and forgetting ----

CommandResult get_user_packages(Pool& blocking, Invocation& in) {
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));

  // The settings record is kept in a local because the second step reads the folder list through
  // it.
  auto record = support::tasks::run_blocking(blocking, [&] { return (*settings)->get(**io); });
  if (!record) return std::unexpected(CommandError::from_error(record.error()));
  auto loaded = support::tasks::run_blocking(
      blocking, [&] { return env::UserPackageCollection::load((*record)->settings, **io); });
  if (!loaded) return std::unexpected(CommandError::from_error(loaded.error()));

  json::Array out;
  // An upper bound only, since entries can be left out below.
  out.reserve(loaded->packages.size());
  // The span is a shrinking view into loaded->packages, so loaded has to stay alive and unchanged
  // until the loop ends.
  std::span<const env::UserPackage> rest(loaded->packages);
  // The loop stops at the first empty result. The helper therefore has to step over an entry it
  // leaves out; answering empty for it would cut off the folders behind it.
  while (auto entry = projects::utf8_path_next(rest)) {
    json::Object package;
    package.reserve(2);
    package.insert("path", json::Value(std::move(entry->path)));
    package.insert("package", json::Value(gui_package_info(entry->manifest)));
    out.push_back(json::Value(std::move(package)));
  }
  return json::Value(std::move(out));
}

CommandResult remove_user_packages(Pool& blocking, Invocation& in) {
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto packages = managed_state<state::PackagesState>(in, "packages");
  if (!packages) return std::unexpected(std::move(packages.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto path = in.args.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));

  // Taken last, so a call without a path never gets hold of the writable settings.
  auto guard = writable_settings(blocking, **settings, **io);
  if (!guard) return std::unexpected(std::move(guard.error()));
  (void)remove_user_package_folder(guard->edit().vpm.as_json.user_package_folders, *path, ppath::native_style);
  // The count of removed entries is dropped: a path that matches nothing still saves, empties the
  // cache and answers null, just like one that was listed.
  if (auto saved = save_and_clear(blocking, std::move(*guard), **packages); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return json::Value();
}

// ---- adding by the picker ----

CommandResult add_user_package_with_picker(Pool& blocking, Invocation& in) {
  auto settings = managed_state<state::SettingsState>(in, "settings");
  if (!settings) return std::unexpected(std::move(settings.error()));
  auto packages = managed_state<state::PackagesState>(in, "packages");
  if (!packages) return std::unexpected(std::move(packages.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
  if (!dialogs) return std::unexpected(std::move(dialogs.error()));

  // The user chooses while nothing is locked; dialogs without a folder
  // picker answer as cancelled.
  std::vector<shell::PickedEntry> picked;
  if ((*dialogs)->pick_folders) {
    shell::FileDialogOptions options;
    options.multiple = true;
    picked = (*dialogs)->pick_folders(in.call.window, options);
  }
  // Kept apart from the InvalidSelection below: here the user chose nothing, there something was
  // chosen but no usable path came of it. Both return before the settings are taken, so neither
  // causes a save.
  if (picked.empty()) return answer(AddUserPackageResult::NoFolderSelected);
  auto paths = picked_file_urls_to_paths(picked);
  // A pick whose every entry was left out (none of them UTF-8) chose
  // nothing that could be added.
  if (!paths || paths->empty()) return answer(AddUserPackageResult::InvalidSelection);

  auto guard = writable_settings(blocking, **settings, **io);
  if (!guard) return std::unexpected(std::move(guard.error()));
  const DefaultEnvironmentIo& files = **io;
  // Checking and appending run as one blocking step because the manifest test reads a file for
  // each new folder. The guard is held from before the comparison until the save, so the list
  // compared against is the one that gets written.
  auto added = support::tasks::run_blocking(blocking, [&] {
    return add_user_package_folders(guard->edit().vpm.as_json.user_package_folders, *paths, ppath::native_style,
                                    [&](const fs::path& folder) {
                                      auto manifest = velmoth_vpm::utils::load_json_file(files, folder / "package.json");
                                      // There are two layers: the outer one is empty when loading
                                      // failed, the inner one when loading succeeded but gave no
                                      // value. Either counts as no manifest. What the JSON says is
                                      // not looked at here.
                                      return manifest.has_value() && manifest->has_value();
                                    });
  });
  // This is a failure of the step itself, not a refused folder. It returns before the save, so
  // folders appended so far are not written by this command.
  if (!added) return std::unexpected(CommandError::from_error(added.error()));
  // Saved whatever the outcome: folders appended before a stop stay.
  if (auto saved = save_and_clear(blocking, std::move(*guard), **packages); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  // A refused pick is a normal reply carrying its name; only failed state lookups, settings
  // access, blocking steps and saves become command errors.
  return answer(*added);
}

// ---- the hide switch ----

CommandResult set_hide_local_user_packages(Pool& blocking, Invocation& in) {
  auto config = managed_state<state::GuiConfigState>(in, "config");
  if (!config) return std::unexpected(std::move(config.error()));
  auto value = in.args.required_bool("value");
  if (!value) return std::unexpected(std::move(value.error()));

  // Loading, changing and saving share one blocking step, so the guard is created and spent inside
  // it. load_mut has no failure case here, which leaves the save as the source of the error
  // checked below. The package cache is not touched.
  auto saved = support::tasks::run_blocking(blocking, [&] {
    state::GuiConfigMutGuard guard = (*config)->load_mut();
    guard.config.hide_local_user_packages = *value;
    // Written also when the value is the same.
    return std::move(guard).save();
  });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return json::Value();
}

// ---- projects using a package ----

/// The named projects of the database, read under its lock, which is
/// released before this returns.
std::expected<std::vector<projects::ProjectDisplayEntry>, DatabaseError> listed_projects(const DefaultEnvironmentIo& io) {
  auto database = ProjectDatabase::connect(io.root());
  if (!database) return std::unexpected(std::move(database.error()));
  std::vector<projects::ProjectDisplayEntry> entries;
  // The cursor reads from the local database, so the entries are collected into a vector of their
  // own before both go away.
  projects::DocumentCursor cursor(database->db, env::PROJECTS_COLLECTION);
  while (auto entry = projects::project_document_display_next(cursor)) entries.push_back(std::move(*entry));
  return entries;
}

/// Whether the project in `folder` has `package_id` among its locked
/// packages; a folder that is gone, is no folder or does not load has not.
bool uses_package(const std::string& folder, std::string_view package_id) {
  std::error_code ec;
  // The error_code overload reports a failed lookup in ec instead of throwing, so one unreachable
  // folder counts as not using the package and does not end the whole search.
  if (!fs::is_directory(fs::path(folder), ec) || ec) return false;
  // The loader's failure is logged as it is made; the search goes on.
  auto project = load_project([](fs::path f) { return UnityProject::load(std::move(f)); }, fs::path(folder));
  // Only the presence of a locked entry counts, whatever its version.
  return project && project->get_locked(package_id).has_value();
}

CommandResult find_projects_using_package(Pool& blocking, Invocation& in) {
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto package_id = in.args.required_string("packageId");
  if (!package_id) return std::unexpected(std::move(package_id.error()));

  auto listed = support::tasks::run_blocking(blocking, [&] { return listed_projects(**io); });
  if (!listed) return std::unexpected(CommandError::from_error(listed.error()));
  // The outer layer checked above is the blocking step, this inner one the database. A
  // DatabaseError is passed on as a chain with its message and no further causes.
  if (!*listed) return std::unexpected(CommandError::from_chain(ErrorChain{listed->error().message, {}}));

  // One project after another, none under the database's lock.
  auto found = support::tasks::run_blocking(blocking, [&] {
    json::Array out;
    for (projects::ProjectDisplayEntry& entry : **listed) {
      // Has to come before the moves below, which take the path out of the entry.
      if (!uses_package(entry.path, *package_id)) continue;
      json::Object project;
      project.reserve(2);
      project.insert("name", json::Value(std::move(entry.name)));
      project.insert("path", json::Value(std::move(entry.path)));
      out.push_back(json::Value(std::move(project)));
    }
    return out;
  });
  // A project that cannot be loaded never leads here, since uses_package turns that into false;
  // only a failure of the step as a whole does.
  if (!found) return std::unexpected(CommandError::from_error(found.error()));
  return json::Value(std::move(*found));
}

}  // namespace

void define_user_package_arms(Dispatcher& dispatcher, Pool& blocking) {
  // The handlers outlive this call and keep the pool's address, so the pool must exist for as long
  // as commands can be dispatched. The wrapper copies the pointer and the function pointer into
  // each handler, giving the dispatcher a callable that takes the invocation alone.
  Pool* pool = &blocking;
  auto with_pool = [pool](CommandResult (*arm)(Pool&, Invocation&)) {
    return [pool, arm](Invocation& in) { return arm(*pool, in); };
  };
  (void)dispatcher.define("environment_get_user_packages", with_pool(get_user_packages));
  (void)dispatcher.define("environment_remove_user_packages", with_pool(remove_user_packages));
  (void)dispatcher.define("environment_add_user_package_with_picker", with_pool(add_user_package_with_picker));
  (void)dispatcher.define("environment_set_hide_local_user_packages", with_pool(set_hide_local_user_packages));
  (void)dispatcher.define("environment_find_projects_using_package", with_pool(find_projects_using_package));
}

}  // namespace orvandel::commands::environment::packages
