// The binary form of documents: byte fixtures both ways, corrupt inputs with
// their error kinds, and round trips over generated documents.

#include <random>

#include "bson_test_support.hpp"

#include <support/text/utf8.hpp>

#include <velmoth_litedb/bson/encoding.hpp>

namespace encoding_test {

using namespace bson_test;
using Kind = BsonReadError::Kind;
using velmoth_litedb::BufferReader;

// Digits pair up in reading order, and a character whose digit value is negative is skipped, so
// spaces may stand anywhere: "0C 00" gives the bytes 12 and 0. A fixture needs an even number of
// digits, since a last unpaired one adds no byte.
std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  // A negative value means that no high digit is waiting for its partner.
  int hi = -1;
  for (char c : text) {
    const int v = support::text::hex_digit_value(c);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
      hi = -1;
    }
  }
  return out;
}

// The success check is only an EXPECT, so after a failed write the test is marked as failed but
// still gets whatever bytes reached the sink.
std::vector<std::uint8_t> encode(const BsonDocument& d) {
  ByteSink out;
  EXPECT_TRUE(BsonWriter::write_document(d, out).has_value());
  return out;
}

// Splits the bytes into segments at every `step` bytes (step 0: one segment).
std::expected<BsonDocument, BsonReadError> decode_split(const std::vector<std::uint8_t>& bytes, std::size_t step) {
  // The segments are views into the caller's vector and copy nothing, so that vector has to stay
  // alive and unchanged until the read is done.
  std::vector<BufferReader::Segment> segments;
  std::span<const std::uint8_t> all(bytes);
  if (step == 0) {
    segments.push_back(all);
  } else {
    // The last segment takes what is left: 5 bytes at step 3 give segments of 3 and 2. Empty input
    // gives no segment at all here, while step 0 gives one empty segment, so the two steps cover
    // both forms of an empty source.
    for (std::size_t i = 0; i < bytes.size(); i += step) segments.push_back(all.subspan(i, std::min(step, bytes.size() - i)));
  }
  BufferReader source(std::move(segments));
  // No limit is passed in, so the first bound comes from the length the document itself declares.
  // This lets the corrupt cases tell a source that runs out from a read that crosses a declared
  // length.
  BoundedReader reader{&source, std::nullopt};
  return BsonReader::read_document(reader);
}

// Sixteen different byte values in rising order make any swapped or reordered byte visible in the
// fixture.
Guid sample_guid() {
  Guid g;
  for (std::size_t i = 0; i < 16; ++i) g.bytes[i] = static_cast<std::uint8_t>(i);
  return g;
}

// Each fixture is used in both directions: the document must encode to exactly these bytes, and
// the bytes must decode to an equal document.
TEST(BsonEncoding, ByteFixturesBothWays) {
  struct Case {
    const char* what;
    BsonDocument document;
    const char* bytes;
  };
  // A document's length counts itself and the closing zero: for a = Int32 1 it is 4 + 1 type + 2
  // name + 4 value + 1 = 12, or 0C. A string's length counts its own zero byte, so "x" has length
  // 2. Dates are stored as signed milliseconds from 1970, so tick 0 is -62135596800000 and the
  // last whole millisecond is 253402300799999.
  std::vector<Case> cases = {
      {"empty", BsonDocument{}, "05 00 00 00 00"},
      {"a = Int32 1", doc({{"a", 1}}), "0C 00 00 00 10 61 00 01 00 00 00 00"},
      {"Guid as binary subtype 4", doc({{"g", sample_guid()}}),
       "1D 00 00 00 05 67 00 10 00 00 00 04 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 00"},
      {"DateTime tick 0", doc({{"d", DateTime{0}}}), "10 00 00 00 09 64 00 00 28 d3 ed 7c c7 ff ff 00"},
      {"last whole millisecond", doc({{"d", DateTime{3155378975999990000ULL}}}),
       "10 00 00 00 09 64 00 ff db 1f d2 77 e6 00 00 00"},
      {"array of two strings", doc({{"l", arr({"x", "yz"})}}),
       "20 00 00 00 04 6C 00 18 00 00 00 02 30 00 02 00 00 00 78 00 02 31 00 03 00 00 00 79 7A 00 00 00"},
      {"small kinds", doc({{"n", Null{}}, {"t", true}, {"m", MinValue{}}, {"x", MaxValue{}}, {"l", i64(-2)}}),
       "1D 00 00 00 0A 6E 00 08 74 00 01 FF 6D 00 7F 78 00 12 6C 00 FE FF FF FF FF FF FF FF 00"},
      {"double and decimal", doc({{"f", 1.5}, {"c", dec(150, 2, true)}}),
       "23 00 00 00 01 66 00 00 00 00 00 00 00 F8 3F 13 63 00 96 00 00 00 00 00 00 00 00 00 00 00 00 00 02 80 00"},
      {"empty string and binary", doc({{"s", ""}, {"b", bin({7})}}),
       "16 00 00 00 02 73 00 01 00 00 00 00 05 62 00 01 00 00 00 00 07 00"},
  };
  for (const auto& c : cases) {
    const auto expected = hex(c.bytes);
    EXPECT_EQ(encode(c.document), expected) << c.what;
    // The size is computed apart from the writer, so both have to agree with the fixture and not
    // just with each other.
    EXPECT_EQ(encoded_size(BsonValue(c.document)), expected.size()) << c.what;
    // Step 1 puts each byte in a segment of its own, and step 3 makes four-byte integers straddle
    // a boundary at changing places. The result may not depend on how the source is cut.
    for (std::size_t step : {0, 1, 3}) {
      auto back = decode_split(expected, step);
      ASSERT_TRUE(back.has_value()) << c.what << ": " << support::text::debug_string(back.error());
      EXPECT_EQ(BsonValue(*back), BsonValue(c.document)) << c.what;
    }
  }
}

