/*
 * Decides when a background refresh of the project list is due and carries it out. start_if_due
 * spawns refresh_real_projects, which has the folders read in parallel by
 * update_project_information, then opens the database, lets refreshed_project_records work out
 * which records differ, writes those and saves. Each reading is also sent to the interface as an
 * event straight away, so a later database failure does not hold that news back. Readings and
 * records are matched by the exact `Path` text. The mutex is held only around last_start_ and
 * running_, not while a refresh runs.
 */
#include <orvandel/commands/environment/projects/refresh.hpp>

#include <chrono>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <support/log/log.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_litedb/file_io/operations.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/project_management.hpp>

#include <orvandel/commands/environment/projects/document_steps.hpp>
#include <orvandel/commands/events.hpp>

namespace orvandel::commands::environment::projects {

namespace bson = velmoth_litedb::bson;
namespace file_io = velmoth_litedb::file_io;
using bson::BsonDocument;
using bson::BsonValue;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::unity_project::ProjectType;

namespace {

/// The refresh waits this long after telling the interface it started.
constexpr std::chrono::seconds refresh_pause{1};

// Accepts a null document so that the result of velmoth_of can be passed on untested: a record
// without that document simply has none of its fields.
const std::string* text_field(const BsonDocument* document, std::string_view name) {
  if (document == nullptr) return nullptr;
  const BsonValue* value = document->get(name);
  return value == nullptr ? nullptr : value->as_string();
}

const BsonDocument* velmoth_of(const BsonDocument& record) {
  const BsonValue* value = record.get("velmoth");
  return value == nullptr ? nullptr : value->as_document();
}

/// Sets a field by one of the fixed names of this file (never holding NUL).
void put(BsonDocument& document, std::string_view name, BsonValue value) {
  (void)document.insert_full(std::string(name), std::move(value));
}

/// The record's "velmoth" document, made (or made a document) first.
BsonDocument& velmoth_mut(BsonDocument& record) { return file_io::as_document_mut(*record.entry("velmoth")); }

}  // namespace

// Reads one project on a pool thread and reports it at once. A reading without info means the
// folder is gone or did not load; the path is returned in either case so that the record can be
// found again.
RealProjectReading update_project_information(shell::App& app, const DefaultEnvironmentIo& io,
                                              const ProjectListServices& services, std::string path) {
  // Uses `path` by reference, so it has to be called before `path` is moved into the returned
  // reading.
  const auto not_loaded = [&] {
    (void)emit_projects_updated_event(app, ProjectUpdatedPayload{path, false, ProjectType::Unknown, "", std::nullopt});
  };
  // A missing folder is an ordinary outcome, reported by the event alone; only a folder that
  // exists but fails to load is logged as an error.
  const auto type = io.metadata(path);
  if (!type || !type->is_dir) {
    not_loaded();
    return {std::move(path), std::nullopt};
  }
  // Only the load gets the resolved path. The event and the reading keep the text as it was given,
  // since that text is the key to the record.
  auto project = services.load_project(io.resolve(path));
  if (!project) {
    not_loaded();
    support::log::error(projects_target, support::log::Keys{.gui_toast = true},
                        "Error updating project information of {}: {}", path, project.error().to_string());
    return {std::move(path), std::nullopt};
  }
  RealProjectInfo info{project->unity_version, project->unity_revision, project->detect_project_type()};
  (void)emit_projects_updated_event(
      app, ProjectUpdatedPayload{path, true, info.project_type, info.unity_version.to_string(), info.unity_revision});
  return {std::move(path), std::move(info)};
}

// Compares the stored records with the readings and returns full edited copies of those that
// differ, leaving the database itself untouched. A record that already agrees produces no copy and
// so no write.
std::vector<BsonDocument> refreshed_project_records(const file_io::DatabaseFile& db,
                                                    const std::vector<RealProjectReading>& readings) {
  // The keys are views into the texts of `readings`, which must not change while the map is in
  // use. If a path occurs twice, the later reading wins.
  std::unordered_map<std::string_view, const RealProjectReading*> by_path;
  by_path.reserve(readings.size());
  for (const RealProjectReading& reading : readings) by_path.insert_or_assign(reading.path, &reading);

  std::vector<BsonDocument> changed;
  DocumentCursor cursor(db, velmoth_vpm::environment::PROJECTS_COLLECTION);
  while (const BsonDocument* stored = cursor.next()) {
    const std::string* path = text_field(stored, "Path");
    if (path == nullptr) continue;
    const auto found = by_path.find(*path);
    // Records without a reading, such as projects added since the list was taken, stay as they
    // are.
    if (found == by_path.end()) continue;
    const std::optional<RealProjectInfo>& info = found->second->info;
    const BsonDocument* velmoth = velmoth_of(*stored);

    // Copied at the first change only.
    std::optional<BsonDocument> copy;
    // Edits go to the copy, so `stored` and the pointers taken from it keep showing the old values
    // for the comparisons that follow.
    const auto edit = [&]() -> BsonDocument& {
      if (!copy) copy.emplace(*stored);
      return *copy;
    };
    if (info) {
      const std::string text = info->unity_version.to_string();
      const std::string* stored_version = text_field(stored, "UnityVersion");
      const bool version_same = stored_version != nullptr && *stored_version == text;
      if (info->unity_revision) {
        const std::string* cached = text_field(velmoth, "cached_unity_version");
        const std::string* revision = text_field(velmoth, "unity_revision");
        // The three fields are rewritten together unless all agree. With "2022.3.22f1" read, a
        // record holding that version but a cached "2022.3.6f1" is updated even if its revision
        // text matches, because the cached version tells which version the revision belongs to.
        if (!(version_same && cached != nullptr && *cached == text && revision != nullptr &&
              *revision == *info->unity_revision)) {
          put(edit(), "UnityVersion", BsonValue(text));
          BsonDocument& own = velmoth_mut(edit());
          put(own, "unity_revision", BsonValue(*info->unity_revision));
          put(own, "cached_unity_version", BsonValue(text));
        }
      } else if (!version_same) {
        // With no revision read, the stored revision and its cached version are kept; a cached
        // version differing from UnityVersion then marks that revision as belonging to another
        // version.
        put(edit(), "UnityVersion", BsonValue(text));
      }
      const auto code = static_cast<std::int32_t>(info->project_type);
      const BsonValue* stored_type = stored->get("Type");
      const std::int32_t* stored_code = stored_type == nullptr ? nullptr : stored_type->get_if<std::int32_t>();
      // A `Type` stored as anything but a 32-bit integer counts as different and is replaced.
      if (stored_code == nullptr || *stored_code != code) put(edit(), "Type", BsonValue(code));
    }
    // A failed reading changes nothing but this flag, so the last known version and type survive
    // while a folder is away.
    const bool present = info.has_value();
    const BsonValue* valid = velmoth == nullptr ? nullptr : velmoth->get("is_valid");
    const bool* stored_valid = valid == nullptr ? nullptr : valid->get_if<bool>();
    if (stored_valid == nullptr || *stored_valid != present) put(velmoth_mut(edit()), "is_valid", BsonValue(present));

    if (copy) changed.push_back(std::move(*copy));
  }
  return changed;
}

void refresh_real_projects(const std::shared_ptr<shell::App>& app, const ProjectListServices& services,
                           const std::vector<std::string>& paths, support::tasks::Clock::time_point started,
                           std::stop_token stop) {
  (void)emit_flag_event(*app, projects_update_in_progress_event, true);
  // The pause counts from `started`, so time already spent getting here is part of it. A stop
  // request during the wait ends the refresh before any folder is read.
  if (!services.clock.sleep_until(started + refresh_pause, stop)) return;
  support::log::info(projects_target, "loading real project information of {} projects", paths.size());
  const DefaultEnvironmentIo* io = app->try_state<DefaultEnvironmentIo>();
  if (io == nullptr) {
    (void)emit_flag_event(*app, projects_update_in_progress_event, false);
    return;
  }

  // Every folder at once; each reports as soon as it is read.
  std::vector<support::tasks::JoinHandle<RealProjectReading>> reads;
  reads.reserve(paths.size());
  for (const std::string& path : paths) {
    // `app` and `services` are captured by reference, which holds because join_all below waits for
    // the reads before this function moves on; `path` is copied into each task.
    reads.push_back(services.blocking->spawn(
        [&app, io, &services, path] { return update_project_information(*app, *io, services, path); }));
  }
  std::vector<RealProjectReading> readings;
  readings.reserve(paths.size());
  for (auto& read : support::tasks::join_all(std::move(reads))) {
    // A read that did not finish tells nothing: its record is left alone.
    if (read) readings.push_back(std::move(*read));
  }
  (void)emit_flag_event(*app, projects_update_in_progress_event, false);

  support::log::info(projects_target, "updating database real project information of {} projects",
                     readings.size());
  // Opened only after the reads have finished, so slow project loads do not keep the database in
  // use.
  auto database = support::tasks::run_blocking(
      *services.blocking, [&] { return velmoth_litedb::ProjectDatabase::connect(io->root(), services.connect); });
  // Two layers can fail: the outer result when the task did not finish, the inner one when
  // connecting failed. The save below is tested the same way.
  if (!database || !*database) {
    support::log::error(projects_target, "Error opening database: {}",
                        database ? database->error().message : database.error().to_string());
    return;
  }
  velmoth_litedb::ProjectDatabase& db = **database;
  // Compared with the records as they are now, not as the list saw them, so a project removed
  // during the reads is not brought back.
  auto changed = refreshed_project_records(db.db, readings);
  if (!changed.empty()) {
    // Nothing is saved after a failed write: the next refresh finds the
    // same differences.
    if (auto written = file_io::update_documents(db.db, velmoth_vpm::environment::PROJECTS_COLLECTION,
                                                 std::move(changed));
        !written) {
      support::log::error(projects_target, "Error updating database: {}", written.error().to_string());
      return;
    }
  }
  auto saved = support::tasks::run_blocking(*services.blocking, [&] { return db.save(); });
  if (!saved || !*saved) {
    support::log::error(projects_target, "Error updating database: {}",
                        saved ? saved->error().message : saved.error().to_string());
    return;
  }
  support::log::info(projects_target, "updated database based on real project information");
}

// ---- the decision ----

RealProjectSync::Decision RealProjectSync::start_if_due(std::uint32_t interval_secs,
                                                        const std::shared_ptr<shell::App>& app,
                                                        const ProjectListServices& services,
                                                        std::vector<std::string> paths) {
  // Answers before the lock and leaves last_start_ alone, so calls made while syncing is off do
  // not postpone a later start.
  if (interval_secs == 0) return Decision::Off;
  std::lock_guard lock(mutex_);
  const auto now = services.clock.now();
  // The limit itself still skips: with an interval of 60, a call exactly 60 seconds after the last
  // start is skipped and one just past that starts.
  if (last_start_ && now - *last_start_ <= std::chrono::seconds(interval_secs)) {
    // The same words whatever the interval.
    support::log::info(projects_target, "skipped sync with real project since last update was less than 1 minute ago");
    return Decision::Skip;
  }
  // Set under the lock before spawning, so of two simultaneous calls only one starts. It marks the
  // start, not success: a failed refresh uses up the interval too.
  last_start_ = now;
  support::log::info(projects_target, "starting sync with real project...");
  // Drops the handles of finished refreshes, which would otherwise pile up with each start.
  std::erase_if(running_, [](const support::tasks::JoinHandle<void>& h) { return h.is_finished(); });
  // The task owns its own copies of `app`, `services` and the paths because it outlives this call.
  running_.push_back(services.background->spawn(
      [app, services, paths = std::move(paths), now](std::stop_token stop) {
        refresh_real_projects(app, services, paths, now, std::move(stop));
      }));
  return Decision::Start;
}

void RealProjectSync::join_refreshes() {
  std::vector<support::tasks::JoinHandle<void>> running;
  {
    std::lock_guard lock(mutex_);
    // The handles are taken out under the lock and joined without it, so start_if_due is not
    // blocked during the wait. A refresh started after the swap is not waited for.
    running.swap(running_);
  }
  for (auto& refresh : running) (void)refresh.join();
}

}  // namespace orvandel::commands::environment::projects
