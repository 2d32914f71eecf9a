#include <orvandel/commands/environment/projects/relocate.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <platform/path/path.hpp>
#include <support/log/log.hpp>
#include <support/text/utf8.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_vpm/environment/project_management.hpp>

#include <orvandel/commands/environment/projects/config_keys.hpp>
#include <orvandel/commands/environment/projects/document_steps.hpp>
#include <orvandel/commands/environment/projects/rows.hpp>
#include <orvandel/commands/project_logs/store.hpp>

namespace orvandel::commands::environment::projects {

namespace env = velmoth_vpm::environment;
namespace ppath = platform::path;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

using KnownPaths = std::unordered_set<std::string>;

/// The one candidate folder of `parent` that loads as a Unity project, or
/// none: the parent cannot be listed, it holds no candidate or more than
/// one, or the candidate does not load. A listing error ends the walk with
/// what was found before it.
std::optional<std::string> single_candidate(const DefaultEnvironmentIo& io, std::string_view parent,
                                            const KnownPaths& known, const ProjectListServices& services) {
  auto listing = io.read_dir(std::string(parent));
  if (!listing) return std::nullopt;
  std::optional<std::string> found;
  for (;;) {
    auto entry = listing->next();
    if (!entry || !*entry) break;
    const auto type = (*entry)->file_type();
    // Links are listed as neither folder nor file.
    if (!type || !type->is_dir) continue;
    std::string full = ppath::join(parent, (*entry)->file_name().native(), ppath::native_style);
    if (!support::text::is_valid_utf8(full) || known.contains(full)) continue;
    if (found) return std::nullopt;  // ambiguous
    found = std::move(full);
  }
  if (!found || !services.load_project(*found)) return std::nullopt;
  return found;
}

}  // namespace

MissingProjects auto_relocate_missing_projects(velmoth_litedb::ProjectDatabase& database, state::GuiConfigState& config,
                                               const DefaultEnvironmentIo& io, const ProjectListServices& services) {
  // The stored texts, read in place: nothing is written before the missing
  // ones are copied out.
  std::vector<std::string_view> paths;
  paths.reserve(database.db.documents.size());
  DocumentCursor documents(database.db, env::PROJECTS_COLLECTION);
  while (const velmoth_litedb::bson::BsonDocument* document = documents.next()) {
    const velmoth_litedb::bson::BsonValue* path = document->get("Path");
    if (path == nullptr || path->as_string() == nullptr) continue;
    paths.emplace_back(*path->as_string());
  }
  const std::vector<bool> exists =
      existing_folders(paths, io, services.folder_tests != nullptr ? *services.folder_tests : *services.blocking);
  // Record order: the first missing project of a parent takes its one candidate.
  std::vector<std::string> order;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!exists[i]) order.emplace_back(paths[i]);
  }
  MissingProjects missing(order.begin(), order.end());
  if (order.empty()) return missing;
  // Only a missing project needs the known paths.
  KnownPaths known;
  known.reserve(paths.size());
  for (std::string_view path : paths) known.emplace(path);

  for (const std::string& old_path : order) {
    const auto parent = ppath::parent(old_path, ppath::native_style);
    if (!parent) continue;
    auto candidate =
        support::tasks::run_blocking(*services.blocking, [&] { return single_candidate(io, *parent, known, services); });
    if (!candidate || !*candidate) continue;
    const std::string& new_path = **candidate;

    auto found = env::find_project_by_path(database.db, old_path);
    if (!found || !*found) continue;
    env::ProjectRecord record = std::move(**found);
    if (!record.set_path(new_path)) continue;
    if (auto stored = env::update_project(database.db, record); !stored) {
      support::log::error(projects_target, "failed to store the relocated project {}: {}", old_path,
                          stored.error().to_string());
      continue;
    }
    // The folder is taken: a later missing project of this pass must not get it too.
    known.insert(new_path);
    if (auto stored_path = record.path_str()) known.emplace(*stored_path);

    missing.erase(old_path);
    support::log::info(projects_target,
                       "auto-relocated project from {} to {} (folder appears to have been renamed outside the app)",
                       old_path, new_path);
    if (auto moved = migrate_project_config_keys(config, old_path, new_path); !moved) {
      support::log::error(projects_target, "failed to migrate project config keys after auto-relocate: {}",
                          moved.error().to_string());
    }
    project_logs::migrate_log_folder(*services.blocking, io.root(), old_path, new_path);
  }
  return missing;
}

}  // namespace orvandel::commands::environment::projects