TEST(BsonEncoding, ReadingNormalisesWhatWritingCannotKeep) {
  // A Boolean byte 02 is true and written back as 01.
  auto b = decode_document(hex("09 00 00 00 08 62 00 02 00"));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b->get("b"), BsonValue(true));
  // The document keeps only the truth value, so the original 02 can't come back.
  EXPECT_EQ(encode(*b), hex("09 00 00 00 08 62 00 01 00"));

  // Sub-millisecond ticks are dropped: 12345 is written as -62135596799999 ms.
  const auto written = encode(doc({{"d", DateTime{12345}}}));
  EXPECT_EQ(written, hex("10 00 00 00 09 64 00 01 28 d3 ed 7c c7 ff ff 00"));
  auto back = decode_document(written);
  ASSERT_TRUE(back.has_value());
  // 12345 ticks hold one whole millisecond of 10000 ticks; the other 2345 are lost on writing.
  EXPECT_EQ(*back->get("d"), BsonValue(DateTime{10000}));

  // A string of one zero byte is the empty text; inner zero bytes stay.
  auto s = decode_document(hex("16 00 00 00 02 73 00 01 00 00 00 00 02 74 00 02 00 00 00 00 00 00"));
  ASSERT_TRUE(s.has_value()) << support::text::debug_string(s.error());
  EXPECT_EQ(*s->get("s")->as_string(), "");
  // The explicit length is needed because a string built from a plain literal would stop at the
  // zero byte and be empty.
  EXPECT_EQ(*s->get("t")->as_string(), std::string("\0", 1));
  auto z = decode_document(hex("10 00 00 00 02 74 00 04 00 00 00 61 00 62 00 00"));
  ASSERT_TRUE(z.has_value()) << support::text::debug_string(z.error());
  // The stored length 4 covers a, the inner zero, b and the terminator, so the length and not the
  // first zero decides where the text ends.
  EXPECT_EQ(*z->get("t")->as_string(), std::string("a\0b", 3));

  // Decimal with the sign and scale 28 is fine; the bytes after a document
  // are left unread.
  auto d = decode_document(hex("18 00 00 00 13 64 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 1C 80 00 EE EE"));
  ASSERT_TRUE(d.has_value());
  // The last four bytes are the flags: 1C is scale 28, the largest accepted, and 80 is the sign
  // bit.
  EXPECT_EQ(d->get("d")->get_if<Decimal128>()->scale(), 28U);
}

