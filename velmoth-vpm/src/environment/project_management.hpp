#pragma once
// The project registry: the "projects" collection of the project database,
// shared with the creator tool, and its agreement with the creator tool's
// project list (`userProjects` of its settings).
//
// Every function changes the open database in memory only; the caller
// connects and saves (`velmoth_litedb::ProjectDatabase`). Commands that list,
// add, copy, restore or remove projects run: connect, migrate, their own
// operations, save the database, sync the settings and save them. Commands
// that change one record find it, write a changed copy back and save.
//
// Paths are stored absolute and normalised; the registry's own lookups
// compare path texts exactly, while the import from the settings compares
// them normalised, so that a folder written two ways stays one project.

#include <optional>
#include <string_view>
#include <vector>

#include <platform/path/path.hpp>
#include <velmoth_litedb/file_io/database_file.hpp>
#include <velmoth_vpm/environment/project_record.hpp>
#include <velmoth_vpm/environment/vpm_settings.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

namespace velmoth_vpm::environment {

inline constexpr std::string_view PROJECTS_COLLECTION = "projects";

/// Stores a new record for the loaded project (normalised folder, detected
/// type, Unity version and revision). A project already listed is not looked
/// for; the next migration merges the two records. Errors: the path checks
/// of `normalized_project_path`, or a failed insert (invalid data).
[[nodiscard]] io::IoResult<void> add_project(velmoth_litedb::file_io::DatabaseFile& db,
                                             const unity_project::UnityProject& project,
                                             platform::path::Style style = platform::path::native_style);

/// A copy of the record whose `Path` is the normalised `path`, or none.
[[nodiscard]] io::IoResult<std::optional<ProjectRecord>> find_project_by_path(
    const velmoth_litedb::file_io::DatabaseFile& db, std::string_view path,
    platform::path::Style style = platform::path::native_style);

/// Replaces the stored record of the same `_id` with a copy of `record`;
/// an unknown `_id` changes nothing, a record without one is refused.
[[nodiscard]] io::IoResult<void> update_project(velmoth_litedb::file_io::DatabaseFile& db,
                                                const ProjectRecord& record);

/// Sets `LastModified` of the project at `path` to now; nothing when no
/// record has that path.
[[nodiscard]] io::IoResult<void> update_project_last_modified(
    velmoth_litedb::file_io::DatabaseFile& db, std::string_view path,
    platform::path::Style style = platform::path::native_style);

/// Deletes the stored record of the record's `_id`, if there is one.
void remove_project(velmoth_litedb::file_io::DatabaseFile& db, const ProjectRecord& record);

/// Copies of every record, in `_id` order.
[[nodiscard]] std::vector<ProjectRecord> get_projects(const velmoth_litedb::file_io::DatabaseFile& db);

/// Makes `userProjects` list the database's paths: entries without a record
/// go (the others keep their order), paths not listed yet are put in front.
/// An absent list stays absent while the database has no paths.
void sync_user_projects_to_settings(VpmSettings& settings, const velmoth_litedb::file_io::DatabaseFile& db);

/// Brings the database in line with `userProjects` (when the list is
/// present): a listed absolute folder without a record gains one (loaded
/// from the folder when it holds a Unity project), a record whose folder is
/// not listed is deleted; listed and stored paths compare normalised. Then
/// merges records of one path (favourite if any was, earliest creation,
/// latest change; the lowest `_id` stays) and normalises stored paths. The
/// first failed database write ends it with that error.
[[nodiscard]] io::IoResult<void> migrate_projects_from_settings(
    velmoth_litedb::file_io::DatabaseFile& db, const VpmSettings& settings,
    platform::path::Style style = platform::path::native_style);

}  // namespace velmoth_vpm::environment
