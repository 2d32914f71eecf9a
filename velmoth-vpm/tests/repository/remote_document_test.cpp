// Repository index documents and the repository cache file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/repository/repository_document.hpp>

namespace velmoth_vpm::repository {
namespace remote_document_test {

namespace json = support::json;
using support::error::ErrorKind;
using ::testing::HasSubstr;

// Aborts rather than failing the test when the text is not a JSON object: a bad literal is a
// mistake in the test itself, and the callers have nothing useful to go on with.
json::Object object_of(std::string_view text) {
  json::Reader r(text);
  auto v = r.read_value();
  if (!v || !v->is_object()) std::abort();
  return std::move(*v->if_object());
}

// Gives the error text, or "(read)" when the document was accepted, so that a comparison with an
// expected message fails with something readable. The kind is checked with EXPECT, which lets the
// message still be returned when the kind is wrong.
std::string failure_of(std::string_view text) {
  auto doc = ParsedRepository::deserialize(object_of(text));
  if (doc) return "(read)";
  EXPECT_EQ(doc.error().kind, ErrorKind::InvalidData);
  return doc.error().to_string();
}

// A wrong shape anywhere down to the version keys refuses the whole document, unlike an unreadable
// manifest, which is only left out with a warning. The place is the chain of keys joined by dots,
// with no quoting: for the key "1.0" under "com.example.tool" it reads
// `packages.com.example.tool.versions.1.0`, and the trailing space of "1.0.0 " stays visible
// before the colon.
TEST(RepositoryDocumentRead, AWrongShapeFailsTheWholeDocumentAtItsPlace) {
  struct Case {
    const char* text;
    const char* failure;
  } cases[] = {
      {R"({"packages": null})", "packages: invalid type: null, expected a map of package names to package versions"},
      {R"({"packages": {"com.a": []}})", "packages.com.a: invalid type: sequence, expected a map of package versions"},
      {R"({"packages": {"com.a": {"versions": 3}}})",
       "packages.com.a.versions: invalid type: integer `3`, expected a map of versions to package manifests"},
      {R"({"packages": {"com.example.tool": {"versions": {"1.0": {}}}}})",
       R"(packages.com.example.tool.versions.1.0: invalid value: string "1.0", expected valid version)"},
      {R"({"packages": {"com.a": {"versions": {"1.0.0 ": {}}}}})",
       R"(packages.com.a.versions.1.0.0 : invalid value: string "1.0.0 ", expected valid version)"},
      {R"({"id": 5})", "id: invalid type: integer `5`, expected a string"},
      {R"({"name": true})", "name: invalid type: boolean `true`, expected a string"},
      {R"({"url": []})", "url: invalid type: sequence, expected a string representing an URL"},
      {R"({"url": "word"})", R"(url: relative URL without a base: "word")"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.text), c.failure) << c.text;
}

TEST(RepositoryDocumentRead, ReadsTheViewAndLeavesOutUnreadableManifests) {
  // Has to exist before the document is read, since the warnings are logged during the read.
  support::log::CaptureSink sink;
  auto doc = ParsedRepository::deserialize(object_of(R"({
    "name": "Tools", "id": null, "url": "HTTPS://Example.com/a/../index.json", "extra": {"x": 1},
    "packages": {
      "com.a": {"versions": {
        "1.0.0+a": {"name": "com.a", "version": "1.0.0+a", "description": "first"},
        "1.0.0+b": {"name": "com.a", "version": "1.0.0+b", "description": "second"},
        "1.1.0": {"version": "1.1.0"},
        "2.0.0": {"name": "com.a", "version": "9.9.9"}
      }},
      "com.empty": {"other": 1}
    }})"));
  ASSERT_TRUE(doc) << doc.error().to_string();
  const auto& view = doc->view;
  EXPECT_EQ(view.name, "Tools");
  // A null "id" reads as an absent one, not as an error, while a number there fails the document.
  EXPECT_FALSE(view.id);
  // The view holds the normalized address: scheme and host in lower case, and `/a/..` resolved
  // away.
  EXPECT_EQ(view.url->href(), "https://example.com/index.json");
  // "com.empty" has no "versions" key and still counts as a package, with an empty map of
  // versions.
  ASSERT_EQ(view.packages.size(), 2u);
  const auto& a = view.packages.find("com.a")->versions;
  // Four keys give two entries: "1.0.0+a" and "1.0.0+b" differ only in build metadata and share
  // one, "1.1.0" has no name and is left out, and "2.0.0" is the second.
  ASSERT_EQ(a.size(), 2u);
  auto first = a.find(*version::Version::parse("1.0.0"));
  ASSERT_NE(first, a.end());
  EXPECT_EQ(first->first.to_string(), "1.0.0+a");  // the first key stays
  EXPECT_EQ(first->second.description, "second");  // the later manifest wins
  // The key decides where a manifest is filed. The manifest's own version, 9.9.9 here, is kept as
  // read and not compared with the key.
  EXPECT_EQ(a.find(*version::Version::parse("2.0.0"))->second.version.to_string(), "9.9.9");
  EXPECT_TRUE(view.packages.find("com.empty")->versions.empty());

  auto warnings = sink.messages(support::log::Level::Warn);
  // Neither the repeated 1.0.0 nor the version that differs from its key is reported; the one
  // warning is for the manifest without a name.
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "Error deserializing package manifest for com.a@1.1.0: Missing field name");
  // The captured object is untouched: the left-out manifest and unknown keys stay.
  EXPECT_NE(doc->captured.held()->find("extra"), nullptr);
  EXPECT_NE(doc->captured.held()
                ->find("packages")
                ->if_object()
                ->find("com.a")
                ->if_object()
                ->find("versions")
                ->if_object()
                ->find("1.1.0"),
            nullptr);

