/*
 * Turns the raw bytes of a text value into UTF-8 in two passes: bytes are paired into UTF-16 units
 * and the zeros at the end cut off, then units become code points. The lookup answers none for
 * every key. The decoder does not call it and works on bytes from anywhere.
 */
#include <platform/registry/registry.hpp>

#include <cstdint>
#include <vector>

#include <support/text/utf8.hpp>

namespace platform::registry {

std::optional<std::string> read_string(Hive, std::string_view, std::string_view) { return std::nullopt; }

std::optional<std::string> decode_string_data(std::string_view data) {
  std::vector<std::uint16_t> units;
  units.reserve(data.size() / 2);
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    units.push_back(static_cast<std::uint16_t>(static_cast<unsigned char>(data[i]) |
                                               (static_cast<unsigned char>(data[i + 1]) << 8)));
  }
  while (!units.empty() && units.back() == 0) units.pop_back();

  std::string out;
  out.reserve(units.size());
  const auto put = [&out](std::uint32_t cp) { support::text::append_utf8(out, static_cast<char32_t>(cp)); };
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
      // The units D83C DFAE give 0x10000 + (0x3C << 10 | 0x3AE) = 0x1F3AE.
      put(0x10000 + ((static_cast<std::uint32_t>(u - 0xD800) << 10) | (units[i + 1] - 0xDC00)));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::nullopt;
    } else {
      put(u);
    }
  }
  return out;
}

}  // namespace platform::registry
