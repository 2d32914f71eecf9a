#include <orvandel/commands/blender/launch_settings.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <support/json/value.hpp>

#include <orvandel/commands/blender/version_update.hpp>

namespace orvandel::commands::blender {

namespace {

using orvandel::config::GuiConfig;

CommandResult set_version_launch_args(Invocation& in) {
  auto stores = version_stores(in, VersionLog::Unused);
  if (!stores) return std::unexpected(std::move(stores.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto args = in.args.optional_string("launchArgs");
  if (!args) return std::unexpected(std::move(args.error()));
  auto updated =
      update_version(*stores, *folder, [&](GuiConfig& c, const std::string& version) -> std::optional<VersionActivity> {
        version_meta_entry(c, version).launch_args = trimmed_meta_text(*args);
        return std::nullopt;
      });
  if (!updated) return std::unexpected(std::move(updated.error()));
  return support::json::Value();
}

/// A change of the startup-script list.
using ScriptListChange = void (*)(std::vector<std::string>& scripts, const std::string& path);

void add_startup_script_once(std::vector<std::string>& scripts, const std::string& path) {
  if (std::ranges::find(scripts, path) == scripts.end()) scripts.push_back(path);
}

void remove_startup_script_copies(std::vector<std::string>& scripts, const std::string& path) {
  std::erase(scripts, path);
}

CommandResult change_startup_scripts(Invocation& in, ScriptListChange change) {
  auto stores = version_stores(in, VersionLog::Unused);
  if (!stores) return std::unexpected(std::move(stores.error()));
  auto folder = in.args.required_string("folder");
  if (!folder) return std::unexpected(std::move(folder.error()));
  auto path = in.args.required_string("path");
  if (!path) return std::unexpected(std::move(path.error()));
  std::vector<std::string> after;
  auto updated =
      update_version(*stores, *folder, [&](GuiConfig& c, const std::string& version) -> std::optional<VersionActivity> {
        std::vector<std::string>& scripts = version_meta_entry(c, version).startup_scripts;
        change(scripts, *path);
        after = scripts;
        return std::nullopt;
      });
  if (!updated) return std::unexpected(std::move(updated.error()));
  support::json::Array out;
  out.reserve(after.size());
  for (std::string& script : after) out.emplace_back(std::move(script));
  return support::json::Value(std::move(out));
}

}  // namespace

void define_launch_settings_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("blender_version_set_launch_args", set_version_launch_args);
  (void)dispatcher.define("blender_version_add_startup_script",
                          [](Invocation& in) { return change_startup_scripts(in, add_startup_script_once); });
  (void)dispatcher.define("blender_version_remove_startup_script",
                          [](Invocation& in) { return change_startup_scripts(in, remove_startup_script_copies); });
}

}  // namespace orvandel::commands::blender
