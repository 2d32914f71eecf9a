/*
 * Checks the Deflate64 decoder against streams written bit by bit, which gives exact control over
 * length and distance codes. StreamWriter produces the compressed bytes while each test builds the
 * expected text beside them, so the two must be extended in step. decode() then drives the
 * decoder's read and feed cycle with chosen chunk sizes, since the result must not depend on how
 * input and output are divided. It also turns a decoder that stalls into an error string.
 */
#include <support/zip/deflate64.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using support::zip::Deflate64Decoder;

namespace zip_deflate64_test {

/// Writes a Deflate64 stream bit by bit: fixed-Huffman blocks and stored blocks.
class StreamWriter {
 public:
  // Least significant bit first, the order for headers, extra bits and stored data. A count of 0
  // writes nothing, which match() uses for codes without extra bits.
  void bits(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) put((value >> i) & 1);
  }
  // Huffman codes go most significant bit first.
  void code(std::uint32_t value, unsigned count) {
    for (unsigned i = count; i-- > 0;) put((value >> i) & 1);
  }
  // The final-block flag, then block type 1 for the fixed Huffman codes.
  void fixed_header(bool final) {
    bits(final ? 1 : 0, 1);
    bits(1, 2);
  }
  // The fixed code table, whose code lengths vary by range: '!' (33) is the 8-bit code 0x51, end
  // of block (256) is seven zero bits, and 285 is the 8-bit code 0xc5. Symbols 286 and 287 can be
  // written too, though they have no meaning.
  void literal_or_length(unsigned sym) {
    if (sym < 144) code(0x30 + sym, 8);
    else if (sym < 256) code(0x190 + sym - 144, 9);
    else if (sym < 280) code(sym - 256, 7);
    else code(0xc0 + sym - 280, 8);
  }
  void literal(unsigned char c) { literal_or_length(c); }
  void end_of_block() { literal_or_length(256); }
  /// A match given by its length code (257..285) and distance code (0..31) with their extra bits.
  void match(unsigned length_code, std::uint32_t length_extra, unsigned length_extra_bits, unsigned dist_code,
             std::uint32_t dist_extra, unsigned dist_extra_bits) {
    literal_or_length(length_code);
    bits(length_extra, length_extra_bits);
    code(dist_code, 5);
    bits(dist_extra, dist_extra_bits);
  }
  void stored_block(bool final, const std::string& data) {
    bits(final ? 1 : 0, 1);
    bits(0, 2);
    // The lengths of a stored block start on a byte boundary, so the rest of the current byte is
    // filled with zeros.
    if (nbits_ != 0) bits(0, 8 - nbits_);
    bits(static_cast<std::uint32_t>(data.size()), 16);
    // The length is followed by its complement: 12 gives 0x000c and 0xfff3. With 16 bits for the
    // length, one block holds at most 65535 bytes.
    bits(static_cast<std::uint32_t>(~data.size() & 0xffff), 16);
    for (unsigned char c : data) bits(c, 8);
  }
  std::vector<std::byte> finish() {
    if (nbits_ != 0) bits(0, 8 - nbits_);
    return bytes_;
  }

 private:
  // nbits_ counts the bits used in the last byte and returns to 0 when it is full, which is the
  // signal to append a new byte.
  void put(unsigned bit) {
    if (nbits_ == 0) bytes_.push_back(std::byte{0});
    bytes_.back() |= static_cast<std::byte>(bit << nbits_);
    nbits_ = (nbits_ + 1) % 8;
  }
  std::vector<std::byte> bytes_;
  unsigned nbits_ = 0;
};

// An empty error means the stream was decoded to its end; after a failure, data keeps what came
// out before it.
struct Decoded {
  std::string data;
  std::string error;
};

/// Feeds `stream` in pieces of `in_chunk` bytes and reads with a buffer of `out_chunk` bytes.
Decoded decode(const std::vector<std::byte>& stream, std::size_t in_chunk, std::size_t out_chunk,
               std::size_t input_size = 256 * 1024) {
  Deflate64Decoder dec(input_size);
  Decoded result;
  std::vector<std::byte> out(out_chunk);
  std::size_t fed = 0;
  // The bound turns endless looping into the error "hang". It leaves ample room for reading one
  // byte per round.
  for (int guard = 0; guard < 10'000'000; ++guard) {
    auto n = dec.read(out);
    if (!n) {
      result.error = n.error();
      return result;
    }
    result.data.append(reinterpret_cast<const char*>(out.data()), *n);
    if (dec.done()) return result;
    // Output is drained first; input is fed only after a read that produced nothing, and the
    // decoder must then ask for it.
    if (*n != 0) continue;
    if (!dec.needs_input()) {
      result.error = "no progress";
      return result;
    }
    auto space = dec.input_space();
    // Limited by the decoder's free space, the chunk size and what is left of the stream. It is 0
    // for an empty stream, which goes straight to finish_input().
    const std::size_t k = std::min({space.size(), in_chunk, stream.size() - fed});
    if (k != 0) std::memcpy(space.data(), stream.data() + fed, k);
    fed += k;
    dec.commit_input(k);
    if (fed == stream.size()) dec.finish_input();
  }
  result.error = "hang";
  return result;
}

