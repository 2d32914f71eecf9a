/*
 * Checks the strict path from package.json text to PackageManifest, in which an optional field of
 * the wrong kind fails the whole read. Table rows go through run() to strict(), which parses the
 * text into a JSON value, reads the record from it and prints a summary or the error. Because the
 * value is read and not the bytes, failures carry no position, and which of several faults is
 * reported depends on the sorted order of the members. The two tests at the end go further: one
 * reads many manifests through a single ManifestMemo and expects no difference from reading them
 * alone, the other covers the LegacyMap container.
 */
#include <velmoth_vpm/version/package_manifest.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/json/reader.hpp>

#include "manifest_summary.hpp"

using namespace velmoth_vpm::version;
using manifest_test::base_with;
using manifest_test::kBase;
using manifest_test::strict;
using manifest_test::summary;

namespace package_manifest_test {

// `input` must be well-formed JSON. Otherwise strict() answers with "unparsable test input: ",
// which no row expects, so a typing slip cannot pass for a refusal.
struct Case {
  std::string input;
  std::string expected;
};

// A mismatch does not stop the table, and the printed input tells which row it was.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(strict(c.input), c.expected) << c.input;
}

// A null counts as absent for the optional fields listed in the second row, but for the name and
// version it is a value of the wrong kind: the error is "Invalid type", not "Missing field". With
// neither required field present, the name is the one reported.
TEST(StrictManifest, RecordAndRequiredFields) {
  // Versions must be complete and exact: "1.0", a trailing blank and a trailing letter are
  // refused, while a prerelease and build part are kept. "display_name" is merely an unknown
  // member, as the field is spelled displayName in JSON.
  run({
      {R"({"name": "com.viroze.base", "version": "1.0.0"})", "ok: " + kBase},
      {base_with(R"("displayName": null, "dependencies": null, "vpmDependencies": null, "url": null,
                    "keywords": null, "headers": null, "legacyFolders": null, "velmoth": null, "unity": null)"),
       "ok: " + kBase},
      {R"({"name": null, "version": "1.0.0"})", "error: Invalid type unit value. Expected a string"},
      {R"({"name": 5, "version": "1.0.0"})", "error: Invalid type integer `5`. Expected a string"},
      {R"({"name": "com.a", "version": null})", "error: Invalid type unit value. Expected valid version"},
      {R"({"name": "com.a", "version": "1.0"})", R"(error: Invalid value string "1.0". Expected valid version)"},
      {R"({"name": "com.a", "version": "1.0.0 "})", R"(error: Invalid value string "1.0.0 ". Expected valid version)"},
      {R"({"name": "com.a", "version": "1.0.0x"})", R"(error: Invalid value string "1.0.0x". Expected valid version)"},
      {R"({"name": "com.a", "version": 100})", "error: Invalid type integer `100`. Expected valid version"},
      {R"({"name": "com.a", "version": "1.2.3-beta.1+build.5"})", "ok: com.a@1.2.3-beta.1+build.5"},
      {R"({"Name": "com.a", "version": "1.0.0"})", "error: Missing field name"},
      {R"({"version": "1.0.0"})", "error: Missing field name"},
      {R"({"name": "com.a"})", "error: Missing field version"},
      {R"({})", "error: Missing field name"},
      {R"({"display_name": "x", "name": "com.a", "version": "1.0.0"})", "ok: com.a@1.0.0"},
      // Unknown members are never looked at.
      {base_with(R"("author": {"name": [1, {"deep": null}]}, "x": [], "y": 1.5, "z": null)"), "ok: " + kBase},
      // The whole value.
      {"null", "error: Invalid type unit value. Expected struct PackageManifest"},
      {R"("com.a")", R"(error: Invalid type string "com.a". Expected struct PackageManifest)"},
      {"true", "error: Invalid type boolean `true`. Expected struct PackageManifest"},
      {"-4", "error: Invalid type integer `-4`. Expected struct PackageManifest"},
      {"2.5", "error: Invalid type floating point `2.5`. Expected struct PackageManifest"},
  });
}

