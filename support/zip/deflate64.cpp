/*
 * Decodes a Deflate64 stream piece by piece, with input pushed in and output pulled out. The
 * caller writes compressed bytes into input_space(), reports them with commit_input(), and calls
 * finish_input() once there are no more. read() hands out decoded bytes from the window and, when
 * those run out, runs decode(), which steps through block headers, stored blocks and Huffman
 * blocks until the window is full, input runs short or the stream ends. Decoded bytes stay in the
 * window as history for later matches, so it is slid down only after everything in it has been
 * delivered. The first error is kept and ends decoding for good.
 */
#include <support/zip/deflate64.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace support::zip {

namespace {

constexpr std::size_t kWindowSize = 65536;
constexpr std::size_t kOutArea = 256 * 1024;
// Longest match: base 3 plus 16 extra bits, 3 + 65535. A match may start at kLimit itself, so the
// window is allocated this much larger.
constexpr std::size_t kMaxMatch = 65538;
constexpr std::size_t kSlack = 16;  // word-wise match copies may write a little past a match
// Symbols are decoded while the window has room for the longest match after pos_.
constexpr std::size_t kLimit = kWindowSize + kOutArea;
// Must stay well above kHeaderReserve plus the 8 bytes input_space() keeps. Otherwise the decoder
// could ask for input while the buffer has no room for it.
constexpr std::size_t kMinInputSize = 2 * 4096;
// Input that must be at hand (unless the input has ended) before a block
// header, which is at most about 600 bytes, or a symbol, at most 60 bits, is read.
constexpr std::size_t kHeaderReserve = 2048;
// Each of a symbol's two refills consumes at most 7 bytes, so with 16 at hand both take the 8-byte
// path and neither pads in mid-stream.
constexpr std::size_t kSymbolReserve = 16;

constexpr unsigned kLitBits = 10;
constexpr unsigned kDistBits = 8;
// Code length codes have 3-bit lengths, so at most 7 bits, and this table never needs subtables.
constexpr unsigned kCodeLenBits = 7;

// Table entries: symbol (or subtable offset) in bits 0-15, code length (or
// subtable index bits) in bits 16-23, the kind in bits 24-31.
constexpr std::uint32_t kSub = 1u << 24;
constexpr std::uint32_t kInvalid = 2u << 24;

// The last length code differs from plain Deflate: base 3 with 16 extra bits instead of a fixed
// 258.
constexpr std::array<std::uint16_t, 29> kLengthBase = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,
                                                       15, 17, 19, 23, 27, 31, 35, 43,  51,  59,
                                                       67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// All 32 codes are usable here. The farthest distance is 49153 + 16383 = 65536, exactly
// kWindowSize.
constexpr std::array<std::uint32_t, 32> kDistBase = {
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,    33,    49,    65,    97,    129,   193,
    257,  385,  513,  769,  1025, 1537,  2049,  3073,  4097,  6145,  8193,  12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, 32> kDistExtra = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                     7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, 19> kCodeLenOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

// Reads 8 bytes at any alignment with the first byte lowest, the order in which the bit buffer is
// consumed.
std::uint64_t load64(const std::byte* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

// Huffman codes arrive with their top bit first while the bit buffer is read from its low end, so
// tables are indexed by the reversed code: 110 of length 3 becomes 011.
unsigned reverse_bits(unsigned code, unsigned length) {
  unsigned r = 0;
  for (unsigned i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

}  // namespace

// The window starts uninitialized. The check of each distance against the write position keeps
// matches from reading bytes that were never written.
Deflate64Decoder::Deflate64Decoder(std::size_t input_size)
    : in_(std::max(input_size, kMinInputSize)), window_(new std::byte[kLimit + kMaxMatch + kSlack]) {}

// Moves the unread bytes to the front and returns the free tail. The move makes a span from an
// earlier call stale, so write at the start of the newest one and then call commit_input().
std::span<std::byte> Deflate64Decoder::input_space() {
  // The 8 bytes before in_pos_ stay: the bit buffer may hand them back when a
  // stored block starts.
  const std::size_t drop = in_pos_ - std::min<std::size_t>(in_pos_, 8);
  if (drop != 0) {
    std::memmove(in_.data(), in_.data() + drop, in_end_ - drop);
    in_end_ -= drop;
    in_pos_ -= drop;
  }
  return std::span(in_).subspan(in_end_);
}

void Deflate64Decoder::commit_input(std::size_t n) {
  in_end_ += std::min(n, in_.size() - in_end_);
  needs_input_ = false;
}

// Lifts the input reserves, so the remaining bytes are decoded to the last one, and lets refill()
// pad with zero bytes past the end.
void Deflate64Decoder::finish_input() {
  last_ = true;
  needs_input_ = false;
}

// Whole bytes already moved into the bit buffer still count as unread.
std::size_t Deflate64Decoder::input_available() const { return (in_end_ - in_pos_) + bitcount_ / 8; }

bool Deflate64Decoder::fail(const char* message) {
  error_ = message;
  state_ = State::Error;
  return false;
}

// Tops the bit buffer up to at least 56 bits, unless input is short and has not ended. That is why
// callers check a reserve first.
void Deflate64Decoder::refill() {
  if (in_end_ - in_pos_ >= 8) {
    bitbuf_ |= load64(in_.data() + in_pos_) << bitcount_;
    // Advances only by the whole bytes that fit: with 13 bits held, (63 - 13) >> 3 = 6 bytes, and
    // 13 | 56 = 61 = 13 + 48. Bits loaded above bitcount_ belong to the next bytes, so OR-ing
    // those in again changes nothing.
    in_pos_ += (63 - bitcount_) >> 3;
    bitcount_ |= 56;
    return;
  }
  while (bitcount_ <= 56) {
    if (in_pos_ < in_end_) {
      bitbuf_ |= static_cast<std::uint64_t>(in_[in_pos_++]) << bitcount_;
    } else if (last_) {
      // Clears bits left above bitcount_ by an earlier 8-byte load, so that the padding is really
      // zero.
      bitbuf_ &= (std::uint64_t{1} << bitcount_) - 1;
      ++pad_;
    } else {
      return;
    }
    bitcount_ += 8;
  }
}

// Requires n <= bitcount_. Nothing checks this, and the unsigned count would wrap.
std::uint32_t Deflate64Decoder::take(unsigned n) {
  const auto v = static_cast<std::uint32_t>(bitbuf_ & ((std::uint64_t{1} << n) - 1));
  bitbuf_ >>= n;
  bitcount_ -= n;
  return v;
}

// Builds a two-level lookup table from code lengths. Codes up to primary_bits long resolve in one
// lookup, longer ones through a subtable. Incomplete sets are accepted, and their unused slots
// stay kInvalid, so the fault shows only if such a code is read. primary_bits may not exceed
// kLitBits, nor count 320, because of the local arrays.
bool Deflate64Decoder::build(Table& table, const std::uint8_t* lengths, unsigned count, unsigned primary_bits) {
  std::array<unsigned, 16> counts{};
  for (unsigned i = 0; i < count; ++i) ++counts[lengths[i]];
  counts[0] = 0;
  int left = 1;
  for (unsigned len = 1; len <= 15; ++len) {
    // Tracks the codes still free at each length. Three codes of length 1 give 2 - 3 = -1, which
    // is refused.
    left = (left << 1) - static_cast<int>(counts[len]);
    if (left < 0) return false;  // over-subscribed
  }
  // First canonical code of each length.
  std::array<unsigned, 16> next{};
  // For lengths {2, 1, 3, 3} the first codes are 0 for length 1, 10 for length 2 and 110 for
  // length 3.
  for (unsigned len = 1, code = 0; len <= 15; ++len) {
    next[len] = code;
    code = (code + counts[len]) << 1;
  }

  const unsigned primary = 1u << primary_bits;
  table.bits = primary_bits;
  table.entries.assign(primary, kInvalid);
  std::array<std::uint8_t, 1u << kLitBits> sub_bits{};
  std::array<unsigned, 320> reversed{};
  for (unsigned sym = 0; sym < count; ++sym) {
    const unsigned len = lengths[sym];
    if (len == 0) continue;
    const unsigned rev = reverse_bits(next[len]++, len);
    reversed[sym] = rev;
    if (len <= primary_bits) {
      // The bits above a short code belong to whatever follows it, so every index ending in the
      // code gets the entry. Reversed code 011 fills slots 3, 11, 19 and so on.
      for (unsigned i = rev; i < primary; i += 1u << len) table.entries[i] = sym | (len << 16);
    } else {
      // A subtable is sized for the longest code sharing its prefix. A 12-bit code in a 10-bit
      // table needs 2 index bits, so 4 slots.
      auto& sb = sub_bits[rev & (primary - 1)];
      sb = std::max<std::uint8_t>(sb, static_cast<std::uint8_t>(len - primary_bits));
    }
  }
  for (unsigned prefix = 0; prefix < primary; ++prefix) {
    if (sub_bits[prefix] == 0) continue;
    // Fits the 16-bit field: even 1024 subtables of 32 entries end at 33792.
    const auto offset = static_cast<std::uint32_t>(table.entries.size());
    table.entries[prefix] = offset | (static_cast<std::uint32_t>(sub_bits[prefix]) << 16) | kSub;
    table.entries.resize(table.entries.size() + (std::size_t{1} << sub_bits[prefix]), kInvalid);
  }
  for (unsigned sym = 0; sym < count; ++sym) {
    const unsigned len = lengths[sym];
    if (len <= primary_bits) continue;
    const unsigned rev = reversed[sym];
    const std::uint32_t head = table.entries[rev & (primary - 1)];
    const unsigned offset = head & 0xffff;
    const unsigned size = 1u << ((head >> 16) & 0xff);
    const unsigned sub_len = len - primary_bits;
    for (unsigned i = rev >> primary_bits; i < size; i += 1u << sub_len) {
      table.entries[offset + i] = sym | (sub_len << 16);
    }
  }
  return true;
}

const Deflate64Decoder::Table& Deflate64Decoder::fixed_litlen() {
  static const Table table = [] {
    std::array<std::uint8_t, 288> lengths{};
    // Symbols 286 and 287 take part in the code but have no length, so decode_huffman() rejects
    // them.
    for (unsigned i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Table t;
    build(t, lengths.data(), 288, kLitBits);
    return t;
  }();
  return table;
}

const Deflate64Decoder::Table& Deflate64Decoder::fixed_dist() {
  static const Table table = [] {
    std::array<std::uint8_t, 32> lengths{};
    lengths.fill(5);
    Table t;
    build(t, lengths.data(), 32, kDistBits);
    return t;
  }();
  return table;
}

bool Deflate64Decoder::decode_symbol(const Table& table, unsigned& symbol) {
  refill();
  std::uint32_t e = table.entries[bitbuf_ & ((1u << table.bits) - 1)];
  if (e & kSub) {
    take(table.bits);
    e = table.entries[(e & 0xffff) + (bitbuf_ & ((1u << ((e >> 16) & 0xff)) - 1))];
  }
  if (e & kInvalid) return false;
  take((e >> 16) & 0xff);
  symbol = e & 0xffff;
  return true;
}

bool Deflate64Decoder::read_header() {
  refill();
  final_block_ = take(1) != 0;
  const unsigned type = take(2);
  switch (type) {
    case 0: {
      // Input enters the bit buffer in whole bytes, so this remainder is the unused part of the
      // current byte.
      take(bitcount_ % 8);
      refill();
      const unsigned len = take(16);
      const unsigned nlen = take(16);
      if (overran_input()) return fail("unexpected end of compressed data");
      if (len != (~nlen & 0xffff)) return fail("invalid stored block lengths");
      // Give the whole bytes still in the bit buffer back to the input: the
      // stored bytes are copied straight from it.
      unsigned bytes = bitcount_ / 8;
      const unsigned padded = std::min(pad_, bytes);
      pad_ -= padded;
      in_pos_ -= bytes - padded;
      // Bits above bitcount_ may mirror bytes that copy_stored() is about to consume. Left in
      // place, they would corrupt the next refill.
      bitbuf_ = 0;
      bitcount_ = 0;
      stored_left_ = len;
      state_ = State::Stored;
      return true;
    }
    case 1:
      lit_table_ = &fixed_litlen();
      dist_table_ = &fixed_dist();
      break;
    case 2:
      if (!read_dynamic_tables()) return false;
      lit_table_ = &litlen_;
      dist_table_ = &dist_;
      break;
    default: return fail("invalid block type");
  }
  if (overran_input()) return fail("unexpected end of compressed data");
  state_ = State::Huffman;
  return true;
}

bool Deflate64Decoder::read_dynamic_tables() {
  refill();
  const unsigned hlit = take(5) + 257;
  const unsigned hdist = take(5) + 1;
  const unsigned hclen = take(4) + 4;
  if (hlit > 286) return fail("too many length or distance symbols");
  std::array<std::uint8_t, 19> codelen_lengths{};
  for (unsigned i = 0; i < hclen; ++i) {
    // After the 14 bits of counts only 42 are certain to remain, enough for 14 of the up to 19
    // lengths.
    refill();
    codelen_lengths[kCodeLenOrder[i]] = static_cast<std::uint8_t>(take(3));
  }
  if (!build(codelen_, codelen_lengths.data(), 19, kCodeLenBits)) return fail("invalid code lengths set");

  // Both sets of lengths are decoded as one run, since a repeat may cross from the literal lengths
  // into the distance lengths.
  std::array<std::uint8_t, 286 + 32> lengths{};
  const unsigned total = hlit + hdist;
  for (unsigned i = 0; i < total;) {
    unsigned sym = 0;
    if (!decode_symbol(codelen_, sym)) return fail("invalid code lengths set");
    if (sym < 16) {
      lengths[i++] = static_cast<std::uint8_t>(sym);
    } else {
      std::uint8_t value = 0;
      unsigned repeat = 0;
      if (sym == 16) {
        if (i == 0) return fail("invalid bit length repeat");
        value = lengths[i - 1];
        repeat = 3 + take(2);
      } else if (sym == 17) {
        repeat = 3 + take(3);
      } else {
        repeat = 11 + take(7);
      }
      if (i + repeat > total) return fail("invalid bit length repeat");
      std::fill_n(lengths.begin() + i, repeat, value);
      i += repeat;
    }
    if (overran_input()) return fail("unexpected end of compressed data");
  }
  if (lengths[256] == 0) return fail("invalid code -- missing end-of-block");
  if (!build(litlen_, lengths.data(), hlit, kLitBits)) return fail("invalid literal/lengths set");
  // An empty distance set passes, which suits a block of literals only. A match in such a block
  // then fails on its distance code.
  if (!build(dist_, lengths.data() + hlit, hdist, kDistBits)) return fail("invalid distances set");
  return true;
}

bool Deflate64Decoder::copy_stored() {
  while (stored_left_ > 0) {
    if (pos_ > kLimit) return true;
    const std::size_t avail = in_end_ - in_pos_;
    if (avail == 0) {
      if (last_) return fail("unexpected end of compressed data");
      needs_input_ = true;
      return true;
    }
    // The cap lets pos_ reach kLimit + 1, the value the window-full test looks for. Stopping at
    // kLimit would give n = 0 there and loop forever.
    const std::size_t n = std::min({stored_left_, avail, kLimit + 1 - pos_});
    std::memcpy(window_.get() + pos_, in_.data() + in_pos_, n);
    in_pos_ += n;
    pos_ += n;
    stored_left_ -= n;
  }
  state_ = final_block_ ? State::Done : State::Header;
  return true;
}

bool Deflate64Decoder::decode_huffman() {
  // The hot loop keeps the decoder's state in locals: writes through the
  // window's byte pointer could otherwise alias the members.
  std::byte* const w = window_.get();
  const std::byte* const in = in_.data();
  std::size_t pos = pos_;
  std::size_t in_pos = in_pos_;
  const std::size_t in_end = in_end_;
  std::uint64_t bitbuf = bitbuf_;
  unsigned bitcount = bitcount_;
  unsigned pad = pad_;
  const bool last = last_;
  const std::uint32_t* const lit = lit_table_->entries.data();
  const std::uint32_t* const dst = dist_table_->entries.data();
  const unsigned lit_mask = (1u << lit_table_->bits) - 1;
  const unsigned lit_bits = lit_table_->bits;
  const unsigned dist_mask = (1u << dist_table_->bits) - 1;
  const unsigned dist_bits = dist_table_->bits;
  const char* error = nullptr;

  auto refill = [&] {
    if (in_end - in_pos >= 8) {
      bitbuf |= load64(in + in_pos) << bitcount;
      in_pos += (63 - bitcount) >> 3;
      bitcount |= 56;
      return;
    }
    while (bitcount <= 56) {
      if (in_pos < in_end) {
        bitbuf |= static_cast<std::uint64_t>(in[in_pos++]) << bitcount;
      } else {
        bitbuf &= (std::uint64_t{1} << bitcount) - 1;
        ++pad;  // only reached once the input has ended
      }
      bitcount += 8;
    }
  };
  auto take = [&](unsigned n) {
    const auto v = static_cast<std::uint32_t>(bitbuf & ((std::uint64_t{1} << n) - 1));
    bitbuf >>= n;
    bitcount -= n;
    return v;
  };
  auto decode = [&](const std::uint32_t* table, unsigned mask, unsigned bits) -> std::uint32_t {
    std::uint32_t e = table[bitbuf & mask];
    if (e & kSub) {
      take(bits);
      e = table[(e & 0xffff) + (bitbuf & ((1u << ((e >> 16) & 0xff)) - 1))];
    }
    // Larger than any symbol, so it fails both range checks below, for lengths and for distances.
    if (e & kInvalid) return 0xffffffff;
    take((e >> 16) & 0xff);
    return e & 0xffff;
  };

  while (pos <= kLimit) {
    // Tested between symbols, so decoding always resumes at a symbol's start.
    if (!last && in_end - in_pos < kSymbolReserve) {
      needs_input_ = true;
      break;
    }
    refill();
    const std::uint32_t sym = decode(lit, lit_mask, lit_bits);
    if (sym < 256) {
      w[pos++] = static_cast<std::byte>(sym);
    } else if (sym == 256) {
      state_ = final_block_ ? State::Done : State::Header;
      break;
    } else if (sym - 257 < 29) {
      const unsigned code = sym - 257;
      const std::size_t length = kLengthBase[code] + take(kLengthExtra[code]);
      // A length can use 15 + 16 bits and a distance 15 + 14. Those 60 bits exceed the 56 that one
      // refill guarantees.
      refill();
      const std::uint32_t dsym = decode(dst, dist_mask, dist_bits);
      if (dsym >= 32) {
        error = "invalid distance code";
        break;
      }
      const std::size_t distance = kDistBase[dsym] + take(kDistExtra[dsym]);
      if (distance > pos) {
        error = "invalid distance too far back";
        break;
      }
      std::byte* out = w + pos;
      const std::byte* from = out - distance;
      if (distance >= length) {
        std::memcpy(out, from, length);
      } else if (distance >= 8) {
        // At a distance of 8 or more each word read is already written. The last word may run up
        // to 7 bytes past the match, into kSlack at worst.
        for (std::size_t i = 0; i < length; i += 8) std::memcpy(out + i, from + i, 8);
      } else if (distance == 1) {
        std::memset(out, static_cast<int>(*from), length);
      } else {
        // At distances 2 to 7 the source overlaps the word being written, so the pattern must grow
        // byte by byte.
        for (std::size_t i = 0; i < length; ++i) out[i] = from[i];
      }
      pos += length;
    } else {
      error = "invalid literal/length code";
      break;
    }
    // Padding sits at the top of the bit buffer. With pad = 3, fewer than 24 bits left means that
    // padding was consumed as data.
    if (pad != 0 && bitcount < pad * 8) {
      error = "unexpected end of compressed data";
      break;
    }
  }
  pos_ = pos;
  in_pos_ = in_pos;
  bitbuf_ = bitbuf;
  bitcount_ = bitcount;
  pad_ = pad;
  // The end-of-block symbol leaves the loop before the check above, so it is repeated here. fail()
  // then overrides the state just set.
  if (pad_ != 0 && bitcount_ < pad_ * 8 && error == nullptr) error = "unexpected end of compressed data";
  if (error != nullptr) return fail(error);
  return true;
}

bool Deflate64Decoder::decode() {
  for (;;) {
    if (pos_ > kLimit) return true;
    switch (state_) {
      case State::Header:
        if (!last_ && input_available() < kHeaderReserve) {
          needs_input_ = true;
          return true;
        }
        if (!read_header()) return false;
        break;
      case State::Stored:
        if (!copy_stored()) return false;
        // The state has not changed, so looping again without new input would never end.
        if (needs_input_) return true;
        break;
      case State::Huffman:
        if (!decode_huffman()) return false;
        if (needs_input_) return true;
        break;
      case State::Done: return true;
      case State::Error: return false;
    }
  }
}

// Returns fewer bytes than asked only when the stream has ended or more input is needed. If
// decoding fails, the error replaces the count of bytes already copied in this call.
std::expected<std::size_t, std::string> Deflate64Decoder::read(std::span<std::byte> out) {
  if (state_ == State::Error) return std::unexpected(error_);
  needs_input_ = false;
  std::size_t produced = 0;
  for (;;) {
    if (delivered_ < pos_) {
      const std::size_t n = std::min(out.size() - produced, pos_ - delivered_);
      std::memcpy(out.data() + produced, window_.get() + delivered_, n);
      delivered_ += n;
      produced += n;
      if (produced == out.size()) return produced;
    }
    if (state_ == State::Done) return produced;
    if (pos_ > kLimit) {
      // Everything up to pos_ has been delivered by now, so only the last 64 KiB are kept, as
      // history. From then on pos_ is at least 65536 and every distance is in reach.
      std::memmove(window_.get(), window_.get() + pos_ - kWindowSize, kWindowSize);
      pos_ = delivered_ = kWindowSize;
    }
    const std::size_t before = pos_;
    if (!decode()) return std::unexpected(error_);
    if (pos_ == before && state_ != State::Done) {
      if (needs_input_) return produced;
      return std::unexpected(std::string("the compressed data makes no progress"));
    }
  }
}

}  // namespace support::zip
