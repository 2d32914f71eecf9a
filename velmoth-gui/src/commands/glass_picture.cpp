/*
 * Holds the picture steps that need no window or screen: sampling a copy into a fingerprint,
 * averaging it down, and writing the result as a PNG file. The shrink also changes the channel
 * order from blue-first to red-first, which is the order the encoder expects. The functions share
 * no state, and the encoder reports failure as a text.
 */
#include <orvandel/commands/glass_picture.hpp>

#include <limits>

#include <zlib.h>

namespace orvandel::commands::glass {

namespace {

constexpr std::uint64_t fnv_offset_basis = 0xcbf29ce484222325ULL;
constexpr std::uint64_t fnv_prime = 0x100000001b3ULL;
constexpr std::size_t bytes_per_pixel = 4;

// PNG stores its integers with the high byte first, and shifting gives that on any host: 300
// becomes 00 00 01 2c.
void put_u32_be(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>((v >> 24U) & 0xffU));
  out.push_back(static_cast<char>((v >> 16U) & 0xffU));
  out.push_back(static_cast<char>((v >> 8U) & 0xffU));
  out.push_back(static_cast<char>(v & 0xffU));
}

/// Appends one chunk: length, type, data and the CRC of type and data.
void put_chunk(std::string& out, std::string_view type, std::string_view data) {
  // The length counts the data alone, so IEND carries 0 while its CRC still covers the type.
  put_u32_be(out, static_cast<std::uint32_t>(data.size()));
  // Taken after the length is written, which keeps the length out of the CRC.
  const std::size_t start = out.size();
  out.append(type);
  out.append(data);
  const auto* typed = reinterpret_cast<const Bytef*>(out.data() + start);
  const uLong crc = crc32(crc32(0L, Z_NULL, 0), typed, static_cast<uInt>(out.size() - start));
  put_u32_be(out, static_cast<std::uint32_t>(crc));
}

}  // namespace

std::uint64_t backdrop_fingerprint(std::string_view bgrx) {
  std::uint64_t hash = fnv_offset_basis;
  const std::size_t pixels = bgrx.size() / bytes_per_pixel;
  const auto* bytes = reinterpret_cast<const unsigned char*>(bgrx.data());
  // A 1920 × 1080 copy has 2,073,600 pixels, of which 56,044 are read. A change that touches only
  // pixels in between goes unnoticed.
  for (std::size_t p = 0; p < pixels; p += fingerprint_stride) {
    const unsigned char* px = bytes + (p * bytes_per_pixel);
    // The fourth byte is left out, so differing values there do not make equal pictures look
    // changed.
    for (std::size_t c = 0; c < 3; ++c) {
      hash ^= px[c];
      hash *= fnv_prime;
    }
  }
  // 0 is kept free to mean that nothing has been captured.
  return hash == 0 ? 1 : hash;
}

std::string shrink_to_rgba(std::string_view bgrx, std::uint32_t width, std::uint32_t height) {
  const std::size_t out_w = width / 3;
  const std::size_t out_h = height / 3;
  std::string out(out_w * out_h * bytes_per_pixel, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(bgrx.data());
  auto* dst = reinterpret_cast<unsigned char*>(out.data());
  const std::size_t row_bytes = static_cast<std::size_t>(width) * bytes_per_pixel;
  for (std::size_t r = 0; r < out_h; ++r) {
    // r stays below floor(height / 3), so the last row used, 3r + 2, is always inside the copy.
    const unsigned char* rows[3] = {in + (3 * r * row_bytes), in + ((3 * r + 1) * row_bytes),
                                    in + ((3 * r + 2) * row_bytes)};
    for (std::size_t c = 0; c < out_w; ++c) {
      unsigned blue = 0, green = 0, red = 0;
      const std::size_t x = 3 * c * bytes_per_pixel;
      for (const unsigned char* row : rows) {
        const unsigned char* px = row + x;
        // Offsets 0, 4 and 8 are the same channel of three neighbouring pixels. Nine samples add
        // up to at most 2295, so dividing by 9 always fits a byte.
        blue += px[0] + px[4] + px[8];
        green += px[1] + px[5] + px[9];
        red += px[2] + px[6] + px[10];
      }
      dst[0] = static_cast<unsigned char>(red / 9);
      dst[1] = static_cast<unsigned char>(green / 9);
      dst[2] = static_cast<unsigned char>(blue / 9);
      dst[3] = 255;
      dst += bytes_per_pixel;
    }
  }
  return out;
}

std::expected<std::string, std::string> encode_png_rgba(std::string_view rgba, std::uint32_t width,
                                                        std::uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected(std::string("an empty picture"));
  const std::size_t row_bytes = static_cast<std::size_t>(width) * bytes_per_pixel;
  // A longer buffer is accepted; the bytes past the last row are not read.
  if (rgba.size() < row_bytes * height) return std::unexpected(std::string("fewer pixels than the picture holds"));
  // Every row with filter type 0 (none) in front.
  const std::size_t raw_size = (row_bytes + 1) * height;
  // zlib counts its input and output in uInt. Stopping at half its range leaves room for the bound
  // below, which is somewhat larger than the input.
  if (raw_size > std::numeric_limits<uInt>::max() / 2) return std::unexpected(std::string("a picture too large"));
  std::string raw;
  raw.reserve(raw_size);
  for (std::size_t y = 0; y < height; ++y) {
    raw.push_back('\0');
    raw.append(rgba.substr(y * row_bytes, row_bytes));
  }
  // Run-length matching only: the shrunk picture is soft, and this keeps the
  // encoder well inside the capture's time.
  z_stream z{};
  // 15 window bits, given as a positive number, select the zlib wrapper that PNG requires around
  // its data.
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_RLE) != Z_OK) {
    return std::unexpected(std::string("the compressor failed"));
  }
  // Asked for after the setup, because the bound depends on the chosen settings. A buffer of this
  // size lets one Z_FINISH call complete the stream.
  std::string packed(deflateBound(&z, static_cast<uLong>(raw.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  const int done = deflate(&z, Z_FINISH);
  // The size is read before deflateEnd, and the outcome is checked after it, so the stream's
  // memory is released on failure too.
  packed.resize(z.total_out);
  deflateEnd(&z);
  if (done != Z_STREAM_END) return std::unexpected(std::string("the compressor failed"));

  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  put_u32_be(header, width);
  put_u32_be(header, height);
  header.append({'\x08', '\x06', '\x00', '\x00', '\x00'});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  // PNG requires IHDR as the first chunk and IEND as the last.
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", {});
  return png;
}

}  // namespace orvandel::commands::glass
