/*
 * Parses, prints and orders semantic versions. Parsing peels the text from the back, first build
 * metadata, then pre-release, then the three numbers, and any malformed part rejects the whole
 * text. Ordering relies on what parsing guarantees, above all that numeric identifiers carry no
 * leading zeros.
 */
#include <orvandel/updater/semver.hpp>

#include <charconv>

namespace orvandel::updater {

namespace {

bool is_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<std::uint64_t> version_number(std::string_view s) {
  // A lone "0" passes but "01" does not; from_chars then rejects values beyond 64 bits.
  if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

/// Splits at '.', each part non-empty and of identifier characters.
std::optional<std::vector<std::string>> identifiers(std::string_view s) {
  std::vector<std::string> out;
  for (;;) {
    const auto dot = s.find('.');
    const std::string_view part = s.substr(0, dot);
    // Catches empty text, doubled dots and a trailing dot: "rc." leaves an empty part after "rc".
    if (part.empty()) return std::nullopt;
    for (char c : part) {
      if (!is_identifier_char(c)) return std::nullopt;
    }
    out.emplace_back(part);
    if (dot == std::string_view::npos) return out;
    s.remove_prefix(dot + 1);
  }
}

int compare_identifier(const std::string& a, const std::string& b) {
  const bool an = is_digits(a);
  const bool bn = is_digits(b);
  if (an && bn) {
    // Without leading zeros the longer number is the larger, so "9" sorts before "10" and digit
    // runs of any length compare without overflow.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // A numeric identifier ranks below an alphanumeric one.
  if (an != bn) return an ? -1 : 1;
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  while (text.starts_with('v')) text.remove_prefix(1);
  SemVer v;
  // Build metadata must go first because it may itself contain "-": in "1.2.3+a-b" there is no
  // pre-release.
  if (const auto plus = text.find('+'); plus != std::string_view::npos) {
    const std::string_view build = text.substr(plus + 1);
    if (!identifiers(build)) return std::nullopt;
    v.build = std::string(build);
    text = text.substr(0, plus);
  }
  if (const auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    for (const std::string& id : *pre) {
      // Leading zeros are refused in the pre-release only; build metadata such as "001" is
      // accepted.
      if (is_digits(id) && id.size() > 1 && id.front() == '0') return std::nullopt;
    }
    v.pre = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto number = version_number(text.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return v;
}

std::string SemVer::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < pre.size(); ++i) out.append(i == 0 ? "-" : ".").append(pre[i]);
  if (!build.empty()) out.append("+").append(build);
  return out;
}

int compare_versions(const SemVer& a, const SemVer& b) {
  const std::uint64_t an[] = {a.major, a.minor, a.patch};
  const std::uint64_t bn[] = {b.major, b.minor, b.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    if (an[i] != bn[i]) return an[i] < bn[i] ? -1 : 1;
  }
  // A release ranks above its own pre-releases: 1.0.0-rc.1 comes before 1.0.0.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    if (const int c = compare_identifier(a.pre[i], b.pre[i]); c != 0) return c;
  }
  // All shared identifiers are equal here, so the shorter list ranks lower: "alpha" before
  // "alpha.1".
  if (a.pre.size() != b.pre.size()) return a.pre.size() < b.pre.size() ? -1 : 1;
  if (a.build.empty() != b.build.empty()) return a.build.empty() ? -1 : 1;
  const int c = a.build.compare(b.build);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace orvandel::updater
