#pragma once
// The manifest of one package version, as repositories publish it for each
// version and as a package folder's package.json holds it, with its strict
// reader (for the version entries of repository documents) and the Unity
// compatibility rule.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>
#include <velmoth_vpm/version/manifest_values.hpp>
#include <velmoth_vpm/version/unity_version.hpp>
#include <velmoth_vpm/version/version.hpp>

namespace velmoth_vpm::version {

/// Why `name` cannot be a package name, or nothing when it can. A package
/// name is joined to folders (the package folder, the archive cache), so it
/// must be one path component: not empty; no NUL, "/", "\" or ":"; and not
/// made only of full stops and blanks ("." and ".." included). The message is
/// "invalid package name \"{name}\": must be a single path component without
/// separators or '..'".
std::optional<std::string> check_package_name(std::string_view name);

[[nodiscard]] inline bool is_valid_package_name(std::string_view name) {
  return !check_package_name(name).has_value();
}

/// One version of one package. `name` is always a valid package name, kept
/// exactly as written; every field but `name` and `version` is optional and
/// empty when the manifest does not give it. A record is read whole or not at
/// all and owns all its texts, maps and lists.
struct PackageManifest {
  /// The number of fields, which is also the length of the array form.
  static constexpr std::size_t kFieldCount = 18;

  std::string name;                                    // "name"
  Version version;                                     // "version"
  std::optional<std::string> display_name;             // "displayName"
  std::optional<std::string> description;              // "description"
  std::optional<PartialUnityVersion> unity;            // "unity"
  std::optional<support::url::Url> url;                // "url"
  std::optional<std::string> zip_sha_256;              // "zipSHA256"
  DependencyMap dependencies;                          // "dependencies"
  DependencyMap vpm_dependencies;                      // "vpmDependencies"
  LegacyMap legacy_folders;                            // "legacyFolders"
  LegacyMap legacy_files;                              // "legacyFiles"
  std::vector<std::string> legacy_packages;            // "legacyPackages"
  HeaderMap headers;                                   // "headers"
  std::optional<support::url::Url> changelog_url;      // "changelogUrl"
  std::optional<support::url::Url> documentation_url;  // "documentationUrl"
  std::vector<std::string> keywords;                   // "keywords"
  std::optional<std::string> license;                  // "license"
  VelmothMeta velmoth;                                 // "velmoth"

  /// The strict reader: an object (members in ascending byte order of their
  /// names, unknown names skipped, null meaning absent for every field but
  /// "name" and "version") or the array form (the fields in order; at least
  /// two elements, later ones after the 18th ignored). The first value that
  /// cannot be used fails the whole manifest with its message; a missing
  /// "name", then a missing "version", is reported only when everything
  /// present was good. `value` is read where it stands, not copied.
  [[nodiscard]] static ReadResult<PackageManifest> deserialize(const support::json::Value& value);
  /// The same reader filling `out`, a default record, where it stands (a
  /// listing reads each version straight into its place), with `memo` for
  /// the texts that the manifests of one listing share. Answers the failure,
  /// after which `out` holds part of a record and is to be dropped.
  [[nodiscard]] static std::optional<DeserializeError> deserialize_into(PackageManifest& out,
                                                                        const support::json::Value& value,
                                                                        ManifestMemo* memo = nullptr);

  /// Whether this version may be used in a project on the editor `project`.
  /// In general: no "unity", or the project's major.minor is at least it. The
  /// base, worlds and avatars SDK packages at 3.0 to 3.4 need a 2019 editor,
  /// and at other versions exactly the major.minor they name; the resolver at
  /// 0.1.0 to 0.1.26 needs a 2019 editor. Names compare exactly.
  [[nodiscard]] bool is_unity_compatible(const UnityVersion& project) const;

  [[nodiscard]] bool is_yanked() const { return velmoth.yanked.is_yanked(); }

  friend bool operator==(const PackageManifest&, const PackageManifest&);
};

/// The JSON key of each field, in field order (also the order of the array form).
inline constexpr std::array<std::string_view, PackageManifest::kFieldCount> kManifestKeys = {
    "name",        "version",        "displayName",  "description",     "unity",         "url",
    "zipSHA256",   "dependencies",   "vpmDependencies", "legacyFolders", "legacyFiles",  "legacyPackages",
    "headers",     "changelogUrl",   "documentationUrl", "keywords",     "license",      "velmoth",
};

}  // namespace velmoth_vpm::version
