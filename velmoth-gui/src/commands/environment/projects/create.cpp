/*
 * Judges names for new projects and creates projects from templates. A creation goes through fixed
 * stages: judge the request, make and fill the folder, read settings and packages, register the
 * project, remember the location and template, then resolve and install the packages. The stage
 * decides what a failure leaves behind. Until the project is registered, a failure removes the
 * folder this creation made; once it is registered, a failure is returned but folder and record
 * stay, because the project is then in the list.
 */
#include <orvandel/commands/environment/projects/create.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include <platform/path/path.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/unity_project/apply_pending_changes.hpp>
#include <velmoth_vpm/unity_project/resolve_packages.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

#include <orvandel/commands/environment/projects/copy.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/http_client.hpp>
#include <orvandel/templates/create_project.hpp>
#include <orvandel/templates/template_chain.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::environment::projects {

namespace env = velmoth_vpm::environment;
namespace fs = std::filesystem;
namespace up = velmoth_vpm::unity_project;
namespace ppath = platform::path;
using support::tasks::run_blocking;
using velmoth_vpm::version::UnityVersion;

namespace {

// Counted in bytes, not characters: 86 characters of three bytes each make 258 bytes and are too
// long.
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kRecentLocationsKept = 7;

/// CON, PRN, AUX, NUL, COM0-COM9 and LPT0-LPT9, ASCII letters in any case.
bool is_device_name(std::string_view name) {
  // Only ASCII letters are changed, so the outcome does not depend on the locale.
  std::string upper(name);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper.size() == 3) return upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL";
  // "com1" becomes "COM1" and matches; "COM10" has five characters and does not.
  if (upper.size() == 4) {
    const std::string_view stem = std::string_view(upper).substr(0, 3);
    return (stem == "COM" || stem == "LPT") && upper[3] >= '0' && upper[3] <= '9';
  }
  return false;
}