TEST(BsonEncoding, CorruptInputsFailWithTheirKind) {
  struct Case {
    const char* what;
    const char* bytes;
    Kind kind;
  };
  // EndOfStream means the source ran out while the declared length still allowed the read;
  // UnexpectedEnd means the declared length forbids it. With length 0A, only 10 - 7 = 3 bytes
  // remain for a four-byte Int32, hence UnexpectedEnd. With length 0C and a source of 8 bytes, the
  // same Int32 gives EndOfStream. LengthMismatch means the closing zero came before the declared
  // end. Names clash regardless of case, and array names must be the exact index text, so "01" is
  // not 1.
  const std::vector<Case> cases = {
      {"no bytes", "", Kind::EndOfStream},
      {"truncated length", "05 00", Kind::EndOfStream},
      {"length 3", "03 00 00 00", Kind::UnexpectedEnd},
      {"length 0", "00 00 00 00", Kind::UnexpectedEnd},
      {"negative length", "FF FF FF FF 00", Kind::InvalidLength},
      {"length one more than used", "0D 00 00 00 10 61 00 01 00 00 00 00 00", Kind::LengthMismatch},
      {"length one more, source ends", "0D 00 00 00 10 61 00 01 00 00 00 00", Kind::LengthMismatch},
      {"length one less than used", "0B 00 00 00 10 61 00 01 00 00 00 00", Kind::UnexpectedEnd},
      {"source ends inside", "0C 00 00 00 10 61 00 01", Kind::EndOfStream},
      {"type 06", "0C 00 00 00 06 61 00 01 00 00 00 00", Kind::UnknownType},
      {"type 11", "0C 00 00 00 11 61 00 01 00 00 00 00", Kind::UnknownType},
      {"type 80", "08 00 00 00 80 61 00 00", Kind::UnknownType},
      {"name not UTF-8", "0C 00 00 00 10 FF 00 01 00 00 00 00", Kind::InvalidUtf8},
      {"name runs past the bound", "07 00 00 00 10 61 62 00", Kind::UnexpectedEnd},
      {"Int32 past the bound", "0A 00 00 00 10 61 00 01 00 00", Kind::UnexpectedEnd},
      {"string length 0", "0C 00 00 00 02 73 00 00 00 00 00 00", Kind::InvalidLength},
      {"string length negative", "0C 00 00 00 02 73 00 FE FF FF FF 00", Kind::InvalidLength},
      {"string length past the bound", "0D 00 00 00 02 73 00 FF FF FF 7F 61 00", Kind::UnexpectedEnd},
      {"string not terminated", "0E 00 00 00 02 73 00 02 00 00 00 61 62 00", Kind::UnterminatedString},
      {"string not UTF-8", "0E 00 00 00 02 73 00 02 00 00 00 C3 00 00", Kind::InvalidUtf8},
      {"string with a surrogate", "10 00 00 00 02 73 00 04 00 00 00 ED A0 80 00 00", Kind::InvalidUtf8},
      {"binary subtype 02", "0E 00 00 00 05 62 00 01 00 00 00 02 41 00", Kind::UnsupportedBinarySubtype},
      {"binary length negative", "0E 00 00 00 05 62 00 FF FF FF FF 00 41 00", Kind::InvalidLength},
      {"binary length past the source", "0E 00 00 00 05 62 00 00 00 00 40 00", Kind::UnexpectedEnd},
      {"Guid of 15 bytes", "1C 00 00 00 05 67 00 0F 00 00 00 04 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 00",
       Kind::InvalidGuidLength},
      {"date one ms after 9999", "10 00 00 00 09 64 00 00 dc 1f d2 77 e6 00 00 00", Kind::DateTimeOutOfRange},
      {"date one ms before year 1", "10 00 00 00 09 64 00 ff 27 d3 ed 7c c7 ff ff 00", Kind::DateTimeOutOfRange},
      {"date at Int64 min", "10 00 00 00 09 64 00 00 00 00 00 00 00 00 80 00", Kind::DateTimeOutOfRange},
      {"decimal scale 29", "18 00 00 00 13 64 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 1D 00 00", Kind::InvalidDecimal},
      {"decimal flag bit 0", "18 00 00 00 13 64 00 01 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00", Kind::InvalidDecimal},
      {"decimal flag bit 30", "18 00 00 00 13 64 00 01 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 00", Kind::InvalidDecimal},
      {"Path and PATH", "15 00 00 00 0A 50 61 74 68 00 0A 50 41 54 48 00 08 78 00 01 00", Kind::DuplicateName},
      {"array element named 1 first", "10 00 00 00 04 6C 00 08 00 00 00 0A 31 00 00 00", Kind::ArrayIndexMismatch},
      {"array element named 01", "13 00 00 00 04 6C 00 0B 00 00 00 0A 30 00 0A 30 31 00 00 00", Kind::ArrayIndexMismatch},
      {"nested longer than its parent", "0D 00 00 00 03 64 00 06 00 00 00 00 00", Kind::LengthMismatch},
      {"nested ends before its length", "11 00 00 00 03 64 00 07 00 00 00 0A 61 00 00 00 00", Kind::UnexpectedEnd},
  };
  for (const auto& c : cases) {
    // An exactly sized heap copy, so that a read past its end is caught.
    const auto bytes = hex(c.bytes);
    // The error kind must stay the same however the bytes are cut, including for a length field or
    // a name split between segments.
    for (std::size_t step : {0, 1, 2}) {
      auto r = decode_split(bytes, step);
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error().kind, c.kind) << c.what << " (step " << step << "): got "
                                        << support::text::debug_string(r.error());
    }
  }
  // The detail of a few kinds.
  EXPECT_EQ(decode_document(hex(cases[9].bytes)).error().code, 0x06);
  // These lookups go by position in the table above, so a case added or removed before "type 06"
  // or "binary subtype 02" shifts them, and the indexes have to be changed along with it.
  EXPECT_EQ(decode_document(hex(cases[21].bytes)).error().code, 0x02);
  auto dup = decode_document(hex("15 00 00 00 0A 50 61 74 68 00 0A 50 41 54 48 00 08 78 00 01 00"));
  // The error carries the spelling that came first, not the later "PATH" that caused the clash.
  EXPECT_EQ(support::text::debug_string(dup.error()), "DuplicateName(\"Path\")");
  auto idx = decode_document(hex("13 00 00 00 04 6C 00 0B 00 00 00 0A 30 00 0A 30 31 00 00 00"));
  // The error holds both sides of the mismatch: the name found in the bytes and the index that was
  // expected there.
  EXPECT_EQ(idx.error().name, "01");
  EXPECT_EQ(idx.error().index, 1U);
}

