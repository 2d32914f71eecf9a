/*
 * Reads and changes single fields of one project's record on behalf of six commands. Each command
 * is bound to the getter or setter template, with small lambdas that name the field; both
 * templates resolve their target through project_target_of and then go through read_project_record
 * or edit_project_record. Those two open a database of their own for each call, so the commands
 * share nothing but the task pool. An edit keeps a fixed order: connect, find, change a copy,
 * write the copy back, save the file, run the callback.
 */
#include <orvandel/commands/project/unity_settings.hpp>

#include <string>
#include <utility>
#include <vector>

#include <support/json/value.hpp>
#include <support/json/value_reader.hpp>
#include <velmoth_litedb/project_database.hpp>
#include <velmoth_vpm/environment/project_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;
namespace json = support::json;
namespace env = velmoth_vpm::environment;
using env::ProjectRecord;
using velmoth_litedb::DatabaseError;
using velmoth_litedb::ProjectDatabase;

namespace {

// Wraps the database's message as a chain with nothing behind it. Both connect and save use it, so
// a failed open and a failed save reach the caller in the same shape.
CommandError settings_database_failure(const DatabaseError& error) {
  return CommandError::from_chain(ErrorChain{error.message, {}});
}

// Runs the open on the pool and waits for it, which is why the lambda may borrow `root`. The
// result has two layers: the outer one fails when the task did not finish, the inner one when the
// database could not be opened.
std::expected<ProjectDatabase, CommandError> connect(support::tasks::Pool& blocking, const fs::path& root) {
  auto joined = support::tasks::run_blocking(blocking, [&] { return ProjectDatabase::connect(root); });
  if (!joined) return std::unexpected(CommandError::from_error(joined.error()));
  if (!*joined) return std::unexpected(settings_database_failure(joined->error()));
  return std::move(**joined);
}

// Borrows the database for the length of the task and leaves it open, so edit_project_record can
// still run its callback before the database closes.
std::expected<void, CommandError> save(support::tasks::Pool& blocking, const ProjectDatabase& database) {
  auto joined = support::tasks::run_blocking(blocking, [&] { return database.save(); });
  if (!joined) return std::unexpected(CommandError::from_error(joined.error()));
  if (!*joined) return std::unexpected(settings_database_failure(joined->error()));
  return {};
}

// ---- the arms ----

using Target = ProjectTarget;

/// A setter: `decode` reads the optional value before anything is opened;
/// `set` stores a value, `clear` removes the field.
template <class Decode, class Set, class Clear>
CommandResult setter(support::tasks::Pool& blocking, Invocation& in, Decode decode, Set set, Clear clear) {
  // The target comes before the value, so a call in which both are bad reports the target's error.
  auto target = project_target_of(in);
  if (!target) return std::unexpected(std::move(target.error()));
  // Gives an error, an empty optional or a value. With unityPath set to "" the optional is filled
  // and `set` runs; with the key missing it is empty and `clear` runs.
  auto value = decode(in.args);
  if (!value) return std::unexpected(std::move(value.error()));
  auto found = edit_project_record(blocking, target->root, target->project_path, [&](ProjectRecord& record) {
    if (*value) {
      set(record, **value);
    } else {
      clear(record);
    }
  });
  if (!found) return std::unexpected(std::move(found.error()));
  // False means that no record matched and that the lambda above did not run; it is sent as an
  // ordinary reply.
  return json::Value(*found);
}

/// A getter: `read` gives the reply of a found record.
template <class Read>
CommandResult getter(support::tasks::Pool& blocking, Invocation& in, Read read) {
  auto target = project_target_of(in);
  if (!target) return std::unexpected(std::move(target.error()));
  auto record = read_project_record(blocking, target->root, target->project_path);
  if (!record) return std::unexpected(std::move(record.error()));
  // No record answers null, the same reply the readers give for a field that is not set.
  if (!*record) return json::Value();
  return read(**record);
}

// Copies the text into the reply, because the view may point into the record, which is gone once
// getter returns.
json::Value text_or_null(std::optional<std::string_view> text) {
  return text ? json::Value(std::string(*text)) : json::Value();
}

// Builds the `decode` step of a setter. The lambda keeps `key` as a view, so the text behind it
// must outlive the lambda; the calls below pass string literals.
auto optional_text(std::string_view key) {
  return [key](const Args& args) { return args.optional_string(key); };
}

}  // namespace