/// Whether something is at `path`, links followed; a path that cannot be
/// looked at (missing, a broken link, no access) counts as free.
bool something_at(const std::string& path) {
  // A name with NUL names nothing the system could look up.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

/// Removes the project folder this creation made, with its content; a
/// failure leaves it.
void remove_created_project_folder(const ProjectListServices& services, const fs::path& folder) {
  (void)run_blocking(*services.blocking, [&] {
    // The error code overload reports a failure here instead of throwing. Callers reach this only
    // after this creation has made the folder itself, so a folder that was there before is not
    // removed.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  });
}

/// Whether the saved database holds a record of `folder`; true when that
/// cannot be told, so that a folder a record may name is never removed.
bool database_names_project(const ProjectRegistry& registry, const fs::path& folder) {
  // Opens the database anew to see what was really saved; the changes of a failed registering may
  // have existed in memory only.
  auto database = connect_project_database(registry.services, registry.io);
  if (!database) return true;
  auto found = env::find_project_by_path(database->db, folder.string());
  // The outer layer is a failed lookup, which counts as a yes; the inner one is the record, if
  // there is one.
  return !found || found->has_value();
}

/// Stores the recent location and the last template in the interface
/// configuration.
std::expected<void, CommandError> remember_creation(const CreateProjectStates& states, const std::string& location,
                                                    const std::string& template_id) {
  auto saved = run_blocking(*states.services.blocking, [&] {
    // The guard is held from loading to saving, so both values are stored by one save.
    state::GuiConfigMutGuard guard = states.config.load_mut();
    remember_project_location(guard.config.recent_project_locations, location);
    guard.config.last_used_template = template_id;
    return std::move(guard).save();
  });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return {};
}

/// The type a new project is: the detected one, except that a project whose
/// template asks for the avatars or worlds SDK is of that kind already while
/// its packages are still to be installed (the detection sees them only once
/// they are locked).
up::ProjectType known_project_type(const up::UnityProject& project) {
  // Only the two undecided answers are refined below; another detected type is taken as it is.
  const up::ProjectType detected = project.detect_project_type();
  if (detected != up::ProjectType::VpmStarter && detected != up::ProjectType::Unknown) return detected;
  // Looks at the dependencies the manifest asks for, not at installed packages. A manifest that
  // asks for both kinds counts as Avatars, because this test comes first.
  if (project.vpm_manifest.dependencies.contains("com.viroze.avatars")) return up::ProjectType::Avatars;
  if (project.vpm_manifest.dependencies.contains("com.viroze.worlds")) return up::ProjectType::Worlds;
  return detected;
}

}  // namespace

// These texts are what the interface receives. The return after the switch is reached only by a
// value outside the enumeration.
std::string_view to_string(CheckProjectNameResponse response) {
  switch (response) {
    case CheckProjectNameResponse::Ok: return "Ok";
    case CheckProjectNameResponse::InvalidNameForFolderName: return "InvalidNameForFolderName";
    case CheckProjectNameResponse::AlreadyExists: return "AlreadyExists";
    case CheckProjectNameResponse::MayCompatibilityProblem: return "MayCompatibilityProblem";
    case CheckProjectNameResponse::WideChar: return "WideChar";
  }
  return "Ok";
}

std::string_view to_string(CreateProjectResult result) {
  switch (result) {
    case CreateProjectResult::Successful: return "Successful";
    case CreateProjectResult::AlreadyExists: return "AlreadyExists";
    case CreateProjectResult::TemplateNotFound: return "TemplateNotFound";
  }
  return "Successful";
}

// The first matching problem is the one reported: a free name "50%é" answers
// `MayCompatibilityProblem`, although it holds a non-ASCII character as well.
CheckProjectNameResponse check_project_name(std::string_view base_path, std::string_view project_name) {
  const std::string_view name = support::text::trim_white_space(project_name);
  if (name.empty() || name.size() > kMaxNameBytes || is_device_name(name) ||
      name.find_first_of("\"*/:<>?\\|") != std::string_view::npos) {
    return CheckProjectNameResponse::InvalidNameForFolderName;
  }
  // Comes after the character test, so a name with a slash or backslash is refused before it can
  // point the lookup at another folder.
  if (something_at(ppath::join(base_path, name, ppath::native_style))) return CheckProjectNameResponse::AlreadyExists;
  if (name.find('%') != std::string_view::npos) return CheckProjectNameResponse::MayCompatibilityProblem;
  // `char` may be signed, in which case bytes above 0x7F would compare as negative without the
  // cast. One non-ASCII character is enough, so "é" counts as well.
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; })) {
    return CheckProjectNameResponse::WideChar;
  }
  return CheckProjectNameResponse::Ok;
}

// Keeps the newest location last. A known location moves to the end and the length stays the same.
// For a new one the list is first cut to its last 7 entries, so it holds at most 8 afterwards:
// with 8 entries the oldest goes, with 7 nothing is dropped.
void remember_project_location(std::vector<std::string>& recent, const std::string& location) {
  if (auto found = std::find(recent.begin(), recent.end(), location); found != recent.end()) {
    recent.erase(found);
  } else if (recent.size() > kRecentLocationsKept) {
    recent.erase(recent.begin(), recent.end() - static_cast<std::ptrdiff_t>(kRecentLocationsKept));
  }
  recent.push_back(location);
}

namespace {

/// A failed resolution, with the reason the packages were not there when some repositories could
/// not be downloaded: a missing package may well be in one of them.
CommandError missing_packages_error(const up::AddPackageError& error,
                                    const std::optional<std::string>& refresh_failure) {
  // Only missing dependencies can be explained by a failed download; other errors keep their own
  // text.
  const auto* missing = std::get_if<up::AddPackageError::DependenciesNotFound>(&error.error);
  if (missing == nullptr || !refresh_failure) return CommandError::from_add_package_error(error);
  // Keeps the kind of error and the list of dependencies, and only makes the message longer.
  return CommandError::missing_dependencies(fmt::format("{}. {}", error.message(), *refresh_failure),
                                            missing->dependencies);
}

}  // namespace

