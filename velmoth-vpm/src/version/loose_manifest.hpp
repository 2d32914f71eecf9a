#pragma once
// The package manifest as a package folder's package.json holds it, read
// tolerantly in one forward pass over the file's bytes.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>
#include <support/url/url.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>
#include <velmoth_vpm/version/loose_manifest_values.hpp>
#include <velmoth_vpm/version/manifest_values.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>
#include <velmoth_vpm/version/unity_version.hpp>
#include <velmoth_vpm/version/version.hpp>

namespace velmoth_vpm::version {

/// The 18 fields of `PackageManifest`, read from a package.json. `name` is a
/// valid package name and `version` a full version; every other field is its
/// empty value when the file does not give it or gives a value that cannot be
/// used.
struct LooseManifest {
  std::string name;
  Version version;
  std::optional<std::string> display_name;
  std::optional<std::string> description;
  std::optional<PartialUnityVersion> unity;
  std::optional<support::url::Url> url;
  std::optional<std::string> zip_sha_256;
  DependencyMap dependencies;
  DependencyMap vpm_dependencies;
  LegacyMap legacy_folders;
  LegacyMap legacy_files;
  std::vector<std::string> legacy_packages;
  HeaderMap headers;
  std::optional<support::url::Url> changelog_url;
  std::optional<support::url::Url> documentation_url;
  std::vector<std::string> keywords;
  std::optional<std::string> license;
  LooseVelmothMeta velmoth;

  /// Reads the bytes of a package.json (a leading UTF-8 byte order mark
  /// dropped, anything after the top-level value ignored). Only these fail: a
  /// "name" that is not a string or not a valid package name, a "version" that
  /// is not a string holding a full version, either of them missing, a
  /// top-level value that is neither an object nor an array, an array form
  /// shorter than 2 or longer than 18 elements, and malformed JSON anywhere.
  /// A member name given twice counts with its first occurrence.
  ///
  /// A failure is an invalid-data error "syntax error loading {path}: " then
  /// the key path and ": " (when there is one), the reader's message and " at
  /// line {L} column {C}". `path` is used only in that text.
  static std::expected<LooseManifest, support::error::IoError> deserialize(std::string_view bytes,
                                                                           const std::filesystem::path& path);

  /// The folder's manifest: every field moved over unchanged.
  [[nodiscard]] PackageManifest into_manifest() &&;
};

}  // namespace velmoth_vpm::version
