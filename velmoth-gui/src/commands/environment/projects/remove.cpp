/*
 * Takes a project off the list by its path and, when asked, moves its folder to the trash. The
 * record goes first, through `register_projects`; once the database is closed, the folder follows
 * if `trash_refusal` finds no reason against it. That test compares path components with the home,
 * data and user folders, once as written and once with parent links resolved. A refused or failed
 * move is only logged, and the command still succeeds.
 */
#include <orvandel/commands/environment/projects/remove.hpp>

#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <platform/known_folder/known_folder.hpp>
#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/environment/project_management.hpp>

#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::environment::projects {

namespace env = velmoth_vpm::environment;
namespace fs = std::filesystem;
using velmoth_litedb::ProjectDatabase;

namespace {

/// Whether `inner` is `outer` or lies below it, by components.
bool within(const fs::path& inner, const fs::path& outer) {
  // Walks both paths in step: "/a/b/c" is within "/a/b", but "/a/bc" is not, although its text
  // starts alike. An empty `outer` would hold every path, which is why `refusal_of` first tests
  // that the data folder is not empty.
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty name of a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

fs::path normal(const fs::path& p) {
  // Works on the text alone: "/a/./b/../c/" becomes "/a/c/" and then "/a/c". A root has no
  // relative part and keeps its separator.
  fs::path n = p.lexically_normal();
  // "/a/b/" and "/a/b" are one folder.
  if (n.has_relative_path() && n.filename().empty()) n = n.parent_path();
  return n;
}

/// The path with the links of its parent folders resolved (the last
/// component is what the trash moves, a link as the link).
fs::path resolved(const fs::path& p) {
  std::error_code ec;
  fs::path parent = fs::weakly_canonical(p.parent_path(), ec);
  if (ec) return p;
  return parent / p.filename();
}

// Gives the reason against trashing `target`, or none. Home and user folders block only themselves
// and the folders above them, so projects inside stay removable: with home "/home/u", "/home" is
// refused and "/home/u/game" is not. The data folder also blocks what lies inside it.
std::optional<std::string> refusal_of(const fs::path& target, const ProtectedFolders& folders) {
  if (!target.has_relative_path()) return "a root folder";
  if (folders.home && within(*folders.home, target)) return "the home folder or a folder holding it";
  if (!folders.data.empty() && (within(folders.data, target) || within(target, folders.data))) {
    return "the program's data folder, inside it or holding it";
  }
  for (const fs::path& user : folders.user) {
    if (within(user, target)) return "a user folder or a folder holding one";
  }
  return std::nullopt;
}

// Brings the protected folders into the same form as the target; a resolved target compared with
// unresolved folders could miss a match.
ProtectedFolders normalised(const ProtectedFolders& folders, bool resolve) {
  const auto form = [&](const fs::path& p) {
    fs::path n = normal(p);
    return resolve ? normal(resolved(n)) : n;
  };
  ProtectedFolders out;
  if (folders.home) out.home = form(*folders.home);
  if (!folders.data.empty()) out.data = form(folders.data);
  for (const fs::path& user : folders.user) out.user.push_back(form(user));
  return out;
}

}  // namespace

ProtectedFolders ProtectedFolders::of_system(const fs::path& environment_root) {
  ProtectedFolders folders;
  if (auto home = platform::known_folder::home()) folders.home = std::move(*home);
  folders.data = environment_root;
  folders.user = platform::known_folder::user_folders();
  return folders;
}

// None means the folder may go to the trash. The second test catches a path that reaches a
// protected folder through a link: if "/mnt/d" links to the data folder, "/mnt/d/game" passes as
// text and is refused once resolved.
std::optional<std::string> trash_refusal(std::string_view path, const ProtectedFolders& protected_folders) {
  const fs::path target(path);
  if (!target.is_absolute()) return "not an absolute path";
  const fs::path lexical = normal(target);
  if (auto refused = refusal_of(lexical, normalised(protected_folders, false))) return refused;
  return refusal_of(normal(resolved(lexical)), normalised(protected_folders, true));
}

namespace {

/// The stored paths of the records other than `own` whose folders lie
/// inside `folder` (by components, after lexical normalisation).
std::vector<std::string> nested_projects(const ProjectDatabase& database, std::string_view folder,
                                         const env::ProjectRecord& own) {
  const fs::path outer = normal(fs::path(folder));
  const auto own_path = own.path_str();
  std::vector<std::string> out;
  for (const env::ProjectRecord& record : env::get_projects(database.db)) {
    const auto path = record.path_str();
    if (!path || path == own_path) continue;
    const fs::path inner = normal(fs::path(*path));
    // Another record naming the same folder in a different spelling, such as with a trailing
    // separator, does not count as nested.
    if (inner != outer && within(inner, outer)) out.emplace_back(*path);
  }
  return out;
}

CommandResult remove_project(Invocation& in) {
  auto registry = project_registry(in);
  if (!registry) return std::unexpected(std::move(registry.error()));
  auto project_path = in.args.required_string("projectPath");
  if (!project_path) return std::unexpected(std::move(project_path.error()));
  auto directory = in.args.required_bool("directory");
  if (!directory) return std::unexpected(std::move(directory.error()));

  // Filled inside the change, because the record is gone by the time the folder is moved.
  std::optional<std::string> stored_path;
  auto saved = register_projects(*registry, [&](ProjectDatabase& database) -> std::expected<ProjectChange, CommandError> {
    auto found = env::find_project_by_path(database.db, *project_path);
    if (!found) return std::unexpected(CommandError::from_error(found.error()));
    if (!*found) return std::unexpected(CommandError::unrecoverable_message("project not found"));
    if (auto path = (*found)->path_str()) stored_path.emplace(*path);
    // A folder that may go to the trash would take the other projects in it
    // along, their records left naming folders that are gone.
    if (*directory && stored_path && !trash_refusal(*stored_path, ProtectedFolders::of_system(registry->io.root()))) {
      // Not reached for a refused folder, which stays in place and loses only its record. The
      // error ends the sequence unsaved, so record and folder both stay.
      if (auto nested = nested_projects(database, *stored_path, **found); !nested.empty()) {
        return std::unexpected(CommandError::unrecoverable_message(
            fmt::format("failed to remove project directory: {} holds other projects of the list: {}", *stored_path,
                        fmt::join(nested, ", "))));
      }
    }
    env::remove_project(database.db, **found);
    return ProjectChange::Save;
  });
  if (!saved) return std::unexpected(CommandFailure(std::move(saved.error())));
  // Comes before the move, so a slow trash does not keep the database locked for other commands.
  saved->reset();  // closes the database

  if (*directory && stored_path) {
    const auto folders = ProtectedFolders::of_system(registry->io.root());
    if (auto refused = trash_refusal(*stored_path, folders)) {
      support::log::error(projects_target, "refused to move project directory to the trash: {} ({})", *stored_path,
                          *refused);
      // The record's removal is already saved, so a refusal does not fail the command.
      return support::json::Value();
    }
    support::log::info(projects_target, "removing project directory: {}", *stored_path);
    if (auto trashed = utils::trash_delete(*stored_path, *registry->services.blocking); trashed) {
      support::log::info(projects_target, "removed project directory: {}", *stored_path);
    } else {
      support::log::error(projects_target, "failed to remove project directory: {}", trashed.error().to_string());
    }
  }
  return support::json::Value();
}

}  // namespace

void define_remove_project_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_remove_project_by_path", remove_project);
}

}  // namespace orvandel::commands::environment::projects