// A name is refused for a separator, a colon, a null character, or for having nothing but full
// stops and blanks, as in ". . ". Names are not trimmed: " .a. " is accepted and keeps its blanks.
TEST(StrictManifest, PackageNames) {
  // The message quotes the name in escaped form, so the single backslash of a\b appears doubled
  // and a null character appears as \0.
  const std::string tail = ": must be a single path component without separators or '..'";
  run({
      {R"({"name": "a/b", "version": "1.0.0"})", R"(error: invalid package name "a/b")" + tail},
      {R"({"name": "c:", "version": "1.0.0"})", R"(error: invalid package name "c:")" + tail},
      {R"({"name": "..", "version": "1.0.0"})", R"(error: invalid package name "..")" + tail},
      {R"({"name": ".", "version": "1.0.0"})", R"(error: invalid package name ".")" + tail},
      {R"({"name": ". . ", "version": "1.0.0"})", R"(error: invalid package name ". . ")" + tail},
      {R"({"name": "", "version": "1.0.0"})", R"(error: invalid package name "")" + tail},
      {R"({"name": "a\\b", "version": "1.0.0"})", R"(error: invalid package name "a\\b")" + tail},
      {R"({"name": "a\u0000b", "version": "1.0.0"})", R"(error: invalid package name "a\0b")" + tail},
      {R"({"name": "a\"/", "version": "1.0.0"})", R"(error: invalid package name "a\"/")" + tail},
      // The name is checked before the version is looked at ("name" sorts first).
      {R"({"name": "..", "version": 1})", R"(error: invalid package name "..")" + tail},
      // Trailing full stops and blanks after other characters are kept.
      {R"({"name": "com.viroze.base.", "version": "1.0.0"})", "ok: com.viroze.base.@1.0.0"},
      {R"({"name": " .a. ", "version": "1.0.0"})", "ok:  .a. @1.0.0"},
  });
}

// The order decides which error a manifest with several faults gives. "description" comes before
// "displayName" because e sorts before i, so the boolean is reported although the 5 stands first
// in the text.
TEST(StrictManifest, MembersAreReadInAscendingByteOrder) {
  // A missing version is noticed only after the members present have been read, so a bad
  // displayName wins over it. Inside dependencies the same sorting makes the null of "a" the
  // reported fault and not the 1 of "b".
  run({
      // "description" < "displayName".
      {base_with(R"("displayName": 5, "description": true)"),
       "error: Invalid type boolean `true`. Expected a string"},
      // A bad member is reported before a missing version.
      {R"({"name": "com.a", "displayName": 5})", "error: Invalid type integer `5`. Expected a string"},
      // "headers" < "url".
      {base_with(R"("url": "nope", "headers": [])"), "error: Invalid type sequence. Expected a map"},
      // "changelogUrl" < "name": a bad link comes before a bad name.
      {R"({"name": "a/b", "version": "1.0.0", "changelogUrl": 5})", "error: Invalid type integer `5`. Expected a string"},
      // Maps come out sorted; upper case before lower case.
      {base_with(R"("dependencies": {"b": "1.0.0", "a": "^2"})"), "ok: " + kBase + " dependencies={a: ^2, b: 1.0.0}"},
      {base_with(R"("vpmDependencies": {"a": "1.0.0", "B": "1.0.0"})"),
       "ok: " + kBase + " vpmDependencies={B: 1.0.0, a: 1.0.0}"},
      {base_with(R"("headers": {"x-b": "2", "X-A": "1"})"), "ok: " + kBase + R"( headers={X-A: "1", x-b: "2"})"},
      // Of several bad map values, the smallest name's failure.
      {base_with(R"("dependencies": {"b": 1, "a": null})"), "error: Invalid type unit value. Expected valid version range"},
  });
}

// Elements are read in field order, so ["a/b"] fails on the name before its length of 1 is
// complained about, and [5] fails on the type.
TEST(StrictManifest, ArrayForm) {
  // Counts exactly one element per field: after the eighth, the dependencies, seven nulls run up
  // to documentationUrl, then come the keywords, a null license and the metadata. The metadata is
  // itself in array form, [true], and gives the bare yanked in the summary.
  const std::string eighteen =
      R"("com.viroze.base", "1.0.0", "Base", null, "2019.4", null, null, {"b": "1"}, null, null, null, null, null, null, null, ["k"], null, [true])";
  run({
      {R"(["com.viroze.base", "1.0.0"])", "ok: " + kBase},
      {"[]", "error: Invalid length 0. Expected struct PackageManifest with 18 elements"},
      {R"(["com.viroze.base"])", "error: Invalid length 1. Expected struct PackageManifest with 18 elements"},
      {R"(["a/b"])", R"(error: invalid package name "a/b": must be a single path component without separators or '..')"},
      {"[5]", "error: Invalid type integer `5`. Expected a string"},
      {R"(["com.viroze.base", "1.0.0", 5])", "error: Invalid type integer `5`. Expected a string"},
      {"[" + eighteen + "]",
       "ok: " + kBase + R"( displayName="Base" unity=2019.4 dependencies={b: 1} keywords=["k"] yanked)"},
      // Elements after the 18th are not read.
      {"[" + eighteen + R"(, 5, {"x": []}])",
       "ok: " + kBase + R"( displayName="Base" unity=2019.4 dependencies={b: 1} keywords=["k"] yanked)"},
  });
}

