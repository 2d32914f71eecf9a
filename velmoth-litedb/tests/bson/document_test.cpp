// Documents: the case-blind name rule, insertion order, replacement in place,
// removal, the zero-byte refusal and deep copies.

#include <array>

#include "bson_test_support.hpp"

#include <velmoth_litedb/bson/text.hpp>

namespace document_test {

using namespace bson_test;

TEST(NameRule, UpperCaseMappingDecidesEquality) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  // The byte lengths of equal names may differ: U+FB00 takes three bytes and "FF" two, so a
  // comparison must not reject on length first. The literal before "e" is split because a hex
  // escape would otherwise swallow that letter as another digit.
  for (const auto& c : std::vector<Case>{
           {"Path", "PATH", true},
           {"path", "PATH", true},
           {"stra\xC3\x9F" "e", "STRASSE", true},  // ß -> SS
           {"Strasse", "STRASSE", true},
           {"stra\xC3\x9F", "STRASSE", false},  // the mapped sequences end apart
           {"\xEF\xAC\x80", "FF", true},        // U+FB00 ﬀ -> FF
           {"\xC4\xB1", "i", true},             // U+0131 dotless i -> I
           {"\xC4\xB0", "i", false},            // U+0130 maps to itself
           {"\xC4\xB0", "\xC4\xB0", true},
           {"\xC7\x84", "\xC7\x85", true},      // U+01C4 Ǆ, U+01C5 ǅ
           {"\xC7\x85", "\xC7\x86", true},      // U+01C6 ǆ
           {"\xC2\xB5", "\xCE\x9C", true},      // U+00B5 micro sign -> U+039C
           {"\xC3\xA9", "\xC3\x89", true},      // é, É
           {"a_1", "A_1", true},
           {"[", "{", false},                   // below U+00B5 only a-z change
           {"`", "@", false},
           {"", "", true},
           {"\xFF", "\xFE", false},             // invalid bytes stay distinct
       }) {
    EXPECT_EQ(eq_ignore_case(c.a, c.b), c.same) << c.a << " / " << c.b;
    // Equal names must hash alike under the same keys, or a hashed lookup would miss them.
    // Different names may collide, so nothing is asserted about their hashes.
    if (c.same) {
      const HashKeys keys{1, 2};
      EXPECT_EQ(hash_ignore_case(c.a, keys), hash_ignore_case(c.b, keys)) << c.a;
    }
  }
}

TEST(NameRule, HashFeedsMappedCodePointsAsFourBytes) {
  SipHasher13 direct(7, 9);
  // The one code point U+00DF maps to two, each written as a 32-bit value. Equality with the
  // direct hasher also shows that no terminator or length is fed in besides them.
  for (char32_t c : {U'S', U'S'}) direct.write_u32(static_cast<std::uint32_t>(c));
  EXPECT_EQ(hash_ignore_case("\xC3\x9F", HashKeys{7, 9}), direct.finish());
}

TEST(SipHash, MatchesPublishedVectors) {
  // The 2-4 variant's published vectors for the key 00 01 .. 0F.
  const std::uint64_t k0 = 0x0706050403020100ULL;
  // Each half is eight key bytes read as a little-endian number, so byte 08 is the lowest here.
  const std::uint64_t k1 = 0x0F0E0D0C0B0A0908ULL;
  SipHasher<2, 4> empty(k0, k1);
  EXPECT_EQ(empty.finish(), 0x726fdb47dd0e0e31ULL);
  SipHasher<2, 4> fifteen(k0, k1);
  // Fifteen bytes make one full 8-byte word and seven left over, so both the block step and the
  // padded tail are exercised, with the input arriving byte by byte.
  for (std::uint8_t i = 0; i < 15; ++i) fifteen.write_u8(i);
  EXPECT_EQ(fifteen.finish(), 0xa129ca6149be45e5ULL);
}

TEST(Document, InsertReplacesInPlaceKeepingTheFirstName) {
  BsonDocument d;
  auto first = d.insert_full("Path", "one");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->index, 0U);
  EXPECT_FALSE(first->old.has_value());
  ASSERT_TRUE(d.insert_full("Other", 2).has_value());

  auto second = d.insert_full("PATH", "two");
  ASSERT_TRUE(second.has_value());
  // A match under the name rule reuses the slot: the index stays 0, the former value is handed
  // back and the spelling "Path" is not replaced by "PATH".
  EXPECT_EQ(second->index, 0U);
  ASSERT_TRUE(second->old.has_value());
  EXPECT_EQ(*second->old, BsonValue("one"));
  ASSERT_EQ(d.size(), 2U);
  EXPECT_EQ(d.at(0).name, "Path");
  EXPECT_EQ(d.at(0).value, BsonValue("two"));

  // Lookups by the name rule.
  BsonDocument s = doc({{"STRASSE", 1}, {"I", 2}, {"x", 3}});
  // The stored name is plain ASCII and the one asked for is not, so both sides have to go through
  // the upper-case mapping.
  EXPECT_EQ(s.get_index_of("stra\xC3\x9F" "e"), 0U);
  ASSERT_NE(s.get("\xC4\xB1"), nullptr);
  EXPECT_EQ(*s.get("\xC4\xB1"), BsonValue(2));
  EXPECT_EQ(s.get("y"), nullptr);
}

