// Calendar dates of ticks, their text, object id generation and the debug
// forms of every kind.

#include <chrono>
#include <limits>
#include <set>
#include <thread>

#include "bson_test_support.hpp"

namespace date_time_object_id_test {

using namespace bson_test;

constexpr std::uint64_t DAY = DateTime::TICKS_PER_DAY;

// Ticks of a UTC calendar date.
std::uint64_t ticks_of(int y, unsigned m, unsigned d) {
  // Dates before 1970 give a negative day count, which the unsigned cast wraps. The sum wraps
  // back: for 1969-12-31 the count is -1, the product is 2^64 - DAY, and adding the epoch leaves
  // exactly UNIX_EPOCH_TICKS - DAY.
  const auto days = std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(m) / std::chrono::day(d));
  return DateTime::UNIX_EPOCH_TICKS + static_cast<std::uint64_t>(days.time_since_epoch().count()) * DAY;
}

TEST(DateTimeText, CalendarTable) {
  struct Case {
    std::uint64_t ticks;
    const char* text;
  };
  // A tick is 100 ns, so 5 ticks print as .0000005 and an hour is 36000000000 ticks. The cases
  // that add DAY to 28 February leave the leap decision to the code under test: 2000 divides by
  // 400 and has a 29th, while 1900 divides by 100 only and goes on to 1 March.
  for (const auto& c : std::vector<Case>{
           {0, "0001-01-01T00:00:00.0000000"},
           {DateTime::UNIX_EPOCH_TICKS, "1970-01-01T00:00:00.0000000"},
           {DateTime::MAX_TICKS, "9999-12-31T23:59:59.9999999"},
           {5, "0001-01-01T00:00:00.0000005"},
           {ticks_of(2000, 2, 28) + DAY, "2000-02-29T00:00:00.0000000"},
           {ticks_of(1900, 2, 28) + DAY, "1900-03-01T00:00:00.0000000"},
           {ticks_of(2024, 1, 2) + 3 * 36000000000ULL + 4 * 600000000ULL + 5 * 10000000ULL,
            "2024-01-02T03:04:05.0000000"},
           {ticks_of(2024, 12, 31) + DAY - 1, "2024-12-31T23:59:59.9999999"},
           {ticks_of(400, 12, 31), "0400-12-31T00:00:00.0000000"},
           {ticks_of(2100, 3, 1), "2100-03-01T00:00:00.0000000"},
       }) {
    EXPECT_EQ(DateTime{c.ticks}.fmt(), c.text) << c.ticks;
  }
}

TEST(DateTimeText, EveryDayOfFourCenturiesMatchesTheCivilCalendar) {
  // 1601..2001 covers each branch of the 400/100/4/1-year split.
  const std::uint64_t start = ticks_of(1601, 1, 1);
  std::chrono::sys_days day = std::chrono::year(1601) / 1 / 1;
  // 400 Gregorian years are 146097 days, so that offset is 2001-01-01. The 366 further steps end
  // on 2002-01-01, past the point where the 400-year cycle starts again.
  for (std::uint64_t n = 0; n < 146097 + 366; ++n, day += std::chrono::days(1)) {
    const std::chrono::year_month_day ymd(day);
    const auto date = DateTime{start + n * DAY}.to_date();
    // ASSERT stops at the first wrong day, since a mistake in the split would otherwise be
    // reported for thousands of days. The printed `n` is the number of days after 1601-01-01.
    ASSERT_EQ(date.year, static_cast<std::uint32_t>(static_cast<int>(ymd.year()))) << n;
    ASSERT_EQ(date.month, static_cast<unsigned>(ymd.month())) << n;
    ASSERT_EQ(date.day, static_cast<unsigned>(ymd.day())) << n;
    ASSERT_EQ(date.leap_year, ymd.year().is_leap()) << n;
  }
}

TEST(DateTimeNow, CountsFromTheUnixEpochInTicks) {
  using namespace std::chrono;
  EXPECT_EQ(DateTime::from_system(system_clock::time_point{}).ticks, DateTime::UNIX_EPOCH_TICKS);
  // A time before 1970 is valid here and lands below the epoch constant, unlike in object id
  // generation, which refuses it.
  EXPECT_EQ(DateTime::from_system(system_clock::time_point{seconds(-1)}).ticks,
            DateTime::UNIX_EPOCH_TICKS - DateTime::TICKS_PER_SECOND);
  // 3 microseconds are 3000 ns, hence 30 ticks.
  EXPECT_EQ(DateTime::from_system(system_clock::time_point{microseconds(3)}).ticks, DateTime::UNIX_EPOCH_TICKS + 30);
}

// Passing in the clock, the random source and the pid makes the ids reproducible. The lambdas
// capture by value because the generator outlives this function's parameters.
ObjectIdGenerator fixed_generator(std::int64_t seconds, std::uint32_t random, std::uint32_t pid) {
  return ObjectIdGenerator([seconds] { return std::chrono::system_clock::time_point{std::chrono::seconds(seconds)}; },
                           [random] { return random; }, pid);
}

