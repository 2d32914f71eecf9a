#include <orvandel/commands/environment/settings/unity_editors.hpp>

#include <system_error>
#include <tuple>
#include <utility>

#include <platform/elevation/elevation.hpp>
#include <support/json/value_reader.hpp>
#include <support/log/log.hpp>
#include <support/url/percent_encoding.hpp>
#include <velmoth_litedb/bson/value.hpp>
#include <velmoth_vpm/environment/unity_management.hpp>

#include <orvandel/commands/environment/settings/arms.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands::environment::settings {

namespace fs = std::filesystem;
namespace env = velmoth_vpm::environment;
namespace json = support::json;
namespace lexical = platform::path;
using velmoth_litedb::ProjectDatabase;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

/// The name with A to Z lower-cased, after invalid UTF-8 is replaced.
std::string folded_name(std::string_view name) {
  std::string text = support::url::utf8_lossy(name);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::optional<std::string> folded_file_name(std::string_view path, lexical::Style style) {
  const std::optional<std::string_view> name = lexical::file_name(path, style);
  if (!name) return std::nullopt;
  return folded_name(*name);
}

/// The text after the name's last dot, unless that dot begins the name.
std::string_view extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

std::expected<ProjectDatabase, CommandError> open_database(const DefaultEnvironmentIo& io,
                                                           const UnityEditorsServices& services) {
  auto joined = support::tasks::run_blocking(*services.blocking,
                                             [&] { return ProjectDatabase::connect(io.root(), services.connect); });
  if (!joined) return std::unexpected(CommandError::from_error(joined.error()));
  if (!*joined) return std::unexpected(CommandError::from_chain(ErrorChain{joined->error().message, {}}));
  return std::move(**joined);
}

}  // namespace

json::Value GuiUnityVersions::to_json() const {
  json::Array editors;
  editors.reserve(unity_paths.size());
  for (const projects::UnityVersionEntry& e : unity_paths) {
    json::Array entry;
    entry.push_back(json::Value(e.path));
    entry.push_back(json::Value(e.version));
    entry.push_back(json::Value(e.loaded_from_hub));
    editors.push_back(json::Value(std::move(entry)));
  }
  return utils::json_object({
      {"unity_paths", json::Value(std::move(editors))},
      {"recommended_version", json::Value(recommended_unity_version.to_string())},
  });
}

namespace {

std::expected<InstallFolder, std::string> recognized_folder(std::string_view path, lexical::Style style,
                                                            const ExistsFn& exists) {
  const std::optional<std::string> name = folded_file_name(path, style);
  const auto not_recognized = [] { return std::unexpected(std::string(not_recognized_message)); };
  if (!name) return not_recognized();
  if (*name == "unity.exe" || *name == "unity") {
    const std::optional<std::string_view> editor = lexical::parent(path, style);
    if (editor && folded_file_name(*editor, style) == "editor") {
      const std::optional<std::string_view> root = lexical::parent(*editor, style);
      if (!root) return not_recognized();
      const std::string editor_folder = lexical::join(*root, "Editor", style);
      if (exists(lexical::join(editor_folder, "Unity.exe", style)) ||
          exists(lexical::join(editor_folder, "Unity", style))) {
        return InstallFolder{std::string(*root), std::string(*root)};
      }
    }
  }
  if (*name == "unity") {
    std::optional<std::string_view> above = lexical::parent(path, style);
    for (int level = 0; level < 3 && above; ++level) {
      const std::optional<std::string> folder_name = folded_file_name(*above, style);
      if (folder_name && extension(*folder_name) == "app") {
        const std::optional<std::string_view> holder = lexical::parent(*above, style);
        return InstallFolder{std::string(*above), std::string(holder.value_or(std::string_view()))};
      }
      above = lexical::parent(*above, style);
    }
  }
  return not_recognized();
}

}  // namespace

std::expected<InstallFolder, std::string> derive_install_folder(std::string_view path, lexical::Style style,
                                                                const ExistsFn& exists) {
  auto folder = recognized_folder(path, style, exists);
  if (folder && !lexical::parent(folder->folder, style)) return std::unexpected(std::string(drive_root_message));
  return folder;
}

UnityEditorsServices UnityEditorsServices::program_services(support::tasks::Pool& blocking) {
  UnityEditorsServices services;
  services.blocking = &blocking;
  services.delete_tree = platform::elevation::delete_tree;
  return services;
}

std::expected<GuiUnityVersions, CommandError> unity_versions(const DefaultEnvironmentIo& io,
                                                             const UnityEditorsServices& services) {
  auto database = open_database(io, services);
  if (!database) return std::unexpected(std::move(database.error()));
  GuiUnityVersions reply;
  projects::DocumentCursor cursor(database->db, env::UNITY_VERSIONS_COLLECTION);
  while (auto editor = projects::unity_version_document_next(cursor)) reply.unity_paths.push_back(std::move(*editor));
  return reply;
}

