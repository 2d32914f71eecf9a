/*
 * Feeds package.json texts to LooseManifest::deserialize and checks the exact summary or failure
 * text that comes back. Most tests are tables of Case rows: run() hands a row's bytes to loose(),
 * which reads them, turns a success into a PackageManifest and prints it on one line. The tables
 * draw the border of the tolerance: an optional field with an unusable value is left empty, while
 * broken JSON inside the manifest, a bad name or a bad version fails the whole read with a
 * position. The last two tests call the reader directly to look at the error object and at the
 * converted manifest.
 */
#include <velmoth_vpm/version/loose_manifest.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <support/json/reader.hpp>

#include "manifest_summary.hpp"

using namespace velmoth_vpm::version;
using manifest_test::base_with;
using manifest_test::kBase;
using manifest_test::summary;

namespace loose_manifest_test {

// The leading "error: " is put on by the summary helper, the rest comes from the reader. The path
// must stay the one that loose() passes below, or the failure rows stop matching.
const std::string kFail = "error: syntax error loading pkg/package.json: ";

// "ok: <summary>" or "error: <text of the failure>" for the bytes of a package.json.
std::string loose(std::string_view bytes) { return manifest_test::loose(bytes, "pkg/package.json"); }

// `expected` is the complete result text, so a failure row pins the path inside the document, the
// line and the column as well as the message.
struct Case {
  std::string input;
  std::string expected;
};

// EXPECT_EQ lets the remaining rows run after a mismatch. The input is printed because the rows
// share one assertion and could not be told apart otherwise.
void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(loose(c.input), c.expected) << c.input;
}

// "[0]" repeated `n` times.
std::string indexes(std::size_t n) {
  // The result is a path suffix for lists nested in first elements: indexes(2) gives "[0][0]", the
  // place of a value two lists down.
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += "[0]";
  return out;
}

// An array form of `n` elements: a good name and version, then nulls.
std::string array_of(std::size_t n) {
  std::string out = R"(["com.viroze.base", "1.0.0")";
  // Counting starts at 2 because the opening text already holds two elements: array_of(3) adds one
  // null. An `n` below 2 still gives two elements.
  for (std::size_t i = 2; i < n; ++i) out += ", null";
  return out + "]";
}

// A missing field is reported where the object closes: {"name": "com.a"} is 17 bytes long, so
// column 17. With both required fields absent, `name` is the one reported. Member names are
// case-sensitive, so "Name" counts as an unknown member.
TEST(LooseManifest, DocumentAndRequiredFields) {
  const std::string good = R"({"name": "com.viroze.base", "version": "1.0.0"})";
  // A dropped byte order mark does not count towards the column: the mark and two blanks end at
  // column 2. A newline starts a new line at column 0. For "nope" the `n` opens null and the fault
  // is the `o`, at column 2.
  run({
      {good, "ok: " + kBase},
      {"\xEF\xBB\xBF" + good, "ok: " + kBase},
      {" \r\n\t" + good, "ok: " + kBase},
      // Nothing after the top-level value is looked at.
      {good + R"( {"name": "other"})", "ok: " + kBase},
      {good + " trailing garbage ][", "ok: " + kBase},
      {"{}", kFail + "missing field `name` at line 1 column 2"},
      {R"({"name": "com.a"})", kFail + "missing field `version` at line 1 column 17"},
      {R"({"version": "1.0.0"})", kFail + "missing field `name` at line 1 column 20"},
      {R"({"Name": "com.a", "version": "1.0.0"})", kFail + "missing field `name` at line 1 column 37"},
      {"\n", kFail + "EOF while parsing a value at line 2 column 0"},
      {"", kFail + "EOF while parsing a value at line 1 column 0"},
      {"\xEF\xBB\xBF  ", kFail + "EOF while parsing a value at line 1 column 2"},
      // Only a mark at the very start is dropped.
      {" \xEF\xBB\xBF" + good, kFail + "expected value at line 1 column 2"},
      {"null", kFail + "invalid type: null, expected struct LooseManifest at line 1 column 4"},
      {R"("com.a")", kFail + R"(invalid type: string "com.a", expected struct LooseManifest at line 1 column 7)"},
      {"17", kFail + "invalid type: integer `17`, expected struct LooseManifest at line 1 column 2"},
      {"nope", kFail + "expected ident at line 1 column 2"},
      {"<", kFail + "expected value at line 1 column 1"},
  });
}

