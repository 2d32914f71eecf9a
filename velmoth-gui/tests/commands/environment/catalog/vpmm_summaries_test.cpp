// The VPMM summaries document: its strict reader, its compact writer, and
// loading it from its cache file.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/commands/environment/vpmm/summaries.hpp>

#include "catalog_fixture.hpp"

namespace vpmm_summaries_test {

namespace fs = std::filesystem;
namespace catalog = orvandel::commands::environment::catalog;
namespace vpmm = orvandel::commands::environment::vpmm;
using vpmm::DependentInfo;
using vpmm::SummaryStore;
using vpmm::VpmmSummary;

std::string text_of(const SummaryStore& store) {
  std::string out;
  vpmm::write_summary_store(store, out);
  return out;
}

// The members stand in the writer's own order without spaces, because the writer test pastes this
// text into its expected document. Reordering it would break that comparison even though the
// reader would still accept it.
constexpr const char* kSummary =
    R"({"version":"1.2.0","tests_passed":3,"tests_warned":1,"tests_failed":1,"failed_checks":["Compile"],)"
    R"("compile_verified":true,"unity_eras":["2022"],"kind":"avatar","size":1024,"updated_at":"2026-01-02T03:04:05Z"})";
// The blanks around Tool matter: reader and writer must both keep a display name untrimmed, and a
// trimmed text would no longer equal dependent().
constexpr const char* kDependent =
    R"({"display_name":" Tool ","version":"1.2.0","deps":["com.b"],"user_repos":["https://r/index.json"]})";

// The value kSummary parses to, filled by position in the field order of VpmmSummary. Text and
// list have to change together: 3, 1, 1 are the passed, warned and failed counts.
VpmmSummary summary() {
  return {"1.2.0", 3, 1, 1, {"Compile"}, true, {"2022"}, "avatar", 1024, "2026-01-02T03:04:05Z"};
}
DependentInfo dependent() { return {" Tool ", "1.2.0", {"com.b"}, {"https://r/index.json"}}; }

// Both entries go under com.a, and an argument of nullopt leaves its map empty. The times 5 and 4
// match the ones document() writes and differ from each other, so swapped fields would show.
SummaryStore store_of(std::optional<VpmmSummary> s, std::optional<DependentInfo> d = std::nullopt) {
  SummaryStore store;
  store.synced_at_ms = 5;
  store.full_at_ms = 4;
  if (s) store.packages.emplace("com.a", std::move(*s));
  if (d) store.dependents.emplace("com.a", std::move(*d));
  return store;
}

/// A document with one summary and one dependent given as texts.
std::string document(std::string_view summary_text, std::string_view dependent_text = kDependent) {
  return std::string(R"({"synced_at_ms":5,"full_at_ms":4,"packages":{"com.a":)") + std::string(summary_text) +
         R"(},"dependents":{"com.a":)" + std::string(dependent_text) + "}}";
}

/// `kSummary` with the member `key` left out or given `value`.
std::string summary_with(std::string_view key, std::optional<std::string_view> value) {
  // Works on the text and not on parsed JSON, so the value can be anything, even one that brings
  // further members: for size, the value 1,"size":2 yields a summary with that key twice. The key
  // has to be one of kSummary's own, as the code relies on finding it.
  std::string s = kSummary;
  const std::string quoted = "\"" + std::string(key) + "\":";
  const auto start = s.find(quoted);
  // A member ends at the next comma followed by a quote; for size that is the comma before
  // "updated_at". This holds only while the lists in kSummary have one item each, since a second
  // text item would look like the start of the next member.
  auto end = s.find(",\"", start + quoted.size());
  // updated_at is the last member, so nothing follows it and its end is the closing brace, which
  // the tail must keep.
  if (end == std::string::npos) end = s.size() - 1;
  if (value) return s.substr(0, start) + quoted + std::string(*value) + s.substr(end);
  // version comes first and has no comma before it, so the comma after it is dropped instead by
  // starting at end + 1.
  if (start == 1) return "{" + s.substr(end + 1);
  // Other members take the comma in front of them along, which also works for the last one:
  // without updated_at the text ends in 1024}.
  return s.substr(0, start - 1) + s.substr(end);
}

template <class F>
SummaryStore changed(F change) {
  // Each expected value is the full store with one edit, so equality also shows that the other
  // fields were read untouched.
  SummaryStore store = store_of(summary(), dependent());
  change(store);
  return store;
}

TEST(VpmmSummaries, TheReaderTakesAWholeStoreOrNothing) {
  // A row whose expected value is nullopt must be refused as a whole; no row expects a partly read
  // store. A repeated key of a fixed-shape object is refused, while a repeated package name is map
  // data and the later entry replaces the earlier one.
  const struct {
    std::string name;
    // The number rows sit on the edges of the types: counts are unsigned 32-bit, so 4294967295 is
    // read and 4294967296 refused, and 1.0 is refused although its value is whole. Sizes are
    // unsigned and times signed 64-bit values.
    std::string document;
    // Arrays stand for objects by position. A summary needs all ten items even though some may be
    // null, whereas a dependent may stop after three, which leaves user_repos empty.
    std::optional<SummaryStore> expected;
  } cases[] = {
      {"as written", document(kSummary), store_of(summary(), dependent())},
      {"an empty object", "{}", SummaryStore{}},
      {"only synced_at_ms", R"({"synced_at_ms":1700000000000})", SummaryStore{1700000000000, 0, {}, {}}},
      {"negative times", R"({"synced_at_ms":-1,"full_at_ms":-9223372036854775808})",
       SummaryStore{-1, INT64_MIN, {}, {}}},
      {"unknown keys at every level",
       R"({"x":[1,{"y":null}],"synced_at_ms":5,"full_at_ms":4,"packages":{"com.a":)" +
           summary_with("kind", R"("avatar","extra":{"a":1})") + R"(},"dependents":{"com.a":)" + kDependent +
           R"(},"x":2})",
       store_of(summary(), dependent())},
      {"packages twice", R"({"packages":{},"packages":{}})", std::nullopt},
      {"a summary key twice", document(summary_with("size", "1,\"size\":2")), std::nullopt},
      {"a repeated package name: the later wins",
       R"({"packages":{"com.a":)" + summary_with("version", R"("0.1.0")") + R"(,"com.a":)" + kSummary + "}}",
       SummaryStore{0, 0, {{"com.a", summary()}}, {}}},
      {"without failed_checks", document(summary_with("failed_checks", std::nullopt)),
       changed([](SummaryStore& s) { s.packages["com.a"].failed_checks.clear(); })},
      {"without unity_eras", document(summary_with("unity_eras", std::nullopt)), std::nullopt},
      {"without version", document(summary_with("version", std::nullopt)), std::nullopt},
      {"without tests_passed", document(summary_with("tests_passed", std::nullopt)), std::nullopt},
      {"without tests_warned", document(summary_with("tests_warned", std::nullopt)), std::nullopt},
      {"without tests_failed", document(summary_with("tests_failed", std::nullopt)), std::nullopt},
      {"a dependent without user_repos",
       document(kSummary, R"({"display_name":" Tool ","version":"1.2.0","deps":["com.b"]})"),
       changed([](SummaryStore& s) { s.dependents["com.a"].user_repos.clear(); })},
      {"a dependent without deps", document(kSummary, R"({"display_name":"T","version":"1"})"), std::nullopt},
      {"a dependent without display_name", document(kSummary, R"({"version":"1","deps":[]})"), std::nullopt},
      {"null optional values", document(summary_with("compile_verified", "null")),
       changed([](SummaryStore& s) { s.packages["com.a"].compile_verified.reset(); })},
      {"null kind", document(summary_with("kind", "null")),
       changed([](SummaryStore& s) { s.packages["com.a"].kind.reset(); })},
      {"null size", document(summary_with("size", "null")),
       changed([](SummaryStore& s) { s.packages["com.a"].size.reset(); })},
      {"null updated_at", document(summary_with("updated_at", "null")),
       changed([](SummaryStore& s) { s.packages["com.a"].updated_at.reset(); })},
      {"compile_verified false", document(summary_with("compile_verified", "false")),
       changed([](SummaryStore& s) { s.packages["com.a"].compile_verified = false; })},
      {"null version", document(summary_with("version", "null")), std::nullopt},
      {"null tests_passed", document(summary_with("tests_passed", "null")), std::nullopt},
      {"null failed_checks", document(summary_with("failed_checks", "null")), std::nullopt},
      {"null unity_eras", document(summary_with("unity_eras", "null")), std::nullopt},
      {"null deps", document(kSummary, R"({"display_name":"T","version":"1","deps":null})"), std::nullopt},
      {"null user_repos", document(kSummary, R"({"display_name":"T","version":"1","deps":[],"user_repos":null})"),
       std::nullopt},
      {"null synced_at_ms", R"({"synced_at_ms":null})", std::nullopt},
      {"null packages", R"({"packages":null})", std::nullopt},
      {"a count of 4294967295", document(summary_with("tests_passed", "4294967295")),
       changed([](SummaryStore& s) { s.packages["com.a"].tests_passed = 4294967295u; })},
      {"a count of 4294967296", document(summary_with("tests_passed", "4294967296")), std::nullopt},
      {"a negative count", document(summary_with("tests_warned", "-1")), std::nullopt},
      {"a fractional count", document(summary_with("tests_failed", "1.5")), std::nullopt},
      {"a count written with a fraction", document(summary_with("tests_failed", "1.0")), std::nullopt},
      {"a fractional time", R"({"synced_at_ms":1.5})", std::nullopt},
      {"a time beyond 64 bits", R"({"full_at_ms":9223372036854775808})", std::nullopt},
      {"the largest size", document(summary_with("size", "18446744073709551615")),
       changed([](SummaryStore& s) { s.packages["com.a"].size = UINT64_MAX; })},
      {"a size beyond 64 bits", document(summary_with("size", "18446744073709551616")), std::nullopt},
      {"a negative size", document(summary_with("size", "-1")), std::nullopt},
      {"a compile flag as a text", document(summary_with("compile_verified", R"("yes")")), std::nullopt},
      {"a text after the document", "{} x", std::nullopt},
      {"whitespace after the document", "{} \n", SummaryStore{}},
      {"a byte order mark", "\xef\xbb\xbf{}", std::nullopt},
      {"the summary as an array of ten",
       document(R"(["1.2.0",3,1,1,["Compile"],true,["2022"],"avatar",1024,"2026-01-02T03:04:05Z"])"),
       store_of(summary(), dependent())},
      {"the summary as an array of nine", document(R"(["1.2.0",3,1,1,["Compile"],true,["2022"],"avatar",1024])"),
       std::nullopt},
      {"the dependent as an array of three", document(kSummary, R"([" Tool ","1.2.0",["com.b"]])"),
       changed([](SummaryStore& s) { s.dependents["com.a"].user_repos.clear(); })},
      {"the dependent as an array of two", document(kSummary, R"([" Tool ","1.2.0"])"), std::nullopt},
      {"the store as an empty array", "[]", SummaryStore{}},
      {"the store as an array of one", "[7]", SummaryStore{7, 0, {}, {}}},
      {"a map as an array", R"({"packages":[]})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = vpmm::read_summary_store(c.document);
    // Ends the test at the first row with the wrong kind of outcome, showing either what was read
    // or why it was refused.
    ASSERT_EQ(read.has_value(), c.expected.has_value()) << (read ? text_of(*read) : read.error().to_string());
    if (read && c.expected) {
      EXPECT_EQ(*read, *c.expected);
    }
  }
  // Each optional value of a summary may be left out.
  for (const char* key : {"compile_verified", "kind", "size", "updated_at", "failed_checks"}) {
    // failed_checks is a plain list and not an optional, but it belongs here because leaving it
    // out is accepted and gives an empty list; unity_eras is refused in the same situation.
    SCOPED_TRACE(key);
    auto read = vpmm::read_summary_store(document(summary_with(key, std::nullopt)));
    ASSERT_TRUE(read.has_value()) << read.error().to_string();
    const VpmmSummary& s = read->packages.at("com.a");
    EXPECT_EQ(s.version, "1.2.0");
    // Each of these lines compares two truths: a value is absent exactly when its key is the one
    // left out. A reader that also lost a neighbouring member would fail here.
    EXPECT_EQ(std::string_view(key) == "compile_verified", !s.compile_verified.has_value());
    EXPECT_EQ(std::string_view(key) == "kind", !s.kind.has_value());
    EXPECT_EQ(std::string_view(key) == "size", !s.size.has_value());
    EXPECT_EQ(std::string_view(key) == "updated_at", !s.updated_at.has_value());
    EXPECT_EQ(std::string_view(key) == "failed_checks", s.failed_checks.empty());
  }
}

TEST(VpmmSummaries, TheWriterIsCompactInKeyOrder) {
  // Zero times and empty maps are written out; no member is dropped for holding its default.
  EXPECT_EQ(text_of({}), R"({"synced_at_ms":0,"full_at_ms":0,"packages":{},"dependents":{}})");

  SummaryStore store;
  store.synced_at_ms = -3;
  store.full_at_ms = 1700000000000;
  // With the optionals absent and the lists empty, this shows the two notations: null for an
  // absent value, [] for an empty list.
  VpmmSummary bare{"1.0.0", 0, 0, 0, {}, std::nullopt, {}, std::nullopt, std::nullopt, std::nullopt};
  // com.b goes in before com.a while the expected text has com.a first, so the order must come
  // from the names and not from insertion.
  store.packages.emplace("com.b", bare);
  store.packages.emplace("com.a", summary());
  store.dependents.emplace("com.b", DependentInfo{"B", "1.0.0", {}, {}});
  store.dependents.emplace("com.a", dependent());
  const std::string expected =
      std::string(R"({"synced_at_ms":-3,"full_at_ms":1700000000000,"packages":{"com.a":)") + kSummary +
      R"(,"com.b":{"version":"1.0.0","tests_passed":0,"tests_warned":0,"tests_failed":0,"failed_checks":[],)"
      R"("compile_verified":null,"unity_eras":[],"kind":null,"size":null,"updated_at":null}},"dependents":{"com.a":)" +
      kDependent + R"(,"com.b":{"display_name":"B","version":"1.0.0","deps":[],"user_repos":[]}}})";
  EXPECT_EQ(text_of(store), expected);
  // The same store, entered in another order, writes the same bytes.
  SummaryStore again;
  again.synced_at_ms = -3;
  again.full_at_ms = 1700000000000;
  again.dependents.emplace("com.a", dependent());
  again.dependents.emplace("com.b", DependentInfo{"B", "1.0.0", {}, {}});
  again.packages.emplace("com.a", summary());
  again.packages.emplace("com.b", bare);
  EXPECT_EQ(text_of(again), expected);

  // Written, read back equal: the compile flag true, false and absent.
  for (std::optional<bool> flag : {std::optional<bool>(true), std::optional<bool>(false), std::optional<bool>()}) {
    SummaryStore s = store;
    s.packages["com.a"].compile_verified = flag;
    // JSON requires the quote and the control byte 1 to be escaped, while the bytes C3 A9 form one
    // UTF-8 letter. Reading back equal shows that the writer's escapes and the reader agree.
    s.packages["com.a"].failed_checks = {"a\"b", "\xc3\xa9\x01"};
    auto back = vpmm::read_summary_store(text_of(s));
    ASSERT_TRUE(back.has_value()) << back.error().to_string();
    EXPECT_EQ(*back, s);
  }
}

class VpmmSummariesFile : public catalog_fixture::CatalogFiles {
 protected:
  support::tasks::Pool pool{{.name = "summaries-test", .max_threads = 2}};
};

TEST_F(VpmmSummariesFile, LoadingGivesTheStoredSummariesOrTheEmptyStore) {
  const fs::path path = *catalog::vpmm_summaries_cache_path();
  // Nothing has been stored by this test yet. Loading has no error result to check: a cache
  // without usable content shows as an empty store.
  EXPECT_EQ(catalog::load_vpmm_summaries(pool), SummaryStore{});

  const SummaryStore store = store_of(summary(), dependent());
  ASSERT_TRUE(catalog::write_brotli_cache_file(path, text_of(store)).has_value());
  EXPECT_EQ(catalog::load_vpmm_summaries(pool), store);

  // Each text is compressed properly, so it gets past decompression and has to be refused by the
  // strict reader. The second is the good store with one character after it.
  for (const std::string& bad :
       {std::string("not json"), text_of(store) + "x", std::string(R"({"packages":{},"packages":{}})"),
        document(summary_with("unity_eras", std::nullopt))}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(catalog::write_brotli_cache_file(path, bad).has_value());
    // The full store was loaded before this loop, so an empty result also shows that nothing of it
    // is carried over.
    EXPECT_EQ(catalog::load_vpmm_summaries(pool), SummaryStore{});
  }
  // Raw bytes that are no stream at all.
  orvandel::testing::write_file(path, text_of(store));
  // The same text was accepted when stored compressed; here it is plain JSON, so the decompression
  // step is what has to turn it away.
  EXPECT_EQ(catalog::load_vpmm_summaries(pool), SummaryStore{});
}

}  // namespace vpmm_summaries_test
