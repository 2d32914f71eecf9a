/*
 * Reads version texts into numbers and identifier lists, and orders them in two ways. Reading cuts
 * the text from its end: build metadata, then pre-release, then the three core numbers. Both
 * orders rest on compare_catalog_versions, but latest_version_order puts a release above any
 * pre-release and settles ties by bytes, while version_text_newest_first keeps pre-releases at
 * their place by version and leaves ties to a stable sort. Identifiers are views, so the text read
 * must outlive its CatalogVersion.
 */
#include <orvandel/commands/environment/catalog/catalog_version.hpp>

#include <algorithm>
#include <limits>

#include <support/text/white_space.hpp>

namespace orvandel::commands::environment::catalog {

namespace {
namespace catalog_version_text {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// A number without a leading zero, within 64 bits.
std::optional<std::uint64_t> number_of(std::string_view digits) {
  // "0" passes, while "" and "01" don't.
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so `value` can't wrap: at 1844674407370955161 a next digit 5 still
    // fits and gives 2^64 - 1, but 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    value = value * 10 + d;
  }
  return value;
}

// Dot-separated identifiers; a pre-release's numeric ones are numbers.
bool identifiers_of(std::string_view text, bool pre, std::vector<VersionIdentifier>& out) {
  for (;;) {
    const auto dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    // Also refuses a trailing or doubled dot, as in "rc." or "a..b", since each leaves an empty
    // part.
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return false;
    VersionIdentifier id{part, std::all_of(part.begin(), part.end(), is_digit), 0};
    // Build identifiers skip the conversion, as they may have leading zeros or exceed 64 bits:
    // "-01" is refused, but "+01" is kept as text with `number` left at 0.
    if (id.numeric && pre) {
      auto n = number_of(part);
      if (!n) return false;
      id.number = *n;
    }
    out.push_back(id);
    if (dot == std::string_view::npos) return true;
    text.remove_prefix(dot + 1);
  }
}

// Numeric build identifiers by value, however long (leading zeros allowed).
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    const auto first = s.find_first_not_of('0');
    return first == std::string_view::npos ? std::string_view() : s.substr(first);
  };
  a = strip(a);
  b = strip(b);
  // Without leading zeros the longer run of digits is the larger number: "0010" becomes "10" and
  // beats "9". Equal lengths compare by bytes, and "0" and "00" both become empty and so equal.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const VersionIdentifier& a, const VersionIdentifier& b, bool pre) {
  if (a.numeric && b.numeric) return pre ? a.number <=> b.number : compare_digits(a.text, b.text);
  if (a.numeric != b.numeric) return a.numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.text.compare(b.text) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<VersionIdentifier>& a, const std::vector<VersionIdentifier>& b,
                                   bool pre) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifiers(a[i], b[i], pre); c != 0) return c;
  }
  // With a common start the shorter list is lower: "rc" is below "rc.1", and no build metadata is
  // below any.
  return a.size() <=> b.size();
}

std::strong_ordering bytes_order(std::string_view a, std::string_view b) { return a.compare(b) <=> 0; }

}  // namespace catalog_version_text
}  // namespace

std::optional<CatalogVersion> read_catalog_version(std::string_view text) {
  using namespace catalog_version_text;
  text = support::text::trim_white_space(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  CatalogVersion v;
  // The plus is looked for before the dash, because build metadata may contain dashes: "1.0.0+a-b"
  // has no pre-release.
  const auto plus = text.find('+');
  if (plus != std::string_view::npos) {
    if (!identifiers_of(text.substr(plus + 1), false, v.build)) return std::nullopt;
    text = text.substr(0, plus);
  }
  const auto dash = text.find('-');
  if (dash != std::string_view::npos) {
    if (!identifiers_of(text.substr(dash + 1), true, v.pre)) return std::nullopt;
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = number_of(text.substr(0, dot));
    if (!n) return std::nullopt;
    *parts[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::strong_ordering compare_catalog_versions(const CatalogVersion& a, const CatalogVersion& b) {
  using namespace catalog_version_text;
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release is above its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  // Reached only when both or neither have a pre-release; compare_lists alone would put the empty
  // list, a release, lowest.
  if (auto c = compare_lists(a.pre, b.pre, true); c != 0) return c;
  return compare_lists(a.build, b.build, false);
}

std::strong_ordering latest_version_order(std::string_view a, std::string_view b) {
  return latest_version_order(a, read_catalog_version(a), b, read_catalog_version(b));
}

std::strong_ordering latest_version_order(std::string_view a, const std::optional<CatalogVersion>& va,
                                          std::string_view b, const std::optional<CatalogVersion>& vb) {
  using namespace catalog_version_text;
  // 2: a release, 1: a pre-release, 0: unparsable.
  const int ca = va ? (va->is_release() ? 2 : 1) : 0;
  const int cb = vb ? (vb->is_release() ? 2 : 1) : 0;
  // The class decides before the numbers: "1.0.0" is above "2.0.0-beta".
  if (ca != cb) return ca <=> cb;
  if (va && vb) {
    if (auto c = compare_catalog_versions(*va, *vb); c != 0) return c;
  }
  // Separates texts of equal version, such as "v1.0.0" above "1.0.0", so only identical texts
  // compare equal.
  return bytes_order(a, b);
}

bool version_text_newest_first(std::string_view a, std::string_view b) {
  const auto va = read_catalog_version(a);
  // `a` is tested first so that two unparsable texts give false both ways, as a sort's comparison
  // must; they then keep their relative order.
  if (!va) return false;
  const auto vb = read_catalog_version(b);
  if (!vb) return true;
  return compare_catalog_versions(*va, *vb) > 0;
}

}  // namespace orvandel::commands::environment::catalog