TEST(LooseManifest, NameAndVersion) {
  // The shared end of the name check's message; the reader adds the position after it.
  const std::string tail = ": must be a single path component without separators or '..'";
  run({
      {R"({"name": "a/b", "version": "1.0.0"})", kFail + R"(name: invalid package name "a/b")" + tail + " at line 1 column 14"},
      {R"({"name": "..", "version": "1.0.0"})", kFail + R"(name: invalid package name "..")" + tail + " at line 1 column 13"},
      {R"({"name": "", "version": "1.0.0"})", kFail + R"(name: invalid package name "")" + tail + " at line 1 column 11"},
      {R"({"name": "a\u0000", "version": "1.0.0"})", kFail + R"(name: invalid package name "a\0")" + tail + " at line 1 column 18"},
      {R"({"name": "com.viroze.base.", "version": "1.0.0"})", "ok: com.viroze.base.@1.0.0"},
      // Member names match after their escapes are decoded.
      {R"({"n\u0061me": "com.a", "versio\u006e": "1.0.0"})", "ok: com.a@1.0.0"},
      {"{\n  \"name\": \"a/b\",\n  \"version\": \"1.0.0\"\n}",
       kFail + R"(name: invalid package name "a/b")" + tail + " at line 2 column 15"},
      {R"({"name": null, "version": "1.0.0"})", kFail + "name: invalid type: null, expected a string at line 1 column 13"},
      {R"({"name": "com.a", "version": "1.0"})",
       kFail + R"(version: invalid value: string "1.0", expected valid version at line 1 column 34)"},
      // A refused tolerant value before it leaves no trace in the path.
      {R"({"name": "com.a", "displayName": 5, "version": "1.0"})",
       kFail + R"(version: invalid value: string "1.0", expected valid version at line 1 column 52)"},
      {R"({"name": "com.a", "version": 1})", kFail + "version: invalid type: integer `1`, expected valid version at line 1 column 30"},
      {R"({"name": "com.a", "version": "1.0.0 "})",
       kFail + R"(version: invalid value: string "1.0.0 ", expected valid version at line 1 column 37)"},
      // The first occurrence of a name counts; later ones are only passed over.
      {R"({"name": "com.a", "name": 5, "version": "1.0.0", "version": {"bad": [true]}})", "ok: com.a@1.0.0"},
      {R"({"name": "com.a", "name": "a/b", "version": "1.0.0"})", "ok: com.a@1.0.0"},
      // ... but must still be well-formed.
      {R"({"name": "com.a", "name": [1 2], "version": "1.0.0"})", kFail + "name: expected `,` or `]` at line 1 column 30"},
      // Between two members of the manifest: no path.
      {R"({"name": "a" "version": "1.0.0"})", kFail + "expected `,` or `}` at line 1 column 14"},
      {R"({"name": "com.a", "version": "1.0.0",})", kFail + "trailing comma at line 1 column 38"},
  });
}

// In the array form the fields are taken by position and anything after the version may be left
// out. A fault is then named by index, "[1]", instead of by member name.
TEST(LooseManifest, ArrayForm) {
  // The 19th element is refused at its first byte. array_of(18) is 124 bytes and ends in the
  // bracket; in array_of(19) that place holds the comma, then come a blank and the `n` of null at
  // 124 + 2 = 126. In the last row the 5 and "nope" fall on displayName and url and are dropped,
  // while the fields after them keep their positions.
  run({
      {R"(["com.viroze.base", "1.0.0"])", "ok: " + kBase},
      {array_of(18), "ok: " + kBase},
      {"[]", kFail + "invalid length 0, expected struct LooseManifest with 18 elements at line 1 column 2"},
      {R"(["com.viroze.base"])", kFail + "invalid length 1, expected struct LooseManifest with 18 elements at line 1 column 19"},
      {array_of(19), kFail + "trailing characters at line 1 column " + std::to_string(array_of(18).size() + 2)},
      {R"(["com.viroze.base", 1])", kFail + "[1]: invalid type: integer `1`, expected valid version at line 1 column 21"},
      {R"(["com.viroze.base", "1.0.0", 5, "d", "2019.4", "nope", "", {"b": "1", "a": "2"}])",
       "ok: " + kBase + R"( description="d" unity=2019.4 zipSHA256="" dependencies={b: 1, a: 2})"},
  });
}

