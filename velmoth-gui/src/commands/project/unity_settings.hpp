#pragma once
// A project's own Unity settings, kept in the "velmoth" sub-document of its
// record in the creator tool's project database, and the one way this
// program reads or changes a single record there:
//
//   project_get_unity_path         {projectPath}                -> text | null
//   project_set_unity_path         {projectPath, unityPath?}    -> true | false
//   project_get_build_target       {projectPath}                -> text | null
//   project_set_build_target       {projectPath, buildTarget?}  -> true | false
//   project_get_custom_unity_args  {projectPath}                -> [text, ...] | null
//   project_set_custom_unity_args  {projectPath, args?}         -> true | false
//
// Values are stored exactly as received (an empty text or list is a value);
// a missing key or null removes the field. A project without a record is no
// error here: a setter answers false and writes nothing, a getter answers
// null. Every call opens the database (taking its cross-process lock), reads
// or changes the one record and closes it again; nothing is cached, no other
// field changes, nothing is logged on success and no event is sent. The
// commands take the managed `DefaultEnvironmentIo` ("io").

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <support/tasks/pool.hpp>
#include <velmoth_vpm/environment/project_record.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::project {

/// The environment root and the `projectPath` argument of a project command.
struct ProjectTarget {
  std::filesystem::path root;
  std::string project_path;
};

/// Reads the managed environment access ("io") first, then `projectPath`.
[[nodiscard]] std::expected<ProjectTarget, ArgumentError> project_target_of(const Invocation& in);

/// Opens the project database of the environment `root`, finds the record of
/// `project_path` and closes the database again; none when no record has the
/// path. Failures (the database cannot be opened, the path is not absolute)
/// are the `Unrecoverable` error of their text, logged.
[[nodiscard]] std::expected<std::optional<velmoth_vpm::environment::ProjectRecord>, CommandError> read_project_record(
    support::tasks::Pool& blocking, const std::filesystem::path& root, std::string_view project_path);

/// Opens the project database, finds the record of `project_path`, lets
/// `change` edit a copy of it, writes the copy back and saves the file; then
/// runs `after_save` (when given) while the database is still open and its
/// lock held, and closes it. False when no record has the path: nothing is
/// written and `after_save` does not run. A failure to open, to find, to
/// write the record back or to save is the `Unrecoverable` error of its text,
/// logged; after a failed save the file keeps its earlier content.
[[nodiscard]] std::expected<bool, CommandError> edit_project_record(
    support::tasks::Pool& blocking, const std::filesystem::path& root, std::string_view project_path,
    const std::function<void(velmoth_vpm::environment::ProjectRecord&)>& change,
    const std::function<void()>& after_save = {});

/// Gives the six commands above their arms; their database work runs on
/// `blocking`, which must outlive the dispatcher's tasks.
void define_project_unity_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::project
