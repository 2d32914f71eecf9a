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

Segment segment(std::uint64_t n) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return Segment{static_cast<std::int64_t>(std::min(n, max))};
}

VersionRange single(ComparatorKind kind, const Version& v) {
  PartialVersion p;
  p.major = segment(v.major);
  p.minor = segment(v.minor);
  p.patch = segment(v.patch);
  p.pre = v.pre;
  p.build = v.build;
  Comparator c;
  c.kind = kind;
  c.version = std::move(p);
  VersionRange r;
  r.comparators.push_back(ComparatorSet{{std::move(c)}});
  return r;
}

}  // namespace

VersionRange exact(const Version& v) { return single(ComparatorKind::Exact, v); }
VersionRange same_or_later(const Version& v) { return single(ComparatorKind::GreaterThanOrEqual, v); }
VersionRange from_bare_version(const Version& v) { return single(ComparatorKind::Star, v); }

std::optional<Version> as_bare_version(const VersionRange& range) {
  if (range.comparators.size() != 1 || range.comparators[0].comparators.size() != 1) return std::nullopt;
  const Comparator& c = range.comparators[0].comparators[0];
  if (c.kind != ComparatorKind::Star || !c.version.is_full()) return std::nullopt;
  const PartialVersion& p = c.version;
  return Version(static_cast<std::uint64_t>(p.major.value), static_cast<std::uint64_t>(p.minor.value),
                 static_cast<std::uint64_t>(p.patch.value), p.pre, p.build);
}

VersionRange bare_to_same_or_later(const VersionRange& range) {
  if (auto bare = as_bare_version(range)) return same_or_later(*bare);
  return range;
}

VersionRange intersect(const VersionRange& a, const VersionRange& b) {
  VersionRange out;
  out.comparators.reserve(a.comparators.size() * b.comparators.size());
  for (const auto& x : a.comparators) {
    for (const auto& y : b.comparators) {
      ComparatorSet set;
      set.comparators.reserve(x.comparators.size() + y.comparators.size());
      set.comparators.insert(set.comparators.end(), x.comparators.begin(), x.comparators.end());
      set.comparators.insert(set.comparators.end(), y.comparators.begin(), y.comparators.end());
      out.comparators.push_back(std::move(set));
    }
  }
  return out;
}

bool names_prerelease(const VersionRange& range) {
  for (const auto& set : range.comparators) {
    for (const auto& c : set.comparators) {
      if (!c.version.pre.empty()) return true;
      if (c.kind == ComparatorKind::Hyphen && !c.upper.pre.empty()) return true;
    }
  }
  return false;
}

}  // namespace velmoth_vpm::unity_project::ranges
