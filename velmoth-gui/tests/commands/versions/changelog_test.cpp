// The built-in changelog: the parser's rules on small documents, the
// program's own changelog, and the command's answer.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <support/json/json.hpp>

#include <orvandel/commands/versions/changelog.hpp>
#include <orvandel/context/app_context.hpp>

#include "../util/util_fixture.hpp"

namespace changelog_test {

using orvandel::commands::versions::ChangelogSection;
using orvandel::commands::versions::ChangelogVersion;
using orvandel::commands::versions::parse_changelog;

// Sections and is_current have defaults, so a row spells out just what its text yields. An absent
// date is std::nullopt, which the comparison tells apart from an empty string.
ChangelogVersion entry(std::string version, std::optional<std::string> date,
                       std::vector<ChangelogSection> sections = {}, bool current = false) {
  return {
      .version = std::move(version), .date = std::move(date), .is_current = current, .sections = std::move(sections)};
}

// The parser carries the open version and section from line to line, and a heading it does not
// accept changes neither. So after `## [1.1.0`, which has no closing bracket, the bullet `- kept
// in 1.0.0` still lands under Added of 1.0.0.
TEST(Changelog, ParserRules) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<ChangelogVersion> expected;
  };
  // The item marker row shows how an item is cut: `-x` and `* star` do not start with a hyphen and
  // a space and are dropped, `-   three spaces` loses the hyphen and one space and so keeps two,
  // and the continuation line is not joined to the item above it.
  const std::vector<Case> cases = {
      {"hyphen", "## [1.0.0] - 2026-01-02", {entry("1.0.0", "2026-01-02")}},
      {"em dash", "## [1.0.0] \xE2\x80\x94 2026-01-02", {entry("1.0.0", "2026-01-02")}},
      {"two hyphens and a mix",
       "## [1.0.0] -- 2026-01-02\n## [0.9] -\xE2\x80\x94- 2025-01-01",
       {entry("1.0.0", "2026-01-02"), entry("0.9", "2025-01-01")}},
      {"nothing after the bracket, or only a hyphen",
       "## [1.0.0]\n## [0.9] -",
       {entry("1.0.0", std::nullopt), entry("0.9", std::nullopt)}},
      {"a date without separator", "## [1.0.0] 2026-01-02", {entry("1.0.0", "2026-01-02")}},
      {"a word in the brackets", "## [ Unreleased ]", {entry("Unreleased", std::nullopt)}},
      {"no closing bracket opens nothing",
       "## [1.0.0]\n### Added\n## [1.1.0\n- kept in 1.0.0",
       {entry("1.0.0", std::nullopt, {{"Added", {"kept in 1.0.0"}}})}},
      {"a heading without bracket opens nothing",
       "## [1.0.0]\n### Fixed\n## Notes\n### Added\n- x",
       {entry("1.0.0", std::nullopt, {{"Fixed", {}}, {"Added", {"x"}}})}},
      {"a section and items before any version are dropped",
       "### Added\n- early\n## Intro\n- early too\n## [1.0.0]",
       {entry("1.0.0", std::nullopt)}},
      {"other letter case, unknown names, two spaces: ignored, bullets go to the last accepted section",
       "## [1.0.0]\n### Added\n- a\n### added\n- b\n### Improved\n- c\n###  Fixed\n- d\n### Added more\n- e",
       {entry("1.0.0", std::nullopt, {{"Added", {"a", "b", "c", "d", "e"}}})}},
      {"bullets under an ignored heading with no accepted section yet are dropped",
       "## [1.0.0]\n### added\n- b",
       {entry("1.0.0", std::nullopt)}},
      {"every section name",
       "## [1]\n### Added\n### Changed\n### Deprecated\n### Removed\n### Fixed\n### Security",
       {entry("1", std::nullopt,
              {{"Added", {}}, {"Changed", {}}, {"Deprecated", {}}, {"Removed", {}}, {"Fixed", {}}, {"Security", {}}})}},
      {"item markers",
       "## [1]\n### Added\n-x\n* star\n    - indented  \n-   three spaces\n- *emphasis* kept\n  continuation line",
       {entry("1", std::nullopt, {{"Added", {"indented", "  three spaces", "*emphasis* kept"}}})}},
      {"a bullet before any section of its version is dropped",
       "## [1]\n- lost\n### Added\n- kept",
       {entry("1", std::nullopt, {{"Added", {"kept"}}})}},
      {"indented headings count", "  ## [1] - d\n\t### Added\n- x", {entry("1", "d", {{"Added", {"x"}}})}},
      {"a last line without line end", "## [1]\n### Added\n- last", {entry("1", std::nullopt, {{"Added", {"last"}}})}},
      {"an empty text", "", {}},
      {"no version heading", "# Changelog\n\nText.\n", {}},
  };
  for (const auto& c : cases) {
    // No row has a version named `none`, so is_current stays false throughout, as the default of
    // entry() expects.
    EXPECT_EQ(parse_changelog(c.text, "none"), c.expected) << c.name;
  }
}

