// The catalog document: its one writer, its strict reader, and the cache
// file's freshness by its last-write time.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/commands/environment/catalog/records.hpp>

#include "catalog_fixture.hpp"

namespace catalog_records_test {

namespace fs = std::filesystem;
namespace catalog = orvandel::commands::environment::catalog;
using catalog::CatalogPackage;
using catalog::CatalogRepo;
using catalog::GuiCatalog;
using catalog_fixture::at;
using catalog_fixture::set_write_time;

// Checks the catalog's JSON form in both directions and the cache file that holds it compressed. A
// sample package and repository exist twice, as records and as JSON text, and small helpers vary
// the text one member at a time. The read table built from them goes through the direct reader and
// then through the cache file, and both must agree on what is readable. Further tests cover the
// written text, staleness by write time and the cloning of a repository record.
std::string json_of(const GuiCatalog& c) {
  std::string out;
  catalog::write_catalog_json(c, out);
  return out;
}

// Sets just the three texts and leaves the rest at their defaults, which shows how absent values
// are written: null for the optional ones, [] for lists and "" for plain texts.
CatalogPackage bare_package() {
  CatalogPackage p;
  p.id = "p";
  p.display_name = "P";
  p.latest_version = "1.0.0";
  return p;
}

// Gives every member a value other than its default, so a member lost in writing or reading shows
// up as a difference. The values must match kFullMembers text for text; change both together.
CatalogPackage full_package() {
  CatalogPackage p;
  p.id = "com.a.b";
  p.display_name = "B";
  p.description = "d";
  p.authors = {"A", "B"};
  p.author = "A, B";
  p.latest_version = "2.0.0";
  p.versions = {"2.0.0", "1.0.0"};
  p.changelog_url = "https://c";
  p.documentation_url = "https://d";
  p.license = "MIT";
  p.unity = catalog::UnityMajorMinor{2022, 3};
  p.dependencies = {{"com.x", "1.0.0"}};
  p.vpm_dependencies = {"com.y"};
  p.legacy_packages = {"com.old"};
  p.url = "https://u";
  p.sources = {"vpm_catalog", "custom:abc"};
  return p;
}

CatalogRepo full_repo() { return {"https://r/index.json", "r", "R", {"com.a.b"}}; }

// The members of `full_package()` as written, in table order.
const std::vector<std::pair<std::string, std::string>> kFullMembers = {
    {"id", R"("com.a.b")"},
    {"display_name", R"("B")"},
    {"description", R"("d")"},
    {"authors", R"(["A","B"])"},
    {"author", R"("A, B")"},
    {"latest_version", R"("2.0.0")"},
    {"versions", R"(["2.0.0","1.0.0"])"},
    {"changelog_url", R"("https://c")"},
    {"documentation_url", R"("https://d")"},
    {"license", R"("MIT")"},
    {"unity", R"([2022,3])"},
    {"dependencies", R"([{"name":"com.x","version":"1.0.0"}])"},
    {"vpm_dependencies", R"(["com.y"])"},
    {"legacy_packages", R"(["com.old"])"},
    {"url", R"("https://u")"},
    {"sources", R"(["vpm_catalog","custom:abc"])"},
};
// The text of full_repo(), to be kept equal to it.
constexpr const char* kFullRepo = R"({"url":"https://r/index.json","name":"r","title":"R","package_ids":["com.a.b"]})";

/// The full package's object with `key` left out, `replaced` given another
/// value text, and `extra` appended (raw member text).
std::string package_object(std::string_view without = {}, std::string_view replaced = {}, std::string_view value = {},
                           std::string_view extra = {}) {
  std::string out = "{";
  for (const auto& [key, text] : kFullMembers) {
    // The default is an empty view, which equals no key, so nothing is left out unless a caller
    // asks.
    if (key == without) continue;
    // Looks at the text built so far rather than at the position, so leaving out the first key,
    // "id", doesn't produce a leading comma.
    if (out.size() > 1) out += ",";
    // The value goes in raw, so a caller passes finished JSON such as null or [2022], and a text
    // needs its own quotes.
    out += "\"" + key + "\":" + (key == replaced ? std::string(value) : text);
  }
  // Comes after all the regular members, which lets a case repeat a key, as in a second "id", or
  // add unknown ones.
  if (!extra.empty()) out += std::string(out.size() > 1 ? "," : "") + std::string(extra);
  return out + "}";
}

/// The full package's values as an array, the first `count` of them.
std::string package_array(std::size_t count) {
  std::string out = "[";
  for (std::size_t i = 0; i < count && i < kFullMembers.size(); ++i) {
    if (i != 0) out += ",";
    out += kFullMembers[i].second;
  }
  // Beyond the 16 real values the array is filled with null, so a count of 17 gives the whole
  // package plus one value too many.
  for (std::size_t i = kFullMembers.size(); i < count; ++i) out += ",null";
  return out + "]";
}

// Wraps exactly one package and one repository, inserted as they are, so malformed pieces stay
// malformed.
std::string document(std::string_view package, std::string_view repo = kFullRepo) {
  return std::string(R"({"packages":[)") + std::string(package) + R"(],"repositories":[)" + std::string(repo) + "]}";
}

// The record counterpart of document(package_object()); many read cases expect exactly this value.
GuiCatalog full_catalog() { return {{full_package()}, {full_repo()}}; }

// Applies the change to a fresh catalog, so one case's edit can't leak into another.
GuiCatalog with_package(const std::function<void(CatalogPackage&)>& change) {
  GuiCatalog c = full_catalog();
  change(c.packages[0]);
  return c;
}

TEST(CatalogJson, WritesEveryKeyCompactlyInTableOrder) {
  CatalogPackage escaped = bare_package();
  escaped.description = "q\"b\\s\b\t\n\f\r\x01\x1f \xc3\xa9\xe2\x9c\x93/";
  const struct {
    const char* name;
    GuiCatalog catalog;
    std::string expected;
  } cases[] = {
      {"empty", {}, R"({"packages":[],"repositories":[]})"},
      {"every optional value absent",
       {{bare_package()}, {}},
       R"({"packages":[{"id":"p","display_name":"P","description":"","authors":[],"author":"","latest_version":"1.0.0",)"
       R"("versions":[],"changelog_url":null,"documentation_url":null,"license":null,"unity":null,"dependencies":[],)"
       R"("vpm_dependencies":[],"legacy_packages":[],"url":null,"sources":[]}],"repositories":[]})"},
      {"every value present", full_catalog(), document(package_object())},
      {"escapes",
       {{escaped}, {{"u", "n", "t\x7f", {}}}},
       R"({"packages":[{"id":"p","display_name":"P","description":"q\"b\\s\b\t\n\f\r\u0001\u001f )"
       "\xc3\xa9\xe2\x9c\x93/"
       R"(","authors":[],"author":"","latest_version":"1.0.0","versions":[],"changelog_url":null,)"
       R"("documentation_url":null,"license":null,"unity":null,"dependencies":[],"vpm_dependencies":[],)"
       R"("legacy_packages":[],"url":null,"sources":[]}],"repositories":[{"url":"u","name":"n","title":"t)"
       "\x7f"
       R"(","package_ids":[]}]})"},
      {"largest unity", with_package([](CatalogPackage& p) {
         // The top of both ranges; the read cases show 65536 and 256 being refused.
         p.unity = catalog::UnityMajorMinor{65535, 255};
       }),
       document(package_object({}, "unity", "[65535,255]"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json_of(c.catalog), c.expected);
    // What was written reads back equal, absent values included.
    auto back = catalog::read_catalog_json(json_of(c.catalog));
    // Stops the whole test on a failed read, since the next line dereferences the result.
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, c.catalog);
  }
  // Appends to what the list holds.
  std::string out = "x";
  catalog::write_catalog_json({}, out);
  EXPECT_EQ(out, R"(x{"packages":[],"repositories":[]})");
}