std::expected<std::optional<ProjectRecord>, CommandError> read_project_record(support::tasks::Pool& blocking,
                                                                              const fs::path& root,
                                                                              std::string_view project_path) {
  auto database = connect(blocking, root);
  if (!database) return std::unexpected(std::move(database.error()));
  auto found = env::find_project_by_path(database->db, project_path);
  if (!found) return std::unexpected(CommandError::from_error(found.error()));
  // An empty optional passes through as a success, so callers must test for a missing record apart
  // from an error.
  return std::move(*found);
}

std::expected<bool, CommandError> edit_project_record(support::tasks::Pool& blocking, const fs::path& root,
                                                      std::string_view project_path,
                                                      const std::function<void(ProjectRecord&)>& change,
                                                      const std::function<void()>& after_save) {
  auto database = connect(blocking, root);
  if (!database) return std::unexpected(std::move(database.error()));
  auto found = env::find_project_by_path(database->db, project_path);
  if (!found) return std::unexpected(CommandError::from_error(found.error()));
  if (!*found) return false;
  // Refers to the copy held in `found`; what `change` does to it reaches the database through
  // update_project below.
  ProjectRecord& record = **found;
  change(record);
  // A failure here returns before the save, so this edit does not reach the file.
  if (auto updated = env::update_project(database->db, record); !updated) {
    return std::unexpected(CommandError::from_error(updated.error()));
  }
  if (auto saved = save(blocking, *database); !saved) return std::unexpected(std::move(saved.error()));
  // Comes after the save, so the callback can rely on the change being on disk. The default is an
  // empty std::function, and calling that would throw.
  if (after_save) after_save();
  return true;  // the database closes, and its lock goes, here
}

void define_project_unity_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  // Each handler copies this pointer, since the handlers run after this function has returned and
  // its parameter is gone.
  support::tasks::Pool* pool = &blocking;
  (void)dispatcher.define("project_get_unity_path", [pool](Invocation& in) {
    return getter(*pool, in, [](const ProjectRecord& r) { return text_or_null(r.unity_path()); });
  });
  (void)dispatcher.define("project_set_unity_path", [pool](Invocation& in) {
    return setter(
        *pool, in, optional_text("unityPath"), [](ProjectRecord& r, const std::string& v) { r.set_unity_path(v); },
        [](ProjectRecord& r) { r.clear_unity_path(); });
  });
  (void)dispatcher.define("project_get_build_target", [pool](Invocation& in) {
    return getter(*pool, in, [](const ProjectRecord& r) { return text_or_null(r.build_target()); });
  });
  (void)dispatcher.define("project_set_build_target", [pool](Invocation& in) {
    return setter(
        *pool, in, optional_text("buildTarget"), [](ProjectRecord& r, const std::string& v) { r.set_build_target(v); },
        [](ProjectRecord& r) { r.clear_build_target(); });
  });
  (void)dispatcher.define("project_get_custom_unity_args", [pool](Invocation& in) {
    // Unset arguments answer null, while a stored empty list skips the loop and answers [].
    return getter(*pool, in, [](const ProjectRecord& r) {
      const auto args = r.custom_unity_args();
      if (!args) return json::Value();
      json::Array out;
      for (const std::string& arg : *args) out.push_back(json::Value(arg));
      return json::Value(std::move(out));
    });
  });
  (void)dispatcher.define("project_set_custom_unity_args", [pool](Invocation& in) {
    return setter(
        *pool, in,
        [](const Args& args) {
          return args.optional("args", [](const json::Value& v) { return json::expect_string_list(v); });
        },
        [](ProjectRecord& r, const std::vector<std::string>& v) { r.set_custom_unity_args(v); },
        [](ProjectRecord& r) { r.clear_custom_unity_args(); });
  });
}

// Stops at the first failure, so a missing "io" state hides a missing projectPath. The result owns
// its path text and does not depend on `in` afterwards.
std::expected<ProjectTarget, ArgumentError> project_target_of(const Invocation& in) {
  auto io = managed_state<velmoth_vpm::io::DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  auto path = in.args.required_string("projectPath");
  if (!path) return std::unexpected(std::move(path.error()));
  return ProjectTarget{(*io)->root(), std::move(*path)};
}

}  // namespace orvandel::commands::project