TEST(Document, LookupsOnEmptyAndOneFieldDocuments) {
  BsonDocument empty;
  EXPECT_EQ(empty.get("a"), nullptr);
  EXPECT_FALSE(empty.get_index_of("a").has_value());
  // Removing an absent name, even from an empty document, answers none.
  EXPECT_FALSE(empty.remove("a").has_value());
  BsonDocument one = doc({{"a", 1}});
  EXPECT_EQ(one.get("b"), nullptr);
  ASSERT_NE(one.get("A"), nullptr);
  // The empty name is a name like any other.
  ASSERT_TRUE(one.insert_full("", 5).has_value());
  ASSERT_NE(one.get(""), nullptr);
  EXPECT_EQ(*one.get(""), BsonValue(5));
}

TEST(Document, FewAndManyFieldsAnswerLookupsByTheSameRule) {
  // A document of a few fields reads its names in turn, a larger one hashes:
  // both follow the name rule, ASCII names and names whose upper case is
  // longer or shorter alike ("stra\u00DFe", U+FB00, U+0131 dotless i).
  const std::vector<std::string> names = {"Path", std::string("stra\xC3\x9F") + "e", "\xEF\xAC\x80", "\xC4\xB1", "a_1",
                                          "["};
  struct Case {
    std::string asked;
    // Stored values are the indexes into `names`, so 1 means that the field with the sharp s was
    // found.
    int found;  // the value of the field found, or -1
  };
  // "STRAS" and "Pat" are beginnings of stored names and must not match. "[" and "{" differ by the
  // same bit as a letter's two cases, so folding by that bit alone would confuse them.
  const std::vector<Case> cases = {
      {"path", 0}, {"PATH", 0}, {"STRASSE", 1}, {"strasse", 1}, {"STRAS", -1}, {"ff", 2},
      {"I", 3},    {"A_1", 4},  {"[", 5},       {"{", -1},      {"Pat", -1},   {"", -1},
  };
  // The same questions are put to a document of 6 fields and to one of 46, so the two ways of
  // looking up are held to one set of answers.
  for (const std::size_t filler : {std::size_t{0}, std::size_t{40}}) {
    BsonDocument d;
    for (std::size_t i = 0; i < names.size(); ++i) {
      ASSERT_TRUE(d.insert_full(names[i], static_cast<std::int32_t>(i)).has_value());
    }
    // Fillers go in after the names, so the first six positions stay the same, and their value -2
    // is none of the expected ones.
    for (std::size_t i = 0; i < filler; ++i) ASSERT_TRUE(d.insert_full("filler" + std::to_string(i), -2).has_value());
    for (const Case& c : cases) {
      const BsonValue* got = d.get(c.asked);
      if (c.found < 0) {
        EXPECT_EQ(got, nullptr) << c.asked << " with " << d.size() << " fields";
      } else {
        ASSERT_NE(got, nullptr) << c.asked << " with " << d.size() << " fields";
        EXPECT_EQ(*got, BsonValue(c.found)) << c.asked << " with " << d.size() << " fields";
      }
    }
  }
}

TEST(Document, RemoveKeepsTheOrderOfTheRest) {
  BsonDocument d = doc({{"a", 1}, {"b", 2}, {"c", 3}});
  auto removed = d.remove("B");
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(*removed, BsonValue(2));
  ASSERT_EQ(d.size(), 2U);
  EXPECT_EQ(d.at(0).name, "a");
  EXPECT_EQ(d.at(1).name, "c");
  // "c" moves from index 2 to 1, so the lookup must follow the shift and not answer with the old
  // position.
  EXPECT_EQ(d.get_index_of("c"), 1U);
  EXPECT_EQ(d.get("b"), nullptr);
}

TEST(Document, ManyFieldsStayFindableThroughGrowthAndRemoval) {
  BsonDocument d;
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(d.insert_full("field" + std::to_string(i), i).has_value());
  // Insertion, removal and the lookup below each spell the name in a different case, so all three
  // depend on the name rule.
  for (int i = 0; i < 200; i += 2) ASSERT_TRUE(d.remove("FIELD" + std::to_string(i)).has_value());
  ASSERT_EQ(d.size(), 100U);
  for (int i = 0; i < 200; ++i) {
    const auto at = d.get_index_of("Field" + std::to_string(i));
    if (i % 2 == 0) {
      EXPECT_FALSE(at.has_value()) << i;
    } else {
      ASSERT_TRUE(at.has_value()) << i;
      // For an odd i, the even numbers below it are gone, (i + 1) / 2 of them, which leaves i / 2
      // in integer division: field5 loses 0, 2 and 4 before it and ends at index 2.
      EXPECT_EQ(*at, static_cast<std::size_t>(i / 2));
      EXPECT_EQ(d.at(*at).value, BsonValue(i));
    }
  }
}

