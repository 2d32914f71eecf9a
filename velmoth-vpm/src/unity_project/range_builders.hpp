#pragma once
// The small range builders of the change planner: a range of exactly one
// version, of a version or later, of a bare version, the bare version a range
// stands for, and the intersection of two ranges.

#include <optional>

#include <velmoth_vpm/version/range.hpp>
#include <velmoth_vpm/version/version.hpp>

namespace velmoth_vpm::unity_project::ranges {

// The builders copy the version's prerelease and build metadata. A number
// above 2^63 - 1 (which no parsed version holds) is stored as 2^63 - 1.

/// "=1.2.3": one set with one `Exact` comparator.
[[nodiscard]] version::VersionRange exact(const version::Version& v);
/// ">=1.2.3": one set with one `GreaterThanOrEqual` comparator.
[[nodiscard]] version::VersionRange same_or_later(const version::Version& v);
/// "1.2.3": one set with one `Star` comparator of the full version.
[[nodiscard]] version::VersionRange from_bare_version(const version::Version& v);

/// The version when the range is one set of one `Star` comparator with a full
/// version; otherwise none.
[[nodiscard]] std::optional<version::Version> as_bare_version(const version::VersionRange& range);
/// `same_or_later` of the bare version, else a copy of the range.
[[nodiscard]] version::VersionRange bare_to_same_or_later(const version::VersionRange& range);

/// Every set of `a` joined with every set of `b` (a's comparators first), in
/// that order; no sets when either has none.
[[nodiscard]] version::VersionRange intersect(const version::VersionRange& a, const version::VersionRange& b);

/// Whether any comparator (either end of a hyphen) names a prerelease.
[[nodiscard]] bool names_prerelease(const version::VersionRange& range);

}  // namespace velmoth_vpm::unity_project::ranges
