#pragma once
// The pure steps of the glass backdrop picture: the sampled fingerprint of a
// screen copy, the shrink to a third in each direction, and a PNG encoder.
//
// A screen copy holds width × height pixels of 4 bytes (blue, green, red,
// unused), rows from the top and no padding; the shrunk picture holds
// floor(width / 3) × floor(height / 3) pixels of red, green, blue, alpha.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvandel::commands::glass {

/// Every how many pixels the fingerprint reads one.
inline constexpr std::size_t fingerprint_stride = 37;

/// 64-bit FNV-1a over the blue, green and red bytes of the pixels 0, 37,
/// 74, … of `bgrx`; never 0 (a fingerprint of 0 becomes 1).
[[nodiscard]] std::uint64_t backdrop_fingerprint(std::string_view bgrx);

/// The floor average of every 3 × 3 block of `bgrx` (width × height pixels)
/// in red, green, blue order with alpha 255; the last one or two rows and
/// columns that fill no block are dropped. `bgrx` holds at least
/// width × height × 4 bytes.
[[nodiscard]] std::string shrink_to_rgba(std::string_view bgrx, std::uint32_t width, std::uint32_t height);

/// A PNG file of `rgba` (width × height pixels, 8-bit RGBA, not
/// interlaced); the reason when it cannot be made.
[[nodiscard]] std::expected<std::string, std::string> encode_png_rgba(std::string_view rgba, std::uint32_t width,
                                                                      std::uint32_t height);

}  // namespace orvandel::commands::glass