// One input for the reader. The document is raw text and needn't be valid JSON.
struct ReadCase {
  std::string name;
  std::string document;
  std::optional<GuiCatalog> expected;  // nothing: unreadable
};

// Builds the table of inputs and what the reader must make of them. Unknown keys are skipped, even
// repeated, but a known key given twice is refused although both values agree. Null is accepted
// for an optional value such as unity, not for a text or a list. Arrays are read by position, and
// there a package may lack only its last value: 15 values read with empty sources, while 14 fail,
// although an object may omit url.
std::vector<ReadCase> read_cases() {
  std::vector<ReadCase> cases = {
      {"as written", document(package_object()), full_catalog()},
      {"extra keys at the top",
       R"({"version":7,"packages":[],"more":{"a":[1,{"b":null}],"c":"x"},"repositories":[],"more":true})",
       GuiCatalog{}},
      {"extra keys inside a package and a repository",
       document(package_object({}, {}, {}, R"("keywords":["a",{"b":[]}],"keywords":null)"),
                R"({"url":"https://r/index.json","x":1,"name":"r","title":"R","package_ids":["com.a.b"]})"),
       full_catalog()},
      {"a repository without title and package ids", document(package_object(), R"({"url":"u","name":"n"})"),
       GuiCatalog{{full_package()}, {{"u", "n", "", {}}}}},
      {"id twice", document(package_object({}, {}, {}, R"("id":"com.a.b")")), std::nullopt},
      {"a repository url twice", document(package_object(), R"({"url":"u","name":"n","url":"u"})"), std::nullopt},
      {"a repository without url", document(package_object(), R"({"name":"n"})"), std::nullopt},
      {"a repository without name", document(package_object(), R"({"url":"u"})"), std::nullopt},
      {"a dependency without version", document(package_object({}, "dependencies", R"([{"name":"com.x"}])")),
       std::nullopt},
      {"a dependency without name", document(package_object({}, "dependencies", R"([{"version":"1.0.0"}])")),
       std::nullopt},
      {"no repositories", R"({"packages":[]})", std::nullopt},
      {"no packages", R"({"repositories":[]})", std::nullopt},
      {"null for a text", document(package_object({}, "display_name", "null")), std::nullopt},
      {"null for a list", document(package_object({}, "versions", "null")), std::nullopt},
      {"a number in a list of texts", document(package_object({}, "sources", R"(["vpmm",1])")), std::nullopt},
      {"unity null", document(package_object({}, "unity", "null")),
       with_package([](CatalogPackage& p) { p.unity.reset(); })},
      {"unity of three numbers", document(package_object({}, "unity", "[2022,3,1]")), std::nullopt},
      {"unity of one number", document(package_object({}, "unity", "[2022]")), std::nullopt},
      {"unity major 65536", document(package_object({}, "unity", "[65536,3]")), std::nullopt},
      {"unity minor 256", document(package_object({}, "unity", "[2022,256]")), std::nullopt},
      {"unity negative", document(package_object({}, "unity", "[-1,3]")), std::nullopt},
      {"unity fractional", document(package_object({}, "unity", "[2022.0,3]")), std::nullopt},
      {"unity as a text", document(package_object({}, "unity", R"("2022.3")")), std::nullopt},
      {"trailing whitespace", document(package_object()) + " \t\r\n ", full_catalog()},
      {"a trailing letter", document(package_object()) + " x", std::nullopt},
      {"a second document", document(package_object()) + "{}", std::nullopt},
      {"a leading byte order mark", "\xef\xbb\xbf" + document(package_object()), std::nullopt},
      {"whitespace between tokens", " { \"packages\" : [ ] ,\n\"repositories\" :\t[ ] } ", GuiCatalog{}},
      {"the array form without sources", document(package_array(15)),
       with_package([](CatalogPackage& p) { p.sources.clear(); })},
      {"the array form whole", document(package_array(16)), full_catalog()},
      {"the array form without url", document(package_array(14)), std::nullopt},
      {"the array form with one value too many", document(package_array(17)), std::nullopt},
      {"a repository as an array of two", document(package_object(), R"(["u","n"])"),
       GuiCatalog{{full_package()}, {{"u", "n", "", {}}}}},
      {"a repository as an array of three", document(package_object(), R"(["u","n","t"])"),
       GuiCatalog{{full_package()}, {{"u", "n", "t", {}}}}},
      {"a repository as an array of one", document(package_object(), R"(["u"])"), std::nullopt},
      {"the catalog as an array", "[[" + package_object() + "],[" + kFullRepo + "]]", full_catalog()},
      {"a syntax error", document(package_object()).substr(0, 40), std::nullopt},
      {"empty", "", std::nullopt},
  };
  // Each key of a package left out: a required one makes the document
  // unreadable, any other takes its default.
  const std::vector<std::pair<std::string, std::function<void(CatalogPackage&)>>> defaults = {
      {"versions", [](CatalogPackage& p) { p.versions.clear(); }},
      {"changelog_url", [](CatalogPackage& p) { p.changelog_url.reset(); }},
      {"documentation_url", [](CatalogPackage& p) { p.documentation_url.reset(); }},
      {"license", [](CatalogPackage& p) { p.license.reset(); }},
      {"unity", [](CatalogPackage& p) { p.unity.reset(); }},
      {"dependencies", [](CatalogPackage& p) { p.dependencies.clear(); }},
      {"vpm_dependencies", [](CatalogPackage& p) { p.vpm_dependencies.clear(); }},
      {"legacy_packages", [](CatalogPackage& p) { p.legacy_packages.clear(); }},
      {"url", [](CatalogPackage& p) { p.url.reset(); }},
      {"sources", [](CatalogPackage& p) { p.sources.clear(); }},
  };
  // Pairs the text without the key with the full catalog whose same member is back at its default,
  // so the other members are checked as well.
  for (const auto& [key, reset] : defaults) {
    cases.push_back({"without " + key, document(package_object(key)), with_package(reset)});
  }
  // With the list above, this names each of the 16 members once. An empty description is valid, as
  // bare_package() shows, but its key must still be there.
  for (const char* key : {"id", "display_name", "description", "authors", "author", "latest_version"}) {
    cases.push_back({std::string("without ") + key, document(package_object(key)), std::nullopt});
  }
  return cases;
}

// Adds the cache file to the shared fixture, whose LOCALAPPDATA points into a temporary folder.
// The fixture's TearDown expects no log records, so a refused cache has to be refused silently.
class CatalogCache : public catalog_fixture::CatalogFiles {
 protected:
  // 2026-03-01 12:00:00 UTC.
  static constexpr std::int64_t kNoon = 1772366400;

  fs::path path() const { return *catalog::catalog_cache_path(); }

  // Compresses whatever it is given, readable or not, so a bad document reaches the JSON reader
  // instead of failing at decompression. Writing the file also renews its write time, so
  // set_write_time must come after this call.
  void store(std::string_view bytes) { orvandel::testing::write_file(path(), *catalog::compress_cache_bytes(bytes)); }
};

// Runs each case twice, straight from the text and through the cache file, so that the cache gives
// a catalog exactly when the direct reader does.
TEST_F(CatalogCache, TheReaderGivesAWholeCatalogOrNothing) {
  for (const auto& c : read_cases()) {
    SCOPED_TRACE(c.name);
    auto direct = catalog::read_catalog_json(c.document);
    // The error text is only fetched when the read failed, as a successful result holds none.
    EXPECT_EQ(direct.has_value(), c.expected.has_value()) << (direct ? "read" : direct.error().to_string());
    // Both sides are tested, so a mismatch already reported above doesn't lead to reading an empty
    // value.
    if (direct && c.expected) {
      EXPECT_EQ(*direct, *c.expected);
    }
    // The same through the cache file.
    store(c.document);
    set_write_time(path(), kNoon);
    // The clock is passed in, which fixes the age at 60 seconds and makes a readable cache fresh
    // whenever the test runs.
    auto cached = catalog::read_catalog_cache([] { return at(kNoon + 60); });
    ASSERT_EQ(cached.has_value(), c.expected.has_value());
    if (cached && c.expected) {
      EXPECT_EQ(cached->catalog, *c.expected);
      EXPECT_FALSE(cached->stale);
    }
  }
}

// Both times are cut down to whole seconds before subtracting, and the cache is fresh while the
// difference is from 0 to 21599. Written at 12:00:00.9 and read at 18:00:00.0 it is 21600 and so
// stale, though less than six hours passed. Written at .5 and read at .2 of the same second it is
// 0 and fresh, while a write second ahead of the clock gives -1 and is stale. A time before 1970
// means no cache at all; half a second before must not round up to 0.
TEST_F(CatalogCache, StalenessComesFromTheWriteTimeInWholeSeconds) {
  const GuiCatalog written = full_catalog();
  const struct {
    const char* name;
    std::int64_t written_s;
    long written_ns;
    std::int64_t now_s;
    std::int64_t now_ns;
    std::optional<bool> stale;  // nothing: no cache
  } cases[] = {
      {"5:59:59 ago", kNoon, 0, kNoon + 6 * 3600 - 1, 0, false},
      {"5:59:59.9999999 ago", kNoon, 0, kNoon + 6 * 3600 - 1, 999'999'900, false},
      {"6:00:00 ago", kNoon, 0, kNoon + 6 * 3600, 0, true},
      {"a day ago", kNoon, 0, kNoon + 24 * 3600, 0, true},
      {"12:00:00.9 read at 18:00:00.0", kNoon, 900'000'000, kNoon + 6 * 3600, 0, true},
      {"12:00:00.5 read at 12:00:00.2", kNoon, 500'000'000, kNoon, 200'000'000, false},
      {"just now", kNoon, 0, kNoon, 0, false},
      {"a second in the future", kNoon, 0, kNoon - 1, 0, true},
      {"a tick before the write second", kNoon, 0, kNoon - 1, 999'999'900, true},
      {"in 1970", 0, 0, 3600, 0, false},
      {"before 1970", -1, 0, kNoon, 0, std::nullopt},
      {"half a second before 1970", -1, 500'000'000, kNoon, 0, std::nullopt},
  };
  std::string bytes;
  catalog::write_catalog_json(written, bytes);
  // Stored once, because the cases differ only in write time and clock; the bytes stay the same
  // throughout.
  store(bytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to come before the read, which takes the file's age from this time.
    set_write_time(path(), c.written_s, c.written_ns);
    auto cached = catalog::read_catalog_cache([&] { return at(c.now_s, c.now_ns); });
    ASSERT_EQ(cached.has_value(), c.stale.has_value());
    // For the times before 1970 there is no cache, so there is nothing further to compare.
    if (!cached || !c.stale) continue;
    EXPECT_EQ(cached->stale, *c.stale);
    // A stale cache is read whole like a fresh one.
    EXPECT_EQ(cached->catalog, written);
  }
  // No file at all.
  fs::remove(path());
  EXPECT_FALSE(catalog::read_catalog_cache([] { return at(kNoon); }).has_value());
}

TEST(CatalogRepoRecord, TheCloneIsDeep) {
  const CatalogRepo repo = full_repo();
  CatalogRepo copy = catalog::catalog_repo_record_clone(repo);
  EXPECT_EQ(copy, repo);
  // Growing the copy's list must leave the original at one id; a list shared between the two would
  // show two.
  copy.package_ids.emplace_back("com.more");
  EXPECT_EQ(repo.package_ids.size(), 1u);
}

}  // namespace catalog_records_test