// Texts are stored as they are: " Base " keeps its blanks, an empty text is kept, and zipSHA256 is
// not checked for being a hash. Lists keep their order and their duplicates.
TEST(StrictManifest, TextAndListFields) {
  // Unity versions are the exception to plain storing: blanks around the parts are dropped, and
  // "2019" is completed to 2019.0. A null in place of a list means no list, but a null inside one
  // is an error.
  run({
      {base_with(R"("displayName": 5)"), "error: Invalid type integer `5`. Expected a string"},
      {base_with(R"("displayName": 1.5)"), "error: Invalid type floating point `1.5`. Expected a string"},
      {base_with(R"("description": -3)"), "error: Invalid type integer `-3`. Expected a string"},
      {base_with(R"("description": {})"), "error: Invalid type map. Expected a string"},
      {base_with(R"("displayName": " Base ", "description": "")"), "ok: " + kBase + R"( displayName=" Base " description="")"},
      {base_with(R"("license": "")"), "ok: " + kBase + R"( license="")"},
      {base_with(R"("license": 0)"), "error: Invalid type integer `0`. Expected a string"},
      {base_with(R"("zipSHA256": "not even hex")"), "ok: " + kBase + R"( zipSHA256="not even hex")"},
      {base_with(R"("keywords": null)"), "ok: " + kBase},
      {base_with(R"("keywords": "tools")"), R"(error: Invalid type string "tools". Expected a sequence)"},
      {base_with(R"("keywords": ["a", null])"), "error: Invalid type unit value. Expected a string"},
      {base_with(R"("keywords": ["b", "a", "b"])"), "ok: " + kBase + R"( keywords=["b", "a", "b"])"},
      {base_with(R"("legacyPackages": [false])"), "error: Invalid type boolean `false`. Expected a string"},
      {base_with(R"("legacyPackages": ["com.old"])"), "ok: " + kBase + R"( legacyPackages=["com.old"])"},
      {base_with(R"("unity": "2019.4")"), "ok: " + kBase + " unity=2019.4"},
      {base_with(R"("unity": " 2022 . 3 ")"), "ok: " + kBase + " unity=2022.3"},
      {base_with(R"("unity": "2019")"), "ok: " + kBase + " unity=2019.0"},
      {base_with(R"("unity": "2019.4.1")"),
       R"(error: Invalid value string "2019.4.1". Expected unity version (major or major.minor))"},
      {base_with(R"("unity": 2019)"), "error: Invalid type integer `2019`. Expected unity version (major or major.minor)"},
  });
}

// Values are checked and keys are not: "not a/name" would fail as a package name but passes as a
// dependency key. A null value is accepted in the legacy maps alone; for dependencies and headers
// it is an error.
TEST(StrictManifest, MapFields) {
  // A range is printed with the text it was given, ">=1.0 <2", not in a rewritten form. An empty
  // headers object leaves nothing in the summary, just like an absent one.
  run({
      {base_with(R"("dependencies": {"a": null})"), "error: Invalid type unit value. Expected valid version range"},
      {base_with(R"("dependencies": {"a": 1})"), "error: Invalid type integer `1`. Expected valid version range"},
      {base_with(R"("dependencies": {"a": ">="})"), R"(error: Invalid value string ">=". Expected valid version range)"},
      {base_with(R"("dependencies": [])"), "error: Invalid type sequence. Expected a map"},
      {base_with(R"("dependencies": {"not a/name": ">=1.0 <2"})"), "ok: " + kBase + " dependencies={not a/name: >=1.0 <2}"},
      {base_with(R"("headers": {"X": null})"), "error: Invalid type unit value. Expected a string"},
      {base_with(R"("headers": {})"), "ok: " + kBase},
      {base_with(R"("headers": "Authorization: x")"), R"(error: Invalid type string "Authorization: x". Expected a map)"},
      {base_with(R"("legacyFolders": {"Assets/Old": null, "Assets/Tool": "0123abcd"})"),
       "ok: " + kBase + R"( legacyFolders={Assets/Old: null, Assets/Tool: "0123abcd"})"},
      {base_with(R"("legacyFolders": {"Assets": 5})"), "error: Invalid type integer `5`. Expected a string"},
      {base_with(R"("legacyFiles": [])"), "error: Invalid type sequence. Expected a map"},
      {base_with(R"("legacyFiles": {"a.cs": ""})"), "ok: " + kBase + R"( legacyFiles={a.cs: ""})"},
  });
}