TEST(Document, NamesWithAZeroByteAreRefused) {
  BsonDocument d = doc({{"a", 1}});
  // The explicit length 3 is needed, as a string built from the literal alone would end at the
  // zero byte and hold just "x".
  const std::string bad("x\0y", 3);
  auto r = d.insert_full(bad, 2);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "Key contains null char, which is disallowed for bson");
  // Asking for an entry is refused already, before any value is given, and the typed setters
  // follow the same rule.
  EXPECT_FALSE(d.entry(bad).has_value());
  EXPECT_FALSE(d.insert_bool(bad, true).has_value());
  EXPECT_FALSE(d.insert_string(bad, "s").has_value());
  EXPECT_FALSE(d.insert_optional_string(bad, std::nullopt).has_value());
  EXPECT_FALSE(d.insert_datetime(bad, DateTime{}).has_value());
  // None of the refused calls may leave a field behind.
  ASSERT_EQ(d.size(), 1U);
  EXPECT_EQ(d.at(0).name, "a");
}

TEST(Document, TypedSettersAndEntries) {
  BsonDocument d;
  ASSERT_TRUE(d.insert_optional_string("Name", std::nullopt).has_value());
  ASSERT_TRUE(d.insert_bool("Favorite", true).has_value());
  ASSERT_TRUE(d.insert_datetime("CreatedAt", DateTime{42}).has_value());
  // An absent optional string is stored as a Null field, not left out, so the name is found and a
  // later set replaces it in place.
  EXPECT_TRUE(d.get("name")->is_null());
  ASSERT_TRUE(d.insert_optional_string("NAME", "x").has_value());
  EXPECT_EQ(*d.get("Name"), BsonValue("x"));
  EXPECT_EQ(*d.get("createdat"), BsonValue(DateTime{42}));

  auto occupied = d.entry("favorite");
  ASSERT_TRUE(occupied.has_value());
  ASSERT_TRUE(std::holds_alternative<OccupiedEntry>(*occupied));
  // The entry refers to the field inside the document, so assigning through it changes `d` with no
  // further insertion.
  std::get<OccupiedEntry>(*occupied).value() = false;
  EXPECT_EQ(*d.get("Favorite"), BsonValue(false));

  auto vacant = d.entry("Tags");
  ASSERT_TRUE(vacant.has_value());
  ASSERT_TRUE(std::holds_alternative<VacantEntry>(*vacant));
  // The entry is passed as an rvalue because inserting uses it up. The new field goes to the end
  // under the name given to `entry`.
  std::move(std::get<VacantEntry>(*vacant)).insert(arr({"a"}));
  EXPECT_EQ(d.at(d.size() - 1).name, "Tags");
  EXPECT_EQ(*d.get("tags"), arr({"a"}));
}

TEST(Document, DeepCopiesChangeIndependently) {
  BsonDocument inner = doc({{"x", 1}});
  BsonDocument original = doc({{"a", "text"}, {"inner", inner}, {"list", arr({1, 2})}});
  BsonDocument copy = original.clone();
  // The clone takes over the hash keys, whereas the two new documents at the end of the test have
  // different ones.
  EXPECT_EQ(copy.hash_keys().k0, original.hash_keys().k0);

  // One change each to a nested document, a nested array and a top-level value: a copy that shared
  // any nested part would alter `original` too.
  ASSERT_TRUE(copy.get_mut("inner")->as_document()->insert_full("y", 2).has_value());
  copy.get_mut("list")->as_array()->push_back(3);
  ASSERT_TRUE(copy.insert_full("a", "changed").has_value());

  EXPECT_EQ(original.get("inner")->as_document()->size(), 1U);
  EXPECT_EQ(original.get("list")->as_array()->size(), 2U);
  EXPECT_EQ(*original.get("a"), BsonValue("text"));
  // The sizes still agree because "a" was replaced and the other changes happened inside nested
  // values.
  ASSERT_EQ(copy.size(), original.size());
  for (std::size_t i = 0; i < copy.size(); ++i) EXPECT_EQ(copy.at(i).name, original.at(i).name);

  // Fresh documents draw fresh keys.
  BsonDocument other;
  EXPECT_NE(other.hash_keys().k0, BsonDocument().hash_keys().k0);
}

}  // namespace
