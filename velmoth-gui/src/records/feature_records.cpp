/*
 * Converts package, Unity, plugin, theme and database records into the JSON the interface
 * receives, and reads a plugin group item back from JSON. Small helpers build the shared shapes,
 * such as lists of text, versions and dependencies, while the records assemble their own objects.
 * Some lists hold positional arrays instead of keyed objects, so the order of their elements is
 * part of the format. An absent optional value is written as null.
 */
#include <orvandel/records/feature_records.hpp>

#include <support/meta/overloaded.hpp>

#include <orvandel/utils/json_object.hpp>

namespace orvandel::records {

namespace json = support::json;

namespace {

json::Value text_list(const std::vector<std::string>& items) {
  json::Array out;
  out.reserve(items.size());
  for (const auto& s : items) out.push_back(json::Value(s));
  return json::Value(std::move(out));
}

}  // namespace

// The version is sent in parts, so the interface can compare the numbers without parsing a version
// string.
json::Value version_json(const velmoth_vpm::version::Version& v) {
  return utils::json_object({{"major", json::Value(v.major)},
                             {"minor", json::Value(v.minor)},
                             {"patch", json::Value(v.patch)},
                             {"pre", json::Value(v.pre.as_str())},
                             {"build", json::Value(v.build.as_str())}});
}

json::Value unity_json(const std::optional<velmoth_vpm::version::PartialUnityVersion>& unity) {
  if (!unity) return json::Value();
  // Only major and minor are sent, as a positional pair: 2022.3 becomes [2022, 3].
  return json::Value(json::Array{json::Value(unity->major), json::Value(unity->minor)});
}

json::Value dependencies_json(const velmoth_vpm::version::DependencyMap& dependencies) {
  json::Array out;
  out.reserve(dependencies.size());
  for (const auto& [name, range] : dependencies) {
    // The "version" key holds the text of a range, such as ">=1.0.0", not one exact version.
    // Entries follow the iteration order of the map.
    out.push_back(utils::json_object({{"name", json::Value(name)}, {"version", json::Value(range.to_string())}}));
  }
  return json::Value(std::move(out));
}

PackageSource PackageSource::of(const velmoth_vpm::version::PackageInfo& info) {
  return std::visit(support::meta::Overloaded{
                        [](const velmoth_vpm::version::PackageInfo::Local&) { return PackageSource{LocalUser{}}; },
                        [](const velmoth_vpm::version::PackageInfo::Remote& remote) {
                          const auto& view = remote.repository->repo.view;
                          // Falls back from the repository's own id to its URL, and to an empty
                          // string when it has neither.
                          std::string id = view.id ? *view.id : view.url ? view.url->href() : std::string();
                          // A nameless repository is shown under its id, so id "a" without a name
                          // gives "a" for both. This copy has to be made before id is moved into
                          // the result on the next line.
                          std::string display_name = view.name ? *view.name : id;
                          return PackageSource{Remote{std::move(id), std::move(display_name)}};
                        },
                    },
                    info.source);
}

json::Value PackageSource::to_json() const {
  // The two cases differ in JSON type: a local package is the bare string "LocalUser", a remote
  // one an object with the single key "Remote". A consumer has to check for the string first or
  // test the type.
  return std::visit(support::meta::Overloaded{
                        [](const LocalUser&) { return json::Value("LocalUser"); },
                        [](const Remote& r) {
                          return utils::json_object({{"Remote", utils::json_object({{"id", json::Value(r.id)},
                                                                                    {"display_name", json::Value(r.display_name)}})}});
                        },
                    },
                    source);
}

// The caller supplies the package's other fields in package_info; this adds where the package came
// from. The object is taken by value, so a caller that moves it in avoids a copy.
json::Value make_ui_package_record(const velmoth_vpm::version::PackageInfo& info, json::Object package_info) {
  package_info.insert("source", PackageSource::of(info).to_json());
  return json::Value(std::move(package_info));
}

json::Value unity_paths_json(const std::vector<UnityPathEntry>& entries) {
  json::Array out;
  out.reserve(entries.size());
  for (const auto& e : entries) {
    // Order matters: path, version, then whether the entry was loaded from the hub. The elements
    // have no keys to tell them apart.
    out.push_back(json::Value(json::Array{json::Value(e.path), json::Value(e.version), json::Value(e.loaded_from_hub)}));
  }
  return json::Value(std::move(out));
}

json::Value default_unity_arguments_json(const std::optional<std::vector<std::string>>& arguments) {
  // No value and an empty list stay distinct: nullopt becomes null, while a list without arguments
  // becomes [].
  return arguments ? text_list(*arguments) : json::Value();
}

json::Value import_download_result_json(const std::vector<std::pair<GuiRepositoryDescriptor, json::Value>>& results) {
  json::Array out;
  out.reserve(results.size());
  // The outcome is already JSON, so it is placed beside its descriptor as it is. Pairs keep the
  // order of the input.
  for (const auto& [descriptor, outcome] : results) out.push_back(json::Value(json::Array{descriptor.to_json(), outcome}));
  return json::Value(std::move(out));
}

json::Value PluginGroupItem::to_json() const {
  return utils::json_object({{"pluginId", json::Value(plugin_id)}, {"path", json::Value(path)}, {"name", json::Value(name)}});
}

json::Result<PluginGroupItem> PluginGroupItem::read(json::Reader& reader) {
  // The callback below receives a position in this table, so the order here must match its choice
  // of target.
  static constexpr json::FieldSpec fields[] = {{"pluginId", true}, {"path", true}, {"name", true}};
  static constexpr json::RecordShape shape{.name = "PluginGroupItem", .fields = fields};
  PluginGroupItem item;
  json::Status read = json::read_record(reader, shape, [&](json::Reader& r, std::size_t field) -> json::Status {
    auto text = r.read_string();
    // A failed string read leaves the callback as an error, and the partly filled item is dropped
    // instead of being returned.
    if (!text) return std::unexpected(std::move(text).error());
    // Index 0 is pluginId and 1 is path; anything else is taken as name, so a fourth field would
    // overwrite the name unless this choice is extended.
    std::string& target = field == 0 ? item.plugin_id : field == 1 ? item.path : item.name;
    target = std::string(*text);
    return {};
  });
  if (!read) return std::unexpected(std::move(read).error());
  return item;
}

json::Value PluginPage::to_json() const {
  // The icon and accent keys are written even when unset, so the object has the same six keys for
  // every page.
  return utils::json_object({{"id", json::Value(id)},
                             {"title", json::Value(title)},
                             {"entry", json::Value(entry)},
                             {"location", json::Value(location)},
                             {"icon", utils::json_optional(icon)},
                             {"accent", utils::json_optional(accent)}});
}

json::Value PluginCommand::to_json() const {
  return utils::json_object({{"id", json::Value(id)}, {"title", json::Value(title)}, {"menus", text_list(menus)}});
}

json::Value BlenderVersionThemeEntry::to_json() const {
  return utils::json_object({{"version", json::Value(version)}, {"theme_id", utils::json_optional(theme_id)}});
}

std::string_view to_string(AddProjectResult result) {
  // Without a default label, compilers that check switches over enums can warn when an enumerator
  // has no case.
  switch (result) {
    case AddProjectResult::NoFolderSelected: return "NoFolderSelected";
    case AddProjectResult::InvalidSelection: return "InvalidSelection";
    case AddProjectResult::AlreadyAdded: return "AlreadyAdded";
    case AddProjectResult::Successful: return "Successful";
  }
  // Reached when the value matches none of the cases, so the function returns a name on every
  // path.
  return "NoFolderSelected";
}

json::Value GuiCustomDatabase::to_json() const {
  // Credentials themselves are not part of this object; the interface learns just whether there
  // are some, from has_credentials.
  return utils::json_object({{"id", json::Value(id)},
                             {"name", json::Value(name)},
                             {"url", json::Value(url)},
                             {"kind", json::Value(kind)},
                             {"enabled", json::Value(enabled)},
                             {"has_credentials", json::Value(has_credentials)}});
}

}  // namespace orvandel::records