// The input is well formed apart from its depth, so the only acceptable outcome is an error value;
// a reader that followed each level with a call of its own could exhaust the stack.
TEST(BsonEncoding, DeepNestingIsRefusedNotRecursedInto) {
  // 10000 arrays, each holding the next as element "0".
  const int depth = 10000;
  // Build from the inside out so that every length is right.
  std::vector<std::uint8_t> inner = {5, 0, 0, 0, 0};
  for (int i = 0; i < depth; ++i) {
    std::vector<std::uint8_t> outer;
    // The sum is the length field, the type byte, a one-letter name with its zero, the nested
    // bytes and the closing zero. Each level adds 8 bytes: 5, 13, 21 and so on.
    const auto len = static_cast<std::uint32_t>(4 + 1 + 2 + inner.size() + 1);
    // Lengths are little-endian, so the lowest byte goes first.
    for (int b = 0; b < 4; ++b) outer.push_back(static_cast<std::uint8_t>(len >> (8 * b)));
    // The last pass builds the outermost document, whose member is tagged 0x03 and named "a". The
    // passes before it use tag 0x04 and the name "0", which the array index check accepts.
    outer.push_back(i + 1 == depth ? 0x03 : 0x04);
    outer.push_back(i + 1 == depth ? 'a' : '0');
    outer.push_back(0);
    outer.insert(outer.end(), inner.begin(), inner.end());
    outer.push_back(0);
    inner = std::move(outer);
  }
  auto r = decode_document(inner);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Kind::NestingTooDeep);
}

