#pragma once
// A Unity project folder as the package manager sees it: the VPM manifest
// (Packages/vpm-manifest.json), the Unity package manifest
// (Packages/manifest.json), the package folders under Packages and the editor
// version from ProjectSettings/ProjectVersion.txt.
//
// A `UnityProject` lives for one operation: load, read and edit, save when a
// manifest was edited, drop. Loading only reads, except for one repair write
// of an old VPM manifest form and, first of all, the undo of an application
// of package changes that the program did not live to finish
// (apply_journal.hpp). `installed_packages`, `unlocked_packages`, the
// Unity version and the Unity package dependencies describe the folder as it
// was at load time.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <support/json/value.hpp>
#include <velmoth_vpm/io/project_root_io.hpp>
#include <velmoth_vpm/unity_project/project_type.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>
#include <velmoth_vpm/version/range.hpp>
#include <velmoth_vpm/version/unity_version.hpp>
#include <velmoth_vpm/version/version.hpp>
#include <velmoth_vpm/version/vpm_dependency.hpp>

namespace velmoth_vpm::unity_project {

/// The content of Packages/vpm-manifest.json. Both maps keep the file's order;
/// every name in them is a valid package name (loading refuses any other, as
/// the names become folder names under Packages). `changed` is set by every
/// edit and cleared only by a successful save.
struct VpmManifest {
  version::VpmDependencyMap dependencies;
  version::VpmLockedMap locked;
  bool changed = false;

  /// Marks the manifest changed (also when the value stays the same) and
  /// stores the direct dependency in place, or appends it.
  void add_dependency(std::string name, version::VersionRange range);
  /// Marks the manifest changed and stores the locked entry with `dependencies`
  /// as a present map, even when it is empty.
  void add_locked(std::string name, version::Version version, version::DependencyMap dependencies);
};

/// One dependency of Packages/manifest.json: a full version, or any other text
/// (a Git URL, a "file:" path, ...) as written.
struct UpmDependency {
  std::variant<version::Version, std::string> value;

  [[nodiscard]] const version::Version* if_version() const { return std::get_if<version::Version>(&value); }
};

/// The content of Packages/manifest.json: the whole document, which is what
/// saving writes, and the lookup of its "dependencies" as read at load.
struct UpmManifest {
  support::json::Object json;
  std::unordered_map<std::string, UpmDependency> dependencies;
  bool changed = false;
};

/// A read-only view of one locked entry. An entry without a dependency map
/// shows one shared empty map. Valid while the project is not edited.
struct LockedEntry {
  std::string_view name;
  const version::Version* version = nullptr;
  const version::DependencyMap* dependencies = nullptr;
};

/// A folder under Packages that is not an installed VPM package, with its
/// package.json when it has a usable one.
struct UnlockedPackage {
  std::string folder_name;
  std::optional<version::PackageManifest> manifest;
};

struct UnityProject {
  io::ProjectRootIo io;
  VpmManifest vpm_manifest = {};
  UpmManifest upm_manifest = {};
  version::UnityVersion unity_version = {};
  std::optional<std::string> unity_revision = {};
  /// Folders whose package.json names the folder itself and which are locked.
  std::unordered_map<std::string, version::PackageManifest> installed_packages = {};
  /// Every other real folder under Packages, in listing order.
  std::vector<UnlockedPackage> unlocked_packages = {};

  /// Loads the project at `folder` (the root of `io`), after undoing any
  /// application of package changes that stopped half way (never failing
  /// for it). Failures: an open or
  /// read error of a manifest other than not-found; "syntax error loading
  /// Packages/vpm-manifest.json: ..." (invalid data) for a manifest that is no
  /// such document or names an invalid package; "Error opening
  /// ProjectVersion.txt: ..." and "Error reading ProjectVersion.txt: ..." (not
  /// found); "Failed to parse m_EditorVersion: ..." and "Failed to parse
  /// m_EditorVersionWithRevision" (invalid data).
  [[nodiscard]] static io::IoResult<UnityProject> load(std::filesystem::path folder);

  /// Writes each manifest whose `changed` flag is set (the VPM manifest first),
  /// making Packages when missing, and clears the flag of each one written. The
  /// first failure ends the save; a manifest not written keeps its flag.
  [[nodiscard]] io::IoResult<void> save();

  /// The locked entry of `name` (exact comparison), if any.
  [[nodiscard]] std::optional<LockedEntry> get_locked(std::string_view name) const;
  /// Every locked entry, in the manifest's order.
  [[nodiscard]] std::vector<LockedEntry> locked_entries() const;
  /// Whether Packages/manifest.json listed `name` among its dependencies at load.
  [[nodiscard]] bool has_upm_dependency(std::string_view name) const;

  /// The kind of the project by its locked packages, its dependencies, its
  /// Unity package dependencies and, last, the SDK libraries under Assets.
  [[nodiscard]] ProjectType detect_project_type() const;
};

/// The written form of a VPM manifest: "dependencies" and "locked", in map
/// order, in the pretty layout without a final line break.
[[nodiscard]] std::string vpm_manifest_text(const VpmManifest& manifest);

/// The project-relative folder of a package, "Packages/<name>", or an
/// invalid-input error when `name` is no valid package name (so that no name
/// reaches outside Packages or names Packages itself).
[[nodiscard]] io::IoResult<std::filesystem::path> package_folder(std::string_view name);

/// The value of `key` in ProjectVersion.txt text: after the first occurrence
/// of the key, up to the first CR or LF, trimmed of white space.
[[nodiscard]] std::optional<std::string_view> parse_project_version_line(std::string_view text,
                                                                         std::string_view key);
/// The text between the first "(" and the first ")" after it.
[[nodiscard]] std::optional<std::string_view> parse_revision_in_parentheses(std::string_view value);

}  // namespace velmoth_vpm::unity_project
