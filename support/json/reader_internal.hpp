#pragma once
// What the reader's two sources share, for them alone: the byte classes, the
// search for the next byte a string cannot take as it is, and the string
// scanner, kept inline so that every caller gets its own copy in registers.
// reader_scalars.cpp reads tokens and scalars; reader_tree.cpp reads
// containers and whole values.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <support/json/reader.hpp>
#include <support/text/utf8.hpp>

namespace support::json {

namespace reader_detail {

constexpr bool is_ws(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
constexpr bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Index of the first byte in [p, end) that is '"', '\\', below 0x20 or
// above 0x7F; `end` when there is none. Eight bytes at a time.
inline const unsigned char* find_special(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  // Sixteen at a time: bytes above 0x7F are negative as signed bytes, so
  // one signed compare against 0x20 finds them with the control bytes.
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(0x20);
  while (end - p >= 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, slash)),
                                      _mm_cmplt_epi8(w, space));
    const int mask = _mm_movemask_epi8(hits);
    if (mask != 0) return p + std::countr_zero(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t highs = 0x8080808080808080ULL;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    std::uint64_t quote = w ^ (ones * '"');
    std::uint64_t slash = w ^ (ones * '\\');
    std::uint64_t m = ((quote - ones) & ~quote) | ((slash - ones) & ~slash) | ((w - ones * 0x20) & ~w) | w;
    m &= highs;
    if (m != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        return p + (std::countr_zero(m) >> 3);
      } else {
        return p + (std::countl_zero(m) >> 3);
      }
    }
    p += 8;
  }
  while (p < end) {
    unsigned char c = *p;
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) return p;
    ++p;
  }
  return end;
}

}  // namespace reader_detail

// After the opening quote; consumes the closing quote. With Build, `out` is
// the decoded text: a view into the input when the string held no escape,
// else into `scratch_`.
// Inlined into its callers: the text it answers then stays in registers.
template <bool Build>
[[gnu::always_inline]] inline Status Reader::scan_string(std::string_view& out) {
  const auto* base = reinterpret_cast<const unsigned char*>(input_.data());
  const auto* end = base + input_.size();
  std::size_t start = pos_;
  bool copied = false;
  if constexpr (Build) scratch_.clear();
  for (;;) {
    const unsigned char* p = reader_detail::find_special(base + pos_, end);
    pos_ = static_cast<std::size_t>(p - base);
    if (p == end) return std::unexpected(error_here(ErrorCode::EofWhileParsingString));
    unsigned char c = *p;
    if (c == '"') {
      if constexpr (Build) {
        if (!copied) {
          out = input_.substr(start, pos_ - start);
        } else {
          scratch_.append(input_.data() + start, pos_ - start);
          out = scratch_;
        }
      }
      ++pos_;
      return {};
    }
    if (c == '\\') {
      if constexpr (Build) {
        scratch_.append(input_.data() + start, pos_ - start);
        copied = true;
      }
      ++pos_;
      if (Status s = parse_escape(Build ? &scratch_ : nullptr); !s) return s;
      start = pos_;
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return std::unexpected(error_here(ErrorCode::ControlCharacterWhileParsingString));
    }
    const support::text::Utf8Scan seq = support::text::scan_utf8(p, end);
    if (!seq.valid) {
      ++pos_;
      return std::unexpected(error_here(ErrorCode::InvalidUnicodeCodePoint));
    }
    pos_ += seq.length;
  }
}

}  // namespace support::json