TEST(Deflate64Decoder, DecodesLongLengthsFarDistancesAndStoredBlocks) {
  // 50000 literals of history, then the matches that only Deflate64 has:
  // length code 285 with 16 extra bits and the distance codes 30 and 31.
  std::mt19937 rng(7);
  std::string expected;
  StreamWriter w;
  w.fixed_header(false);
  for (int i = 0; i < 50000; ++i) {
    const auto c = static_cast<unsigned char>(rng() % 251);
    w.literal(c);
    expected += static_cast<char>(c);
  }
  // Appends one byte at a time, so a length greater than the distance rereads bytes it has just
  // written, as the decoder must.
  const auto copy = [&](std::size_t length, std::size_t distance) {
    for (std::size_t i = 0; i < length; ++i) expected += expected[expected.size() - distance];
  };
  // Code 31 starts at distance 49153 and code 30 at 32769, so extra values of 5 and 7 give 49158
  // and 32776. Code 285 adds its extra bits to 3 here.
  w.match(285, 1000 - 3, 16, 31, 5, 14);  // length 1000, distance 49158
  copy(1000, 49158);
  w.match(285, 65535, 16, 30, 7, 14);  // length 65538, distance 32776 (overlapping copy)
  copy(65538, 32776);
  w.match(284, 31, 5, 0, 0, 0);  // length 258, distance 1
  copy(258, 1);
  w.match(257, 0, 0, 4, 1, 1);  // length 3, distance 6
  copy(3, 6);
  w.end_of_block();
  w.stored_block(false, "stored bytes");
  expected += "stored bytes";
  w.stored_block(false, "");
  w.fixed_header(true);
  w.literal('!');
  // Distance 1 repeats the '!' three times, giving four in all.
  w.match(285, 0, 16, 0, 0, 0);  // the shortest length of code 285: 3
  expected += "!!!!";
  w.end_of_block();
  const auto stream = w.finish();

  struct Case {
    std::size_t in_chunk, out_chunk, input_size;
  };
  // The last case requests an input buffer of size 0. The decoder must still offer some space,
  // otherwise nothing is ever fed and decode() reports "hang".
  for (const Case c : {Case{1 << 20, 1 << 20, 1 << 20}, Case{1, 1000, 256 << 10}, Case{7, 1, 256 << 10},
                       Case{4096, 333, 256 << 10}, Case{65537, 70000, 256 << 10}, Case{1 << 20, 4096, 0}}) {
    SCOPED_TRACE(testing::Message() << "in " << c.in_chunk << ", out " << c.out_chunk << ", buffer "
                                    << c.input_size);
    const auto got = decode(stream, c.in_chunk, c.out_chunk, c.input_size);
    EXPECT_EQ(got.error, "");
    ASSERT_EQ(got.data.size(), expected.size());
    EXPECT_TRUE(got.data == expected);
  }
}

