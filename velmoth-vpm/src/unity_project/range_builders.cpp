/*
 * Forwards to the `VersionRange` factories and queries. The three builders pass their version
 * through `storable` first and then unwrap the factory's result with `value()`, while the
 * functions that start from a range hand it on as it is. Only `names_prerelease` walks the
 * comparators itself.
 */
#include <velmoth_vpm/unity_project/range_builders.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace velmoth_vpm::unity_project::ranges {

using version::Comparator;
using version::ComparatorKind;
using version::ComparatorSet;
using version::PartialVersion;
using version::Segment;
using version::Version;
using version::VersionRange;

namespace {

// The version with every number above 2^63 - 1 (which no parsed version
// holds) lowered to 2^63 - 1, the largest a range bound stores.
Version storable(const Version& v) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  Version out = v;
  out.major = std::min(out.major, max);
  out.minor = std::min(out.minor, max);
  out.patch = std::min(out.patch, max);
  return out;
}

}  // namespace

// `value()` throws when the factory gives no range, so the numbers are lowered to storable ones
// before the factory sees them.
VersionRange exact(const Version& v) { return VersionRange::exact(storable(v)).value(); }
VersionRange same_or_later(const Version& v) { return VersionRange::same_or_later(storable(v)).value(); }
VersionRange from_bare_version(const Version& v) { return VersionRange::from_bare_version(storable(v)).value(); }

std::optional<Version> as_bare_version(const VersionRange& range) { return range.as_bare_version(); }

VersionRange bare_to_same_or_later(const VersionRange& range) { return range.bare_to_same_or_later(); }

VersionRange intersect(const VersionRange& a, const VersionRange& b) { return VersionRange::intersect(a, b); }

bool names_prerelease(const VersionRange& range) {
  for (const auto& set : range.comparators) {
    for (const auto& c : set.comparators) {
      if (!c.version.pre.empty()) return true;
      // The upper end counts only for a hyphen comparator: `1.0.0 - 2.0.0-beta` is caught here,
      // since its lower end has no prerelease.
      if (c.kind == ComparatorKind::Hyphen && !c.upper.pre.empty()) return true;
    }
  }
  return false;
}

}  // namespace velmoth_vpm::unity_project::ranges
