#pragma once
// Version ranges: alternatives joined by "||", each a set of comparators that
// must all hold, and how a version is matched against them.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <velmoth_vpm/version/actual_identifier.hpp>
#include <velmoth_vpm/version/parsing_buf.hpp>
#include <velmoth_vpm/version/version.hpp>

namespace velmoth_vpm::version {

/// One segment of a partial version: a written number (0 to 2^63 - 1) or one
/// of the negative codes for a segment that was not written or is a wildcard.
/// All four codes are "open": matching treats them alike.
struct Segment {
  std::int64_t value = -1;

  static const Segment NOT_EXISTS;
  static const Segment STAR;
  static const Segment UPPER_X;
  static const Segment LOWER_X;

  /// "*", "X" or "x" (one character), or a number as `read_number` reads it.
  [[nodiscard]] static std::expected<Segment, ParseVersionError> parse(ParsingBuf& buf);

  [[nodiscard]] constexpr bool is_number() const { return value >= 0; }
  [[nodiscard]] constexpr bool is_open() const { return value < 0; }

  friend constexpr bool operator==(Segment, Segment) = default;
};

inline constexpr Segment Segment::NOT_EXISTS{-1};
inline constexpr Segment Segment::STAR{-2};
inline constexpr Segment Segment::UPPER_X{-3};
inline constexpr Segment Segment::LOWER_X{-4};

/// The upper limit of a partial version and whether it is itself included.
struct UpperBound {
  Version version;
  bool inclusive = false;
};

/// A version as a range writes it: segments may be missing or wildcards.
/// `pre` and `build` are only ever non-empty when all three segments are
/// written.
struct PartialVersion {
  Segment major;
  Segment minor;
  Segment patch;
  Prerelease pre;
  BuildMetadata build;

  /// Optional whitespace, an optional "v", then major[.minor[.patch]], and
  /// after a patch an optional prerelease (after "-", or directly after the
  /// patch when it starts with a letter or digit) and "+" build metadata.
  [[nodiscard]] static std::expected<PartialVersion, ParseVersionError> parse(ParsingBuf& buf);

  /// All three segments are numbers.
  [[nodiscard]] bool is_full() const {
    return major.is_number() && minor.is_number() && patch.is_number();
  }
  /// Open segments taken as 0; P's prerelease, or "0" (the lowest there is)
  /// when P has none; build metadata copied.
  [[nodiscard]] Version lower_bound() const;
  /// Open major: the largest version, exclusive. Open minor: (major+1).0.0-0,
  /// exclusive. Open patch: major.(minor+1).0-0, exclusive. Full: P itself,
  /// inclusive.
  [[nodiscard]] UpperBound upper_bound() const;

  /// major[.minor[.patch]] with "*", "X", "x" for wildcards, then "-" and the
  /// prerelease and "+" and the build metadata when present. A "v" or
  /// whitespace of the parsed text is not kept.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const PartialVersion&, const PartialVersion&) = default;
};

/// The kinds of comparator, in their stored order 0 to 8.
enum class ComparatorKind : std::uint8_t {
  Tilde,
  Caret,
  Exact,
  GreaterThan,
  GreaterThanOrEqual,
  LessThan,
  LessThanOrEqual,
  Hyphen,
  Star,
};

/// "Tilde", "Caret", ... as the debug forms print a kind.
std::string_view kind_name(ComparatorKind kind);

/// One condition on a version: a kind and its partial version; `Hyphen`
/// also uses `upper` (and `version` is its lower end). `upper` is unused and
/// left empty for every other kind.
struct Comparator {
  ComparatorKind kind = ComparatorKind::Star;
  PartialVersion version;
  PartialVersion upper;

  /// The operator (if any) glued to its version ('>=1.0.0', '~1.2', "1.2.3"
  /// for `Star`); `Hyphen` as lower, " - ", upper.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const Comparator& a, const Comparator& b);
};

/// One alternative of a range: comparators that must all hold. An empty set
/// holds for every version.
struct ComparatorSet {
  std::vector<Comparator> comparators;

  /// The whole rest of `buf` (one alternative). The empty text is the empty
  /// set; a text made only of whitespace is `UnexpectedEnd`.
  [[nodiscard]] static std::expected<ComparatorSet, ParseVersionError> parse(ParsingBuf& buf);

  /// Comparators joined by one space; the empty set writes nothing.
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const ComparatorSet&, const ComparatorSet&) = default;
};

/// The alternatives of a range: a list that never changes once built, held
/// once and shared by every copy, so copying a range (and with it a
/// dependency map or a manifest) costs no allocation. Read like a vector;
/// equal when the sets are equal in order.
class ComparatorSets {
 public:
  using value_type = ComparatorSet;
  using const_iterator = const ComparatorSet*;
  using iterator = const_iterator;

  ComparatorSets() = default;
  explicit ComparatorSets(std::vector<ComparatorSet> sets);

  [[nodiscard]] std::size_t size() const noexcept { return sets_ ? sets_->size() : 0; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] const ComparatorSet* begin() const noexcept { return sets_ ? sets_->data() : nullptr; }
  [[nodiscard]] const ComparatorSet* end() const noexcept { return begin() + size(); }
  [[nodiscard]] const ComparatorSet& operator[](std::size_t i) const noexcept { return (*sets_)[i]; }
  [[nodiscard]] const ComparatorSet& front() const noexcept { return sets_->front(); }
  [[nodiscard]] const ComparatorSet& back() const noexcept { return sets_->back(); }

