#pragma once
// Pieces of feature records that the command layer writes for several areas:
// the version, Unity and dependency fields of package records, a package's
// source, three keys of the settings reply, the import-download result, the
// plugin pieces of collections and plugin manifests, Blender version themes,
// the result of adding a project and the listed custom package databases.
// Optional values are written as null, never left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>
#include <velmoth_vpm/version/package_info.hpp>
#include <velmoth_vpm/version/unity_version.hpp>
#include <velmoth_vpm/version/version.hpp>

#include <orvandel/records/records.hpp>

namespace orvandel::records {

/// {"major", "minor", "patch", "pre", "build"}; "pre" and "build" without
/// their separators, "" when absent.
support::json::Value version_json(const velmoth_vpm::version::Version& version);
/// null, or [major, minor].
support::json::Value unity_json(const std::optional<velmoth_vpm::version::PartialUnityVersion>& unity);
/// [{"name", "version"}, ...] in the map's order; the version is the range's text.
support::json::Value dependencies_json(const velmoth_vpm::version::DependencyMap& dependencies);

/// Where a listed package comes from: "LocalUser", or
/// {"Remote": {"id", "display_name"}} with the repository's declared id (else
/// its URL text) and declared name (else that id).
struct PackageSource {
  struct LocalUser {};
  struct Remote {
    std::string id;
    std::string display_name;
  };
  std::variant<LocalUser, Remote> source;

  /// The source of a found package. A repository without id and URL gives
  /// the empty id.
  static PackageSource of(const velmoth_vpm::version::PackageInfo& info);
  [[nodiscard]] support::json::Value to_json() const;
};

/// The `GuiPackage` record: the package's `GuiPackageInfo` object (made by
/// the package records of the repositories area) followed by "source".
support::json::Value make_ui_package_record(const velmoth_vpm::version::PackageInfo& info,
                                            support::json::Object package_info);

/// One editor of the settings reply: [path, version, loaded from Unity Hub].
struct UnityPathEntry {
  std::string path;
  std::string version;
  bool loaded_from_hub = false;
};
support::json::Value unity_paths_json(const std::vector<UnityPathEntry>& entries);
/// null, or the arguments in order.
support::json::Value default_unity_arguments_json(const std::optional<std::vector<std::string>>& arguments);

/// The import-download result: [[descriptor, outcome], ...]; the outcome is
/// the repository area's `DownloadRepositoryResult` JSON.
support::json::Value import_download_result_json(
    const std::vector<std::pair<GuiRepositoryDescriptor, support::json::Value>>& results);

/// An item of a collection's "pluginItems": {"pluginId", "path", "name"}.
struct PluginGroupItem {
  std::string plugin_id;
  std::string path;
  std::string name;
  [[nodiscard]] support::json::Value to_json() const;
  /// Strictly: an object of the three keys (each required once, others
  /// skipped) or an array of the three texts in key order.
  static support::json::Result<PluginGroupItem> read(support::json::Reader& reader);

  friend bool operator==(const PluginGroupItem&, const PluginGroupItem&) = default;
};

/// A page of a plugin manifest: {"id", "title", "entry", "location", "icon", "accent"}.
struct PluginPage {
  std::string id;
  std::string title;
  std::string entry;
  std::string location;
  std::optional<std::string> icon;
  std::optional<std::string> accent;
  [[nodiscard]] support::json::Value to_json() const;
};

/// A command of a plugin manifest: {"id", "title", "menus"}.
struct PluginCommand {
  std::string id;
  std::string title;
  std::vector<std::string> menus;
  [[nodiscard]] support::json::Value to_json() const;
};

/// An entry of the Blender version themes: {"version", "theme_id"}.
struct BlenderVersionThemeEntry {
  std::string version;
  std::optional<std::string> theme_id;
  [[nodiscard]] support::json::Value to_json() const;
};

/// A list of records as a JSON array, in order.
template <class T>
support::json::Value list_json(const std::vector<T>& items) {
  support::json::Array out;
  out.reserve(items.size());
  for (const auto& item : items) out.push_back(item.to_json());
  return support::json::Value(std::move(out));
}

/// The result of adding a project, sent as a bare text.
enum class AddProjectResult : std::uint8_t { NoFolderSelected, InvalidSelection, AlreadyAdded, Successful };
std::string_view to_string(AddProjectResult result);
inline support::json::Value to_json(AddProjectResult result) { return support::json::Value(to_string(result)); }

/// A user-added package database as listed: its request headers stay behind.
struct GuiCustomDatabase {
  std::string id;
  std::string name;
  std::string url;
  std::string kind;
  bool enabled = true;
  bool has_credentials = false;

  /// From a stored entry (anything with id, name, url, kind, enabled and a
  /// headers map).
  template <class Stored>
  static GuiCustomDatabase from_stored(const Stored& stored) {
    return GuiCustomDatabase{stored.id, stored.name, stored.url, stored.kind, stored.enabled, !stored.headers.empty()};
  }
  [[nodiscard]] support::json::Value to_json() const;
};

}  // namespace orvandel::records