TEST(Changelog, WindowsLineEndingsReadAsUnixOnes) {
  const std::string unix_text = "# Changelog\n\n## [1.0.0] - 2026-01-02\n\n### Added\n\n- one  \n- two\n";
  std::string windows_text;
  // Each line feed gets a carriage return before it, so `- one  ` ends in two spaces and a
  // carriage return, and all three must go for the item to read `one`.
  for (const char c : unix_text) {
    if (c == '\n') windows_text += '\r';
    windows_text += c;
  }
  const auto parsed = parse_changelog(windows_text, "1.0.0");
  EXPECT_EQ(parsed, parse_changelog(unix_text, "1.0.0"));
  EXPECT_EQ(parsed, std::vector{entry("1.0.0", "2026-01-02", {{"Added", {"one", "two"}}}, true)});
}

TEST(Changelog, OnlyTheFirstExactMatchIsCurrent) {
  // The second heading is a duplicate, the third has a space inside its brackets and the fourth a
  // leading v. The mark goes to the first match and is not given again.
  const std::string text = "## [1.2.3]\n## [1.2.3]\n## [1.2.3 ]\n## [v1.2.3]";
  std::vector<bool> current;
  for (const auto& v : parse_changelog(text, "1.2.3")) current.push_back(v.is_current);
  EXPECT_EQ(current, (std::vector<bool>{true, false, false, false}));
  current.clear();
  // Without an exact match no version is current: the topmost is not taken instead, and `v1.2.3`
  // does not count as `1.2.3`.
  for (const auto& v : parse_changelog("## [1.2.2]\n## [v1.2.3]", "1.2.3")) current.push_back(v.is_current);
  EXPECT_EQ(current, (std::vector<bool>{false, false}));
}

// Ties the embedded text to version_text: the topmost entry must carry that version, a date and at
// least one section. Raising the version without adding its entry on top fails here.
TEST(Changelog, TheProgramsOwnChangelogHasItsVersionCurrent) {
  const auto versions =
      parse_changelog(orvandel::commands::versions::embedded_changelog(), orvandel::context::version_text);
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions.front().version, orvandel::context::version_text);
  EXPECT_TRUE(versions.front().is_current);
  EXPECT_TRUE(versions.front().date.has_value());
  EXPECT_FALSE(versions.front().sections.empty());
  for (std::size_t k = 1; k < versions.size(); ++k) EXPECT_FALSE(versions[k].is_current) << versions[k].version;
}

// A suite of its own, because GoogleTest does not allow TEST and TEST_F in one suite and
// `Changelog` uses TEST.
class ChangelogCommand : public util_fixture::UtilCommands {};

TEST_F(ChangelogCommand, AnswersTheEmbeddedChangelogWithItsKeysInOrder) {
  auto answer = call("util_changelog");
  ASSERT_TRUE(answer.ok) << answer.json;
  // Compared as text, so the order of the keys counts too. The literal holds the topmost entry's
  // version and date and has to change with them.
  EXPECT_TRUE(answer.json.starts_with(
      R"([{"version":"1.2.3","date":"2026-12-01","isCurrent":true,"sections":[{"title":"Added","items":[")"))
      << answer.json;
  EXPECT_EQ(answer.json, support::json::to_compact(orvandel::commands::versions::changelog_json(parse_changelog(
                             orvandel::commands::versions::embedded_changelog(), orvandel::context::version_text))));
  EXPECT_EQ(support::json::to_compact(orvandel::commands::versions::changelog_json({})), "[]");
  // A missing date is written as null and missing sections as an empty array, so neither key is
  // left out.
  EXPECT_EQ(support::json::to_compact(orvandel::commands::versions::changelog_json({entry("1", std::nullopt)})),
            R"([{"version":"1","date":null,"isCurrent":false,"sections":[]}])");
}

}  // namespace changelog_test
