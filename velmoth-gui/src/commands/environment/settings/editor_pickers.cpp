#include <orvandel/commands/environment/settings/editor_pickers.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <support/text/utf8.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/settings_state.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands::environment::settings {

namespace fs = std::filesystem;
namespace json = support::json;
namespace env = velmoth_vpm::environment;
using velmoth_litedb::DatabaseError;
using velmoth_litedb::ProjectDatabase;
using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::version::UnityVersion;

namespace {

CommandError database_failure(const DatabaseError& error) { return CommandError::from_chain(ErrorChain{error.message, {}}); }

/// The one file chosen in an open-file dialog with the executable filter,
/// or none when the dialog was closed without a choice.
std::optional<fs::path> pick_executable(const shell::Dialogs& dialogs, std::string_view window,
                                        shell::FileDialogOptions options) {
  if (!dialogs.pick_files) return std::nullopt;
  options.filters = {executable_filter()};
  options.multiple = false;
  std::vector<fs::path> chosen = dialogs.pick_files(window, options);
  if (chosen.empty()) return std::nullopt;
  return std::move(chosen.front());
}

std::expected<PickUnityResult, CommandError> pick_unity(support::tasks::Pool& blocking,
                                                        const EditorPickerOptions& options,
                                                        const shell::Dialogs& dialogs, const DefaultEnvironmentIo& io,
                                                        std::string_view window) {
  const std::optional<fs::path> chosen = pick_executable(dialogs, window, {});
  if (!chosen) return PickUnityResult::NoFolderSelected;
  const std::string path = chosen->native();
  if (!support::text::is_valid_utf8(path)) return PickUnityResult::InvalidSelection;
  // A relative path can never be recorded, and running it would start
  // whatever that name means in this process's working folder.
  if (!chosen->is_absolute()) return PickUnityResult::InvalidSelection;

  // The editor runs before the database (and its lock) is taken.
  auto version = support::tasks::run_blocking(
      blocking, [&] { return velmoth_vpm::unity::call_unity_for_version(*chosen, {.limit = options.run_limit}); });
  if (!version) return std::unexpected(CommandError::from_error(version.error()));

  auto connected = support::tasks::run_blocking(blocking, [&] { return ProjectDatabase::connect(io.root(), options.connect); });
  if (!connected) return std::unexpected(CommandError::from_error(connected.error()));
  if (!*connected) return std::unexpected(database_failure(connected->error()));
  ProjectDatabase database = std::move(**connected);

  for (const env::UnityVersionRecord& record : env::get_unity_installations(database.db)) {
    const auto* stored = record.document.get("Path");
    if (stored == nullptr) continue;
    const auto text = stored->as_string();
    if (text && *text == path) return PickUnityResult::AlreadyAdded;
  }

  if (auto added = env::add_unity_installation(database.db, path, *version, false); !added) {
    return std::unexpected(CommandError::from_error(added.error()));
  }
  auto saved = support::tasks::run_blocking(blocking, [&] { return database.save(); });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  if (!*saved) return std::unexpected(database_failure(saved->error()));
  return PickUnityResult::Successful;
}

std::expected<PickUnityHubResult, CommandError> pick_unity_hub(support::tasks::Pool& blocking,
                                                               state::SettingsState& settings,
                                                               const shell::Dialogs& dialogs,
                                                               const DefaultEnvironmentIo& io, std::string_view window) {
  auto current = support::tasks::run_blocking(blocking, [&] { return settings.get(io); });
  if (!current) return std::unexpected(CommandError::from_error(current.error()));
  const std::string hub = (*current)->settings.vpm.as_json.path_to_unity_hub;

  const std::optional<fs::path> chosen = pick_executable(dialogs, window, unity_hub_dialog_options(hub));
  if (!chosen) return PickUnityHubResult::NoFolderSelected;
  std::string path = chosen->native();
  if (!support::text::is_valid_utf8(path)) return PickUnityHubResult::InvalidSelection;

  auto guard = support::tasks::run_blocking(blocking, [&] { return settings.load_mut(io); });
  if (!guard) return std::unexpected(CommandError::from_error(guard.error()));
  guard->edit().vpm.as_json.path_to_unity_hub = std::move(path);
  auto saved = support::tasks::run_blocking(blocking, [&] { return std::move(*guard).save_files(); });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return PickUnityHubResult::Successful;
}

template <class T>
CommandResult answer(std::expected<T, CommandError> result) {
  if (!result) return std::unexpected(CommandFailure(std::move(result.error())));
  return to_json(*result);
}

}  // namespace

json::Value to_json(PickUnityResult result) {
  switch (result) {
    case PickUnityResult::NoFolderSelected: return json::Value("NoFolderSelected");
    case PickUnityResult::InvalidSelection: return json::Value("InvalidSelection");
    case PickUnityResult::AlreadyAdded: return json::Value("AlreadyAdded");
    case PickUnityResult::Successful: break;
  }
  return json::Value("Successful");
}

json::Value to_json(PickUnityHubResult result) {
  switch (result) {
    case PickUnityHubResult::NoFolderSelected: return utils::json_object({{"type", json::Value("NoFolderSelected")}});
    case PickUnityHubResult::InvalidSelection: return utils::json_object({{"type", json::Value("InvalidSelection")}});
    case PickUnityHubResult::Successful: break;
  }
  return utils::json_object({{"type", json::Value("Successful")}});
}

shell::FileFilter executable_filter() {
#ifdef _WIN32
  return shell::FileFilter{"Executable", {"*.exe"}};
#else
  return shell::FileFilter{"Executable", {"*"}};
#endif
}

shell::FileDialogOptions unity_hub_dialog_options(std::string_view path_to_unity_hub) {
  shell::FileDialogOptions options;
  std::string text(path_to_unity_hub);
  // A trailing separator names the same file ("/opt/hub/" is "/opt/hub").
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (text.empty()) return options;
  const fs::path path(text);
  if (path == path.root_path()) return options;  // a root has no parent
  const fs::path parent = path.parent_path();
  if (!parent.empty()) options.start_folder = parent;
  const fs::path name = path.filename();
  if (name != "..") options.file_name = support::url::utf8_lossy(name.native());
  return options;
}

void define_editor_picker_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, EditorPickerOptions options) {
  (void)dispatcher.define("environment_pick_unity", [&blocking, options](Invocation& in) -> CommandResult {
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(io.error());
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(dialogs.error());
    return answer(pick_unity(blocking, options, **dialogs, **io, in.call.window));
  });
  (void)dispatcher.define("environment_pick_unity_hub", [&blocking](Invocation& in) -> CommandResult {
    auto settings = managed_state<state::SettingsState>(in, "settings");
    if (!settings) return std::unexpected(settings.error());
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(io.error());
    auto dialogs = managed_state<shell::Dialogs>(in, "dialogs");
    if (!dialogs) return std::unexpected(dialogs.error());
    return answer(pick_unity_hub(blocking, **settings, **dialogs, **io, in.call.window));
  });
}

}  // namespace orvandel::commands::environment::settings
