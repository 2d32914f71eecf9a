/*
 * Checks dot-separated identifier lists and ranks prereleases. Both parse functions run
 * read_identifiers over the text, with opposite leading-zero rules, and build a value only when
 * the list passed and nothing is left over. compare_prerelease cuts two such lists at their dots
 * and lets compare_identifier settle each pair, until one pair differs or a list runs out.
 */
#include <velmoth_vpm/version/actual_identifier.hpp>

#include <algorithm>

#include <fmt/format.h>

namespace velmoth_vpm::version {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_identifier_char(char c) { return is_digit(c) || is_letter(c) || c == '-'; }

constexpr ParseVersionError error(ParseVersionErrorKind kind) { return ParseVersionError{kind}; }

}  // namespace

std::expected<std::string_view, ParseVersionError> read_identifiers(ParsingBuf& buf,
                                                                    LeadingZeros rule) {
  const std::string_view start = buf.rest();
  if (buf.empty()) return std::unexpected(error(ParseVersionErrorKind::UnexpectedEnd));
  for (;;) {
    // The buffer is not empty here: it is checked before the loop and again after each dot. An
    // identifier so has at least one character, which front() below needs, and "a..b" fails at its
    // second dot.
    if (!is_identifier_char(buf.peek())) {
      return std::unexpected(error(ParseVersionErrorKind::Invalid));
    }
    const std::string_view rest = buf.rest();
    const std::size_t length = static_cast<std::size_t>(
        std::find_if_not(rest.begin(), rest.end(), is_identifier_char) - rest.begin());
    const std::string_view identifier = rest.substr(0, length);
    buf.advance(length);
    if (rule == LeadingZeros::Rejected && identifier.front() == '0' &&
        std::any_of(identifier.begin(), identifier.end(),
                    [](char c) { return is_letter(c) || c == '-'; })) {
      return std::unexpected(error(ParseVersionErrorKind::Invalid));
    }
    if (!buf.consume('.')) break;
    if (buf.empty()) return std::unexpected(error(ParseVersionErrorKind::UnexpectedEnd));
  }
  // The consumed part is the difference in size: for "a.1+b" two of five characters are left,
  // which gives "a.1".
  return start.substr(0, start.size() - buf.size());
}

std::expected<Prerelease, ParseVersionError> Prerelease::parse(std::string_view text) {
  ParsingBuf buf(text);
  auto list = read_identifiers(buf, LeadingZeros::Rejected);
  if (!list) return std::unexpected(list.error());
  if (!buf.empty()) return std::unexpected(error(ParseVersionErrorKind::Invalid));
  // The constructor copies the text, so the result does not depend on the caller's bytes.
  return Prerelease(*list);
}


std::expected<BuildMetadata, ParseVersionError> BuildMetadata::parse(std::string_view text) {
  ParsingBuf buf(text);
  auto list = read_identifiers(buf, LeadingZeros::Allowed);
  if (!list) return std::unexpected(list.error());
  if (!buf.empty()) return std::unexpected(error(ParseVersionErrorKind::Invalid));
  return BuildMetadata(*list);
}

void debug_fmt(support::text::DebugWriter& w, const Prerelease& p) {
  w.write(fmt::format("Prerelease({})", p.as_str()));
}

void debug_fmt(support::text::DebugWriter& w, const BuildMetadata& b) {
  w.write(fmt::format("BuildMetadata({})", b.as_str()));
}

namespace {

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = std::all_of(a.begin(), a.end(), is_digit);
  const bool b_numeric = std::all_of(b.begin(), b.end(), is_digit);
  if (a_numeric != b_numeric) {
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  // The digits are not turned into a number, so a long run cannot overflow: "10" outranks "9" by
  // having two digits against one.
  if (a_numeric && a.size() != b.size()) return a.size() <=> b.size();
  // Byte order over the shorter length, then the shorter first: exactly the
  // order of the texts as unsigned bytes.
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering compare_prerelease(std::string_view a, std::string_view b) {
  // A release ranks above its prereleases.
  if (a.empty() || b.empty()) return a.empty() <=> b.empty();
  for (;;) {
    // Without a dot find gives npos, which min turns into the full length.
    const std::size_t a_end = std::min(a.find('.'), a.size());
    const std::size_t b_end = std::min(b.find('.'), b.size());
    if (const auto order = compare_identifier(a.substr(0, a_end), b.substr(0, b_end)); order != 0) {
      return order;
    }
    const bool a_more = a_end < a.size();
    const bool b_more = b_end < b.size();
    // At least one list has ended with all pairs equal; false sorts before true, so "alpha" ranks
    // below "alpha.1".
    if (!a_more || !b_more) return a_more <=> b_more;
    a.remove_prefix(a_end + 1);
    b.remove_prefix(b_end + 1);
  }
}

}  // namespace velmoth_vpm::version
