// The source index documents: the strict reader with its failure texts, the
// conversion into catalog entries and the two version orders.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <orvandel/commands/environment/catalog/catalog_version.hpp>
#include <orvandel/commands/environment/catalog/source_index.hpp>

namespace source_index_test {

namespace catalog = orvandel::commands::environment::catalog;
using catalog::CatalogPackage;
using catalog::PackageMap;

/// The ids of a parse in order, or its failure text.
std::string outcome(const std::expected<PackageMap, std::string>& parsed) {
  // The parser's error text follows "failed: " unchanged, so an expected text pins the wording as
  // well as the line and column.
  if (!parsed) return "failed: " + parsed.error();
  std::string ids;
  for (const auto& p : *parsed) ids += (ids.empty() ? "" : " ") + p.id + "@" + p.latest_version;
  return "ok: " + ids;
}

// A depth of 2 gives "[[]]". The nesting cases put the result inside an object, which counts as
// one more level.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Columns name the last character read: in `{"packages": null}` the null ends at column 17. Empty
// input gives column 0, and so does a lone byte order mark, which is not counted. An author that
// fits no variant is reported at the end of its whole value: `{"name": 1}` fails at column 64, its
// closing brace, though the 1 stands at column 63.
TEST(SourceIndex, TheReaderTakesAWholeDocumentOrGivesItsFailure) {
  const struct {
    const char* name;
    // The nesting cases build their text at run time. The limit is 127 levels including the outer
    // object. The arrays start at column 23, so of 128 opening brackets the 127th, at column 149,
    // opens level 128 and fails; 126 arrays plus the object make 127 levels and pass.
    std::string body;
    std::string expected;
  } cases[] = {
      {"a byte order mark before a document", "\xef\xbb\xbf{\"packages\": {\"a\": {}}}", "ok: a@"},
      {"a byte order mark alone", "\xef\xbb\xbf",
       "failed: catalog: parsing index: EOF while parsing a value at line 1 column 0"},
      {"nothing", "", "failed: catalog: parsing index: EOF while parsing a value at line 1 column 0"},
      {"no packages", R"({"packages": {}})", "ok: "},
      {"an empty object", "{}", "failed: catalog: parsing index: missing field `packages` at line 1 column 2"},
      {"packages null", R"({"packages": null})",
       "failed: catalog: parsing index: invalid type: null, expected a map at line 1 column 17"},
      {"a top-level name of any type",
       R"({"name": 5, "author": {"x": [1]}, "packages": {"a": {}}, "name": null, "id": "i"})", "ok: a@"},
      {"versions twice", R"({"packages": {"a": {"versions": {}, "versions": {}}}})",
       "failed: catalog: parsing index: duplicate field `versions` at line 1 column 46"},
      {"the same package id twice",
       R"({"packages": {"a": {"versions": {"1.0.0": {}}}, "b": {}, "a": {"versions": {"2.0.0": {}}}}})",
       "ok: a@2.0.0 b@"},
      {"a version key twice",
       R"({"packages": {"a": {"versions": {"1.0.0": {"url": "x"}, "0.1.0": {}, "1.0.0": {"url": "y"}}}}})",
       "ok: a@1.0.0"},
      {"author 7", R"({"packages": {"a": {"versions": {"1.0.0": {"author": 7}}}}})",
       "failed: catalog: parsing index: data did not match any variant of untagged enum RawAuthor at line 1 column 54"},
      {"an author whose name is a number", R"({"packages": {"a": {"versions": {"1.0.0": {"author": {"name": 1}}}}}})",
       "failed: catalog: parsing index: data did not match any variant of untagged enum RawAuthor at line 1 column 64"},
      {"an author with name twice",
       R"({"packages": {"a": {"versions": {"1.0.0": {"author": {"name": "x", "name": "y"}}}}}})",
       "failed: catalog: parsing index: data did not match any variant of untagged enum RawAuthor at line 1 column 79"},
      {"a dependency version that is a number",
       R"({"packages": {"a": {"versions": {"1.0.0": {"dependencies": {"b": 1}}}}}})",
       "failed: catalog: parsing index: invalid type: integer `1`, expected a string at line 1 column 66"},
      {"dependencies a number", R"({"packages": {"a": {"versions": {"1.0.0": {"dependencies": 5}}}}})",
       "failed: catalog: parsing index: invalid type: integer `5`, expected a map at line 1 column 60"},
      {"legacyPackages with a number", R"({"packages": {"a": {"versions": {"1.0.0": {"legacyPackages": ["x", 2]}}}}})",
       "failed: catalog: parsing index: invalid type: integer `2`, expected a string at line 1 column 68"},
      {"a version value that is a string", R"({"packages": {"a": {"versions": {"1.0.0": "x"}}}})",
       "failed: catalog: parsing index: invalid type: string \"x\", expected struct RawVersionMeta at line 1 column "
       "45"},
      {"a package value that is a number", R"({"packages": {"a": 1}})",
       "failed: catalog: parsing index: invalid type: integer `1`, expected struct RawPackage at line 1 column 20"},
      {"versions null", R"({"packages": {"a": {"versions": null}}})",
       "failed: catalog: parsing index: invalid type: null, expected a map at line 1 column 36"},
      {"unity a number", R"({"packages": {"a": {"versions": {"1.0.0": {"unity": 2022}}}}})",
       "failed: catalog: parsing index: invalid type: integer `2022`, expected a string at line 1 column 56"},
      {"trailing characters", "{\"packages\": {}}\n x",
       "failed: catalog: parsing index: trailing characters at line 2 column 2"},
      {"trailing whitespace", "{\"packages\": {}} \r\n\t", "ok: "},
      {"128 nested arrays", R"({"packages": {}, "x": )" + nested_arrays(128) + "}",
       "failed: catalog: parsing index: recursion limit exceeded at line 1 column 149"},
      {"127 levels in all", R"({"packages": {}, "x": )" + nested_arrays(126) + "}", "ok: "},
      {"the array forms", R"([{"a": [{"1.0.0": ["A", "d", "me"]}]}])", "ok: a@1.0.0"},
      {"an empty array", "[]",
       "failed: catalog: parsing index: invalid length 0, expected struct RawIndex with 1 element at line 1 column 2"},
  };
  // The array forms give a structure's fields by position: the outer array holds `packages`, a
  // package's array holds `versions`, and a manifest's array begins with its first fields.
  // Trailing fields of a manifest may be left out, but the outermost array needs its one element.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(catalog::parse_catalog_index(c.body)), c.expected);
  }
  // The other two tasks: their own source key and failure texts.
  auto vpmm = catalog::parse_vpmm_index(R"({"packages": {"a": {}}})");
  // This has to stop the test on a failure, because the next check reads through the result, which
  // is undefined when it holds an error.
  ASSERT_TRUE(vpmm.has_value());
  EXPECT_EQ(vpmm->at(0).sources, std::vector<std::string>{"vpmm"});
  EXPECT_EQ(outcome(catalog::parse_vpmm_index("{}")),
            "failed: vpmm: parsing index: missing field `packages` at line 1 column 2");
  // The second argument is the listing's name, used in failure texts, and the third becomes the
  // source of its entries.
  auto custom = catalog::parse_custom_listing(R"({"packages": {"a": {}}})", "Mine", "custom:1");
  ASSERT_TRUE(custom.has_value());
  EXPECT_EQ(custom->at(0).sources, std::vector<std::string>{"custom:1"});
  // A web page sent in place of JSON fails at its first character. The name is set between quotes
  // without escaping, so the inner quotes of `My "DB"` stay as they are.
  EXPECT_EQ(outcome(catalog::parse_custom_listing("<!DOCTYPE html>\n<html></html>", "My \"DB\"", "custom:1")),
            "failed: \"My \"DB\"\": this doesn't look like a VPM listing (no `packages` list): expected value at "
            "line 1 column 1");
}