TEST(Deflate64Decoder, MatchesAtTheFullWindowDistanceAcrossWindowShifts) {
  // Over 400 KB of output: the decoder keeps only the last 64 KiB when its
  // buffer fills, so matches reaching exactly 65,536 bytes back, and stored
  // blocks, land on both sides of those shifts.
  std::mt19937 rng(29);
  std::string expected;
  StreamWriter w;
  const auto literals = [&](std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(rng() % 200);
      w.literal(c);
      expected += static_cast<char>(c);
    }
  };
  const auto stored = [&](std::size_t n) {
    std::string data;
    for (std::size_t i = 0; i < n; ++i) data += static_cast<char>(rng());
    w.stored_block(false, data);
    expected += data;
  };
  // Distance 65,536 is code 31 with all 14 extra bits set.
  const auto far_match = [&](std::size_t length) {
    if (length > 258) {
      w.match(285, static_cast<std::uint32_t>(length - 3), 16, 31, 16383, 14);
    } else {
      w.match(284, static_cast<std::uint32_t>(length - 227), 5, 31, 16383, 14);
    }
    for (std::size_t i = 0; i < length; ++i) expected += expected[expected.size() - 65536];
  };
  w.fixed_header(false);
  // Exactly one window of history, so the first match reaches back to the very first byte.
  literals(65536);
  for (int i = 0; i < 3; ++i) far_match(65538);
  w.end_of_block();
  stored(60000);
  w.fixed_header(false);
  far_match(65538);  // starts before the first shift and runs past it
  literals(100);
  far_match(230);
  w.end_of_block();
  // The largest stored block there is, followed by the smallest that holds data.
  stored(65535);
  stored(1);
  w.fixed_header(false);
  for (int i = 0; i < 2; ++i) far_match(65538);
  far_match(258);
  w.end_of_block();
  stored(40000);
  w.fixed_header(true);
  far_match(65538);
  literals(10);
  w.end_of_block();
  const auto stream = w.finish();
  // Guards the purpose of the test: the output, 690436 bytes as written, must stay long enough to
  // force window shifts.
  ASSERT_GT(expected.size(), 400'000u);

  struct Case {
    std::size_t in_chunk, out_chunk;
  };
  for (const Case c : {Case{1 << 20, 1 << 20}, Case{3, 65536}, Case{4096, 1}, Case{65537, 333}}) {
    SCOPED_TRACE(testing::Message() << "in " << c.in_chunk << ", out " << c.out_chunk);
    const auto got = decode(stream, c.in_chunk, c.out_chunk);
    EXPECT_EQ(got.error, "");
    ASSERT_EQ(got.data.size(), expected.size());
    EXPECT_TRUE(got.data == expected);
  }
}

TEST(Deflate64Decoder, RefusesInvalidStreams) {
  struct Case {
    const char* what;
    std::vector<std::byte> stream;
    const char* error;
  };
  std::vector<Case> cases;
  {
    StreamWriter w;
    w.fixed_header(true);
    w.literal('a');
    w.match(257, 0, 0, 1, 0, 0);  // distance 2 with one byte of history
    w.end_of_block();
    cases.push_back({"distance before the start", w.finish(), "invalid distance too far back"});
  }
  {
    StreamWriter w;
    w.bits(1, 1);
    w.bits(3, 2);
    cases.push_back({"block type 3", w.finish(), "invalid block type"});
  }
  {
    StreamWriter w;
    w.bits(1, 1);
    w.bits(0, 2);
    // Fills the byte after the three header bits. The complement of 5 would be 0xfffa, so a second
    // 5 is invalid.
    w.bits(0, 5);
    w.bits(5, 16);
    w.bits(5, 16);
    cases.push_back({"stored lengths", w.finish(), "invalid stored block lengths"});
  }
  {
    StreamWriter w;
    w.fixed_header(true);
    for (int i = 0; i < 100; ++i) w.literal('x');
    // The 3 header bits and 800 literal bits leave 5 bits of zero padding, too few to pass for the
    // seven-zero-bit end code.
    auto s = w.finish();  // no end-of-block code
    cases.push_back({"missing end", s, "unexpected end of compressed data"});
  }
  {
    StreamWriter w;
    w.stored_block(true, std::string(100, 's'));
    const auto whole = w.finish();
    // Leaves 90 of the 100 bytes that the block header promises.
    cases.push_back({"short stored block", std::vector<std::byte>(whole.begin(), whole.end() - 10),
                     "unexpected end of compressed data"});
  }
  {
    StreamWriter w;
    w.fixed_header(true);
    w.literal_or_length(286);
    cases.push_back({"length symbol 286", w.finish(), "invalid literal/length code"});
  }
  cases.push_back({"empty input", {}, "unexpected end of compressed data"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The same error must come out whether the input arrives byte by byte or in one piece.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{1} << 20}) {
      EXPECT_EQ(decode(c.stream, chunk, 4096).error, c.error);
    }
  }
}

TEST(Deflate64Decoder, EndsOnArbitraryBytesWithoutHanging) {
  std::mt19937 rng(11);
  for (int i = 0; i < 400; ++i) {
    std::vector<std::byte> junk(1 + rng() % 3000);
    for (auto& b : junk) b = static_cast<std::byte>(rng());
    // Every fourth stream starts with a dynamic-block header to reach the table code.
    if (i % 4 == 0) junk[0] = static_cast<std::byte>((static_cast<unsigned>(junk[0]) & ~7u) | 4u);
    const auto got = decode(junk, 1 + rng() % 5000, 1 + rng() % 70000);
    // Decoding may succeed or fail with an error of its own; just the two strings by which
    // decode() reports a stalled decoder are ruled out.
    EXPECT_NE(got.error, "no progress");
    EXPECT_NE(got.error, "hang");
  }
}

}  // namespace
