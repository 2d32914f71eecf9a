/*
 * Answers the commands that list, pick, approve and search for programs on behalf of a plugin.
 * Each step reads its arguments, passes `granted_environment` with "launch", and then works with
 * the environment it got back. Picking and approving both end in `remember_folder_or_app`, which
 * writes the state that `apps` reads back. The search leaves that state alone and runs its source
 * on the blocking pool. `define_app_arms` binds the steps to their command names.
 */
#include <orvandel/commands/plugins/apps.hpp>

#include <sys/stat.h>

#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/state.hpp>
#include <orvandel/shell/dialogs.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace json = support::json;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace app_steps {

/// Whether `text` names an existing file that is not a folder, links
/// followed.
bool is_file_not_folder(const std::string& text) {
  // `c_str()` is read up to its first NUL, so without this test a longer text could pass on the
  // strength of a shorter path, and the longer one would be stored.
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(text.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

CommandResult apps(Invocation& in) {
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto io = granted_environment(in, *id, "launch");
  if (!io) return std::unexpected(std::move(io.error()));
  // This reads the state again after the grant check read it, so the entry may have gone in
  // between; the answer is then an empty list.
  const PluginStateMap state = load_state(**io).entries;
  json::Array out;
  if (const auto found = state.find(*id); found != state.end()) {
    out.reserve(found->second.apps.size());
    for (const std::string& app : found->second.apps) out.push_back(json::Value(app));
  }
  return json::Value(std::move(out));
}

CommandResult pick_app(Invocation& in) {
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto io = granted_environment(in, *id, "launch");
  if (!io) return std::unexpected(std::move(io.error()));
  auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
  if (!dialogs) return std::unexpected(std::move(dialogs.error()));
  // Without a file picker the answer is null, the same as for a cancelled dialog.
  if (!(*dialogs)->pick_files) return json::Value();
  shell::FileDialogOptions options;
  // Programs here have no extension to filter by.
  options.filters.push_back(shell::FileFilter{.name = "Program", .patterns = {"*"}});
  const std::vector<fs::path> picked = (*dialogs)->pick_files(in.call.window, options);
  // Cancelling returns before anything is saved. Of several picked files, the first one counts.
  if (picked.empty()) return json::Value();
  std::string program = path_text_lossy(picked.front());
  // The program is reported only once it is saved; a failed save gives the error instead of the
  // text. The folder argument stays empty, as a program is being remembered.
  if (auto saved = remember_folder_or_app(**io, *id, std::nullopt, program); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return json::Value(program);
}

CommandResult approve_app(Invocation& in) {
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto exe = in.args.required_string("exe");
  if (!exe) return std::unexpected(std::move(exe.error()));
  auto io = granted_environment(in, *id, "launch");
  if (!io) return std::unexpected(std::move(io.error()));
  // Tested after the grant, so a plugin without "launch" gets the grant error whether or not the
  // file exists.
  if (!is_file_not_folder(*exe))
    return std::unexpected(CommandError::unrecoverable_message("that program doesn't exist"));
  // The text is stored as received, not made canonical, so two spellings of one path are two
  // approvals.
  if (auto saved = remember_folder_or_app(**io, *id, std::nullopt, *exe); !saved) {
    return std::unexpected(std::move(saved.error()));
  }
  return json::Value();
}

CommandResult find_installed(Invocation& in, support::tasks::Pool& blocking, const os::InstalledProgramSource& source) {
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto text = in.args.required_string("nameContains");
  if (!text) return std::unexpected(std::move(text.error()));
  auto io = granted_environment(in, *id, "launch");
  if (!io) return std::unexpected(std::move(io.error()));
  // Checked before the pool is used, so a text that is too short starts no search.
  const std::optional<std::string> key = installed_search_key(*text);
  if (!key) return std::unexpected(CommandError::unrecoverable_message("search for at least 3 letters"));
  // The lambda borrows `key` and `source`, which live until the result is back. An empty `source`
  // finds no programs.
  auto found = support::tasks::run_blocking(
      blocking, [&] { return source ? source(*key) : std::vector<os::InstalledProgram>(); });
  json::Array out;
  // A run that brought no result back is answered with an empty list, not an error.
  if (found) {
    out.reserve(found->size());
    for (const os::InstalledProgram& program : *found) out.push_back(installed_program_json(program));
  }
  return json::Value(std::move(out));
}

}  // namespace app_steps

std::optional<std::string> installed_search_key(std::string_view text) {
  // Trimming comes before the length test, so spaces do not count: " Git " gives "git" and passes,
  // while " Go " leaves two bytes and gives none.
  std::string key = os::ascii_lower(support::text::trim_white_space(text));
  if (key.size() < 3) return std::nullopt;
  return key;
}

std::vector<std::string> exe_files_in(std::string_view folder) {
  std::vector<std::string> out;
  // A folder text with a NUL would be opened under the shorter path before it, so it counts as one
  // that cannot be listed.
  if (folder.find('\0') != std::string_view::npos) return out;
  std::error_code ec;
  // The overload with an error code keeps a missing or unreadable folder from throwing.
  // `next_exe_path` then advances this one iterator until it gives none.
  fs::directory_iterator listing(fs::path(folder), ec);
  if (ec) return out;
  while (std::optional<std::string> next = next_exe_path(listing)) out.push_back(std::move(*next));
  return out;
}

json::Value installed_program_json(const os::InstalledProgram& program) {
  json::Object o;
  (void)o.insert("name", json::Value(program.name));
  (void)o.insert("version", program.version ? json::Value(*program.version) : json::Value());
  (void)o.insert("location", json::Value(program.location));
  json::Array executables;
  // A program without executables gets an empty array here, not null.
  executables.reserve(program.executables.size());
  for (const std::string& exe : program.executables) executables.push_back(json::Value(exe));
  (void)o.insert("executables", json::Value(std::move(executables)));
  return json::Value(std::move(o));
}

// `blocking` is held by reference and must outlive the dispatcher's use of the search command;
// `source` is moved into the handler and lives with it.
void define_app_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, os::InstalledProgramSource source) {
  (void)dispatcher.define("plugin_apps", app_steps::apps);
  (void)dispatcher.define("plugin_pick_app", app_steps::pick_app);
  (void)dispatcher.define("plugin_approve_app", app_steps::approve_app);
  (void)dispatcher.define("plugin_find_installed", [&blocking, source = std::move(source)](Invocation& in) {
    return app_steps::find_installed(in, blocking, source);
  });
}

}  // namespace orvandel::commands::plugins