// One bad element drops the whole list: ["a", 1] gives no keywords, not ["a"]. The rest of a
// refused value is still consumed, which is why a member after it, such as the license, is read
// normally. An empty text is a value of its own and stays in the summary as "".
TEST(LooseManifest, TolerantTextFields) {
  run({
      {base_with(R"("displayName": 5, "description": "d")"), "ok: " + kBase + R"( description="d")"},
      {base_with(R"("displayName": {"en": "x"}, "license": "MIT")"), "ok: " + kBase + R"( license="MIT")"},
      {base_with(R"("license": ["a", "b"], "keywords": ["k"])"), "ok: " + kBase + R"( keywords=["k"])"},
      {base_with(R"("zipSHA256": "")"), "ok: " + kBase + R"( zipSHA256="")"},
      {base_with(R"("displayName": null, "description": true)"), "ok: " + kBase},
      {base_with(R"("keywords": "viroze", "displayName": "B")"), "ok: " + kBase + R"( displayName="B")"},
      {base_with(R"("keywords": ["a", 1])"), "ok: " + kBase},
      {base_with(R"("keywords": null)"), "ok: " + kBase},
      {base_with(R"("keywords": ["a", ["deep", {"x": [1]}], "b"], "license": "L")"), "ok: " + kBase + R"( license="L")"},
      {base_with(R"("legacyPackages": ["com.old", "com.older"])"),
       "ok: " + kBase + R"( legacyPackages=["com.old", "com.older"])"},
  });
}

