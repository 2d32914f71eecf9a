/*
 * Tests one package manifest against a selector and picks the greatest manifest of a version map
 * that passes. The match runs the variant's own test first and the yanked and editor checks after
 * it. The search looks an exact version up by key and otherwise walks the map, asking the match
 * about each candidate that would beat the best so far.
 */
#include <velmoth_vpm/version/version_selector.hpp>

#include <support/meta/overloaded.hpp>

namespace velmoth_vpm::version {

using support::meta::Overloaded;

namespace {

bool same_version(const Version& a, const Version& b) {
  return a.major == b.major && a.minor == b.minor && a.patch == b.patch && a.pre.as_str() == b.pre.as_str();
}

// Null stands for `Specific`, which has no `unity` member; the generic lambda serves the other
// alternatives. The pointer leads into `s`.
const std::optional<UnityVersion>* unity_of(const VersionSelector& s) {
  return std::visit(Overloaded{
                        [](const VersionSelector::Specific&) -> const std::optional<UnityVersion>* { return nullptr; },
                        [](const auto& v) -> const std::optional<UnityVersion>* { return &v.unity; },
                    },
                    s.value);
}

}  // namespace

bool VersionSelector::matches(const PackageManifest& manifest) const {
  const Version& v = manifest.version;
  const bool by_variant = std::visit(
      Overloaded{
          [&](const Specific& s) { return same_version(v, *s.version); },
          [&](const Latest& s) { return s.include_prerelease || v.pre.empty(); },
          [&](const Range& s) { return s.range->matches(v, s.acceptance); },
          [&](const Ranges& s) {
            for (const VersionRange* r : s.ranges) {
              if (!r->matches(v, s.acceptance)) return false;
            }
            return true;
          },
      },
      value);
  if (!by_variant) return false;
  if (is_specific()) return true;
  if (manifest.is_yanked()) return false;
  // `Specific` has returned above, so the pointer is not null here; only the optional may be
  // empty.
  const auto* unity = unity_of(*this);
  return !*unity || manifest.is_unity_compatible(**unity);
}

const PackageManifest* find_best_matching_version(const VersionMap& versions, const VersionSelector& selector) {
  if (const auto* s = std::get_if<VersionSelector::Specific>(&selector.value)) {
    auto it = versions.find(*s->version);
    return it == versions.end() ? nullptr : &it->second;
  }
  const PackageManifest* best = nullptr;
  for (const auto& [v, manifest] : versions) {
    // Compared before matching, so `matches` runs only for a manifest that would win.
    if (best != nullptr && !(manifest.version > best->version)) continue;
    if (!selector.matches(manifest)) continue;
    best = &manifest;
  }
  return best;
}

}  // namespace velmoth_vpm::version
