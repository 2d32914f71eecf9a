// The same package.json text read by both manifest readers: the strict one
// (after the text is parsed into a value) and the tolerant one.

#include <velmoth_vpm/version/loose_manifest.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>

#include <gtest/gtest.h>

#include <string>

#include <support/json/reader.hpp>

#include "manifest_summary.hpp"

using namespace velmoth_vpm::version;
using manifest_test::base_with;
using manifest_test::kBase;
using manifest_test::loose;
using manifest_test::strict;
using manifest_test::summary;

namespace manifest_readers_compared_test {

// One element more than the manifest has fields: two texts and 17 nulls, for the loop counts from
// 2 to 18.
std::string nineteen_elements() {
  std::string out = R"(["com.viroze.base", "1.0.0")";
  for (int i = 2; i < 19; ++i) out += ", null";
  return out + "]";
}

// Differences with one cause stand side by side. The strict reader gets a parsed value, in which
// the last of two equal names has won and members are sorted; the tolerant one reads the bytes in
// order and keeps the first.
TEST(ManifestReadersCompared, WhereTheResultsDiffer) {
  struct Case {
    std::string input;
    std::string strict;
    std::string loose;
  };
  // In the last row the text is 130 bytes long and ends in "null]", so the 19th element starts at
  // 130 - 4 = 126. The strict reader ignores that element.
  const Case cases[] = {
      {base_with(R"("displayName": 5)"), "error: Invalid type integer `5`. Expected a string", "ok: " + kBase},
      {base_with(R"("keywords": ["a", 1])"), "error: Invalid type integer `1`. Expected a string", "ok: " + kBase},
      {base_with(R"("url": "")"), R"(error: relative URL without a base: "")", "ok: " + kBase},
      {base_with(R"("changelogUrl": "docs/CHANGELOG.md")"), "error: relative URL without a base", "ok: " + kBase},
      {base_with(R"("velmoth": {"yanked": null})"), "error: Invalid type unit value. Expected a boolean or a string",
       "ok: " + kBase},
      {base_with(R"("dependencies": {"b": "1.0.0", "a": "2.0.0"})"), "ok: " + kBase + " dependencies={a: 2.0.0, b: 1.0.0}",
       "ok: " + kBase + " dependencies={b: 1.0.0, a: 2.0.0}"},
      {R"({"name": "com.a", "name": "com.b", "version": "1.0.0"})", "ok: com.b@1.0.0", "ok: com.a@1.0.0"},
      {base_with(R"("velmoth": {"yanked": true, "yanked": false})"), "ok: " + kBase, "ok: " + kBase + " yanked"},
      {base_with(R"("velmoth": [false, ["b"], 7])"), "ok: " + kBase + R"( aliases=["b"])", "ok: " + kBase},
      {nineteen_elements(), "ok: " + kBase,
       "error: syntax error loading package.json: trailing characters at line 1 column " +
           std::to_string(nineteen_elements().size() - 4)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strict(c.input), c.strict) << c.input;
    EXPECT_EQ(loose(c.input), c.loose) << c.input;
  }
}

TEST(ManifestReadersCompared, TheNameCheckIsTheSameInBoth) {
  const std::string tail = ": must be a single path component without separators or '..'";
  // The names are written as they stand inside JSON quotes, so "a\\\\b" here is a\\b in the input
  // and a\b once decoded. Names made up of only full stops and blanks are refused.
  const char* refused[] = {"", "a/b", "a\\\\b", "c:", "a\\u0000b", ".", "..", "...", " ", ". .", ".. "};
  for (const char* name : refused) {
    const std::string input = fmt::format(R"({{"name": "{}", "version": "1.0.0"}})", name);
    const std::string strict_text = strict(input);
    const std::string loose_text = loose(input);
    // Stops before the prefix is cut off below, as the cut is meaningful only for a text that
    // starts with it.
    ASSERT_TRUE(strict_text.starts_with("error: invalid package name ")) << input << " " << strict_text;
    // The tolerant reader's text adds the file, the path "name" and the place.
    const std::string message = strict_text.substr(std::string("error: ").size());
    // Compares only up to the line, because the column depends on the length of the name.
    EXPECT_TRUE(loose_text.starts_with("error: syntax error loading package.json: name: " + message + " at line 1"))
        << input << " " << loose_text;
    EXPECT_TRUE(message.ends_with(tail)) << message;
  }
  // None of these needs an escape in JSON, so the same text serves as input and as expected name.
  const char* accepted[] = {"com.viroze.base.", "a..", "a ", " a", ".a", "a.b.c"};
  for (const char* name : accepted) {
    const std::string input = fmt::format(R"({{"name": "{}", "version": "1.0.0"}})", name);
    EXPECT_EQ(strict(input), fmt::format("ok: {}@1.0.0", name));
    EXPECT_EQ(loose(input), fmt::format("ok: {}@1.0.0", name));
  }
}

TEST(ManifestReadersCompared, AGoodManifestReadsTheSameBothWays) {
  // The values are ones both readers accept: the empty changelogUrl gives no link in either, and
  // no map has more than one entry, so the different map orders cannot show.
  const std::string input = R"({"name": "com.example.tool", "version": "1.2.3", "displayName": "Tool",
      "unity": "2022.3", "url": "https://example.com/t.zip", "vpmDependencies": {"com.viroze.base": "^3.5"},
      "legacyFolders": {"Assets/Tool": null}, "headers": {"H": "v"}, "changelogUrl": "",
      "keywords": ["k"], "velmoth": {"yanked": "r", "aliases": []}})";
  auto value = support::json::parse(input);
  ASSERT_TRUE(value);
  auto strict_manifest = PackageManifest::deserialize(std::move(*value));
  auto loose_manifest = LooseManifest::deserialize(input, "package.json");
  ASSERT_TRUE(strict_manifest);
  ASSERT_TRUE(loose_manifest);
  // Compares the records themselves instead of their summaries, after the tolerant result has been
  // moved into a PackageManifest.
  EXPECT_EQ(*strict_manifest, std::move(*loose_manifest).into_manifest());
}

}  // namespace manifest_readers_compared_test