// A random value of any kind; documents and arrays down to `depth` levels.
BsonValue random_value(std::mt19937& rng, int depth) {
  // Gives a number from 0 to n - 1, so n must be above zero.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Joins up to five pieces of one to four UTF-8 bytes each. Whole characters keep the text valid,
  // which the reader insists on.
  auto text = [&] {
    static const std::vector<std::string> pieces = {"a", "Z", "_", "\xC3\x9F", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "0", " "};
    std::string s;
    for (int i = pick(6); i > 0; --i) s += pieces[static_cast<std::size_t>(pick(static_cast<int>(pieces.size())))];
    return s;
  };
  // Cases 0 to 12 are the kinds without children; 13 is a document and 14 falls to the default, an
  // array. At depth 0 the last two can't be drawn, which ends the recursion.
  switch (pick(depth > 0 ? 15 : 13)) {
    case 0: return MinValue{};
    case 1: return Null{};
    case 2: return static_cast<std::int32_t>(rng());
    case 3: return static_cast<std::int64_t>((static_cast<std::uint64_t>(rng()) << 32) | rng());
    // A 32-bit integer scaled by 2^-100 to 2^99 is always finite. NaN has to stay out, because it
    // is not equal to itself and would fail the round trip.
    case 4: return std::ldexp(static_cast<double>(static_cast<std::int32_t>(rng())), pick(200) - 100);
    // The two draws fill bits 0 to 31 and 64 to 95, so the magnitude fits in 96 bits, and the
    // scale stays within 0 to 28.
    case 5: return Decimal128::from_magnitude((static_cast<u128>(rng()) << 64) | rng(), static_cast<std::uint32_t>(pick(29)), pick(2) == 1);
    case 6: return text();
    case 7: {
      Binary b;
      for (int i = pick(20); i > 0; --i) b.bytes.push_back(static_cast<std::uint8_t>(rng()));
      return b;
    }
    case 8: {
      ObjectId id;
      for (auto& x : id.bytes) x = static_cast<std::uint8_t>(rng());
      return id;
    }
    case 9: {
      Guid g;
      for (auto& x : g.bytes) x = static_cast<std::uint8_t>(rng());
      return g;
    }
    case 10: return pick(2) == 1;
    // The value is rounded to whole milliseconds and kept below the maximum, since the encoding
    // would drop a remainder and the documents would then differ.
    case 11: return DateTime{(static_cast<std::uint64_t>(rng()) << 32 | rng()) % (DateTime::MAX_TICKS / 10000) * 10000};
    case 12: return MaxValue{};
    case 13: {
      BsonDocument d;
      // The counter at the end of the name runs from 4 at most down to 1, so the names in one
      // document differ in their last character and no insert meets a duplicate.
      for (int i = pick(5); i > 0; --i) (void)d.insert_full(text() + std::to_string(i), random_value(rng, depth - 1));
      return d;
    }
    default: {
      BsonArray a;
      // Up to 11 elements reach index 10, so two-digit element names are covered too.
      for (int i = pick(12); i > 0; --i) a.push_back(random_value(rng, depth - 1));
      return a;
    }
  }
}

TEST(BsonEncoding, GeneratedDocumentsRoundTrip) {
  // A fixed seed repeats the same documents on each run, so a failure can be reproduced from the
  // printed n.
  std::mt19937 rng(20240611);
  for (int n = 0; n < 300; ++n) {
    BsonDocument d;
    for (int i = static_cast<int>(rng() % 8); i > 0; --i) {
      (void)d.insert_full("f" + std::to_string(i), random_value(rng, 3));
    }
    const auto bytes = encode(d);
    ASSERT_EQ(bytes.size(), encoded_size(BsonValue(d)));
    // Segment sizes run from 1 to 17 bytes, so the cuts fall at varying places inside values and
    // names.
    auto back = decode_split(bytes, 1 + rng() % 17);
    ASSERT_TRUE(back.has_value()) << BsonValue(d).fmt() << ": " << support::text::debug_string(back.error());
    ASSERT_EQ(BsonValue(*back), BsonValue(d)) << n;
    // Document equality ignores the order of fields; comparing the bytes again also proves that
    // the order survived.
    ASSERT_EQ(encode(*back), bytes) << n;
    // Every proper prefix fails cleanly.
    const std::size_t cut = rng() % bytes.size();
    // The cut is taken modulo the size, so the prefix is at least one byte short and may be empty.
    // Even an empty document has 5 bytes, so the modulus is not zero.
    const std::vector<std::uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(decode_document(prefix).has_value());
  }
}

TEST(BsonEncoding, SizesAndTheWriteLimitText) {
  BsonArray eleven(11, BsonValue(Null{}));
  // 5 + ten elements with one-digit names (2 + 1) + one with two digits (2 + 2).
  EXPECT_EQ(encoded_size(eleven), 5U + 10 * 3 + 4);
  // 4 length bytes, 1 subtype byte and 16 data bytes.
  EXPECT_EQ(encoded_size(BsonValue(sample_guid())), 21U);
  // 4 length bytes, 3 characters and the terminating zero.
  EXPECT_EQ(encoded_size(BsonValue("abc")), 8U);
  // The error is built directly, which checks the text without needing a document of 2 GiB.
  EXPECT_EQ(BsonWriteError{2147483648ULL}.message(), "The content size too long (2147483648 bytes)");
}

}  // namespace
