#include <orvandel/commands/environment/templates/commands.hpp>

#include <filesystem>
#include <system_error>
#include <utility>

#include <support/log/log.hpp>

#include <orvandel/commands/environment/templates/export.hpp>
#include <orvandel/commands/environment/templates/import.hpp>
#include <orvandel/commands/environment/templates/pickers.hpp>
#include <orvandel/commands/environment/templates/save.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/pending_changes.hpp>
#include <orvandel/commands/records.hpp>
#include <orvandel/state/feature_states.hpp>
#include <orvandel/utils/json_object.hpp>
#include <orvandel/utils/paths.hpp>

namespace orvandel::commands::environment::templates {

namespace fs = std::filesystem;
namespace json = support::json;
namespace tpl = ::orvandel::templates;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace {

CommandFailure not_found() { return CommandError::unrecoverable_message(std::string(template_not_found)); }

/// The published template `id` when it was read from a template file.
std::expected<tpl::TemplatesState::Snapshot, CommandFailure> published_with_content(const tpl::TemplatesState& state,
                                                                                   std::string_view id,
                                                                                   const tpl::ProjectTemplate*& found) {
  tpl::TemplatesState::Snapshot published = state.current();
  found = published ? find_template_by_id(published->templates, id) : nullptr;
  if (!found || !found->content) return std::unexpected(not_found());
  return published;
}

/// Whether `source` names an entry that removal may put into the trash: a
/// path directly inside the templates folder that is not a link or a folder
/// (a missing file is left to the trash to report).
bool removable_template_file(const DefaultEnvironmentIo& io, const fs::path& source) {
  const fs::path folder{std::string(tpl::templates_folder)};
  if (source.is_absolute() || source.parent_path() != folder) return false;
  const fs::path name = source.filename();
  if (name.empty() || name == "." || name == "..") return false;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(io.resolve(source), ec);
  if (status.type() == fs::file_type::not_found) return true;
  return !ec && status.type() == fs::file_type::regular;
}

}  // namespace

GuiPellixTemplate GuiPellixTemplate::of(const tpl::PellixTemplateContent& content) {
  GuiPellixTemplate out;
  out.display_name = content.display_name;
  out.base = content.base.value;
  if (content.unity_version) out.unity_version = content.unity_version->to_string();
  for (const auto& [name, range] : content.vpm_dependencies) out.vpm_dependencies.emplace_back(name, range.to_string());
  for (const fs::path& path : content.unity_packages) out.unity_packages.push_back(path_text_lossy(path));
  return out;
}

json::Value GuiPellixTemplate::to_json() const {
  json::Object dependencies;
  for (const auto& [name, range] : vpm_dependencies) dependencies.insert(name, json::Value(range));
  json::Array packages;
  for (const std::string& p : unity_packages) packages.push_back(json::Value(p));
  return utils::json_object({
      {"display_name", json::Value(display_name)},
      {"base", json::Value(base)},
      {"unity_version", unity_version ? json::Value(*unity_version) : json::Value()},
      {"vpm_dependencies", json::Value(std::move(dependencies))},
      {"unity_packages", json::Value(std::move(packages))},
  });
}

void define_template_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  support::tasks::Pool* pool = &blocking;

  (void)dispatcher.define("environment_save_template", [pool](Invocation& in) -> CommandResult {
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    auto state = managed_state<state::TemplatesState>(in, "templates");
    if (!state) return std::unexpected(std::move(state.error()));
    auto id = in.args.optional_string("id");
    if (!id) return std::unexpected(std::move(id.error()));
    auto base = in.args.required_string("base");
    if (!base) return std::unexpected(std::move(base.error()));
    auto name = in.args.required_string("name");
    if (!name) return std::unexpected(std::move(name.error()));
    auto unity_range = in.args.required_string("unityRange");
    if (!unity_range) return std::unexpected(std::move(unity_range.error()));
    auto vpm_packages = in.args.required("vpmPackages", read_id_version_pairs);
    if (!vpm_packages) return std::unexpected(std::move(vpm_packages.error()));
    auto unity_packages = in.args.required_string_list("unityPackages");
    if (!unity_packages) return std::unexpected(std::move(unity_packages.error()));
    std::vector<fs::path> paths(unity_packages->begin(), unity_packages->end());
    auto saved = save_template(**state, **io, std::move(*id), std::move(*base), std::move(*name),
                               std::move(*unity_range), std::move(*vpm_packages), std::move(paths),
                               {.blocking = pool});
    if (!saved) return std::unexpected(std::move(saved.error()));
    return json::Value();
  });

  (void)dispatcher.define("environment_get_pellix_template", [](Invocation& in) -> CommandResult {
    auto state = managed_state<state::TemplatesState>(in, "templates");
    if (!state) return std::unexpected(std::move(state.error()));
    auto id = in.args.required_string("id");
    if (!id) return std::unexpected(std::move(id.error()));
    const tpl::ProjectTemplate* found = nullptr;
    auto published = published_with_content(**state, *id, found);
    if (!published) return std::unexpected(std::move(published.error()));
    return GuiPellixTemplate::of(*found->content).to_json();
  });

  (void)dispatcher.define("environment_remove_template", [pool](Invocation& in) -> CommandResult {
    auto io = managed_state<DefaultEnvironmentIo>(in, "io");
    if (!io) return std::unexpected(std::move(io.error()));
    auto state = managed_state<state::TemplatesState>(in, "templates");
    if (!state) return std::unexpected(std::move(state.error()));
    auto id = in.args.required_string("id");
    if (!id) return std::unexpected(std::move(id.error()));
    const tpl::ProjectTemplate* found = nullptr;
    auto published = published_with_content(**state, *id, found);
    if (!published) return std::unexpected(std::move(published.error()));
    if (!found->source_path || !removable_template_file(**io, *found->source_path)) {
      return std::unexpected(not_found());
    }

    support::log::info(templates_commands_target, "deleting template {}", *id);
    const fs::path resolved = (*io)->resolve(*found->source_path);
    auto trashed = utils::trash_delete(resolved, *pool);
    if (!trashed) {
      support::log::error(templates_commands_target, "failed to remove template: {}", trashed.error().to_string());
      return std::unexpected(CommandError::from_error(trashed.error()));
    }
    support::log::info(templates_commands_target, "removed template directory: {}", resolved.string());
    return json::Value();
  });

  define_template_import_arms(dispatcher, blocking);
  define_template_export_arms(dispatcher, blocking);
  define_unity_package_picker_arms(dispatcher);
}

}  // namespace orvandel::commands::environment::templates