  // Every top-level key is optional, so an empty object is a valid document with an empty view.
  auto empty = ParsedRepository::deserialize(json::Object{});
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->view.id || empty->view.url || empty->view.name);
  EXPECT_TRUE(empty->view.packages.empty());
}

// "1.x" and "1.X" differ only in letter case, and each must print back as it was written in its
// own manifest. Anything remembered between manifests therefore has to be told apart by the exact
// text. The repeats are spread over two versions of one package, over two packages and within one
// manifest.
TEST(RepositoryDocumentRead, EachManifestGetsTheRangesOfItsOwnTextsAndAFailedRepeatLeavesTheFirst) {
  support::log::CaptureSink sink;
  auto doc = ParsedRepository::deserialize(object_of(R"({"packages": {
      "com.a": {"versions": {
        "1.0.0": {"name": "com.a", "version": "1.0.0", "vpmDependencies": {"com.b": "1.x"}},
        "1.0.0+later": {"name": "com.a", "version": "1.0.0+later", "vpmDependencies": {"com.b": 5}},
        "1.1.0": {"name": "com.a", "version": "1.1.0", "vpmDependencies": {"com.b": "1.X"}},
        "1.2.0": {"name": "com.a", "version": "1.2.0", "vpmDependencies": {"com.b": "1.x.y"}}
      }},
      "com.b": {"versions": {
        "1.0.0": {"name": "com.b", "version": "1.0.0", "vpmDependencies": {"com.c": "1.X", "com.d": "1.x"}}
      }}
    }})"));
  ASSERT_TRUE(doc) << doc.error().to_string();
  // The two markers tell a manifest that was left out from one that was read without the
  // dependency. The package itself must be in the view, because its pointer is used unchecked.
  auto range_in = [&](std::string_view package, std::string_view version, std::string_view dependency) {
    const auto& versions = doc->view.packages.find(package)->versions;
    auto at = versions.find(*version::Version::parse(version));
    if (at == versions.end()) return std::string("(no version)");
    const auto* range = at->second.vpm_dependencies.find(dependency);
    return range ? range->to_string() : "(no dependency)";
  };
  EXPECT_EQ(range_in("com.a", "1.0.0", "com.b"), "1.x");
  EXPECT_EQ(range_in("com.a", "1.1.0", "com.b"), "1.X");
  // One bad range costs the whole manifest, so the version is missing, not just the dependency.
  EXPECT_EQ(range_in("com.a", "1.2.0", "com.b"), "(no version)");
  EXPECT_EQ(range_in("com.b", "1.0.0", "com.c"), "1.X");
  EXPECT_EQ(range_in("com.b", "1.0.0", "com.d"), "1.x");
  // The manifest that fails late under a key equal but for build metadata
  // changed nothing of the first.
  const auto& a = doc->view.packages.find("com.a")->versions;
  // Looking up "1.0.0" would also find an entry whose key is "1.0.0+later", so the key and the
  // manifest's version are both checked by their full text.
  const auto first = a.find(*version::Version::parse("1.0.0"));
  ASSERT_NE(first, a.end());
  EXPECT_EQ(first->first.to_string(), "1.0.0");
  EXPECT_EQ(first->second.version.to_string(), "1.0.0");
  // ElementsAre also fixes the number and the order: one warning for each left-out manifest, in
  // the order of the document.
  EXPECT_THAT(sink.messages(support::log::Level::Warn),
              ::testing::ElementsAre(
                  "Error deserializing package manifest for com.a@1.0.0+later: Invalid type integer `5`. Expected valid "
                  "version range",
                  R"(Error deserializing package manifest for com.a@1.2.0: Invalid value string "1.x.y". Expected valid version range)"));
}