/// The one entry of a document with package "p" whose versions map is `versions`.
CatalogPackage entry(const std::string& versions) {
  // `versions` is pasted in as raw JSON, so a caller passes a complete map, braces included.
  auto parsed = catalog::parse_catalog_index(R"({"packages": {"p": {"versions": )" + versions + "}}}");
  // The streamed error() is evaluated only when the check fails, which matters because it may not
  // be called on a successful parse. A fatal check is not possible here, as the function returns a
  // value.
  EXPECT_TRUE(parsed.has_value()) << parsed.error();
  // An empty entry lets the caller go on; its missing id then makes the caller's comparison with a
  // full entry fail too.
  if (!parsed || parsed->size() != 1) return {};
  return parsed->front();
}

/// The entry of one version 1.0.0 with `manifest`.
CatalogPackage entry_of_manifest(const std::string& manifest) { return entry(R"({"1.0.0": )" + manifest + "}"); }

// Each expected entry is compared as a whole, so a field that is filled by mistake fails a case
// just like one that is missing.
TEST(SourceIndex, AnEntryComesFromTheLatestManifest) {
  // With no version there is no manifest to read: the display name falls back to the package id,
  // and apart from the source the other fields keep their defaults.
  CatalogPackage bare;
  bare.id = "p";
  bare.display_name = "p";
  bare.sources = {"vpm_catalog"};
  EXPECT_EQ(entry("{}"), bare);
  // A missing `versions` key counts as an empty map, unlike an explicit null, which the reader
  // rejects.
  auto no_versions = catalog::parse_catalog_index(R"({"packages": {"p": {}}})");
  EXPECT_EQ(no_versions->at(0), bare);

  // An empty manifest adds only the version itself, so this is the base for the expected entries
  // below.
  CatalogPackage one = bare;
  one.latest_version = "1.0.0";
  one.versions = {"1.0.0"};
  // The change is applied to a copy of `one`, so a case states only what its manifest alters and
  // cannot affect the next case.
  const auto with = [&](auto change) {
    CatalogPackage p = one;
    change(p);
    return p;
  };
  const struct {
    const char* name;
    std::string manifest;
    CatalogPackage expected;
  } cases[] = {
      {"an empty manifest", "{}", one},
      {"everything",
       R"({"name": "ignored", "displayName": "Tool", "description": "  d  ", "author": "Me",)"
       R"( "changelogUrl": "c", "documentationUrl": "d", "license": " MIT ", "unity": "2022.3",)"
       R"( "dependencies": {"b": "1.0.0", "c": "2.0.0"}, "vpmDependencies": {"v": ">=1", "w": "^2"},)"
       R"( "legacyPackages": ["old"], "url": "u", "zipSHA256": "00", "keywords": [1]})",
       with([](CatalogPackage& p) {
         // The manifest's own `name` is ignored, and the id stays "p", the key in the packages
         // map. `keywords` holds a number here to show that unused keys are not checked for type.
         p.display_name = "Tool";
         // The description keeps its outer spaces, while the display name and the licence are
         // trimmed.
         p.description = "  d  ";
         p.authors = {"Me"};
         p.author = "Me";
         p.changelog_url = "c";
         p.documentation_url = "d";
         p.license = "MIT";
         p.unity = catalog::UnityMajorMinor{2022, 3};
         // Ordinary dependencies keep the version text beside the name. The VPM dependencies below
         // keep only their names, and the ranges ">=1" and "^2" are dropped.
         p.dependencies = {{"b", "1.0.0"}, {"c", "2.0.0"}};
         p.vpm_dependencies = {"v", "w"};
         p.legacy_packages = {"old"};
         p.url = "u";
       })},
      {"nulls", R"({"displayName": null, "author": null, "license": null, "unity": null, "dependencies": null})", one},
      {"a display name trimmed", R"({"displayName": " \u00a0Tool\t"})",
       with([](CatalogPackage& p) { p.display_name = "Tool"; })},
      {"a blank display name", R"({"displayName": " \u3000 "})", one},
      {"an author object", R"({"author": {"name": "Her", "email": "e", "url": "u"}})", with([](CatalogPackage& p) {
         // Only the name of an author object reaches the entry; its email and url do not. An
         // object without a usable name adds no author, whereas an empty author text still adds
         // one empty element to `authors`.
         p.authors = {"Her"};
         p.author = "Her";
       })},
      {"an empty author text", R"({"author": ""})", with([](CatalogPackage& p) { p.authors = {""}; })},
      {"an author object without name", R"({"author": {}})", one},
      {"an author object with name null", R"({"author": {"name": null}})", one},
      {"dependency maps with a repeated name", R"({"dependencies": {"b": "1", "c": "2", "b": "3"}})",
       with([](CatalogPackage& p) {
         // The repeated "b" appears once, with its last value "3" in place of "1".
         p.dependencies = {{"b", "3"}, {"c", "2"}};
       })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(entry_of_manifest(c.manifest), c.expected);
  }
  // Only the latest manifest counts.
  const CatalogPackage two = entry(R"({"2.0.0": {"displayName": "New"}, "1.0.0": {"displayName": "Old"}})");
  // 2.0.0 stands first in the document, so taking whichever manifest comes last would give "Old".
  EXPECT_EQ(two.display_name, "New");
  EXPECT_EQ(two.latest_version, "2.0.0");
}

TEST(SourceIndex, UnityAndLicenceTexts) {
  // The text must be exactly two numbers around one dot. White space around either number and a
  // single leading plus are allowed. The upper bounds are 65535 and 255, so "65535.255" passes
  // while "70000.1" and "2022.256" give nothing. A third part or a letter suffix rejects the whole
  // text and does not fall back to the leading numbers.
  const struct {
    const char* unity;
    std::optional<catalog::UnityMajorMinor> expected;
  } unity[] = {
      {"2022.3", catalog::UnityMajorMinor{2022, 3}},
      {" 2022 . 3 ", catalog::UnityMajorMinor{2022, 3}},
      {"\t2019\u00a0.4\n", catalog::UnityMajorMinor{2019, 4}},
      {"+2022.+3", catalog::UnityMajorMinor{2022, 3}},
      {"65535.255", catalog::UnityMajorMinor{65535, 255}},
      {"2019.4.31f1", std::nullopt},
      {"2022", std::nullopt},
      {"70000.1", std::nullopt},
      {"2022.256", std::nullopt},
      {"-1.0", std::nullopt},
      {"2022.", std::nullopt},
      {".3", std::nullopt},
      {"++2022.3", std::nullopt},
      {"2022.3f", std::nullopt},
  };
  for (const auto& c : unity) {
    SCOPED_TRACE(c.unity);
    EXPECT_EQ(catalog::parse_unity_major_minor(c.unity), c.expected);
  }
  // Placeholder words count as no licence in any letter case and after trimming, but only when
  // they are the whole text: " unspecified " gives nothing, while "none-such" is kept.
  const struct {
    std::optional<std::string> license;
    std::optional<std::string> expected;
  } licences[] = {
      {std::nullopt, std::nullopt},    {"MIT", "MIT"},
      {"  Apache-2.0 ", "Apache-2.0"}, {"", std::nullopt},
      {"   ", std::nullopt},           {"N/A", std::nullopt},
      {"None", std::nullopt},          {"UNKNOWN", std::nullopt},
      {"unDefined", std::nullopt},     {" unspecified ", std::nullopt},
      {"none-such", "none-such"},      {"n/a\u00e9", "n/a\u00e9"},
  };
  for (const auto& c : licences) {
    SCOPED_TRACE(c.license.value_or("(absent)"));
    EXPECT_EQ(catalog::normalize_license(c.license), c.expected);
  }
}

// Two orders are checked on the same documents. The latest version prefers a release to any
// pre-release, so 1.0.0 wins over 2.0.0-beta; the list goes by precedence alone and puts
// 2.0.0-beta first. Texts that are not versions rank below real ones in both.
TEST(SourceIndex, TheVersionOrders) {
  const struct {
    const char* name;
    std::vector<std::string> versions;  // in document order
    // Ties and plain words are settled by comparing the text: "v1.2.0" beats the equal "1.2.0",
    // and "beta" beats "alpha". A number of 2^64 does not fit, so such a text ranks as a word.
    std::string latest;
    // The listing leaves equal versions and plain words in document order, which is why the
    // malformed texts come back just as they went in.
    std::vector<std::string> listed;
  } cases[] = {
      {"a release above a newer pre-release and a word",
       {"1.0.0", "2.0.0-beta", "word"},
       "1.0.0",
       {"2.0.0-beta", "1.0.0", "word"}},
      {"only pre-releases",
       {"1.0.0-alpha", "0.9.0-rc.1", "1.0.0-beta"},
       "1.0.0-beta",
       {"1.0.0-beta", "1.0.0-alpha", "0.9.0-rc.1"}},
      {"two words", {"beta", "alpha"}, "beta", {"beta", "alpha"}},
      {"a leading v", {"1.2.0", "v1.2.0"}, "v1.2.0", {"1.2.0", "v1.2.0"}},
      {"two leading v", {"1.2.2", "vv1.2.3"}, "vv1.2.3", {"vv1.2.3", "1.2.2"}},
      {"an upper-case V", {"V1.2.3", "0.0.1"}, "0.0.1", {"0.0.1", "V1.2.3"}},
      {"white space around",
       {"1.0.0",
        "\xc2\xa0"
        "1.0.1 "},
       "\xc2\xa0"
       "1.0.1 ",
       {"\xc2\xa0"
        "1.0.1 ",
        "1.0.0"}},
      {"leading zeros", {"01.2.3", "1.2.3-01", "1.0.0"}, "1.0.0", {"1.0.0", "01.2.3", "1.2.3-01"}},
      {"a part of 2^64",
       {"18446744073709551616.0.0", "18446744073709551615.0.0"},
       "18446744073709551615.0.0",
       {"18446744073709551615.0.0", "18446744073709551616.0.0"}},
      {"a pre-release part of 2^64",
       {"1.0.0-18446744073709551616", "1.0.0-18446744073709551615"},
       "1.0.0-18446744073709551615",
       {"1.0.0-18446744073709551615", "1.0.0-18446744073709551616"}},
      {"build metadata decides",
       {"1.0.0+build.2", "1.0.0+build.10", "1.0.0+build.9"},
       "1.0.0+build.10",
       {"1.0.0+build.10", "1.0.0+build.9", "1.0.0+build.2"}},
      {"build identifiers: numeric below alphanumeric, a prefix below",
       {"1.0.0+1", "1.0.0+a", "1.0.0+a.b", "1.0.0+0a"},
       "1.0.0+a.b",
       {"1.0.0+a.b", "1.0.0+a", "1.0.0+0a", "1.0.0+1"}},
      {"precedence of pre-releases",
       {"1.0.0-beta.11", "1.0.0-alpha", "1.0.0", "1.0.0-rc.1", "1.0.0-alpha.beta", "1.0.0-1", "1.0.0-beta.2",
        "1.0.0-alpha.1", "1.0.0-beta"},
       "1.0.0",
       {"1.0.0", "1.0.0-rc.1", "1.0.0-beta.11", "1.0.0-beta.2", "1.0.0-beta", "1.0.0-alpha.beta", "1.0.0-alpha.1",
        "1.0.0-alpha", "1.0.0-1"}},
      {"no sorting by text", {"1.10.0", "1.9.0", "1.2.0"}, "1.10.0", {"1.10.0", "1.9.0", "1.2.0"}},
      {"malformed",
       {"1.2", "1.2.3.4", "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-a_b", ""},
       "1.2.3.4",
       {"1.2", "1.2.3.4", "1.2.3-", "1.2.3+", "1.2.3-a..b", "1.2.3-a_b", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string map = "{";
    // Each manifest's url repeats its version text, so the entry's url shows which manifest was
    // used. The map text starts as "{", so a size above 1 means an entry is already there and a
    // comma is due.
    for (const auto& v : c.versions) map += (map.size() > 1 ? ", \"" : "\"") + v + "\": {\"url\": \"" + v + "\"}";
    const CatalogPackage p = entry(map + "}");
    EXPECT_EQ(p.latest_version, c.latest);
    EXPECT_EQ(p.url, c.latest) << "the latest version's manifest";
    EXPECT_EQ(p.versions, c.listed);
  }
  EXPECT_EQ(catalog::latest_version_order("1.0.0", "1.0.0"), std::strong_ordering::equal);
  // True means that the first text goes before the second, so a word does not go before a version.
  EXPECT_FALSE(catalog::version_text_newest_first("word", "1.0.0"));
  EXPECT_TRUE(catalog::version_text_newest_first("1.0.0", "word"));
  // Equal versions give false in the order a sort needs; a true here would break the strict
  // ordering that sorting requires.
  EXPECT_FALSE(catalog::version_text_newest_first("1.0.0", "v1.0.0"));
}

// The VPM part may be null as a whole, which differs from an empty object: the first gives no
// value, the second a value with nothing set.
TEST(SourceIndex, TheVpmPartOfASearchResult) {
  const struct {
    const char* text;
    std::string expected;  // "none", the display name and dependency names, or the failure
  } cases[] = {
      {"null", "none"},
      {R"({"displayName": "T", "vpmDependencies": {"a": "1", "b": "2"}, "x": 1})", "T:a,b"},
      {R"({"displayName": null, "vpmDependencies": null})", "-:"},
      {"{}", "-:"},
      {R"(["T", {"a": "1"}])", "T:a"},
      {"7", "invalid type: integer `7`, expected struct RawVpmMeta at line 1 column 1"},
      {R"({"displayName": "a", "displayName": "b"})", "duplicate field `displayName` at line 1 column 34"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    support::json::Reader r(c.text);
    auto meta = catalog::read_raw_vpm_meta(r);
    std::string got;
    if (!meta) {
      // This reader is called directly, so the message has its position but none of the index
      // parsers' prefixes.
      got = meta.error().message_with_position();
    } else if (const std::optional<catalog::RawVpmMeta>& vpm = *meta; !vpm) {
      got = "none";
    } else {
      // A missing and a null display name both show as "-".
      got = vpm->display_name.value_or("-") + ":";
      // A trailing colon means that no name has been added yet: "T:" becomes "T:a", then "T:a,b".
      for (const auto& [name, range] : vpm->vpm_dependencies) got += (got.back() == ':' ? "" : ",") + name;
    }
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace source_index_test