  friend bool operator==(const ComparatorSets& a, const ComparatorSets& b);

 private:
  std::shared_ptr<const std::vector<ComparatorSet>> sets_;  // null when empty
};

/// How a version that carries a prerelease is treated by a range test.
enum class PrereleaseAcceptance : std::uint8_t {
  /// It matches no comparator set that has a comparator.
  Never = 0,
  /// It matches like any other version.
  Always = 1,
  /// It passes a comparator only when that comparator's own version names a
  /// prerelease (for `Hyphen`, either of its two).
  WhenNamed = 2,
};
/// The name some callers use for the same setting.
using PrereleaseMode = PrereleaseAcceptance;

/// A version requirement: alternatives, of which one must hold. A parsed
/// range has at least one set; a range without sets matches nothing.
///
/// Its text form always parses back to an equal range, also when a set is
/// empty next to others: there the " || " loses the blank on the empty side
/// ('1.0.0 ||', '|| 1.0.0'), since an alternative of only blanks is rejected.
struct VersionRange {
  ComparatorSets comparators;

  /// Cuts the text at every "||" and parses each piece as a set.
  [[nodiscard]] static std::expected<VersionRange, ParseVersionError> parse(std::string_view text);

  /// The "valid version range" reader: a JSON string that parses as a
  /// range. Another kind of value fails with the invalid-type failure, a
  /// string that is no range with the invalid-value failure quoting it, both
  /// expecting "valid version range" (the parse error itself is not shown).
  [[nodiscard]] static support::json::Result<VersionRange> deserialize(const support::json::Value& value);
  /// The same, reading the next value of a streaming reader.
  [[nodiscard]] static support::json::Result<VersionRange> deserialize(support::json::Reader& reader);

  /// Whether at least one set has every comparator satisfied by `v`, with
  /// prerelease versions treated as `acceptance` says.
  [[nodiscard]] bool matches(const Version& v, PrereleaseAcceptance acceptance) const;

  // Builders. Each makes one set holding one comparator with the full version
  // `v`, its prerelease and build metadata included. A segment of `v` above
  // 2^63 - 1 has no range form: `VersionSegmentTooBig`.

  /// '=1.2.3': exactly `v`.
  [[nodiscard]] static std::expected<VersionRange, ParseVersionError> exact(const Version& v);
  /// '>=1.2.3': `v` or later.
  [[nodiscard]] static std::expected<VersionRange, ParseVersionError> same_or_later(const Version& v);
  /// '1.2.3': the bare version, which also matches exactly `v`.
  [[nodiscard]] static std::expected<VersionRange, ParseVersionError> from_bare_version(const Version& v);

  /// The version of a bare-version range: exactly one set holding exactly one
  /// `Star` comparator whose version is full (prerelease and build copied);
  /// none for any other range.
  [[nodiscard]] std::optional<Version> as_bare_version() const;
  /// `same_or_later` of the bare version; any other range unchanged.
  [[nodiscard]] VersionRange bare_to_same_or_later() const;
  /// A range that accepts what both accept: for each set of `a`, for each set
  /// of `b` (both in order), one set with the comparators of the first
  /// followed by those of the second. No sets when either has none.
  [[nodiscard]] static VersionRange intersect(const VersionRange& a, const VersionRange& b);
  /// A copy: the sets are never changed, so a copy that shares them is
  /// as good as a deep one.
  [[nodiscard]] VersionRange clone() const { return *this; }

  /// The sets joined by " || " (see the type's comment for empty sets).
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const VersionRange&, const VersionRange&) = default;
};

// Debug forms, for example the range '^1.2':
//   VersionRange { comparators: [ComparatorSet([Caret(PartialVersion { major: Segment(1),
//   minor: Segment(2), patch: Segment(NOT_EXISTS), pre: Prerelease(), build: BuildMetadata() })])] }
// A segment is 'Segment(3)' or 'Segment(NOT_EXISTS)', 'Segment(STAR)', 'Segment(UPPER_X)',
// 'Segment(LOWER_X)'; a comparator is its kind's name with its version(s) in parentheses.
void debug_fmt(support::text::DebugWriter& w, Segment s);
void debug_fmt(support::text::DebugWriter& w, const PartialVersion& p);
void debug_fmt(support::text::DebugWriter& w, const Comparator& c);
void debug_fmt(support::text::DebugWriter& w, const ComparatorSet& s);
void debug_fmt(support::text::DebugWriter& w, const ComparatorSets& s);
void debug_fmt(support::text::DebugWriter& w, const VersionRange& r);

}  // namespace velmoth_vpm::version

template <>
struct fmt::formatter<velmoth_vpm::version::PartialVersion> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::version::PartialVersion& v, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(v.to_string(), ctx);
  }
};

template <>
struct fmt::formatter<velmoth_vpm::version::Comparator> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::version::Comparator& c, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(c.to_string(), ctx);
  }
};

template <>
struct fmt::formatter<velmoth_vpm::version::ComparatorSet> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::version::ComparatorSet& s, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(s.to_string(), ctx);
  }
};

template <>
struct fmt::formatter<velmoth_vpm::version::VersionRange> : fmt::formatter<std::string_view> {
  auto format(const velmoth_vpm::version::VersionRange& r, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(r.to_string(), ctx);
  }
};