std::expected<CreateProjectResult, CommandError> create_project(const CreateProjectStates& states,
                                                                const CreateProjectRequest& request) {
  const ProjectListServices& services = states.services;

  // Everything is judged before anything is written.
  auto snapshot = states.templates.check_version(request.template_version);
  if (!snapshot) return std::unexpected(std::move(snapshot.error()));
  const std::optional<UnityVersion> unity_version = UnityVersion::parse(request.unity_version);
  if (!unity_version) return std::unexpected(CommandError::unrecoverable_message("Bad Unity Version (unparsable)"));

  // The folder is made, filled and maybe removed again: it must be one name
  // directly inside the chosen base folder.
  const std::string base = ppath::rooted(request.base_path, ppath::native_style);
  const std::string folder_text = ppath::join(base, request.project_name, ppath::native_style);
  const std::optional<std::string_view> parent = ppath::parent(folder_text, ppath::native_style);
  // Two tests that must both hold: the name is a single component, and the joined path lies
  // directly in the base. With the base "/p", the name "a/b" would give the parent "/p/a" and be
  // refused.
  if (!utils::is_single_path_component(request.project_name) || !parent ||
      !ppath::equal(*parent, base, ppath::native_style)) {
    return std::unexpected(
        CommandError::unrecoverable_message(fmt::format("Invalid project name: {}", request.project_name)));
  }
  // Resolved once: what is judged here is what the creation uses.
  const std::optional<templates::ResolvedTemplate> resolved = templates::resolve_template_chain(
      templates::template_lookup((*snapshot)->templates), request.template_id, *unity_version);
  // An ordinary result and not an error, returned before any folder is made.
  if (!resolved) return CreateProjectResult::TemplateNotFound;

  // The first write of the creation. The base folder is made if needed, and a later failure does
  // not remove it.
  if (auto made = create_dir_all_with_err(*services.blocking, fs::path(base)); !made) {
    return std::unexpected(std::move(made.error()));
  }
  const fs::path folder(folder_text);
  // Creating the folder doubles as the test for an existing one: of two creations with the same
  // path only one can succeed, and the other gets `AlreadyExists` without touching the content.
  auto made = run_blocking(*services.blocking, [&] { return create_folder_once(folder); });
  if (!made) {
    if (made.error().kind == support::error::ErrorKind::AlreadyExists) return CreateProjectResult::AlreadyExists;
    return std::unexpected(CommandError::from_error(made.error()));
  }

  // From here on the folder holds only what this creation put there.
  const auto abandon = [&](CommandError error) -> std::expected<CreateProjectResult, CommandError> {
    // For failures before the registering only; from there on a saved record may name the folder.
    remove_created_project_folder(services, folder);
    return std::unexpected(std::move(error));
  };
  auto created =
      templates::create_project_from_resolved(*resolved, states.io, folder, request.project_name, *services.blocking);
  if (!created) return abandon(CommandError::from_error(created.error()));
  up::UnityProject& project = *created;

  // Settings come before packages because loading the packages takes them as input. Both are kept
  // in locals that are used again when the packages are resolved.
  auto settings = run_blocking(*services.blocking, [&] { return states.settings.get(states.io); });
  if (!settings) return abandon(CommandError::from_error(settings.error()));
  const state::SettingsState::Record settings_record = std::move(*settings);
  auto packages = run_blocking(*services.blocking,
                               [&] { return states.packages.get(settings_record->settings, states.io, states.http); });
  if (!packages) return abandon(CommandError::from_error(packages.error()));
  const state::PackagesState::Record collection = std::move(*packages);

  const ProjectRegistry registry{states.settings, states.io, services};
  // Tells a failure before the record was added from one after it; the cleanup below depends on
  // the difference.
  bool record_added = false;
  auto registered = register_projects(
      registry, [&](velmoth_litedb::ProjectDatabase& database) -> std::expected<ProjectChange, CommandError> {
        if (auto added = env::add_project(database.db, project); !added) {
          return std::unexpected(CommandError::from_error(added.error()));
        }
        record_added = true;
        // The record shows the kind the template makes from the start.
        auto record = env::find_project_by_path(database.db, folder_text);
        if (!record) return std::unexpected(CommandError::from_error(record.error()));
        // Compares first, so a record that already shows the right type is not written a second
        // time.
        if (*record && (*record)->project_type() != known_project_type(project)) {
          (*record)->set_project_type(known_project_type(project));
          if (auto updated = env::update_project(database.db, **record); !updated) {
            return std::unexpected(CommandError::from_error(updated.error()));
          }
        }
        return ProjectChange::Save;
      });
  // If no record was added, the folder can go at once. If one was, the saved database is asked,
  // and the folder is removed only when no record names it.
  if (!registered) {
    // The record may have been saved before the settings failed.
    if (!record_added || !database_names_project(registry, folder)) remove_created_project_folder(services, folder);
    return std::unexpected(std::move(registered.error()));
  }
  // Done before the package installation, which may take long, so the database is not kept open
  // during it.
  registered->reset();  // closes the database

  // From here on a failure no longer undoes anything: the project exists and is listed, even if
  // its packages are not installed.
  if (auto remembered = remember_creation(states, base, request.template_id); !remembered) {
    return std::unexpected(std::move(remembered.error()));
  }

  const bool allow_prerelease = settings_record->settings.vpm.as_json.show_prerelease_packages;
  auto plan = up::resolve_packages(project, *collection->collection, allow_prerelease);
  // Passes on the download failure that came with the package collection, so a missing package can
  // be explained by it.
  if (!plan) return std::unexpected(missing_packages_error(plan.error(), collection->refresh_failure));
  const up::PackageInstaller installer{
      env::InstallerContext{&states.io, states.http.get(), services.blocking, 1}, 8, {}};
  up::ApplyOptions options;
  options.pool = services.blocking;
  // The plan is moved into the installation and cannot be used after this.
  auto applied = run_blocking(*services.blocking,
                              [&] { return up::apply_pending_changes(project, installer, std::move(*plan), options); });
  if (!applied) return std::unexpected(CommandError::from_error(applied.error()));
  return CreateProjectResult::Successful;
}

