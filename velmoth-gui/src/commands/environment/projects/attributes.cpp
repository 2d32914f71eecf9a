/*
 * Each of the three commands reads its arguments, turns them into a change on one project record
 * and hands that change to the shared record edit, which deals with the database. All arguments
 * are read before the edit begins, so a call with an unusable argument fails without touching a
 * record. The changes are lambdas that capture the command's locals by reference, so they may be
 * used only until the command returns.
 */
#include <orvandel/commands/environment/projects/attributes.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <support/json/value.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_vpm/environment/project_record.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/project/unity_settings.hpp>
#include <orvandel/commands/project_logs/store.hpp>

namespace orvandel::commands::environment::projects {

namespace fs = std::filesystem;
namespace json = support::json;
using velmoth_vpm::environment::ProjectRecord;

namespace {

constexpr std::string_view favorite_activity_kind = "favorite";
constexpr std::string_view project_not_found = "project not found";

using Target = project::ProjectTarget;

/// The record edit shared with the per-project Unity settings, where a path
/// without a record is a failure.
CommandResult edit(support::tasks::Pool& blocking, const Target& target,
                   const std::function<void(ProjectRecord&)>& change, const std::function<void()>& after_save = {}) {
  // The result has two layers: the outer one fails when the edit itself failed, and that error is
  // passed on as it is; the inner one tells whether the path had a record at all.
  auto found = project::edit_project_record(blocking, target.root, target.project_path, change, after_save);
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return std::unexpected(CommandError::unrecoverable_message(std::string(project_not_found)));
  // A default-built value is the JSON null that the interface receives on success.
  return json::Value();
}

CommandResult set_build_target(support::tasks::Pool& blocking, Invocation& in) {
  auto target = project::project_target_of(in);
  if (!target) return std::unexpected(std::move(target.error()));
  auto build_target = in.args.optional_string("buildTarget");
  if (!build_target) return std::unexpected(std::move(build_target.error()));
  return edit(blocking, *target, [&](ProjectRecord& record) {
    // Tests whether a value was given, not whether it has content: "" is stored as an empty build
    // target, and only an absent value clears the field.
    if (*build_target) {
      record.set_build_target(**build_target);
    } else {
      record.clear_build_target();
    }
  });
}

CommandResult set_display_name(support::tasks::Pool& blocking, Invocation& in) {
  auto target = project::project_target_of(in);
  if (!target) return std::unexpected(std::move(target.error()));
  auto display_name = in.args.optional_string("displayName");
  if (!display_name) return std::unexpected(std::move(display_name.error()));
  // A view into `display_name`, which therefore has to stay alive until the edit is over. "  My
  // World " is stored as "My World", while "   " trims to nothing and takes the clearing branch,
  // just like a name that was not given.
  const std::string_view trimmed = *display_name ? support::text::trim_white_space(**display_name) : std::string_view();
  return edit(blocking, *target, [&](ProjectRecord& record) {
    if (trimmed.empty()) {
      record.clear_display_name();
    } else {
      record.set_display_name(trimmed);
    }
  });
}

CommandResult set_favorite(support::tasks::Pool& blocking, Invocation& in) {
  auto target = project::project_target_of(in);
  if (!target) return std::unexpected(std::move(target.error()));
  // The wanted state is passed in and not toggled, so repeating a call with the same value leaves
  // the record in the same state.
  auto favorite = in.args.required_bool("favorite");
  if (!favorite) return std::unexpected(std::move(favorite.error()));
  return edit(
      blocking, *target,
      // "Favorite" is a fixed name without a NUL character: the insert cannot fail.
      [&](ProjectRecord& record) { (void)record.document.insert_bool("Favorite", *favorite); },
      [&] {
        project_logs::append_auto_activity(blocking, target->root, target->project_path, favorite_activity_kind,
                                           *favorite ? "Starred as favorite" : "Unstarred");
      });
}

}  // namespace

void define_project_attribute_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  support::tasks::Pool* pool = &blocking;
  // Adapts a command that takes the pool to the one-argument form the dispatcher is given. The
  // handler keeps copies of the two pointers, not of the pool.
  auto with_pool = [pool](CommandResult (*arm)(support::tasks::Pool&, Invocation&)) {
    return [pool, arm](Invocation& in) { return arm(*pool, in); };
  };
  (void)dispatcher.define("environment_set_project_build_target", with_pool(set_build_target));
  (void)dispatcher.define("environment_set_project_display_name", with_pool(set_display_name));
  (void)dispatcher.define("environment_set_favorite_project", with_pool(set_favorite));
}

}  // namespace orvandel::commands::environment::projects
