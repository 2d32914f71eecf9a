#pragma once
// What a package lookup asks for: one exact version, the latest, or the
// versions of one or several ranges, with the prerelease policy and the
// project's editor version; and the choice of the best version of one
// package by it.

#include <optional>
#include <unordered_map>
#include <variant>
#include <vector>

#include <velmoth_vpm/version/package_manifest.hpp>
#include <velmoth_vpm/version/range.hpp>
#include <velmoth_vpm/version/unity_version.hpp>
#include <velmoth_vpm/version/version.hpp>
#include <velmoth_vpm/version/version_map.hpp>

namespace velmoth_vpm::version {

/// Borrows its version or ranges, which must outlive it; built anew for each
/// lookup.
struct VersionSelector {
  /// Exactly this version (prerelease compared as text, build ignored); yanked
  /// versions and the editor version do not count.
  struct Specific {
    const Version* version = nullptr;
  };
  /// The newest version; prereleases only when asked for.
  struct Latest {
    bool include_prerelease = false;
    std::optional<UnityVersion> unity;
  };
  struct Range {
    const VersionRange* range = nullptr;
    PrereleaseAcceptance acceptance = PrereleaseAcceptance::Never;
    std::optional<UnityVersion> unity;
  };
  /// Every range must match; an empty list matches every version.
  struct Ranges {
    std::vector<const VersionRange*> ranges;
    PrereleaseAcceptance acceptance = PrereleaseAcceptance::Never;
    std::optional<UnityVersion> unity;
  };

  std::variant<Specific, Latest, Range, Ranges> value;

  static VersionSelector specific(const Version& v) { return {Specific{&v}}; }
  static VersionSelector latest(bool include_prerelease, std::optional<UnityVersion> unity) {
    return {Latest{include_prerelease, unity}};
  }
  static VersionSelector range(const VersionRange& r, PrereleaseAcceptance acceptance,
                               std::optional<UnityVersion> unity) {
    return {Range{&r, acceptance, unity}};
  }
  static VersionSelector ranges(std::vector<const VersionRange*> rs, PrereleaseAcceptance acceptance,
                                std::optional<UnityVersion> unity) {
    return {Ranges{std::move(rs), acceptance, unity}};
  }

  /// Whether the manifest's version is acceptable. Beyond the variant's own
  /// test, every selector but `Specific` refuses a yanked version and, when
  /// it carries an editor version, one not compatible with that editor.
  [[nodiscard]] bool matches(const PackageManifest& manifest) const;

  [[nodiscard]] bool is_specific() const { return std::holds_alternative<Specific>(value); }
};

/// The best version of one package: for `Specific` the version itself
/// (yanked or not), else the greatest acceptable one (any of equal ones).
/// None when nothing qualifies.
[[nodiscard]] const PackageManifest* find_best_matching_version(const VersionMap& versions,
                                                               const VersionSelector& selector);

}  // namespace velmoth_vpm::version
