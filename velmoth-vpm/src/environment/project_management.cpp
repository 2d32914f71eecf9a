#include <velmoth_vpm/environment/project_management.hpp>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <support/log/log.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/file_io/query.hpp>
#include <velmoth_vpm/unity_project/normalize_path.hpp>

namespace velmoth_vpm::environment {

namespace bson = velmoth_litedb::bson;
namespace file_io = velmoth_litedb::file_io;
namespace ppath = platform::path;
using bson::BsonDocument;
using bson::BsonValue;
using file_io::DatabaseFile;

namespace {

constexpr std::string_view project_management_target = "velmoth_vpm::environment::project_management";
constexpr std::string_view migration_target = "orvandel::commands::environment::projects";

io::IoError write_error(const file_io::FileIoError& e) {
  return io::IoError(support::error::ErrorKind::InvalidData, e.to_string());
}

io::IoError not_absolute() {
  return io::IoError(support::error::ErrorKind::InvalidInput, std::string(PROJECT_PATH_NOT_ABSOLUTE));
}

BsonValue id_of(const BsonDocument& document) {
  const BsonValue* id = document.get("_id");
  return id ? *id : BsonValue(bson::Null{});
}

io::IoResult<void> insert(DatabaseFile& db, std::vector<BsonDocument> documents) {
  if (auto r = file_io::insert_documents(db, PROJECTS_COLLECTION, std::move(documents)); !r) {
    return std::unexpected(write_error(r.error()));
  }
  return {};
}

io::IoResult<void> update(DatabaseFile& db, std::vector<BsonDocument> documents) {
  if (auto r = file_io::update_documents(db, PROJECTS_COLLECTION, std::move(documents)); !r) {
    return std::unexpected(write_error(r.error()));
  }
  return {};
}

/// The stored records in `_id` order, as they are stored: the passes that
/// only read them walk these instead of copying every record.
std::vector<const BsonDocument*> stored_records(const DatabaseFile& db) {
  std::vector<const BsonDocument*> out;
  file_io::QueryIterator query(db, PROJECTS_COLLECTION, "_id", bson::MinValue{}, bson::MaxValue{});
  while (const file_io::StoredDocument* stored = query.next()) out.push_back(&stored->document);
  return out;
}

/// A stored record's `Path` when it is a text.
std::optional<std::string_view> path_of(const BsonDocument& document) {
  const BsonValue* path = document.get("Path");
  const std::string* text = path == nullptr ? nullptr : path->as_string();
  if (text == nullptr) return std::nullopt;
  return *text;
}

/// The stored record whose `Path` is exactly `path`, or null.
const BsonDocument* stored_by_path(const DatabaseFile& db, const std::string& path) {
  file_io::QueryIterator query(db, PROJECTS_COLLECTION, "Path", BsonValue(path), BsonValue(path));
  const file_io::StoredDocument* stored = query.next();
  return stored ? &stored->document : nullptr;
}

/// Adds a record for every listed absolute folder that has none and deletes
/// every record whose folder is not listed. Listed and stored paths compare
/// by their normalised forms: a folder the settings write as "C:/P/A" is the
/// record "C:\P\A", which thus keeps its favourite flag and its own data.
io::IoResult<void> import_user_projects(DatabaseFile& db, const std::vector<std::string>& listed, ppath::Style style) {
  // Normalised path -> the first listing of it, in list order.
  std::vector<std::pair<std::string, const std::string*>> wanted;
  std::unordered_set<std::string> wanted_keys;
  for (const std::string& path : listed) {
    if (!ppath::is_absolute(path, style)) {
      support::log::error(project_management_target, "Skipping relative path: {}", path);
      continue;
    }
    std::string key = unity_project::normalize_path(path, style);
    if (wanted_keys.insert(key).second) wanted.emplace_back(std::move(key), &path);
  }

  // The records to delete are chosen before any is added: the stored
  // documents are read in place, and an insert may move them.
  std::unordered_set<std::string> stored_keys;
  std::vector<BsonValue> gone;
  for (const BsonDocument* document : stored_records(db)) {
    const auto p = path_of(*document);
    std::optional<std::string> key;
    if (p) key = unity_project::normalize_path(*p, style);
    if (key && wanted_keys.contains(*key)) {
      stored_keys.insert(std::move(*key));
      continue;
    }
    if (key) stored_keys.insert(std::move(*key));
    // Logged one by one so that a user whose list lost entries can add the
    // projects again.
    const ProjectRecord r{*document};
    const auto name = r.display_name() ? r.display_name() : r.name(style);
    support::log::info(migration_target, "removing the project record of {} ({}): not listed in settings.json",
                       p ? *p : std::string_view("no path"), name ? *name : std::string_view("no name"));
    gone.push_back(id_of(*document));
  }

  std::vector<BsonDocument> added;
  for (const auto& [key, path] : wanted) {
    if (stored_keys.contains(key)) continue;
    auto project = unity_project::UnityProject::load(*path);
    if (!project) {
      added.push_back(ProjectRecord::make(*path, std::nullopt, unity_project::ProjectType::Unknown).document);
      continue;
    }
    ProjectRecord record = ProjectRecord::make(*path, project->unity_version, project->detect_project_type());
    record.set_unity_version(project->unity_version, project->unity_revision);
    added.push_back(std::move(record.document));
  }
  if (!added.empty()) {
    if (auto r = insert(db, std::move(added)); !r) return r;
  }

  file_io::delete_documents(db, PROJECTS_COLLECTION, gone);
  return {};
}

/// Keeps one record per `Path` text: the lowest `_id`, with the group's
/// favourite flag, earliest creation and latest change.
io::IoResult<void> merge_duplicate_projects(DatabaseFile& db) {
  // Read in place: nothing is written before the groups are decided.
  std::vector<std::vector<const BsonDocument*>> stored_groups;
  std::unordered_map<std::string_view, std::size_t> group_of;
  for (const BsonDocument* document : stored_records(db)) {
    const auto p = path_of(*document);
    if (!p) continue;
    auto [it, fresh] = group_of.try_emplace(*p, stored_groups.size());
    if (fresh) stored_groups.emplace_back();
    stored_groups[it->second].push_back(document);
  }
  // Copies of the records of the paths stored more than once, the rare case.
  std::vector<std::vector<ProjectRecord>> records;
  for (const auto& group : stored_groups) {
    if (group.size() < 2) continue;
    auto& copies = records.emplace_back();
    for (const BsonDocument* document : group) copies.push_back({*document});
  }
  std::vector<std::vector<const ProjectRecord*>> groups;
  for (const auto& copies : records) {
    auto& group = groups.emplace_back();
    for (const ProjectRecord& r : copies) group.push_back(&r);
  }

  std::vector<BsonDocument> updates;
  std::vector<BsonValue> gone;
  for (const auto& group : groups) {
    if (group.size() < 2) continue;
    bool favorite = false;
    std::optional<bson::DateTime> created;
    std::optional<bson::DateTime> modified;
    for (const ProjectRecord* r : group) {
      const BsonValue* flag = r->document.get("Favorite");
      if (flag != nullptr && flag->eq(BsonValue(true))) favorite = true;
      if (auto c = r->created_at(); c && (!created || *c < *created)) created = c;
      if (auto m = r->last_modified(); m && (!modified || *m > *modified)) modified = m;
    }
    BsonDocument keeper = group.front()->document;
    bool changed = false;
    const auto set = [&](std::string_view name, BsonValue value) {
      const BsonValue* old = keeper.get(name);
      if (old != nullptr && old->eq(value)) return;
      (void)keeper.insert_full(std::string(name), std::move(value));
      changed = true;
    };
    set("Favorite", BsonValue(favorite));
    // Without any date of a kind the keeper keeps its own field.
    if (modified) set("LastModified", BsonValue(*modified));
    if (created) set("CreatedAt", BsonValue(*created));
    if (changed) updates.push_back(std::move(keeper));
    for (std::size_t i = 1; i < group.size(); ++i) gone.push_back(id_of(group[i]->document));
  }
  if (!updates.empty()) {
    if (auto r = update(db, std::move(updates)); !r) return r;
  }
  file_io::delete_documents(db, PROJECTS_COLLECTION, gone);
  return {};
}

io::IoResult<void> normalize_project_paths(DatabaseFile& db, ppath::Style style) {
  std::vector<BsonDocument> changed;
  for (const BsonDocument* document : stored_records(db)) {
    const auto p = path_of(*document);
    if (!p) continue;
    std::string normalized = unity_project::normalize_path(*p, style);
    if (normalized == *p) continue;
    BsonDocument copy = *document;
    (void)copy.insert_full("Path", BsonValue(std::move(normalized)));
    changed.push_back(std::move(copy));
  }
  if (changed.empty()) return {};
  return update(db, std::move(changed));
}

}  // namespace

io::IoResult<void> add_project(DatabaseFile& db, const unity_project::UnityProject& project, ppath::Style style) {
  auto path = normalized_project_path(project.io.root().string(), style);
  if (!path) return std::unexpected(std::move(path.error()));
  ProjectRecord record = ProjectRecord::make(std::move(*path), project.unity_version, project.detect_project_type());
  record.set_unity_version(project.unity_version, project.unity_revision);
  std::vector<BsonDocument> batch;
  batch.push_back(std::move(record.document));
  return insert(db, std::move(batch));
}

io::IoResult<std::optional<ProjectRecord>> find_project_by_path(const DatabaseFile& db, std::string_view path,
                                                                ppath::Style style) {
  auto normalized = normalized_project_path(path, style);
  if (!normalized) return std::unexpected(std::move(normalized.error()));
  const BsonDocument* stored = stored_by_path(db, *normalized);
  if (stored == nullptr) return std::nullopt;
  return ProjectRecord{*stored};
}

io::IoResult<void> update_project(DatabaseFile& db, const ProjectRecord& record) {
  std::vector<BsonDocument> batch;
  batch.push_back(record.document);
  return update(db, std::move(batch));
}

io::IoResult<void> update_project_last_modified(DatabaseFile& db, std::string_view path, ppath::Style style) {
  if (!ppath::is_absolute(path, style)) return std::unexpected(not_absolute());
  auto found = find_project_by_path(db, path, style);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return {};
  ProjectRecord& record = **found;
  (void)record.document.insert_full("LastModified", BsonValue(bson::DateTime::now()));
  return update_project(db, record);
}

void remove_project(DatabaseFile& db, const ProjectRecord& record) {
  file_io::delete_documents(db, PROJECTS_COLLECTION, {id_of(record.document)});
}

std::vector<ProjectRecord> get_projects(const DatabaseFile& db) {
  std::vector<ProjectRecord> out;
  file_io::QueryIterator query(db, PROJECTS_COLLECTION, "_id", bson::MinValue{}, bson::MaxValue{});
  while (const file_io::StoredDocument* stored = query.next()) out.push_back({stored->document});
  return out;
}

void sync_user_projects_to_settings(VpmSettings& settings, const DatabaseFile& db) {
  // In `_id` order, each text once; read in place, the records stay unchanged here.
  std::vector<std::string_view> paths;
  std::unordered_set<std::string_view> seen;
  for (const BsonDocument* document : stored_records(db)) {
    const auto p = path_of(*document);
    if (p && seen.insert(*p).second) paths.push_back(*p);
  }
  auto& list = settings.as_json.user_projects;
  if (list) {
    std::erase_if(*list, [&](const std::string& entry) { return !seen.contains(entry); });
    const std::unordered_set<std::string_view> listed(list->begin(), list->end());
    std::erase_if(paths, [&](std::string_view p) { return listed.contains(p); });
  }
  if (paths.empty()) return;
  if (!list) list.emplace();
  // Each new path goes to the front in turn, so the last one ends up first.
  list->insert(list->begin(), paths.rbegin(), paths.rend());
}

io::IoResult<void> migrate_projects_from_settings(DatabaseFile& db, const VpmSettings& settings, ppath::Style style) {
  support::log::info(migration_target, "migrating projects from settings.json");
  if (const auto& listed = settings.as_json.user_projects) {
    if (auto r = import_user_projects(db, *listed, style); !r) return r;
  }
  if (auto r = merge_duplicate_projects(db); !r) return r;
  return normalize_project_paths(db, style);
}

}  // namespace velmoth_vpm::environment