TEST(ObjectIdGeneration, LayoutAndCounter) {
  // Each input is wider than its place in the id, so the truncation shows: the leading 1 of the
  // seconds, the AB of the random value and the 1234 of the pid must all vanish.
  auto gen = fixed_generator(0x1'6578'9ABC, 0xAB123456, 0x12345678);
  auto first = gen.next();
  auto second = gen.next();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  // Seconds' low 32 bits, the random value's low 24 bits, the pid's low 16
  // bits, the counter from 0.
  EXPECT_EQ(first->to_hex(), "65789abc" "123456" "5678" "000000");
  EXPECT_EQ(second->to_hex(), "65789abc" "123456" "5678" "000001");
  EXPECT_EQ(first->fmt(), "ObjectId(\"65789abc1234565678000000\")");

  int draws = 0;
  ObjectIdGenerator counting([] { return std::chrono::system_clock::time_point{}; },
                             [&draws] { return static_cast<std::uint32_t>(++draws); }, 1);
  // Clock, random part and pid are the same for all of these ids, so only the counter can tell
  // them apart. The set drops duplicates, so 4 threads of 50 ids reach a size of 200 only if no
  // counter value was handed out twice.
  std::set<std::string> seen;
  std::vector<std::thread> threads;
  std::mutex m;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        // Called before the mutex is taken, so that the threads can really overlap inside the
        // generator; the mutex guards only `seen`.
        auto id = counting.next();
        // Inside the lambda a failed ASSERT leaves only this thread's function, and the size check
        // below then fails as well.
        ASSERT_TRUE(id.has_value());
        std::lock_guard lock(m);
        seen.insert(id->to_hex());
      }
    });
  }
  // `seen` and `draws` are read without the mutex below, which needs every thread to have
  // finished.
  for (auto& t : threads) t.join();
  EXPECT_EQ(seen.size(), 200U);
  EXPECT_EQ(draws, 1);  // the random part is drawn once
}

TEST(ObjectIdGeneration, ClockBeforeTheEpochFails) {
  auto gen = fixed_generator(-5, 1, 1);
  EXPECT_FALSE(gen.next().has_value());
  // The process generator works with the real clock.
  auto a = ObjectId::new_id();
  auto b = ObjectId::new_id();
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  // Characters 18 to 23 of the 24 hex digits are the counter. Comparing whole ids would also pass
  // if merely the second had changed between the two calls.
  EXPECT_NE(a->to_hex().substr(18), b->to_hex().substr(18));
}

TEST(DebugForms, EveryKind) {
  ObjectId oid;
  for (std::size_t i = 0; i < 12; ++i) oid.bytes[i] = static_cast<std::uint8_t>(i);
  Guid guid;
  // Runs from F0 to FF without overflowing the byte. As in the object id above, all bytes differ,
  // so a swapped order would show in the text.
  for (std::size_t i = 0; i < 16; ++i) guid.bytes[i] = static_cast<std::uint8_t>(0xF0 + i);
  struct Case {
    BsonValue value;
    const char* text;
  };
  // The C++ type of the literal picks the kind, so a plain 5 is Int32 and Int64 needs `i64`. The
  // decimal prints its 16 raw bytes in hex: 150 is 96 in the first byte, the scale 2 is in the
  // last but one, and the sign is the final 80. Negative zero has to keep its sign.
  for (const auto& c : std::vector<Case>{
           {MinValue{}, "MinValue"},
           {Null{}, "Null"},
           {MaxValue{}, "MaxValue"},
           {5, "Int32(5)"},
           {-7, "Int32(-7)"},
           {i64(std::numeric_limits<std::int64_t>::min()), "Int64(-9223372036854775808)"},
           {1.0, "Double(1.0)"},
           {0.1, "Double(0.1)"},
           {-0.0, "Double(-0.0)"},
           {1e21, "Double(1e21)"},
           {1.5e-7, "Double(1.5e-7)"},
           {123456.75, "Double(123456.75)"},
           {std::numeric_limits<double>::quiet_NaN(), "Double(NaN)"},
           {std::numeric_limits<double>::infinity(), "Double(inf)"},
           {-std::numeric_limits<double>::infinity(), "Double(-inf)"},
           {dec(150, 2, true), "Decimal(Decimal128(\"96000000000000000000000000000280\"))"},
           {"a\"b\\c\n", "String(\"a\\\"b\\\\c\\n\")"},
           {BsonDocument{}, "Document({})"},
           {doc({{"a", 1}, {"b", arr({true, Null{}})}}), "Document({\"a\": Int32(1), \"b\": Array([Boolean(true), Null])})"},
           {arr({}), "Array([])"},
           {bin({}), "Binary(Binary { bytes: [] })"},
           {bin({1, 2, 255}), "Binary(Binary { bytes: [1, 2, 255] })"},
           {oid, "ObjectId(ObjectId(\"000102030405060708090a0b\"))"},
           {guid, "Guid(Guid(\"f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff\"))"},
           {false, "Boolean(false)"},
           {DateTime{ticks_of(2024, 1, 2) + 3 * 36000000000ULL + 4 * 600000000ULL + 5 * 10000000ULL},
            "DateTime(2024-01-02T03:04:05.0000000)"},
       }) {
    EXPECT_EQ(c.value.fmt(), c.text);
  }
}

}  // namespace