void define_create_project_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_check_project_name", [](Invocation& in) -> CommandResult {
    // This command needs no managed state, only its two arguments.
    auto base_path = in.args.required_string("basePath");
    if (!base_path) return std::unexpected(base_path.error());
    auto project_name = in.args.required_string("projectName");
    if (!project_name) return std::unexpected(project_name.error());
    // One look at the file system, on the command's own worker.
    return support::json::Value(std::string(to_string(check_project_name(*base_path, *project_name))));
  });
  (void)dispatcher.define("environment_create_project", [](Invocation& in) -> CommandResult {
    // The managed states are looked up before the arguments, so a missing state is reported first.
    auto templates = managed_state<templates::TemplatesState>(in, "templates");
    if (!templates) return std::unexpected(templates.error());
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(settings.error());
    auto packages = managed_state<state::PackagesState>(in, "packages");
    if (!packages) return std::unexpected(packages.error());
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(config.error());
    auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(io.error());
    auto http = managed_state<state::SharedHttpClient>(in, "http");
    if (!http) return std::unexpected(http.error());
    auto list = managed_state<ProjectListState>(in, "project_list");
    if (!list) return std::unexpected(list.error());

    CreateProjectRequest request;
    auto base_path = in.args.required_string("basePath");
    if (!base_path) return std::unexpected(base_path.error());
    request.base_path = std::move(*base_path);
    auto project_name = in.args.required_string("projectName");
    if (!project_name) return std::unexpected(project_name.error());
    request.project_name = std::move(*project_name);
    auto template_id = in.args.required_string("templateId");
    if (!template_id) return std::unexpected(template_id.error());
    request.template_id = std::move(*template_id);
    auto template_version = in.args.required_u32("templateVersion");
    if (!template_version) return std::unexpected(template_version.error());
    request.template_version = *template_version;
    auto unity_version = in.args.required_string("unityVersion");
    if (!unity_version) return std::unexpected(unity_version.error());
    request.unity_version = std::move(*unity_version);

    // Brings together the states looked up above for the one creation. The list state supplies the
    // services, so creating and listing share them.
    const CreateProjectStates states{**templates, **settings,      **packages,         **config,
                                     **io,        (*http)->client, (*list)->services()};
    auto created = create_project(states, request);
    if (!created) return std::unexpected(CommandFailure(std::move(created.error())));
    // `AlreadyExists` and `TemplateNotFound` reach the interface here as the text of a successful
    // call; only a `CommandError` makes the command fail.
    return support::json::Value(std::string(to_string(*created)));
  });
}

}  // namespace orvandel::commands::environment::projects