// The package url and the two documentation links follow different rules. A blank url is an error,
// and its message quotes the text untrimmed; a blank changelogUrl means no link, even if it
// consists of an ideographic space. The links' errors do not quote the text.
TEST(StrictManifest, UrlFields) {
  run({
      {base_with(R"("url": "  https://example.com/a.zip  ")"), "ok: " + kBase + " url=https://example.com/a.zip"},
      {base_with(R"("url": "HTTPS://Example.COM:443/x/../a.zip")"), "ok: " + kBase + " url=https://example.com/a.zip"},
      {base_with(R"("url": "")"), R"(error: relative URL without a base: "")"},
      {base_with(R"("url": "   ")"), R"(error: relative URL without a base: "   ")"},
      {base_with(R"("url": "pkgs/a.zip")"), R"(error: relative URL without a base: "pkgs/a.zip")"},
      {base_with(R"("url": "https://exa mple.com/")"), R"(error: invalid domain character: "https://exa mple.com/")"},
      {base_with(R"("url": "http://host:70000/")"), R"(error: invalid port number: "http://host:70000/")"},
      {base_with(R"("url": "a\tb")"), R"(error: relative URL without a base: "a\tb")"},
      {base_with(R"("url": 5)"), "error: Invalid type integer `5`. Expected a string representing an URL"},
      {base_with(R"("changelogUrl": "")"), "ok: " + kBase},
      {base_with(R"("changelogUrl": " \t\n\u3000")"), "ok: " + kBase},
      {base_with(R"("changelogUrl": "docs/CHANGELOG.md")"), "error: relative URL without a base"},
      {base_with(R"("changelogUrl": "http://")"), "error: empty host"},
      {base_with(R"("documentationUrl": 5)"), "error: Invalid type integer `5`. Expected a string"},
      {base_with(R"("documentationUrl": " https://docs.example.com ")"),
       "ok: " + kBase + " documentationUrl=https://docs.example.com/"},
  });
}

// While a null for the whole metadata means absent, a null for `yanked` or `aliases` inside it is
// an error. Unknown members and a third array element are ignored, and false leaves no trace in
// the summary.
TEST(StrictManifest, FamilyMetadata) {
  run({
      {base_with(R"("velmoth": {"yanked": true})"), "ok: " + kBase + " yanked"},
      {base_with(R"("velmoth": {"yanked": false, "aliases": ["a", "a"]})"), "ok: " + kBase + R"( aliases=["a", "a"])"},
      {base_with(R"("velmoth": {"yanked": "broken build"})"), "ok: " + kBase + R"( yanked="broken build")"},
      {base_with(R"("velmoth": {"yanked": ""})"), "ok: " + kBase + R"( yanked="")"},
      {base_with(R"("velmoth": {"yanked": null})"), "error: Invalid type unit value. Expected a boolean or a string"},
      {base_with(R"("velmoth": {"yanked": 1})"), "error: Invalid type integer `1`. Expected a boolean or a string"},
      {base_with(R"("velmoth": {"aliases": null})"), "error: Invalid type unit value. Expected a sequence"},
      {base_with(R"("velmoth": {"aliases": "a"})"), R"(error: Invalid type string "a". Expected a sequence)"},
      {base_with(R"("velmoth": {"aliases": [2]})"), "error: Invalid type integer `2`. Expected a string"},
      {base_with(R"("velmoth": {"Yanked": true, "note": {"x": 1}})"), "ok: " + kBase},
      {base_with(R"("velmoth": [true])"), "ok: " + kBase + " yanked"},
      {base_with(R"("velmoth": [])"), "ok: " + kBase},
      {base_with(R"("velmoth": [false, ["b"], 7])"), "ok: " + kBase + R"( aliases=["b"])"},
      {base_with(R"("velmoth": [null])"), "error: Invalid type unit value. Expected a boolean or a string"},
      {base_with(R"("velmoth": "yanked")"), R"(error: Invalid type string "yanked". Expected struct VelmothMeta)"},
      {base_with(R"("velmoth": true)"), "error: Invalid type boolean `true`. Expected struct VelmothMeta"},
  });
}

// Names all eighteen fields at once, to catch one that is read into the wrong place or left out.
TEST(StrictManifest, FullManifest) {
  const std::string input = R"({
    "name": "com.example.tool", "version": "2.1.0-rc.1", "displayName": "Tool", "description": "Does things",
    "unity": "2022.3", "url": "https://example.com/tool-2.1.0.zip", "zipSHA256": "ab12",
    "dependencies": {"com.example.core": "^1.2"}, "vpmDependencies": {"com.viroze.base": ">=3.5.0 <4"},
    "legacyFolders": {"Assets/Tool": "f00d"}, "legacyFiles": {"Assets/tool.dll": null},
    "legacyPackages": ["com.example.tool-old"], "headers": {"X-Token": "abc"},
    "changelogUrl": "https://example.com/changes", "documentationUrl": "",
    "keywords": ["tools", "editor"], "license": "MIT",
    "velmoth": {"yanked": false, "aliases": ["Tool Classic"]}
  })";
  // documentationUrl is missing here because its text is empty, and yanked because it is false.
  // The other fields appear in field order, not in the order in which the reader met them.
  EXPECT_EQ(strict(input),
            "ok: com.example.tool@2.1.0-rc.1 displayName=\"Tool\" description=\"Does things\" unity=2022.3 "
            "url=https://example.com/tool-2.1.0.zip zipSHA256=\"ab12\" dependencies={com.example.core: ^1.2} "
            "vpmDependencies={com.viroze.base: >=3.5.0 <4} legacyFolders={Assets/Tool: \"f00d\"} "
            "legacyFiles={Assets/tool.dll: null} legacyPackages=[\"com.example.tool-old\"] "
            "headers={X-Token: \"abc\"} changelogUrl=https://example.com/changes "
            "keywords=[\"tools\", \"editor\"] license=\"MIT\" aliases=[\"Tool Classic\"]");
}

// Every manifest read through one memo, in turn, reads as it reads alone:
// same record or same failure, whatever the memo holds from earlier ones.
TEST(StrictManifest, AManifestReadThroughASharedMemoReadsAsAlone) {
  std::vector<std::string> inputs;
  // "1.x" comes back after other texts, and "1.X" differs from it only in case, so a memo that
  // confused the two would print the wrong text. ">=" is a failing range among good ones: its
  // failure must not change what the next manifest gets.
  const char* ranges[] = {"1.x", "1.X", "2.x", "^1.2.0", "~1.2.0", "1.x", ">=1.0.0 || <0.5", "1.x.y",
                          "1.x.y", ">=", "", "1.x"};
  for (const char* r : ranges) inputs.push_back(base_with(fmt::format(R"("vpmDependencies": {{"a": "{}"}})", r)));
  // Fails at "c", after "a" and "b" have already been read, so the memo has been used by a
  // manifest that did not succeed.
  inputs.push_back(base_with(R"("vpmDependencies": {"a": "1.x", "b": "1.X", "c": 5})"));
  // Sorted reading makes this 1.x, 1.X, 2.x across two maps of one manifest, texts that earlier
  // inputs have used already.
  inputs.push_back(base_with(R"("dependencies": {"b": "1.X", "a": "1.x"}, "vpmDependencies": {"a": "2.x"})"));
  // Enough distinct texts that the memo's index grows, each met twice.
  for (int round = 0; round < 2; ++round) {
    // The ranges run from >=1.0.0 to >=1.39.0, 40 distinct texts. The second round repeats them
    // once the first has gone through completely.
    for (int i = 0; i < 40; ++i) inputs.push_back(base_with(fmt::format(R"("dependencies": {{"a": ">=1.{}.0"}})", i)));
  }
  // The version memo holds one text: keys and "version" texts that follow
  // one another, alike or not.
  for (const char* v : {"1.0.0", "1.0.0+b", "1.0.0-rc.1", "1.0.0", "1.0", "1.0", "2.0.0", "02.0.0", "2.0.0.",
                        "999999999999999999.0.10", "9223372036854775808.0.0", "9223372036854775807.0.0", "0.0.0"}) {
    // The two required fields and nothing more. "1.0" comes twice in a row, so a failed text is
    // also met again directly, followed by a good one.
    inputs.push_back(fmt::format(R"({{"name": "com.a", "version": "{}"}})", v));
  }

  // The link memo holds two texts: links that repeat, alternate, give way
  // to a third, are blank or are no URL, each more than once.
  for (const char* c :
       {"https://a.example/c", "https://a.example/c", "https://a.example/d", "https://a.example/c",
        "https://a.example/e", "https://a.example/d", "", " ", "\u3000", "nope", "nope", "https://a.example/c"}) {
    // One text fills both links, the second with an x added, so a manifest brings two different
    // texts. For an empty text the changelog link is simply absent and the documentation link is a
    // lone "x", which fails as relative.
    inputs.push_back(base_with(fmt::format(R"("changelogUrl": "{0}", "documentationUrl": "{0}x")", c)));
  }

  // Declared outside the loop on purpose: a new memo per input would hold nothing from earlier
  // manifests and the test would prove nothing.
  ManifestMemo memo;
  for (const auto& input : inputs) {
    auto value = support::json::parse(input);
    ASSERT_TRUE(value) << input;
    // A fresh record per input, so that a field filled by an earlier manifest cannot show up in
    // this summary.
    PackageManifest manifest;
    // Returns the failure, if there is one, and fills the record passed in. The value is passed
    // without a move because it is read again below.
    auto failure = PackageManifest::deserialize_into(manifest, *value, &memo);
    // strict() parses the text anew and reads it without a memo, which makes it the reference for
    // reading alone.
    EXPECT_EQ(failure ? "error: " + failure->to_string() : "ok: " + summary(manifest), strict(input)) << input;
    // The check above does not stop the test, so the success must be tested before the second
    // result is dereferenced. Comparing the records is stricter than comparing summaries, which
    // print legacy maps sorted.
    if (!failure) {
      EXPECT_EQ(manifest, *PackageManifest::deserialize(*value)) << input;
    }
  }
}

// Legacy maps hold each path once and compare as sets of entries, at any
// size (a large one finds its paths through an index).
TEST(LegacyMap, HoldsEachPathOnceAndComparesInAnyOrder) {
  // One small and one large map. Both sizes must be above 1, because the checks below rely on
  // "Assets/P1" being present.
  for (const int count : {3, 100}) {
    LegacyMap forward;
    LegacyMap backward;
    // The number becomes a 32-digit hexadecimal text, so entry 10 ends in 0a and no two paths
    // share a GUID.
    for (int i = 0; i < count; ++i) forward.insert_or_assign(fmt::format("Assets/P{}", i), fmt::format("{:032x}", i));
    // Fills the second map in reverse and through emplace instead of insert_or_assign, so equality
    // is shown to depend on neither the order nor the way of insertion.
    for (int i = count - 1; i >= 0; --i) backward.emplace(fmt::format("Assets/P{}", i), fmt::format("{:032x}", i));
    EXPECT_EQ(forward, backward) << count;

    EXPECT_FALSE(backward.emplace("Assets/P1", std::nullopt));  // the first GUID stays
    // find returns a pointer, null when the path is absent, so it has to be checked before the
    // next line follows it.
    ASSERT_NE(backward.find("Assets/P1"), nullptr);
    EXPECT_EQ(*backward.find("Assets/P1"), fmt::format("{:032x}", 1));
    forward.insert_or_assign("Assets/P1", std::nullopt);  // the GUID is replaced in place
    // The size is unchanged, which shows that the assignment did not add a second entry for the
    // path.
    EXPECT_EQ(forward.size(), static_cast<std::size_t>(count));
    // The two maps now have the same paths and differ in one GUID, so comparison must look at the
    // values too.
    EXPECT_NE(forward, backward) << count;
    EXPECT_FALSE(forward.contains("Assets/p1"));  // byte for byte
  }
}

}  // namespace package_manifest_test