// A version that cannot be read leaves unity empty instead of failing. Blanks around either part,
// a leading plus sign and leading zeros are accepted, and a missing minor part becomes 0. A third
// part, an empty part, a major of 70000 or a minor of 256 is refused.
TEST(LooseManifest, UnityAndUrlFields) {
  // Links are trimmed before they are parsed, and one that is blank, relative or without a host is
  // dropped. The last row shows that a dropped documentationUrl does not take the good
  // changelogUrl with it.
  run({
      {base_with(R"("unity": "2019.4.1")"), "ok: " + kBase},
      {base_with(R"("unity": "2019")"), "ok: " + kBase + " unity=2019.0"},
      {base_with(R"("unity": " 2022 .\t3 ")"), "ok: " + kBase + " unity=2022.3"},
      {base_with(R"("unity": "+2019")"), "ok: " + kBase + " unity=2019.0"},
      {base_with(R"("unity": "070")"), "ok: " + kBase + " unity=70.0"},
      {base_with(R"("unity": "")"), "ok: " + kBase},
      {base_with(R"("unity": "-")"), "ok: " + kBase},
      {base_with(R"("unity": "2019.")"), "ok: " + kBase},
      {base_with(R"("unity": "70000")"), "ok: " + kBase},
      {base_with(R"("unity": "2019.256")"), "ok: " + kBase},
      {base_with(R"("unity": 2019)"), "ok: " + kBase},
      {base_with(R"("url": "")"), "ok: " + kBase},
      {base_with(R"("url": "pkgs/a.zip")"), "ok: " + kBase},
      {base_with(R"("url": 5)"), "ok: " + kBase},
      {base_with(R"("url": " https://example.com/a.zip ")"), "ok: " + kBase + " url=https://example.com/a.zip"},
      {base_with(R"("changelogUrl": "   ", "documentationUrl": "docs")"), "ok: " + kBase},
      {base_with(R"("changelogUrl": "https://example.com/c", "documentationUrl": "http://")"),
       "ok: " + kBase + " changelogUrl=https://example.com/c"},
  });
}

// Maps follow the list rule: a single bad member drops the entire map. Dependencies keep the order
// of the text, b before a. In contrast to the manifest's own members, a repeated key takes its
// last value, so X ends as "3". A null is a valid value in the legacy maps but spoils headers.
TEST(LooseManifest, TolerantMaps) {
  // base_with writes 48 characters before the members, so they start at column 49. For the first
  // headers fault the brace is at 60, "a" at 61, "b" at 66 to 68, and the quote that should have
  // been a comma at 70.
  run({
      {base_with(R"("dependencies": {"b": "1.0.0", "a": "^2"})"), "ok: " + kBase + " dependencies={b: 1.0.0, a: ^2}"},
      {base_with(R"("vpmDependencies": {"a": "^1.0", "b": ">="})"), "ok: " + kBase},
      {base_with(R"("vpmDependencies": {"a": "^1.0", "b": 1, "c": [{}]}, "license": "L")"), "ok: " + kBase + R"( license="L")"},
      {base_with(R"("dependencies": [], "vpmDependencies": null)"), "ok: " + kBase},
      {base_with(R"("headers": {"X": "1", "Y": "2", "X": "3"})"), "ok: " + kBase + R"( headers={X: "3", Y: "2"})"},
      {base_with(R"("headers": {"X": null})"), "ok: " + kBase},
      {base_with(R"("legacyFolders": {"Assets": null})"), "ok: " + kBase + " legacyFolders={Assets: null}"},
      {base_with(R"("legacyFolders": {"Assets": 5})"), "ok: " + kBase},
      {base_with(R"("legacyFiles": {"a": "1", "a": null})"), "ok: " + kBase + " legacyFiles={a: null}"},
      // A syntax error inside a map is never tolerated; between members its path ends in ".?",
      // also after an earlier member was refused and the rest is passed over.
      {base_with(R"("headers": {"a": "b" "c": "d"})"), kFail + "headers.?: expected `,` or `}` at line 1 column 70"},
      {base_with(R"("headers": {"a": 1 "c": "d"})"), kFail + "headers.?: expected `,` or `}` at line 1 column 68"},
      {base_with(R"("keywords": [1 "c"])"), kFail + "keywords: expected `,` or `]` at line 1 column 64"},
      {base_with(R"("headers": {"a": 1, "c": "\q"})"), kFail + "headers.c: invalid escape at line 1 column 76"},
  });
}

// Inside the metadata each field is dropped on its own: a `yanked` of 1 is lost while the aliases
// beside it stay. An array with a third element is refused as a whole. The first of two equal
// names counts here too, and an empty reason still marks the version as yanked, shown as yanked=""
// instead of a bare yanked.
TEST(LooseManifest, FamilyMetadata) {
  run({
      {base_with(R"("velmoth": null)"), "ok: " + kBase},
      {base_with(R"("velmoth": "yanked")"), "ok: " + kBase},
      {base_with(R"("velmoth": [true, ["a"], 3])"), "ok: " + kBase},
      {base_with(R"("velmoth": {"yanked": true, "yanked": false})"), "ok: " + kBase + " yanked"},
      {base_with(R"("velmoth": {"yanked": ""})"), "ok: " + kBase + R"( yanked="")"},
      {base_with(R"("velmoth": {"yanked": "why", "aliases": ["a", "a"]})"), "ok: " + kBase + R"( yanked="why" aliases=["a", "a"])"},
      {base_with(R"("velmoth": {"yanked": null})"), "ok: " + kBase},
      {base_with(R"("velmoth": {"yanked": 1})"), "ok: " + kBase},
      {base_with(R"("velmoth": {"yanked": true, "aliases": "a"})"), "ok: " + kBase + " yanked"},
      {base_with(R"("velmoth": {"aliases": ["a"], "aliases": ["b"], "Yanked": true})"), "ok: " + kBase + R"( aliases=["a"])"},
      {base_with(R"("velmoth": [true])"), "ok: " + kBase + " yanked"},
      {base_with(R"("velmoth": [])"), "ok: " + kBase},
      {base_with(R"("velmoth": [1, ["b"]])"), "ok: " + kBase + R"( aliases=["b"])"},
  });
}

// Tolerance covers values of the wrong kind, not broken syntax: a fault inside an optional or even
// an unknown member fails the whole manifest.
TEST(LooseManifest, MalformedJsonFailsAnywhere) {
  // For the nesting rows, 126 lists inside the manifest make 127 levels and pass; one more makes
  // 128 and fails. The first bracket stands at column 58, so the 127th is at 58 + 126 = 184, and
  // its path has 126 indexes because it lies inside that many lists.
  run({
      {base_with(R"("description": hello)"), kFail + "description: expected value at line 1 column 64"},
      {R"({"name": "com.viroze.base", "version": "1.0.0", "description": [1, 2)",
       kFail + "description: EOF while parsing a list at line 1 column 68"},
      // A value passed over whole fails as reading it would: with the steps down to the fault.
      {base_with(R"("author": {"x": [1, 2})"), kFail + "author.x: expected `,` or `]` at line 1 column 70"},
      // Passed over or read, a value gets the same nesting allowance (the manifest is one level).
      {base_with(R"("extra": )" + std::string(126, '[') + std::string(126, ']')), "ok: " + kBase},
      {base_with(R"("extra": )" + std::string(127, '[') + std::string(127, ']')),
       kFail + "extra" + indexes(126) + ": recursion limit exceeded at line 1 column 184"},
      {base_with(R"("keywords": ["a", tru])"), kFail + "keywords[1]: expected ident at line 1 column 70"},
      {base_with(R"("velmoth": {"yanked": nul})"), kFail + "velmoth.yanked: expected ident at line 1 column 74"},
      {base_with(R"("license": "\q")"), kFail + "license: invalid escape at line 1 column 62"},
  });
}

// The byte FF is not valid UTF-8, so the message shows U+FFFD, the bytes EF BF BD, in its place.
TEST(LooseManifest, FailureIsInvalidDataWithTheShownPath) {
  auto failed = LooseManifest::deserialize("{}", std::filesystem::path("dir/\xFF/package.json"));
  // Must stop the test here, since the lines below read the error, which exists only after a
  // failed read.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, support::error::ErrorKind::InvalidData);
  EXPECT_EQ(failed.error().to_string(),
            "syntax error loading dir/\xEF\xBF\xBD/package.json: missing field `name` at line 1 column 2");
  // The reader's failure, with its place, is the cause.
  ASSERT_TRUE(failed.error().cause);
  // The cause carries the bare message, without the prefix and the file path that the outer text
  // adds.
  EXPECT_EQ(failed.error().cause->message, "missing field `name` at line 1 column 2");
}

// Gives all eighteen fields a value different from the others, so a field that is lost or swapped
// in the conversion changes the summary.
TEST(LooseManifest, IntoManifestMovesEveryField) {
  auto read = LooseManifest::deserialize(
      R"({"name": "com.example.tool", "version": "2.1.0+build", "displayName": "Tool", "description": "D",
          "unity": "2022.3", "url": "https://example.com/t.zip", "zipSHA256": "ab",
          "dependencies": {"z": "1"}, "vpmDependencies": {"y": "2"}, "legacyFolders": {"F": null},
          "legacyFiles": {"f": "g"}, "legacyPackages": ["p"], "headers": {"H": "v"},
          "changelogUrl": "https://example.com/c", "documentationUrl": "https://example.com/d",
          "keywords": ["k"], "license": "MIT", "velmoth": {"yanked": "r", "aliases": ["al"]}})",
      "package.json");
  // Prints the reader's own error on failure and keeps the dereference below from touching an
  // empty result.
  ASSERT_TRUE(read) << read.error().to_string();
  // into_manifest is called on a moved result, so `read` must not be used after this point.
  EXPECT_EQ(summary(std::move(*read).into_manifest()),
            "com.example.tool@2.1.0+build displayName=\"Tool\" description=\"D\" unity=2022.3 "
            "url=https://example.com/t.zip zipSHA256=\"ab\" dependencies={z: 1} vpmDependencies={y: 2} "
            "legacyFolders={F: null} legacyFiles={f: \"g\"} legacyPackages=[\"p\"] headers={H: \"v\"} "
            "changelogUrl=https://example.com/c documentationUrl=https://example.com/d keywords=[\"k\"] "
            "license=\"MIT\" yanked=\"r\" aliases=[\"al\"]");
}

}  // namespace loose_manifest_test
