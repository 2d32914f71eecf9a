/*
 * Turns bytes into Base64 text and back, working in 24-bit groups: three bytes on one side, four
 * 6-bit characters on the other. Both directions rest on one alphabet string, from which the
 * reverse table is computed at compile time, so the two cannot disagree. The decoder builds its
 * output as it goes but gives up at the first violation, so a caller gets the whole result or
 * none.
 */
#include <support/crypto/base64.hpp>

#include <array>
#include <cstdint>

namespace support::crypto {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Indexed by byte value: 0 to 63 for alphabet characters and -1 for everything else, "=" included,
// which is how misplaced padding is caught.
constexpr std::array<std::int8_t, 256> decoding_table() {
  std::array<std::int8_t, 256> table{};
  for (auto& v : table) v = -1;
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr auto decoding = decoding_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  // One byte fills two characters, the second padded with zero bits: "M" (0x4D) becomes 0x4D0000,
  // giving indices 19 and 16, so "TQ==".
  if (rest == 1) {
    const std::uint32_t v = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t v = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                            (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::optional<std::string> base64_decode_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const std::size_t data_chars = last ? 4 - padding : 4;
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts as zero, so the group's bytes sit at the same shifts however many
      // characters carry data.
      std::int8_t d = 0;
      if (k < data_chars) {
        d = decoding[static_cast<unsigned char>(c)];
        if (d < 0) return std::nullopt;
      } else if (c != '=') {
        return std::nullopt;
      }
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    if (data_chars == 4) {
      out.push_back(static_cast<char>((v >> 8) & 0xFF));
      out.push_back(static_cast<char>(v & 0xFF));
    } else if (data_chars == 3) {
      if ((v & 0xFF) != 0) return std::nullopt;  // stray bits in the last character
      out.push_back(static_cast<char>((v >> 8) & 0xFF));
    } else {
      // "TR==" gives 0x4D1000, whose low 16 bits are not zero, so it is refused; "TQ==" passes.
      if ((v & 0xFFFF) != 0) return std::nullopt;
    }
  }
  return out;
}

}  // namespace support::crypto
