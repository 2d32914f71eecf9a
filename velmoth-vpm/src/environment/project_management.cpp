#include <velmoth_vpm/environment/project_management.hpp>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>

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

/// A set of texts held elsewhere, each with a number, for the passes over
/// every record: one block of slots, probed in turn, instead of a node per
/// text.
class TextSet {
 public:
  explicit TextSet(std::size_t expected) { grow(expected); }

  /// Adds `text`, which must outlive the set, with `number`; false (and the
  /// number it has kept) when it was there.
  bool insert(std::string_view text, std::size_t number = 0) {
    if ((size_ + 1) * 2 > slots_.size()) grow(size_ + 1);
    const std::uint64_t hash = std::hash<std::string_view>{}(text);
    Slot& slot = slots_[probe(text, hash)];
    if (slot.used) return false;
    slot = Slot{text, hash, number, true};
    ++size_;
    return true;
  }

  [[nodiscard]] bool contains(std::string_view text) const { return find(text).has_value(); }

  /// The number `text` was added with, or none.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view text) const {
    const Slot& slot = slots_[probe(text, std::hash<std::string_view>{}(text))];
    if (!slot.used) return std::nullopt;
    return slot.number;
  }

 private:
  struct Slot {
    std::string_view text;
    std::uint64_t hash = 0;
    std::size_t number = 0;
    bool used = false;
  };

  /// The slot holding `text`, or the free one where it would go.
  [[nodiscard]] std::size_t probe(std::string_view text, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (!slot.used || (slot.hash == hash && slot.text == text)) return i;
    }
  }

  /// Room for `count` texts at most half the slots full.
  void grow(std::size_t count) {
    std::size_t capacity = 16;
    while (capacity < count * 2) capacity *= 2;
    if (capacity <= slots_.size()) return;
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    for (const Slot& slot : old) {
      if (slot.used) slots_[probe(slot.text, slot.hash)] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

/// A stored record's `Path` when it is a text.
const std::string* path_of(const BsonDocument& document) {
  const BsonValue* path = document.get("Path");
  return path == nullptr ? nullptr : path->as_string();
}

/// The stored records in `_id` order, as they are stored, with their `Path`
/// texts (null for none) and the revision of the database they were read at:
/// the passes that only read them walk these instead of the records' index,
/// and walk it again only once the database has changed.
struct StoredRecords {
  std::vector<const BsonDocument*> documents;
  std::vector<const std::string*> paths;
  std::uint64_t revision = 0;

  explicit StoredRecords(const DatabaseFile& db) : revision(db.revision) {
    documents.reserve(db.documents.size());
    paths.reserve(db.documents.size());
    file_io::QueryIterator query(db, PROJECTS_COLLECTION, "_id", bson::MinValue{}, bson::MaxValue{});
    while (const file_io::StoredDocument* stored = query.next()) {
      documents.push_back(&stored->document);
      paths.push_back(path_of(stored->document));
    }
  }
};

/// The normalised form of each text, as a view of the text itself when it is
/// normal already (the usual case: stored paths are normalised), else of a
/// copy held here.
class NormalForms {
 public:
  explicit NormalForms(ppath::Style style) : style_(style) {}

  std::string_view of(std::string_view text) {
    unity_project::normalize_path_into(text, style_, scratch_);
    if (scratch_ == text) return text;
    return changed_.emplace_back(scratch_);
  }

 private:
  ppath::Style style_;
  std::string scratch_;
  std::deque<std::string> changed_;
};

/// The normalised form of each stored path, in the records' order (empty
/// for a record without a text path).
std::vector<std::string_view> stored_forms(const StoredRecords& stored, NormalForms& forms) {
  std::vector<std::string_view> out;
  out.reserve(stored.paths.size());
  for (const std::string* path : stored.paths) out.push_back(path != nullptr ? forms.of(*path) : std::string_view());
  return out;
}

/// The stored record whose `Path` is exactly `path`, or null.
const BsonDocument* stored_by_path(const DatabaseFile& db, const std::string& path) {
  file_io::QueryIterator query(db, PROJECTS_COLLECTION, "Path", BsonValue(path), BsonValue(path));
  const file_io::StoredDocument* stored = query.next();
  return stored ? &stored->document : nullptr;
}

/// Adds a record for every listed absolute folder that has none and deletes
/// every record whose folder is not listed. Listed and stored paths compare
/// by their normalised forms (`keys`, one per stored record): a folder the
/// settings write as "C:/P/A" is the record "C:\P\A", which thus keeps its
/// favourite flag and its own data.
io::IoResult<void> import_user_projects(DatabaseFile& db, const std::vector<std::string>& listed, ppath::Style style,
                                        const StoredRecords& stored, const std::vector<std::string_view>& keys,
                                        NormalForms& forms) {
  // Normalised path -> the first listing of it, in list order.
  std::vector<std::pair<std::string_view, const std::string*>> wanted;
  wanted.reserve(listed.size());
  TextSet wanted_keys(listed.size());
  for (const std::string& path : listed) {
    if (!ppath::is_absolute(path, style)) {
      support::log::error(project_management_target, "Skipping relative path: {}", path);
      continue;
    }
    const std::string_view key = forms.of(path);
    if (wanted_keys.insert(key)) wanted.emplace_back(key, &path);
  }

  // The records to delete are chosen before any is added: the stored
  // documents are read in place, and an insert may move them.
  TextSet stored_keys(stored.documents.size());
  std::vector<BsonValue> gone;
  for (std::size_t i = 0; i < stored.documents.size(); ++i) {
    const std::string* p = stored.paths[i];
    if (p != nullptr) {
      stored_keys.insert(keys[i]);
      if (wanted_keys.contains(keys[i])) continue;
    }
    // Logged one by one so that a user whose list lost entries can add the
    // projects again.
    const ProjectRecord r{*stored.documents[i]};
    const auto name = r.display_name() ? r.display_name() : r.name(style);
    support::log::info(migration_target, "removing the project record of {} ({}): not listed in settings.json",
                       p != nullptr ? std::string_view(*p) : std::string_view("no path"),
                       name ? *name : std::string_view("no name"));
    gone.push_back(id_of(*stored.documents[i]));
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
io::IoResult<void> merge_duplicate_projects(DatabaseFile& db, const StoredRecords& stored) {
  // Read in place: nothing is written before the groups are decided. A path
  // stored more than once is the rare case: the groups are made only then.
  TextSet seen(stored.paths.size());
  const bool repeated =
      std::ranges::any_of(stored.paths, [&](const std::string* p) { return p != nullptr && !seen.insert(*p); });
  if (!repeated) return {};
  std::vector<std::vector<const BsonDocument*>> stored_groups;
  std::unordered_map<std::string_view, std::size_t> group_of;
  for (std::size_t i = 0; i < stored.documents.size(); ++i) {
    const std::string* p = stored.paths[i];
    if (p == nullptr) continue;
    auto [it, fresh] = group_of.try_emplace(*p, stored_groups.size());
    if (fresh) stored_groups.emplace_back();
    stored_groups[it->second].push_back(stored.documents[i]);
  }
  // Copies of the records of the paths stored more than once.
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

/// Stores every path in its normalised form (`keys`, one per stored record).
io::IoResult<void> normalize_project_paths(DatabaseFile& db, const StoredRecords& stored,
                                           const std::vector<std::string_view>& keys) {
  std::vector<BsonDocument> changed;
  for (std::size_t i = 0; i < stored.documents.size(); ++i) {
    const std::string* p = stored.paths[i];
    // A normal path is its own form, the same text in the same place.
    if (p == nullptr || keys[i].data() == p->data()) continue;
    BsonDocument copy = *stored.documents[i];
    (void)copy.insert_full("Path", BsonValue(std::string(keys[i])));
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
  // In `_id` order, each text once, numbered by its place; read in place,
  // the records stay unchanged here.
  const StoredRecords stored(db);
  std::vector<std::string_view> paths;
  paths.reserve(stored.paths.size());
  TextSet seen(stored.paths.size());
  for (const std::string* p : stored.paths) {
    if (p != nullptr && seen.insert(*p, paths.size())) paths.emplace_back(*p);
  }
  auto& list = settings.as_json.user_projects;
  if (list) {
    // Entries without a record go; each path an entry names is listed.
    std::vector<bool> listed(paths.size(), false);
    std::erase_if(*list, [&](const std::string& entry) {
      const auto at = seen.find(entry);
      if (!at) return true;
      listed[*at] = true;
      return false;
    });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
      if (!listed[i]) paths[kept++] = paths[i];
    }
    paths.resize(kept);
  }
  if (paths.empty()) return;
  if (!list) list.emplace();
  // Each new path goes to the front in turn, so the last one ends up first.
  list->insert(list->begin(), paths.rbegin(), paths.rend());
}

io::IoResult<void> migrate_projects_from_settings(DatabaseFile& db, const VpmSettings& settings, ppath::Style style) {
  support::log::info(migration_target, "migrating projects from settings.json");
  // One walk of the records and one normalised form of each path serve the
  // three steps while the database stays unchanged, the usual case.
  NormalForms forms(style);
  std::optional<StoredRecords> stored(std::in_place, db);
  std::vector<std::string_view> keys = stored_forms(*stored, forms);
  const auto current = [&] {
    if (stored->revision == db.revision) return;
    stored.emplace(db);
    keys = stored_forms(*stored, forms);
  };
  if (const auto& listed = settings.as_json.user_projects) {
    if (auto r = import_user_projects(db, *listed, style, *stored, keys, forms); !r) return r;
    current();
  }
  if (auto r = merge_duplicate_projects(db, *stored); !r) return r;
  current();
  return normalize_project_paths(db, *stored, keys);
}

}  // namespace velmoth_vpm::environment
