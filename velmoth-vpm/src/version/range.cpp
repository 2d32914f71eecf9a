/*
 * Turns range text into alternatives of comparators, tests versions against them and writes them
 * back as text. Parsing goes down from the "||" pieces to comparators, partial versions and
 * segments, all consuming one ParsingBuf per piece, and the first error ends it. Matching does not
 * expand a comparator beforehand: each test derives the bounds it needs from the partial version
 * and compares the version with those. The builders skip the text and assemble the same structures
 * directly, so they have to keep the parser's limit on segment size themselves.
 */
#include <velmoth_vpm/version/range.hpp>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include <support/json/value_reader.hpp>

namespace velmoth_vpm::version {

namespace {

constexpr auto failure(ParseVersionErrorKind kind) { return std::unexpected(ParseVersionError{kind}); }

constexpr bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

// ---------------------------------------------------------------------------
// Parsing

std::expected<Segment, ParseVersionError> Segment::parse(ParsingBuf& buf) {
  switch (buf.peek()) {
    case '*': buf.advance(1); return STAR;
    case 'X': buf.advance(1); return UPPER_X;
    case 'x': buf.advance(1); return LOWER_X;
    default: break;
  }
  auto number = read_number(buf);
  if (!number) return std::unexpected(number.error());
  // The cast keeps the value non-negative because `read_number` stops at 2^63 - 1. A larger number
  // would turn negative and be taken for an open segment.
  return Segment{static_cast<std::int64_t>(*number)};
}

std::expected<PartialVersion, ParseVersionError> PartialVersion::parse(ParsingBuf& buf) {
  buf.skip_whitespace();
  buf.consume('v');
  PartialVersion p;
  Segment* const segments[] = {&p.major, &p.minor, &p.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    // A missing dot ends the version here, before any prerelease or build is looked for.
    // '1.2-beta' therefore yields 1.2 and leaves '-beta' to the caller, which takes the dash for a
    // hyphen range and fails on 'beta'.
    if (i > 0 && !buf.consume('.')) return p;
    auto segment = Segment::parse(buf);
    if (!segment) return std::unexpected(segment.error());
    *segments[i] = *segment;
  }

  // Reached only after a third segment. A dash directly after it starts a prerelease, so
  // '1.2.3-2.0.0' is one version, while in '1.2.3 - 2.0.0' the blank is neither dash, letter nor
  // digit and the dash is left for the comparator.
  const char next = buf.peek();
  bool has_pre = true;
  if (next == '-') {
    // A "-" that ends the text or comes before a "." is itself the start of
    // the first identifier ('1.2.3-' has the prerelease "-").
    const char after = buf.peek_second();
    if (buf.size() > 1 && after != '.') buf.advance(1);
  } else if (!is_ascii_alnum(next)) {
    has_pre = false;
  }
  if (has_pre) {
    auto pre = read_identifiers(buf, LeadingZeros::Rejected);
    if (!pre) return std::unexpected(pre.error());
    p.pre = Prerelease(*pre);
  }
  // Looked for after the prerelease, so in '1.2.3-a+b' the identifiers before the plus have
  // already been taken.
  if (buf.consume('+')) {
    auto build = read_identifiers(buf, LeadingZeros::Rejected);
    if (!build) return std::unexpected(build.error());
    p.build = BuildMetadata(*build);
  }
  return p;
}

namespace {

std::expected<Comparator, ParseVersionError> parse_comparator(ParsingBuf& buf) {
  Comparator c;
  bool has_operator = true;
  // The two characters of '<=' and '>=' must touch. In '> =1.0' the kind becomes GreaterThan and
  // the version then fails on '='. Blanks after the whole operator are fine, since
  // PartialVersion::parse skips them.
  switch (buf.peek()) {
    case '<':
      buf.advance(1);
      c.kind = buf.consume('=') ? ComparatorKind::LessThanOrEqual : ComparatorKind::LessThan;
      break;
    case '>':
      buf.advance(1);
      c.kind = buf.consume('=') ? ComparatorKind::GreaterThanOrEqual : ComparatorKind::GreaterThan;
      break;
    case '=': buf.advance(1); c.kind = ComparatorKind::Exact; break;
    case '^': buf.advance(1); c.kind = ComparatorKind::Caret; break;
    case '~': buf.advance(1); c.kind = ComparatorKind::Tilde; break;
    default: has_operator = false; break;
  }
  auto version = PartialVersion::parse(buf);
  if (!version) return std::unexpected(version.error());
  c.version = std::move(*version);
  // Leaving here keeps operators out of hyphen ranges: in '^1.0 - 2.0' the dash is left over, and
  // the next comparator fails on it as Invalid.
  if (has_operator) return c;

  // The dash may follow blanks or come directly after a version with fewer than three segments:
  // '1.2-3' is the range from 1.2 to 3. Blanks skipped here without finding a dash would have been
  // skipped by the caller anyway.
  buf.skip_whitespace();
  if (!buf.consume('-')) {
    c.kind = ComparatorKind::Star;
    return c;
  }
  auto upper = PartialVersion::parse(buf);
  if (!upper) return std::unexpected(upper.error());
  c.kind = ComparatorKind::Hyphen;
  c.upper = std::move(*upper);
  return c;
}

}  // namespace

std::expected<ComparatorSet, ParseVersionError> ComparatorSet::parse(ParsingBuf& buf) {
  ComparatorSet set;
  // Must come before the whitespace is skipped, otherwise the empty text, which is a valid empty
  // set, could not be told from a text of blanks, which is an error.
  if (buf.empty()) return set;
  buf.skip_whitespace();
  if (buf.empty()) return failure(ParseVersionErrorKind::UnexpectedEnd);
  // Each comparator consumes at least one character for its major segment, so the loop ends.
  // Blanks between comparators are optional where the next one starts with an operator:
  // '>=1.0.0<2.0.0' gives two.
  while (!buf.empty()) {
    auto comparator = parse_comparator(buf);
    if (!comparator) return std::unexpected(comparator.error());
    set.comparators.push_back(std::move(*comparator));
    buf.skip_whitespace();
  }
  return set;
}

std::expected<VersionRange, ParseVersionError> VersionRange::parse(std::string_view text) {
  std::vector<ComparatorSet> sets;
  for (;;) {
    const std::size_t bars = text.find("||");
    // When no bars are left, `bars` is npos and the piece is the whole remaining text. The last
    // piece is parsed even when empty, so '' gives one empty set and '||' gives two.
    ParsingBuf piece(text.substr(0, bars));
    auto set = ComparatorSet::parse(piece);
    if (!set) return std::unexpected(set.error());
    sets.push_back(std::move(*set));
    if (bars == std::string_view::npos) return VersionRange{ComparatorSets(std::move(sets))};
    text.remove_prefix(bars + 2);
  }
}

ComparatorSets::ComparatorSets(std::vector<ComparatorSet> sets) {
  // An empty list stays a null pointer, so it equals a default-constructed object and needs no
  // allocation.
  if (!sets.empty()) sets_ = std::make_shared<const std::vector<ComparatorSet>>(std::move(sets));
}

bool operator==(const ComparatorSets& a, const ComparatorSets& b) {
  // Copies share their list, and two empty lists are both null, so these cases are settled without
  // comparing any comparator.
  if (a.sets_ == b.sets_) return true;
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

namespace {
// Shared by both `deserialize` overloads and by both of their failures, so a wrong type and an
// unparsable string name the same expectation.
constexpr std::string_view kExpectingRange = "valid version range";
}  // namespace

support::json::Result<VersionRange> VersionRange::deserialize(const support::json::Value& value) {
  auto text = support::json::expect_string(value, kExpectingRange);
  if (!text) return std::unexpected(std::move(text).error());
  auto range = parse(*text);
  if (!range) {
    return std::unexpected(support::json::Error::invalid_value(
        support::json::Unexpected::of_string(*text), kExpectingRange));
  }
  return std::move(*range);
}

support::json::Result<VersionRange> VersionRange::deserialize(support::json::Reader& reader) {
  auto text = reader.read_string(kExpectingRange);
  if (!text) return std::unexpected(std::move(text).error());
  auto range = parse(*text);
  if (!range) {
    return std::unexpected(
        reader.invalid_value(support::json::Unexpected::of_string(*text), kExpectingRange));
  }
  return std::move(*range);
}

// ---------------------------------------------------------------------------
// Bounds and matching

namespace {

// A version bound without its build metadata, which never counts.
struct Bound {
  // Unsigned like the segments of Version, which leaves room for the `+ 1` in `upper`: a parsed
  // segment is at most 2^63 - 1.
  std::uint64_t major;
  std::uint64_t minor;
  std::uint64_t patch;
  // Not owned. It refers to the prerelease of the PartialVersion the bound was made from or to a
  // literal, so a Bound must not outlive that version.
  std::string_view pre;
};

constexpr std::uint64_t open_as_zero(Segment s) {
  // The open codes are negative and would become huge numbers if cast directly.
  return s.is_number() ? static_cast<std::uint64_t>(s.value) : 0;
}

std::weak_ordering compare(const Version& v, const Bound& b) {
  // The first differing segment decides, and the prerelease counts only when all three are equal.
  // Versions that differ just in build metadata compare as equivalent, hence the weak ordering.
  if (const auto c = v.major <=> b.major; c != 0) return c;
  if (const auto c = v.minor <=> b.minor; c != 0) return c;
  if (const auto c = v.patch <=> b.patch; c != 0) return c;
  return compare_prerelease(v.pre.as_str(), b.pre);
}

// P itself (meaningful when P is full), with its own prerelease.
Bound exact_bound(const PartialVersion& p) {
  // Tilde and Caret also use this for partial versions: '^1.2' starts at 1.2.0, not at 1.2.0-0 as
  // `lower` would give, so 1.2.0-beta falls below it.
  return {open_as_zero(p.major), open_as_zero(p.minor), open_as_zero(p.patch), p.pre.as_str()};
}

Bound lower(const PartialVersion& p) {
  // Adds "0" even to a full version without a prerelease, so '1.2.3' would start at 1.2.3-0 and
  // let 1.2.3-beta in. The matching code therefore asks `is_full` first and takes `exact_bound`
  // for full versions.
  return {open_as_zero(p.major), open_as_zero(p.minor), open_as_zero(p.patch),
          p.pre.empty() ? std::string_view("0") : p.pre.as_str()};
}

struct Upper {
  Bound bound;
  bool inclusive;
};

Upper upper(const PartialVersion& p) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // The first open segment decides and the later ones are not looked at. '1.x' ends before 2.0.0-0
  // and '1.2' before 1.3.0-0; the "0" prerelease keeps prereleases of the next version out as
  // well, so 1.3.0-beta is not part of '1.2'.
  if (p.major.is_open()) return {{max, max, max, {}}, false};
  const auto major = static_cast<std::uint64_t>(p.major.value);
  if (p.minor.is_open()) return {{major + 1, 0, 0, "0"}, false};
  const auto minor = static_cast<std::uint64_t>(p.minor.value);
  if (p.patch.is_open()) return {{major, minor + 1, 0, "0"}, false};
  return {exact_bound(p), true};
}

bool is_at_least(const Version& v, const PartialVersion& p) {
  // '>=1.2.3' rejects 1.2.3-beta, while '>=1.2' starts at 1.2.0-0 and so accepts 1.2.0-beta as far
  // as the bound is concerned.
  return compare(v, p.is_full() ? exact_bound(p) : lower(p)) >= 0;
}

bool is_at_most(const Version& v, const PartialVersion& p) {
  const Upper u = upper(p);
  const auto c = compare(v, u.bound);
  // For '<=1.2' the bound is 1.3.0-0, exclusive, so 1.2.9 passes and 1.3.0 does not. For '<=1.2.3'
  // the version itself still passes.
  return u.inclusive ? c <= 0 : c < 0;
}

bool satisfies(const Version& v, const Comparator& c) {
  // Looks only at the order of versions. Whether a prerelease is welcome at all is decided
  // separately in `matches`.
  const PartialVersion& p = c.version;
  switch (c.kind) {
    case ComparatorKind::Exact:
    case ComparatorKind::Star:
      if (p.is_full()) return compare(v, exact_bound(p)) == 0;
      // The version is not full here, so `upper` is exclusive and its flag can be ignored: '=1.2'
      // means from 1.2.0-0 up to but not including 1.3.0-0.
      return compare(v, lower(p)) >= 0 && compare(v, upper(p).bound) < 0;
    case ComparatorKind::GreaterThan: {
      // Starts where the partial version ends: '>1.2' rejects 1.2.9 and accepts 1.3.0, because
      // 1.3.0-0 is the first version outside '1.2'. A full version is its own inclusive end and
      // must be strictly exceeded.
      const Upper u = upper(p);
      const auto order = compare(v, u.bound);
      return u.inclusive ? order > 0 : order >= 0;
    }
    case ComparatorKind::GreaterThanOrEqual: return is_at_least(v, p);
    case ComparatorKind::LessThan:
      // '<1.2' stops below 1.2.0-0 and so rejects 1.2.0-beta, whereas '<1.2.3' stops below 1.2.3
      // itself and accepts 1.2.3-beta.
      return compare(v, p.is_full() ? exact_bound(p) : lower(p)) < 0;
    case ComparatorKind::LessThanOrEqual: return is_at_most(v, p);
    // Each end is widened by its own open segments: '1.2 - 2' runs from 1.2.0-0 up to but not
    // including 3.0.0-0.
    case ComparatorKind::Hyphen: return is_at_least(v, p) && is_at_most(v, c.upper);
    case ComparatorKind::Tilde: {
      const Bound base = exact_bound(p);
      if (compare(v, base) < 0 || v.major != base.major) return false;
      // An open minor leaves the major as the only limit, so '~1' accepts 1.9.0, while '~1.2.3'
      // accepts 1.2.9 but not 1.3.0.
      return !p.minor.is_number() || v.minor == base.minor;
    }
    case ComparatorKind::Caret: {
      // The lower limit comes first; the steps below then require equality up to and including the
      // first non-zero segment. '^1.2.3' accepts 1.9.0, '^0.2.3' accepts 0.2.9 but not 0.3.0, and
      // '^0.0.3' accepts only patch 3. An open segment met on the way ends the check, so '^0.0'
      // accepts any 0.0 patch.
      if (compare(v, exact_bound(p)) < 0) return false;
      if (p.major.is_open()) return true;
      if (v.major != static_cast<std::uint64_t>(p.major.value)) return false;
      if (p.major.value != 0) return true;
      if (p.minor.is_open()) return true;
      if (v.minor != static_cast<std::uint64_t>(p.minor.value)) return false;
      if (p.minor.value != 0) return true;
      if (p.patch.is_open()) return true;
      return v.patch == static_cast<std::uint64_t>(p.patch.value);
    }
  }
  return false;
}

bool names_prerelease(const Comparator& c) {
  // The named prerelease need not belong to the same major, minor and patch as the tested version:
  // '>=1.0.0-a' also opens the way for 2.0.0-b.
  return !c.version.pre.empty() || (c.kind == ComparatorKind::Hyphen && !c.upper.pre.empty());
}

Version to_version(const Bound& b, const BuildMetadata& build) {
  Version v(b.major, b.minor, b.patch);
  // Dereferenced without a check, so `b.pre` must be a valid prerelease text. The bounds made
  // above meet this: theirs is empty, "0" or taken from an existing Prerelease.
  if (!b.pre.empty()) v.pre = *Prerelease::parse(b.pre);
  v.build = build;
  return v;
}

}  // namespace

// For a full version without a prerelease this is lower than what `at_least` tests against:
// '1.2.3' gives 1.2.3-0 here, but 1.2.3 there.
Version PartialVersion::lower_bound() const { return to_version(lower(*this), build); }

UpperBound PartialVersion::upper_bound() const {
  const Upper u = upper(*this);
  // Only a full version is its own (inclusive) bound and keeps its build.
  return {to_version(u.bound, u.inclusive ? build : BuildMetadata()), u.inclusive};
}

bool Version::at_least(const Version& v, const PartialVersion& p) {
  return is_at_least(v, p);
}

bool Version::at_most(const Version& v, const PartialVersion& p) {
  return is_at_most(v, p);
}

bool VersionRange::matches(const Version& v, PrereleaseAcceptance acceptance) const {
  const bool prerelease = !v.pre.empty();
  for (const ComparatorSet& set : comparators) {
    // Stays true for a set without comparators, so an empty set accepts prereleases too, even
    // under `Never`.
    bool satisfied = true;
    for (const Comparator& c : set.comparators) {
      if (!satisfies(v, c)) {
        satisfied = false;
        break;
      }
      // Asked for every comparator of the set, so one that names no prerelease is enough to
      // reject. Under `WhenNamed`, '>=1.0.0-a <2.0.0' refuses 1.5.0-b because '<2.0.0' names none.
      if (prerelease && (acceptance == PrereleaseAcceptance::Never ||
                         (acceptance == PrereleaseAcceptance::WhenNamed && !names_prerelease(c)))) {
        satisfied = false;
        break;
      }
    }
    if (satisfied) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Builders

namespace {

std::expected<VersionRange, ParseVersionError> single(ComparatorKind kind, const Version& v) {
  constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Checked before the casts below: a segment of 2^63 or more would become negative and read as
  // missing or as a wildcard.
  if (v.major > max || v.minor > max || v.patch > max) {
    return failure(ParseVersionErrorKind::VersionSegmentTooBig);
  }
  Comparator c;
  c.kind = kind;
  c.version = PartialVersion{Segment{static_cast<std::int64_t>(v.major)}, Segment{static_cast<std::int64_t>(v.minor)},
                             Segment{static_cast<std::int64_t>(v.patch)}, v.pre, v.build};
  std::vector<ComparatorSet> sets;
  sets.push_back(ComparatorSet{{std::move(c)}});
  return VersionRange{ComparatorSets(std::move(sets))};
}

}  // namespace

std::expected<VersionRange, ParseVersionError> VersionRange::exact(const Version& v) {
  return single(ComparatorKind::Exact, v);
}

std::expected<VersionRange, ParseVersionError> VersionRange::same_or_later(const Version& v) {
  return single(ComparatorKind::GreaterThanOrEqual, v);
}

std::expected<VersionRange, ParseVersionError> VersionRange::from_bare_version(const Version& v) {
  return single(ComparatorKind::Star, v);
}

std::optional<Version> VersionRange::as_bare_version() const {
  // The number of sets is tested first because indexing an empty ComparatorSets would dereference
  // its null pointer.
  if (comparators.size() != 1 || comparators[0].comparators.size() != 1) return std::nullopt;
  const Comparator& c = comparators[0].comparators[0];
  if (c.kind != ComparatorKind::Star || !c.version.is_full()) return std::nullopt;
  const PartialVersion& p = c.version;
  return Version(static_cast<std::uint64_t>(p.major.value), static_cast<std::uint64_t>(p.minor.value),
                 static_cast<std::uint64_t>(p.patch.value), p.pre, p.build);
}

VersionRange VersionRange::bare_to_same_or_later() const {
  if (auto bare = as_bare_version()) {
    // A bare version's segments came from a range, so they fit.
    if (auto later = same_or_later(*bare)) return std::move(*later);
  }
  // Shares the list of sets with this range instead of duplicating it.
  return *this;
}

VersionRange VersionRange::intersect(const VersionRange& a, const VersionRange& b) {
  std::vector<ComparatorSet> sets;
  // Every pair gives a set, so repeated intersections multiply the count. Sets that contradict or
  // repeat each other are kept.
  sets.reserve(a.comparators.size() * b.comparators.size());
  for (const ComparatorSet& first : a.comparators) {
    for (const ComparatorSet& second : b.comparators) {
      // Joining both lists means all conditions of both sides must hold: '1 || 2' with '>=1.5'
      // gives '1 >=1.5 || 2 >=1.5'. An empty set adds nothing, so pairing with it leaves the other
      // side's conditions as they are.
      ComparatorSet set;
      set.comparators.reserve(first.comparators.size() + second.comparators.size());
      set.comparators.insert(set.comparators.end(), first.comparators.begin(), first.comparators.end());
      set.comparators.insert(set.comparators.end(), second.comparators.begin(), second.comparators.end());
      sets.push_back(std::move(set));
    }
  }
  return VersionRange{ComparatorSets(std::move(sets))};
}

// ---------------------------------------------------------------------------
// Text forms

namespace {

void append_segment(std::string& out, Segment s) {
  // NOT_EXISTS matches no branch and writes nothing; `PartialVersion::to_string` leaves out the
  // dot for it.
  if (s.is_number()) {
    fmt::format_to(std::back_inserter(out), "{}", s.value);
  } else if (s == Segment::STAR) {
    out += '*';
  } else if (s == Segment::UPPER_X) {
    out += 'X';
  } else if (s == Segment::LOWER_X) {
    out += 'x';
  }
}

std::string_view operator_text(ComparatorKind kind) {
  switch (kind) {
    case ComparatorKind::Tilde: return "~";
    case ComparatorKind::Caret: return "^";
    case ComparatorKind::Exact: return "=";
    case ComparatorKind::GreaterThan: return ">";
    case ComparatorKind::GreaterThanOrEqual: return ">=";
    case ComparatorKind::LessThan: return "<";
    case ComparatorKind::LessThanOrEqual: return "<=";
    // A hyphen range has no prefix; `Comparator::to_string` writes it before getting here.
    case ComparatorKind::Hyphen:
    case ComparatorKind::Star: return "";
  }
  return "";
}

}  // namespace

std::string PartialVersion::to_string() const {
  std::string out;
  append_segment(out, major);
  // The patch is looked at only when the minor exists, so no text such as '1..3' can arise.
  if (minor != Segment::NOT_EXISTS) {
    out += '.';
    append_segment(out, minor);
    if (patch != Segment::NOT_EXISTS) {
      out += '.';
      append_segment(out, patch);
    }
  }
  if (!pre.empty()) {
    // The dash is written even if the parsed text had none: '1.2.3beta' becomes '1.2.3-beta'. A
    // prerelease of "-" becomes '1.2.3--', which parses back to the same one.
    out += '-';
    out += pre.as_str();
  }
  if (!build.empty()) {
    out += '+';
    out += build.as_str();
  }
  return out;
}

std::string Comparator::to_string() const {
  // The blanks are needed: '1.2.3-2.0.0' would read back as a single version with a prerelease.
  if (kind == ComparatorKind::Hyphen) return version.to_string() + " - " + upper.to_string();
  std::string out(operator_text(kind));
  out += version.to_string();
  return out;
}

bool operator==(const Comparator& a, const Comparator& b) {
  return a.kind == b.kind && a.version == b.version &&
         (a.kind != ComparatorKind::Hyphen || a.upper == b.upper);
}

std::string ComparatorSet::to_string() const {
  std::string out;
  for (const Comparator& c : comparators) {
    // Without the blank, bare versions would fuse: '1.2' and '3.0' would read as '1.23.0'.
    if (!out.empty()) out += ' ';
    out += c.to_string();
  }
  return out;
}

std::string VersionRange::to_string() const {
  std::string out;
  for (std::size_t i = 0; i < comparators.size(); ++i) {
    const bool empty = comparators[i].comparators.empty();
    if (i > 0) {
      // A blank next to an empty set would make that alternative one of only
      // blanks, which does not parse back.
      if (!comparators[i - 1].comparators.empty()) out += ' ';
      out += "||";
      if (!empty) out += ' ';
    }
    out += comparators[i].to_string();
  }
  return out;
}

// ---------------------------------------------------------------------------
// Debug forms

std::string_view kind_name(ComparatorKind kind) {
  switch (kind) {
    case ComparatorKind::Tilde: return "Tilde";
    case ComparatorKind::Caret: return "Caret";
    case ComparatorKind::Exact: return "Exact";
    case ComparatorKind::GreaterThan: return "GreaterThan";
    case ComparatorKind::GreaterThanOrEqual: return "GreaterThanOrEqual";
    case ComparatorKind::LessThan: return "LessThan";
    case ComparatorKind::LessThanOrEqual: return "LessThanOrEqual";
    case ComparatorKind::Hyphen: return "Hyphen";
    case ComparatorKind::Star: return "Star";
  }
  return "Star";
}

void debug_fmt(support::text::DebugWriter& w, Segment s) {
  if (s.is_number()) {
    w.write(fmt::format("Segment({})", s.value));
  } else if (s == Segment::NOT_EXISTS) {
    w.write("Segment(NOT_EXISTS)");
  } else if (s == Segment::STAR) {
    w.write("Segment(STAR)");
  } else if (s == Segment::UPPER_X) {
    w.write("Segment(UPPER_X)");
  } else if (s == Segment::LOWER_X) {
    w.write("Segment(LOWER_X)");
  } else {
    // Reached for a negative value that is none of the four codes, which is then shown as it is.
    w.write(fmt::format("Segment({})", s.value));
  }
}

void debug_fmt(support::text::DebugWriter& w, const PartialVersion& p) {
  support::text::DebugStruct(w, "PartialVersion")
      .field("major", p.major)
      .field("minor", p.minor)
      .field("patch", p.patch)
      .field("pre", p.pre)
      .field("build", p.build)
      .finish();
}

void debug_fmt(support::text::DebugWriter& w, const Comparator& c) {
  support::text::DebugTuple tuple(w, kind_name(c.kind));
  tuple.field(c.version);
  // Leaves out `upper` for the other kinds, just as their equality ignores it.
  if (c.kind == ComparatorKind::Hyphen) tuple.field(c.upper);
  tuple.finish();
}

void debug_fmt(support::text::DebugWriter& w, const ComparatorSet& s) {
  support::text::DebugTuple(w, "ComparatorSet").field(s.comparators).finish();
}

void debug_fmt(support::text::DebugWriter& w, const ComparatorSets& s) {
  support::text::DebugList(w).entries(s).finish();
}

void debug_fmt(support::text::DebugWriter& w, const VersionRange& r) {
  support::text::DebugStruct(w, "VersionRange").field("comparators", r.comparators).finish();
}

}  // namespace velmoth_vpm::version
