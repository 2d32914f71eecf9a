/*
 * Presents a list of separate byte ranges as one stream. Every read and skip ends up in `advance`,
 * which alone moves the segment index, the offset within that segment and the running position;
 * the typed reads only assemble the bytes it delivers.
 */
#include <velmoth_litedb/buffer_reader.hpp>

#include <cstring>

#include <support/text/utf8.hpp>

namespace velmoth_litedb {

BufferReader::BufferReader(std::vector<Segment> segments) : segments_(std::move(segments)) {
  for (const auto& s : segments_) total_ += s.size();
}

// A null `out` consumes without copying. With segments of 3 and 5 bytes, advancing 4 copies 3,
// steps to segment 1 and copies 1, leaving `offset_` 1 and `position_` 4.
std::expected<void, EndOfStream> BufferReader::advance(std::size_t n, std::uint8_t* out) {
  while (n > 0) {
    if (segment_ == segments_.size()) return std::unexpected(EndOfStream{});
    const Segment& seg = segments_[segment_];
    const std::size_t left = seg.size() - offset_;
    // Strictly less: a read ending exactly at the segment's end takes the path below, so
    // `segment_` moves on and `offset_` returns to 0.
    if (n < left) {
      if (out != nullptr) std::memcpy(out, seg.data() + offset_, n);
      offset_ += n;
      position_ += n;
      return {};
    }
    // An empty segment has `left` 0 and is stepped over without a copy.
    if (out != nullptr && left > 0) {
      std::memcpy(out, seg.data() + offset_, left);
      out += left;
    }
    position_ += left;
    n -= left;
    ++segment_;
    offset_ = 0;
  }
  return {};
}

std::expected<void, EndOfStream> BufferReader::read_exact(std::span<std::uint8_t> out) {
  return advance(out.size(), out.data());
}

std::expected<std::uint8_t, EndOfStream> BufferReader::read_u8() {
  std::uint8_t b = 0;
  if (auto r = advance(1, &b); !r) return std::unexpected(r.error());
  return b;
}

std::expected<std::uint32_t, EndOfStream> BufferReader::read_u32() {
  std::uint8_t b[4];
  if (auto r = advance(4, b); !r) return std::unexpected(r.error());
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::expected<void, EndOfStream> BufferReader::skip(std::size_t n) { return advance(n, nullptr); }

std::expected<std::optional<std::string>, EndOfStream> BufferReader::read_cstring() {
  std::string bytes;
  for (;;) {
    auto b = read_u8();
    if (!b) return std::unexpected(b.error());
    if (*b == 0) break;
    bytes.push_back(static_cast<char>(*b));
  }
  // The zero byte is already consumed here, so after a none result the reader stands at the byte
  // behind the text and can go on.
  if (!is_valid_utf8({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})) {
    return std::optional<std::string>{};
  }
  return std::optional<std::string>{std::move(bytes)};
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const auto c = support::text::decode_utf8(text, pos);
    if (!c.valid) return false;
    pos += c.length;
  }
  return true;
}

}  // namespace velmoth_litedb
