/*
 * Answers the Blender page's preference commands from the GUI configuration and opens its library
 * folders. Plain values pass through the shared getter and setter frames with a small lambda that
 * names the field. The two folder setters take the configuration's guard themselves, because they
 * must also work out the folder to answer. Saving consumes the guard, so each of them finishes its
 * changes first. The versions folder also lives in a process-wide override, which is updated after
 * the save.
 */
#include <orvandel/commands/blender/list_prefs.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/text/white_space.hpp>

#include <orvandel/blender/folders.hpp>
#include <orvandel/blender/names.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/util/open.hpp>

namespace orvandel::commands::blender {

namespace {

namespace blender_list_frame = orvandel::commands::environment::config;
using orvandel::config::GuiConfig;

/// A folder text as the folder setters store it: trimmed, none when blank.
std::optional<std::string> blender_folder_choice(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  // The view points into `text`, so the result is copied out. "  /opt/b " gives "/opt/b", while "
  // " gives none, the same as a null argument, and so clears the override.
  const std::string_view trimmed = support::text::trim_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

CommandResult set_blender_launcher_dir(Invocation& in, const DetectServices& services) {
  auto store = blender_list_frame::config_state(in);
  if (!store) return std::unexpected(std::move(store.error()));
  auto dir = in.args.optional_string("dir");
  if (!dir) return std::unexpected(std::move(dir.error()));
  state::GuiConfigMutGuard guard = (*store)->load_mut();
  // Set before the lookup below, which works from this edited configuration, so the reply shows
  // the folder under the new choice and not the old one.
  guard.config.blender_launcher_dir_override = blender_folder_choice(*dir);
  // No folder to answer: nothing is saved.
  auto folder = orvandel::blender::launcher_default_dir(guard.config, services.folders);
  if (!folder) return std::unexpected(CommandError::unrecoverable_message(folder.error().message));
  // `save` consumes the guard, so anything needed from `guard.config` has to be read above this
  // line.
  if (auto saved = std::move(guard).save(); !saved)
    return std::unexpected(blender_list_frame::save_failure(saved.error()));
  return support::json::Value(path_text_lossy(*folder));
}

CommandResult set_blender_versions_dir(Invocation& in) {
  auto store = blender_list_frame::config_state(in);
  if (!store) return std::unexpected(std::move(store.error()));
  auto dir = in.args.optional_string("dir");
  if (!dir) return std::unexpected(std::move(dir.error()));
  std::optional<std::string> folder = blender_folder_choice(*dir);
  {
    // The block ends the guard's life before the override is changed and the folder looked up, so
    // neither runs while the configuration is held.
    state::GuiConfigMutGuard guard = (*store)->load_mut();
    // Copied, not moved: the same text goes to the process-wide override below.
    guard.config.blender_versions_dir_override = folder;
    if (auto saved = std::move(guard).save(); !saved)
      return std::unexpected(blender_list_frame::save_failure(saved.error()));
  }
  // Only a saved choice changes where this run looks, so that this run and
  // the next start agree.
  orvandel::blender::set_versions_dir_override(std::move(folder));
  // Read back through the lookup, not from `folder`, so that a cleared choice answers the default
  // folder. An error here comes after the save: the command fails, but the choice stays stored.
  auto versions = orvandel::blender::versions_dir();
  if (!versions) return std::unexpected(CommandError::from_error(versions.error()));
  return support::json::Value(path_text_lossy(*versions));
}

/// The library kind of an accepted `kind` argument.
std::optional<std::string_view> blender_library_kind(std::string_view kind) {
  // The match is exact: "themes" gives "theme", but "theme" or "Themes" gives none and the command
  // refuses it. The views point to literals, so they stay valid in the job that uses them.
  if (kind == "themes") return "theme";
  if (kind == "addons") return "add-on";
  return std::nullopt;
}

// Checks the opener and `kind` before any disk work, so a refused call creates no folder.
CommandResult open_blender_library_folder(Invocation& in, support::tasks::Pool& blocking) {
  auto opener = managed_state<util::Opener>(in, "opener");
  if (!opener) return std::unexpected(std::move(opener.error()));
  auto kind = in.args.required_string("kind");
  if (!kind) return std::unexpected(std::move(kind.error()));
  const auto library = blender_library_kind(*kind);
  if (!library) return std::unexpected(CommandError::unrecoverable_message("Unknown folder kind"));
  auto folder =
      support::tasks::run_blocking(blocking, [&]() -> std::expected<std::filesystem::path, support::error::IoError> {
        auto dir = orvandel::blender::library_dir(*library);
        if (!dir) return dir;
        std::error_code ec;
        // With an error code this overload reports a failure without throwing. Missing parents are
        // made too, and a folder that already exists is no error.
        std::filesystem::create_directories(*dir, ec);
        if (ec) return std::unexpected(support::error::IoError::from_code(ec, "could not create " + dir->string()));
        return dir;
      });
  if (!folder) return std::unexpected(CommandError::from_error(folder.error()));
  const std::string text = path_text_lossy(*folder);
  if (auto opened = (*opener)->open(text); !opened) return std::unexpected(CommandError::from_error(opened.error()));
  support::log::info(orvandel::blender::blender_target, "Opened Blender library folder: {}", text);
  return support::json::Value();
}

}  // namespace

void define_list_prefs_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking,
                            std::shared_ptr<const DetectServices> services) {
  (void)dispatcher.define("blender_versions_get_category_tab", [](Invocation& in) {
    // The lambda returns its field by value, so the reply does not refer into the configuration it
    // was read from. The other getters follow the same pattern.
    return blender_list_frame::run_getter(in, [](const GuiConfig& c) { return c.last_blender_category_tab; });
  });
  (void)dispatcher.define("blender_versions_get_sorting", [](Invocation& in) {
    return blender_list_frame::run_getter(in, [](const GuiConfig& c) { return c.blender_version_sorting; });
  });
  (void)dispatcher.define("blender_versions_get_custom_order", [](Invocation& in) {
    return blender_list_frame::run_getter(in, [](const GuiConfig& c) { return c.blender_version_order; });
  });
  (void)dispatcher.define("blender_project_status_overrides", [](Invocation& in) {
    return blender_list_frame::run_getter(in, [](const GuiConfig& c) { return c.blender_project_status_overrides; });
  });
  (void)dispatcher.define("blender_addons_get", [](Invocation& in) {
    return blender_list_frame::run_getter(in, [](const GuiConfig& c) { return c.blender_addon_ids; });
  });
  (void)dispatcher.define("blender_versions_set_category_tab", [](Invocation& in) {
    // The frame hands the parsed argument to the lambda, which owns it and may move it into the
    // configuration. The text is not compared with a list of known tabs here.
    return blender_list_frame::run_unrecorded_setter(
        in, blender_list_frame::argument<std::string>("tab"),
        [](GuiConfig& c, std::string tab) { c.last_blender_category_tab = std::move(tab); });
  });
  (void)dispatcher.define("blender_versions_set_sorting", [](Invocation& in) {
    return blender_list_frame::run_unrecorded_setter(
        in, blender_list_frame::argument<std::string>("sorting"),
        [](GuiConfig& c, std::string sorting) { c.blender_version_sorting = std::move(sorting); });
  });
  (void)dispatcher.define("blender_versions_set_custom_order", [](Invocation& in) {
    return blender_list_frame::run_unrecorded_setter(
        in, blender_list_frame::argument<std::vector<std::string>>("order"),
        [](GuiConfig& c, std::vector<std::string> order) { c.blender_version_order = std::move(order); });
  });
  (void)dispatcher.define("blender_set_launcher_dir", [services = std::move(services)](Invocation& in) {
    // The closure owns the `services` pointer, moved in because no other command here uses it. A
    // command added after this one could not use the parameter any more.
    return set_blender_launcher_dir(in, *services);
  });
  (void)dispatcher.define("blender_set_versions_dir", set_blender_versions_dir);
  (void)dispatcher.define("blender_open_library_folder",
                          [&blocking](Invocation& in) { return open_blender_library_folder(in, blocking); });
}

}  // namespace orvandel::commands::blender