std::expected<void, CommandError> remove_unity(const DefaultEnvironmentIo& io, std::string_view path,
                                               const UnityEditorsServices& services) {
  auto derived = support::tasks::run_blocking(*services.blocking, [&] {
    return derive_install_folder(path, lexical::native_style, [](std::string_view p) {
      std::error_code ec;
      return fs::exists(fs::path(p), ec);
    });
  });
  if (!derived || !*derived) {
    return std::unexpected(CommandError::unrecoverable_message(derived ? std::move(derived->error())
                                                                       : std::string(not_recognized_message)));
  }
  const InstallFolder folder = std::move(**derived);

  fs::path deleted;
  {
    auto database = open_database(io, services);
    if (!database) return std::unexpected(std::move(database.error()));
    std::optional<env::UnityVersionRecord> record;
    for (env::UnityVersionRecord& r : env::get_unity_installations(database->db)) {
      const velmoth_litedb::bson::BsonValue* stored = r.document.get("Path");
      const std::string* text = stored ? stored->as_string() : nullptr;
      if (text != nullptr && *text == path) {
        record = std::move(r);
        break;
      }
    }
    std::vector<std::string> registered;
    if (record) registered.emplace_back(path);
    const unity_versions::RemovalRequest request{std::string(path), folder.folder, folder.version_folder};
    auto guarded = support::tasks::run_blocking(
        *services.blocking, [&] { return unity_versions::guard_removal(request, registered, services.guard); });
    if (!guarded || !*guarded) {
      return std::unexpected(CommandError::unrecoverable_message(
          guarded ? std::move(guarded->error()) : std::string(unity_versions::unity_exe_not_found_message)));
    }
    deleted = std::move(**guarded);
    if (record) env::remove_unity_installation(database->db, *record);
    auto saved = support::tasks::run_blocking(*services.blocking, [&] { return database->save(); });
    if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
    if (!*saved) return std::unexpected(CommandError::from_chain(ErrorChain{saved->error().message, {}}));
  }  // closed: the lock goes before anything is deleted

  auto removed = support::tasks::run_blocking(*services.blocking, [&] { return services.delete_tree(deleted); });
  if (!removed) return std::unexpected(CommandError::from_error(removed.error()));
  support::log::info(settings_target, "uninstalled Unity: removed {}", deleted.string());
  return {};
}

std::vector<std::string> default_unity_arguments(const state::GuiConfigState& config) {
  return config.get()->config.default_unity_arguments.value_or(std::vector<std::string>{});
}

std::expected<void, CommandError> set_default_unity_arguments(state::GuiConfigState& config,
                                                              std::optional<std::vector<std::string>> arguments) {
  state::GuiConfigMutGuard guard = config.load_mut();
  guard.config.default_unity_arguments = std::move(arguments);
  if (auto saved = std::move(guard).save(); !saved) return std::unexpected(CommandError::from_error(saved.error()));
  return {};
}

void define_unity_editor_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  define_unity_editor_arms(dispatcher, UnityEditorsServices::program_services(blocking));
}

void define_unity_editor_arms(Dispatcher& dispatcher, UnityEditorsServices services) {
  auto shared = std::make_shared<const UnityEditorsServices>(std::move(services));
  std::ignore = dispatcher.define("environment_unity_versions", [shared](Invocation& in) -> CommandResult {
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(io.error());
    auto reply = unity_versions(**io, *shared);
    if (!reply) return std::unexpected(CommandFailure(std::move(reply.error())));
    return reply->to_json();
  });
  std::ignore = dispatcher.define("environment_remove_unity", [shared](Invocation& in) -> CommandResult {
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(io.error());
    auto path = in.args.required_string("path");
    if (!path) return std::unexpected(path.error());
    auto removed = remove_unity(**io, *path, *shared);
    if (!removed) return std::unexpected(CommandFailure(std::move(removed.error())));
    return json::Value();
  });
  std::ignore = dispatcher.define("environment_get_default_unity_arguments", [](Invocation& in) -> CommandResult {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(config.error());
    json::Array list;
    for (const std::string& argument : default_unity_arguments(**config)) list.push_back(json::Value(argument));
    return json::Value(std::move(list));
  });
  std::ignore = dispatcher.define("environment_set_default_unity_arguments", [](Invocation& in) -> CommandResult {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(config.error());
    auto arguments =
        in.args.optional("defaultUnityArguments", [](const json::Value& v) { return json::expect_string_list(v); });
    if (!arguments) return std::unexpected(arguments.error());
    auto stored = set_default_unity_arguments(**config, std::move(*arguments));
    if (!stored) return std::unexpected(CommandFailure(std::move(stored.error())));
    return json::Value();
  });
}

}  // namespace orvandel::commands::environment::settings