TEST(RepositoryDocumentRead, NamesAndUnityVersionsRepeatedAcrossManifestsAreEachCheckedAsWritten) {
  // The listing's reader remembers the last good name and Unity text: a
  // repeat must read the same, and a different or bad text after a good one
  // must still be refused with its own message.
  support::log::CaptureSink sink;
  auto doc = ParsedRepository::deserialize(object_of(R"({"packages": {
      "com.a": {"versions": {
        "1.0.0": {"name": "com.a", "version": "1.0.0", "unity": "2022.3"},
        "1.1.0": {"name": "com.a", "version": "1.1.0", "unity": "2022.3"},
        "1.2.0": {"name": "com.a/..", "version": "1.2.0", "unity": "2022.3"},
        "1.3.0": {"name": "com.a", "version": "1.3.0", "unity": "2022.x"},
        "1.4.0": {"name": "com.a", "version": "1.4.0", "unity": " 2019 . 4 "},
        "1.5.0": {"name": "", "version": "1.5.0"},
        "1.6.0": {"name": "com.a", "version": "1.6.0", "unity": 2022}
      }},
      "com.b": {"versions": {
        "1.0.0": {"name": "com.b", "version": "1.0.0", "unity": "2022.3"}
      }}
    }})"));
  ASSERT_TRUE(doc) << doc.error().to_string();
  // Puts the name and the Unity version in one text, so that a remembered value handed to the
  // wrong manifest shows in either half.
  auto unity_of = [&](std::string_view package, std::string_view version) -> std::string {
    const auto& versions = doc->view.packages.find(package)->versions;
    auto at = versions.find(*version::Version::parse(version));
    if (at == versions.end()) return "(no version)";
    if (!at->second.unity) return "(no unity)";
    return fmt::format("{} {}.{}", at->second.name, at->second.unity->major, at->second.unity->minor);
  };
  EXPECT_EQ(unity_of("com.a", "1.0.0"), "com.a 2022.3");
  EXPECT_EQ(unity_of("com.a", "1.1.0"), "com.a 2022.3");
  // The name starts with the good "com.a" that came just before it and must still be refused: a
  // remembered name may only stand for an identical text.
  EXPECT_EQ(unity_of("com.a", "1.2.0"), "(no version)");
  EXPECT_EQ(unity_of("com.a", "1.3.0"), "(no version)");
  // Blanks around the numbers are accepted, so " 2019 . 4 " reads as 2019.4. It follows the
  // refused "2022.x", which must not affect it.
  EXPECT_EQ(unity_of("com.a", "1.4.0"), "com.a 2019.4");
  EXPECT_EQ(unity_of("com.a", "1.5.0"), "(no version)");
  EXPECT_EQ(unity_of("com.a", "1.6.0"), "(no version)");
  // A new name together with a Unity text already seen in the other package: the name must change
  // while the Unity version stays the same.
  EXPECT_EQ(unity_of("com.b", "1.0.0"), "com.b 2022.3");
  const auto warnings = sink.messages(support::log::Level::Warn);
  // One warning for each of 1.2.0, 1.3.0, 1.5.0 and 1.6.0. The ASSERT guards the indexing below.
  ASSERT_EQ(warnings.size(), 4u);
  EXPECT_THAT(warnings[0], HasSubstr("com.a@1.2.0: invalid package name \"com.a/..\""));
  EXPECT_THAT(warnings[1], HasSubstr(R"(com.a@1.3.0: Invalid value string "2022.x". Expected unity version)"));
  EXPECT_THAT(warnings[2], HasSubstr(R"(com.a@1.5.0: invalid package name "")"));
  EXPECT_THAT(warnings[3], HasSubstr("com.a@1.6.0: Invalid type integer `2022`. Expected unity version"));
}

// Written exactly as the writer lays it out: CRLF line ends, two spaces for each level and no line
// end after the last brace. Keys the view has no use for sit at three depths, "future" in the
// repository, "meta" in the package and "unknownKey" in the manifest, so losing any of them breaks
// the comparison.
constexpr std::string_view kCacheFile =
    "{\r\n  \"repo\": {\r\n    \"id\": \"com.example\",\r\n    \"future\": [\r\n      1,\r\n      {\r\n        \"deep\": null\r\n      }\r\n    ],\r\n"
    "    \"packages\": {\r\n      \"com.a\": {\r\n        \"versions\": {\r\n          \"1.0.0\": {\r\n            \"name\": \"com.a\",\r\n"
    "            \"version\": \"1.0.0\",\r\n            \"unknownKey\": true\r\n          }\r\n        },\r\n        \"meta\": 5\r\n      }\r\n    }\r\n  },\r\n"
    "  \"headers\": {\r\n    \"Authorization\": \"Bearer t\"\r\n  },\r\n  \"velmoth\": {\r\n    \"etag\": \"\\\"abc\\\"\"\r\n  }\r\n}";

