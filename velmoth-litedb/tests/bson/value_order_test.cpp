// The total order of values, the Double-to-decimal conversion it relies on,
// value equality and the stable key sort.

#include <cmath>
#include <limits>

#include "bson_test_support.hpp"

namespace value_order_test {

using namespace bson_test;
using Ord = std::strong_ordering;

// The expected result is that of a compared with b; the opposite direction is derived from it and
// needs no case of its own.
struct OrderCase {
  const char* what;
  BsonValue a;
  BsonValue b;
  Ord expected;
};

// Runs each pair both ways, so an order that holds in only one direction fails.
void expect_order(const std::vector<OrderCase>& cases) {
  for (const auto& c : cases) {
    auto ab = c.a.cmp(c.b);
    auto ba = c.b.cmp(c.a);
    // The ASSERTs guard the dereferences below. They leave only this helper, so the remaining
    // cases are skipped while the calling test goes on.
    ASSERT_TRUE(ab.has_value()) << c.what;
    ASSERT_TRUE(ba.has_value()) << c.what;
    EXPECT_EQ(*ab, c.expected) << c.what << ": " << c.a.fmt() << " vs " << c.b.fmt();
    // Comparing 0 with an ordering flips it: less becomes greater, and equal stays equal.
    EXPECT_EQ(*ba, 0 <=> c.expected) << c.what << " (reversed)";
  }
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Two Doubles compare as Doubles, but a Double against another number kind is first turned into a
// decimal of 15 significant digits. So 1.0000000000000002 is above 1.0 yet equal to Int32 1, and
// 2^53 counts as 9007199254740990. NaN lies below -inf among Doubles but above the other number
// kinds.
TEST(BsonOrder, NumbersAcrossKinds) {
  expect_order({
      {"Int32 5 = Int64 5", 5, i64(5), Ord::equal},
      {"Int64 5 = Double 5.0", i64(5), 5.0, Ord::equal},
      {"Double 5.0 = Decimal 5.00", 5.0, dec(500, 2), Ord::equal},
      {"Int32 5 = Decimal 5.00", 5, dec(500, 2), Ord::equal},
      {"Double 0.1 = Decimal 0.1", 0.1, dec(1, 1), Ord::equal},
      {"1.0000000000000002 = Int32 1", 1.0000000000000002, 1, Ord::equal},
      {"1.0000000000000002 > 1.0 within Double", 1.0000000000000002, 1.0, Ord::greater},
      {"Int64 2^53+1 > Double 2^53", i64(9007199254740993), 9007199254740992.0, Ord::greater},
      {"Int64 9007199254740990 = Double 2^53 (15 digits)", i64(9007199254740990), 9007199254740992.0, Ord::equal},
      {"NaN < -inf within Double", NaN, -Inf, Ord::less},
      {"NaN = NaN", NaN, NaN, Ord::equal},
      {"NaN > Int32 max", NaN, std::numeric_limits<std::int32_t>::max(), Ord::greater},
      {"NaN > Decimal", NaN, dec(~0ULL, 0), Ord::greater},
      {"-inf < Int64 min", -Inf, i64(std::numeric_limits<std::int64_t>::min()), Ord::less},
      {"+inf > Int64 max", Inf, i64(std::numeric_limits<std::int64_t>::max()), Ord::greater},
      {"-0.0 = 0.0", -0.0, 0.0, Ord::equal},
      {"-0.0 = Int32 0", -0.0, 0, Ord::equal},
      {"-0.0 = Decimal -0", -0.0, dec(0, 3, true), Ord::equal},
      {"Decimal 1.0 = 1.00", dec(10, 1), dec(100, 2), Ord::equal},
      {"negative Decimal scale 28 < Int32 0", dec(1, 28, true), 0, Ord::less},
      {"Decimal -1 < Decimal 0.5", dec(1, 0, true), dec(5, 1), Ord::less},
      {"Decimal -2 < Decimal -1.5", dec(2, 0, true), dec(15, 1, true), Ord::less},
      {"Int64 min exact", i64(std::numeric_limits<std::int64_t>::min()), i64(std::numeric_limits<std::int64_t>::min() + 1),
       Ord::less},
      {"Int32 -1 < Int64 0", -1, i64(0), Ord::less},
      {"Double 1e30 (no decimal form) > Decimal max", 1e30, dec(~0ULL, 0), Ord::greater},
      {"Double -1e30 < Int32 min", -1e30, std::numeric_limits<std::int32_t>::min(), Ord::less},
      {"Double 1e-30 = Int32 0 (rounds to zero)", 1e-30, 0, Ord::equal},
  });
  // A magnitude near 2^96 at scale 0 against a scaled one: rescaling overflows.
  Decimal128 big = Decimal128::from_magnitude((static_cast<u128>(1) << 96) - 1, 0, false);
  // 2^96-1 is the largest magnitude. Bringing it to the scale of 1.5 would multiply it by ten and
  // leave the 96 bits, yet the comparison must still give the right answer, for both signs.
  expect_order({{"2^96-1 > 1.5", big, dec(15, 1), Ord::greater},
                {"-(2^96-1) < -1.5", Decimal128::from_magnitude((static_cast<u128>(1) << 96) - 1, 0, true),
                 dec(15, 1, true), Ord::less}});
}

TEST(BsonOrder, KindsStringsArraysBinary) {
  BsonDocument empty;
  // Text compares by UTF-16 code units: U+1F600 starts with the surrogate D83D and so sorts before
  // U+E000, although its UTF-8 bytes are larger. Arrays and binaries go element by element, and
  // when one is a prefix of the other the shorter is less. In [1,'x'] against [1,2] the second
  // elements decide by kind, text being above numbers.
  expect_order({
      {"MinValue < Null", MinValue{}, Null{}, Ord::less},
      {"Null < number", Null{}, -Inf, Ord::less},
      {"number < empty text", 1e300, "", Ord::less},
      {"DateTime > number", DateTime{0}, dec(5, 0), Ord::greater},
      {"DateTime > text", DateTime{0}, "zzz", Ord::greater},
      {"true < DateTime", true, DateTime{0}, Ord::less},
      {"false < true", false, true, Ord::less},
      {"Guid < MaxValue", Guid{}, MaxValue{}, Ord::less},
      {"MaxValue = MaxValue", MaxValue{}, MaxValue{}, Ord::equal},
      {"document < array", empty, arr({}), Ord::less},
      {"text < document", "x", empty, Ord::less},
      {"'a' < 'ab'", "a", "ab", Ord::less},
      {"'Z' < 'a'", "Z", "a", Ord::less},
      {"U+1F600 < U+E000", "\xF0\x9F\x98\x80", "\xEE\x80\x80", Ord::less},
      {"U+00E9 > 'z'", "\xC3\xA9", "z", Ord::greater},
      {"[1,2] < [1,2,0]", arr({1, 2}), arr({1, 2, 0}), Ord::less},
      {"[1,'x'] > [1,2]", arr({1, "x"}), arr({1, 2}), Ord::greater},
      {"[1] = [Int64 1]", arr({1}), arr({i64(1)}), Ord::equal},
      {"binary 01 02 < 01 02 00", bin({1, 2}), bin({1, 2, 0}), Ord::less},
      {"binary 01 02 > 01 01 FF", bin({1, 2}), bin({1, 1, 0xFF}), Ord::greater},
      {"ObjectId bytewise", ObjectId{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80}}, ObjectId{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
       Ord::less},
      {"DateTime by ticks", DateTime{DateTime::MAX_TICKS}, DateTime{1}, Ord::greater},
  });
}

TEST(BsonOrder, OneValueOfEachKindInKindOrder) {
  // Largest-looking payloads early and smallest late, so that only the kind
  // (or, among numbers, the value) can decide.
  const std::vector<BsonValue> chain = {
      MinValue{},
      Null{},
      std::numeric_limits<std::int32_t>::min(),
      i64(0),
      0.5,
      dec(7, 0),
      "\xF4\x8F\xBF\xBF",  // U+10FFFF
      doc({{"z", MaxValue{}}}),
      arr({MaxValue{}}),
      bin({0xFF, 0xFF}),
      ObjectId{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      Guid{},
      true,
      DateTime{0},
      MaxValue{},
  };
  ASSERT_EQ(chain.size(), 15U);
  for (std::size_t i = 0; i < chain.size(); ++i) {
    // The numeric value of the type is also its place in the chain, so reordering the kinds or
    // adding one in the middle breaks this check.
    EXPECT_EQ(static_cast<std::size_t>(chain[i].type()), i);
    for (std::size_t j = 0; j < chain.size(); ++j) {
      if (i == 7 && j == 7) continue;  // two documents: refused (below)
      auto c = chain[i].cmp(chain[j]);
      ASSERT_TRUE(c.has_value()) << i << " " << j;
      // The chain is strictly rising, so comparing two positions gives the expected order, with
      // equal only on the diagonal. The four number kinds sit side by side and rise by value:
      // Int32 min, 0, 0.5, 7.
      EXPECT_EQ(*c, i <=> j) << chain[i].fmt() << " vs " << chain[j].fmt();
    }
  }
}

TEST(BsonOrder, TwoDocumentsAreRefused) {
  BsonDocument a;
  BsonDocument b;
  // The refusal must also come out of arrays, whether the documents are the first elements or
  // follow equal ones.
  for (const auto& [x, y] : std::vector<std::pair<BsonValue, BsonValue>>{
           {a, b}, {arr({a}), arr({b})}, {arr({1, a}), arr({1, b})}}) {
    auto r = x.cmp(y);
    ASSERT_FALSE(r.has_value()) << x.fmt();
    EXPECT_EQ(r.error().message(),
              "Comparing two documents is unsupported since upstream implementation is completely broken");
  }
  // An earlier difference decides before the documents meet.
  EXPECT_EQ(arr({1, a}).cmp(arr({2, b})), Ord::less);
}

// The conversion rounds to 15 significant digits and then to 28 decimal places. 123456789012345678
// becomes 123456789012346000, 1e-28 is still kept, and 1e-30 becomes zero. Negative zero loses its
// sign in the text.
TEST(BsonOrder, DecimalFromDouble) {
  struct Case {
    double x;
    std::string text;  // fmt_text of the result
  };
  for (const auto& c : std::vector<Case>{
           {0.1, "0.1"},
           {0.5, "0.5"},
           {12345.6789, "12345.6789"},
           {100.0, "100"},
           {1e28, "10000000000000000000000000000"},
           {1.0000000000000002, "1"},
           {9007199254740992.0, "9007199254740990"},
           {-2.5, "-2.5"},
           {0.0, "0"},
           {-0.0, "0"},
           {1e-30, "0"},
           {1.23456789012345678, "1.23456789012346"},
           {1e-28, "0.0000000000000000000000000001"},
           {123456789012345678.0, "123456789012346000"},
       }) {
    auto d = Decimal128::from_f64(c.x);
    ASSERT_TRUE(d.has_value()) << c.x;
    EXPECT_EQ(d->fmt_text(), c.text) << c.x;
  }
  EXPECT_EQ(Decimal128::from_f64(0.1)->magnitude(), 1U);
  // Trailing zeros are removed, so 0.1 is magnitude 1 at scale 1 and not a 15-digit number at a
  // larger scale.
  EXPECT_EQ(Decimal128::from_f64(0.1)->scale(), 1U);
  // The last value is 2^96, one more than the largest magnitude, so it fails just as NaN and the
  // infinities do.
  for (double bad : {NaN, Inf, -Inf, 79228162514264337593543950336.0}) {
    auto d = Decimal128::from_f64(bad);
    ASSERT_FALSE(d.has_value()) << bad;
    EXPECT_EQ(decimal_error_text(d.error()), "overflow converting double to decimal");
  }
}

// eq is stricter than cmp: cmp calls Int32 1 and Int64 1 equal, and NaN equal to NaN, while eq
// refuses both. Within one kind the value still counts and not its form, so 1.5 equals 1.50.
TEST(BsonEquality, IsKindStrict) {
  BsonDocument ab = doc({{"a", 1}, {"b", "x"}});
  // The same fields in the opposite order and with names in the other case.
  BsonDocument ba = doc({{"B", "x"}, {"A", 1}});
  struct Case {
    const char* what;
    BsonValue a;
    BsonValue b;
    bool equal;
  };
  for (const auto& c : std::vector<Case>{
           {"Int32 1 vs Int64 1", 1, i64(1), false},
           {"NaN vs NaN", NaN, NaN, false},
           {"0.0 vs -0.0", 0.0, -0.0, true},
           {"1.5 vs 1.50", dec(15, 1), dec(150, 2), true},
           {"-0 vs 0.00", dec(0, 0, true), dec(0, 2), true},
           {"1.5 vs -1.5", dec(15, 1), dec(15, 1, true), false},
           {"2^96-1 vs 2^96-1 at larger scale", Decimal128::from_magnitude((static_cast<u128>(1) << 96) - 1, 0, false),
            Decimal128::from_magnitude((static_cast<u128>(1) << 96) - 1, 1, false), false},
           {"documents regardless of order and case", ab, ba, true},
           {"documents of different size", ab, doc({{"a", 1}}), false},
           {"arrays", arr({1, "x"}), arr({1, "x"}), true},
           {"arrays by position", arr({1, "x"}), arr({"x", 1}), false},
           {"strings bytewise", "a", "A", false},
       }) {
    EXPECT_EQ(c.a.eq(c.b), c.equal) << c.what;
  }
}

TEST(BsonSort, StableInBothDirections) {
  // The letters record the starting order, so the order of equal keys can be read from the result.
  std::vector<std::pair<char, BsonValue>> pairs = {{'A', 2}, {'B', 1}, {'C', 2}, {'D', 1}};
  auto asc = pairs;
  ASSERT_TRUE(sort_pairs_by_key(asc, SortOrder::Ascending).has_value());
  std::string order;
  for (const auto& [item, key] : asc) order += item;
  // Key 1 belongs to B and D, key 2 to A and C, and each pair keeps its starting order.
  EXPECT_EQ(order, "BDAC");

  auto desc = pairs;
  ASSERT_TRUE(sort_pairs_by_key(desc, SortOrder::Descending).has_value());
  order.clear();
  for (const auto& [item, key] : desc) order += item;
  // Equal keys keep their starting order here too. Merely reversing the ascending result would
  // give CADB.
  EXPECT_EQ(order, "ACBD");

  // Larger input, mixed kinds, keys held by pointer.
  std::vector<BsonValue> keys;
  // Every third key is a digit as text and the others are numbers, all from 0 to 4, so 37 keys
  // hold many duplicates in two kinds.
  for (int i = 0; i < 37; ++i) keys.push_back(i % 3 == 0 ? BsonValue(std::to_string(i % 5)) : BsonValue(i % 5));
  std::vector<std::pair<int, const BsonValue*>> by_ptr;
  // The pairs point into keys, which must not grow from here on, because a reallocation would
  // leave the pointers dangling.
  for (int i = 0; i < 37; ++i) by_ptr.emplace_back(i, &keys[static_cast<std::size_t>(i)]);
  ASSERT_TRUE(sort_pairs_by_key(by_ptr, SortOrder::Ascending).has_value());
  // Checking neighbours is enough for both rules: no key is above the next, and equal keys keep
  // rising start positions.
  for (std::size_t i = 1; i < by_ptr.size(); ++i) {
    auto c = by_ptr[i - 1].second->cmp(*by_ptr[i].second);
    ASSERT_TRUE(c.has_value());
    EXPECT_NE(*c, Ord::greater) << i;
    if (*c == Ord::equal) {
      EXPECT_LT(by_ptr[i - 1].first, by_ptr[i].first) << i;
    }
  }
}

// Sorting has to compare the two document keys at some point, and that comparison is an error.
TEST(BsonSort, TwoDocumentKeysFailAndLeaveThePairs) {
  std::vector<std::pair<int, BsonValue>> pairs = {{1, 3}, {2, BsonDocument{}}, {3, 1}, {4, BsonDocument{}}};
  auto r = sort_pairs_by_key(pairs, SortOrder::Ascending);
  ASSERT_FALSE(r.has_value());
  ASSERT_EQ(pairs.size(), 4U);
  // The numbers 1 to 4 must still be in place, so a failed sort leaves no half-sorted pairs
  // behind.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pairs[static_cast<std::size_t>(i)].first, i + 1);
}

}  // namespace
