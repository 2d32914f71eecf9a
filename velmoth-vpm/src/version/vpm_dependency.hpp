#pragma once
// The entries of a project's VPM manifest: the direct dependencies the user
// asked for and the locked (installed) packages, with their strict readers
// over the streaming JSON reader.
//
// JSON forms, as read (the manifest writer only ever writes the objects):
//   direct  {"version": "^1.0.0"}                                  or ["^1.0.0"]
//   locked  {"version": "1.2.0", "dependencies": {"b": ">=2"}}     or ["1.2.0", {...}]
// Further keys are skipped. In a locked entry "dependencies" may be null,
// which means no dependency map; that is a different value from an empty map.

#include <optional>

#include <support/json/reader.hpp>
#include <velmoth_vpm/version/dependency_map.hpp>
#include <velmoth_vpm/version/range.hpp>
#include <velmoth_vpm/version/version.hpp>

namespace velmoth_vpm::version {

struct VpmDependency;
struct VpmLockedDependency;

/// Package name to direct dependency, in first-insertion order.
using VpmDependencyMap = InsertionOrderedMap<VpmDependency>;
/// Package name to locked package, in first-insertion order.
using VpmLockedMap = InsertionOrderedMap<VpmLockedDependency>;

/// One direct dependency: the versions of the package that the project accepts.
struct VpmDependency {
  VersionRange version;

  /// One entry, object or one-element array form. Failures (messages of the
  /// reader's style, with the key path and place): a value of another kind
  /// expects "struct VpmDependency"; an empty array is an invalid length 0
  /// expecting "struct VpmDependency with 1 element"; a second element is
  /// "trailing characters"; no "version" is "missing field `version`" and a
  /// second one "duplicate field `version`"; a range that is no string
  /// expects "valid version range", a refused range text is an invalid value
  /// quoting the text.
  [[nodiscard]] static support::json::Result<VpmDependency> deserialize(support::json::Reader& r);

  /// The object of direct entries (the manifest's "dependencies"): package
  /// name to entry; a repeated name keeps its first place and takes the later
  /// entry. Anything but an object, null included, expects "a map". The first
  /// failing entry fails the whole table.
  [[nodiscard]] static support::json::Result<VpmDependencyMap> deserialize_map(support::json::Reader& r);

  friend bool operator==(const VpmDependency&, const VpmDependency&) = default;
};

/// One locked package: the installed version and the dependency ranges
/// recorded with it. No map (key absent or null) and an empty map stay apart.
struct VpmLockedDependency {
  Version version;
  std::optional<DependencyMap> dependencies;

  /// One entry, object or array form (the version, then optionally the map or
  /// null). As `VpmDependency::deserialize`, with "struct VpmLockedDependency",
  /// "struct VpmLockedDependency with 2 elements" and, for the version,
  /// "valid version"; "dependencies" that is neither an object nor null
  /// expects "a map", and a repeated "dependencies" fails even when the first
  /// was null.
  [[nodiscard]] static support::json::Result<VpmLockedDependency> deserialize(support::json::Reader& r);

  /// The object of locked entries (the manifest's "locked"), as
  /// `VpmDependency::deserialize_map`.
  [[nodiscard]] static support::json::Result<VpmLockedMap> deserialize_map(support::json::Reader& r);

  friend bool operator==(const VpmLockedDependency& a, const VpmLockedDependency& b) {
    // Build metadata is part of what is written back, so it counts here.
    return a.version == b.version && a.version.build == b.version.build &&
           a.dependencies == b.dependencies;
  }
};

/// A range from a JSON string: another kind expects "valid version range"; a
/// text that the range grammar refuses is an invalid value quoting the text.
[[nodiscard]] support::json::Result<VersionRange> read_version_range(support::json::Reader& r);

/// A full version from a JSON string, the whole text being one version:
/// another kind expects "valid version"; a refused text is an invalid value
/// quoting the text.
[[nodiscard]] support::json::Result<Version> read_version(support::json::Reader& r);

}  // namespace velmoth_vpm::version
