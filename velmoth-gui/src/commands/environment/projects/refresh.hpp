#pragma once
// The background refresh of what the project database keeps of each
// project's folder: the Unity version and revision, the project type and
// whether the folder still holds a loadable project.
//
// The project list starts it at most once per `projectSyncIntervalSecs`
// (0 turns it off). The refresh tells the interface that an update is in
// progress, waits one second, reads every listed folder at once (each
// project's "projects-updated" goes out as soon as that project is read),
// ends the in-progress flag, and only then opens the database and rewrites
// the records whose stored values differ. Nothing waits for it; it reports
// through events and log lines.
//
//   "projects-update-in-progress"  true, then false
//   "projects-updated"             {"path", "is_valid", "project_type", "unity", "unity_revision"}

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_litedb/bson/document.hpp>
#include <velmoth_litedb/file_io/database_file.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity_project/project_type.hpp>
#include <velmoth_vpm/version/unity_version.hpp>

#include <orvandel/commands/environment/projects/registration.hpp>
#include <orvandel/shell/app.hpp>

namespace orvandel::commands::environment::projects {

inline constexpr std::string_view projects_updated_event = "projects-updated";
inline constexpr std::string_view projects_update_in_progress_event = "projects-update-in-progress";

/// What a folder that loads as a Unity project says about itself.
struct RealProjectInfo {
  velmoth_vpm::version::UnityVersion unity_version;
  std::optional<std::string> unity_revision;
  velmoth_vpm::unity_project::ProjectType project_type = velmoth_vpm::unity_project::ProjectType::Unknown;
};

/// One listed path as the refresh read it: without information when it is
/// no folder or does not load.
struct RealProjectReading {
  std::string path;
  std::optional<RealProjectInfo> info;
};

/// Reads one path (blocking): the folder test through `io`, then the load.
/// Emits exactly one "projects-updated"; a folder that does not load is also
/// logged, "Error updating project information of {}: {}", as a toast.
[[nodiscard]] RealProjectReading update_project_information(shell::App& app,
                                                             const velmoth_vpm::io::DefaultEnvironmentIo& io,
                                                             const ProjectListServices& services, std::string path);

/// The records of `projects` (in `_id` order) whose stored values differ
/// from the readings of their `Path` text, as changed copies; unchanged
/// records and records whose path was not read are left out. A later
/// reading of one path replaces an earlier one.
[[nodiscard]] std::vector<velmoth_litedb::bson::BsonDocument> refreshed_project_records(
    const velmoth_litedb::file_io::DatabaseFile& db, const std::vector<RealProjectReading>& readings);

/// The whole refresh, run as a background task started at `started` (on
/// the services' clock): its pause lasts until one second after that. Ends
/// early, quietly, when stop is requested during the pause.
void refresh_real_projects(const std::shared_ptr<shell::App>& app, const ProjectListServices& services,
                           const std::vector<std::string>& paths, support::tasks::Clock::time_point started,
                           std::stop_token stop = {});

/// When the project list last started the refresh, and the refreshes still
/// running. One per program run, kept in memory only.
class RealProjectSync {
 public:
  enum class Decision { Off, Start, Skip };

  /// Decides on the services' clock: off for an interval of 0 (nothing
  /// logged); start when no refresh was started yet or strictly more than
  /// the interval has passed since the last start (logged "starting sync
  /// with real project...", and `refresh_real_projects` starts on the
  /// background pool with the paths); else skip (logged with the words of a
  /// one-minute interval, whatever the interval). Never waits.
  Decision start_if_due(std::uint32_t interval_secs, const std::shared_ptr<shell::App>& app,
                        const ProjectListServices& services, std::vector<std::string> paths);

  /// Waits for every refresh started so far.
  void join_refreshes();

 private:
  std::mutex mutex_;
  std::optional<support::tasks::Clock::time_point> last_start_;
  std::vector<support::tasks::JoinHandle<void>> running_;
};

}  // namespace orvandel::commands::environment::projects