TEST(CacheFile, RoundTripKeepsEveryKeyAndTheLayout) {
  auto cache = LocalCachedRepository::parse(kCacheFile, "Repos/x.json");
  ASSERT_TRUE(cache) << cache.error().to_string();
  EXPECT_EQ(cache->repo.view.id, "com.example");
  EXPECT_EQ(*cache->headers.find("Authorization"), "Bearer t");
  EXPECT_EQ(cache->velmoth->etag, "\"abc\"");
  EXPECT_EQ(*cache->to_json(), kCacheFile);

  // A byte order mark before the text and white space after it are accepted but not kept: the
  // output is the same as for the plain file.
  auto with_bom = LocalCachedRepository::parse("\xEF\xBB\xBF" + std::string(kCacheFile) + "\n ", "Repos/x.json");
  ASSERT_TRUE(with_bom);
  EXPECT_EQ(*with_bom->to_json(), kCacheFile);
}

// A null "velmoth" and empty "headers" count as absent and disappear on writing. An object under
// "velmoth" counts as present even when it has no known key; its unknown "other" is dropped,
// unlike unknown keys inside "repo". The output order is fixed, with "repo" first whatever the
// input order. The last case gives the fields by position in an array, where the third may be
// missing.
TEST(CacheFile, MetadataAndHeadersAreWrittenOnlyWhenPresent) {
  struct Case {
    const char* text;
    bool has_meta;
    const char* written;
  } cases[] = {
      {R"({"repo": {}})", false, "{\r\n  \"repo\": {}\r\n}"},
      {R"({"repo": {}, "velmoth": null, "headers": {}})", false, "{\r\n  \"repo\": {}\r\n}"},
      {R"({"velmoth": {"other": 1}, "repo": {}})", true, "{\r\n  \"repo\": {},\r\n  \"velmoth\": {}\r\n}"},
      {R"([{}, {"a": "b"}])", false, "{\r\n  \"repo\": {},\r\n  \"headers\": {\r\n    \"a\": \"b\"\r\n  }\r\n}"},
  };
  for (const auto& c : cases) {
    auto cache = LocalCachedRepository::parse(c.text, "c.json");
    ASSERT_TRUE(cache) << c.text << ": " << cache.error().to_string();
    EXPECT_EQ(cache->velmoth.has_value(), c.has_meta) << c.text;
    if (cache->velmoth) {
      // A missing tag reads as an empty text, and an empty tag is not written back, which is why
      // that case ends in `"velmoth": {}`.
      EXPECT_EQ(cache->velmoth->etag, "");
    }
    EXPECT_EQ(*cache->to_json(), c.written) << c.text;
  }
}

TEST(CacheFile, FailuresNameTheFileAndThePlace) {
  struct Case {
    std::string text;
    const char* failure;
  } cases[] = {
      {R"({"headers": {}})", "syntax error loading Repos/x.json: missing field `repo` at line 1 column 15"},
      {R"({"repo": {}, "repo": {}})", "syntax error loading Repos/x.json: duplicate field `repo` at line 1 column 19"},
      {R"({"repo": {"packages": null}})", "syntax error loading Repos/x.json: repo: packages: invalid type: null"},
      {"[]", "syntax error loading Repos/x.json: invalid length 0, expected struct LocalCachedRepository with 3 elements"},
      {"7", "syntax error loading Repos/x.json: invalid type: integer `7`, expected struct LocalCachedRepository"},
      {R"({"repo": {}} x)", "syntax error loading Repos/x.json: trailing characters"},
      {"\n", "syntax error loading Repos/x.json: EOF while parsing a value at line 2 column 0"},
  };
  // Read alone, and through one memo shared by every case in turn.
  version::ManifestMemo memo;
  // The cast gives both list elements one type; a bare nullptr beside `&memo` would not compile.
  // The second round reuses the memo after failed reads, so nothing those leave in it may change a
  // later message.
  for (version::ManifestMemo* shared : {static_cast<version::ManifestMemo*>(nullptr), &memo}) {
    for (const auto& c : cases) {
      auto cache = LocalCachedRepository::parse(c.text, "Repos/x.json", shared);
      ASSERT_FALSE(cache) << c.text;
      EXPECT_EQ(cache.error().kind, ErrorKind::InvalidData);
      // Only the start is compared, since some of the expected texts stop before the position.
      EXPECT_THAT(cache.error().to_string(), ::testing::StartsWith(c.failure)) << c.text;
    }
  }
}

}  // namespace
}  // namespace velmoth_vpm::repository
