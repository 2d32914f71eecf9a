/*
 * Converts between bytes and Base64 text through one alphabet string and a reverse table built
 * from it at compile time. Encoding packs three bytes into a 24-bit group and cuts it into four
 * 6-bit indexes. Decoding first checks characters, length and fill, and only then unpacks, so the
 * unpacking can use the table without looking for its marker.
 */
#include <support/text/base64.hpp>

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace support::text {

namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Alphabet values run from 0 to 63, so 0xFF cannot be mistaken for one.
constexpr std::uint8_t kNotInAlphabet = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = kNotInAlphabet;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
    // The cast matters where char is signed: a negative value would index outside the table.
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  }
  return values;
}

constexpr std::array<std::uint8_t, 256> kValues = make_values();

}  // namespace

std::string Base64Error::message() const {
  switch (kind) {
    case Kind::InvalidCharacter: return fmt::format("invalid Base64 character at offset {}", offset);
    case Kind::InvalidFill: return fmt::format("invalid Base64 fill at offset {}", offset);
    case Kind::InvalidLength: return fmt::format("invalid Base64 length {}", offset);
    case Kind::LeftoverBits: return fmt::format("invalid last Base64 character at offset {}", offset);
  }
  // Reached only if `kind` holds a value outside the enumerators.
  return "invalid Base64";
}

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Goes through unsigned char so that a byte from 0x80 up is not sign-extended over the rest of
  // its group.
  const auto at = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    // "Man" becomes 0x4D616E, which splits into 19, 22, 5 and 46: "TWFu".
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    out += kAlphabet[group >> 18 & 0x3F];
    out += kAlphabet[group >> 12 & 0x3F];
    out += kAlphabet[group >> 6 & 0x3F];
    out += kAlphabet[group & 0x3F];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // The missing bytes count as zero, which leaves the unused low bits clear as the decoder
    // demands: "M" gives 19 and 16, so "TQ==".
    const std::uint32_t group = at(i) << 16;
    out += kAlphabet[group >> 18 & 0x3F];
    out += kAlphabet[group >> 12 & 0x3F];
    out += "==";
  } else if (rest == 2) {
    const std::uint32_t group = at(i) << 16 | at(i + 1) << 8;
    out += kAlphabet[group >> 18 & 0x3F];
    out += kAlphabet[group >> 12 & 0x3F];
    out += kAlphabet[group >> 6 & 0x3F];
    out += '=';
  }
  return out;
}

std::expected<std::string, Base64Error> base64_decode(std::string_view text, Base64Fill fill) {
  using Kind = Base64Error::Kind;
  std::string_view body = text;
  while (body.ends_with('=')) body.remove_suffix(1);
  const std::size_t filled = text.size() - body.size();

  // An "=" before the end is still in `body` and fails here as a character outside the alphabet.
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (kValues[static_cast<unsigned char>(body[k])] == kNotInAlphabet) {
      return std::unexpected(Base64Error{Kind::InvalidCharacter, k});
    }
  }
  const std::size_t tail = body.size() % 4;
  // One character carries 6 bits, too few for a byte.
  if (tail == 1) return std::unexpected(Base64Error{Kind::InvalidLength, text.size()});
  // The outer remainder turns 4 into 0 for a complete last group. A tail of 2 needs two "=", a
  // tail of 3 needs one.
  const std::size_t expected_fill = (4 - tail) % 4;
  if (filled != 0 && filled != expected_fill) return std::unexpected(Base64Error{Kind::InvalidFill, body.size()});
  if (filled == 0 && expected_fill != 0 && fill == Base64Fill::Required) {
    return std::unexpected(Base64Error{Kind::InvalidFill, text.size()});
  }

  std::string out;
  out.reserve(body.size() / 4 * 3 + 2);
  const auto value = [&](std::size_t k) {
    return static_cast<std::uint32_t>(kValues[static_cast<unsigned char>(body[k])]);
  };
  std::size_t k = 0;
  for (; k + 4 <= body.size(); k += 4) {
    const std::uint32_t group = value(k) << 18 | value(k + 1) << 12 | value(k + 2) << 6 | value(k + 3);
    out += static_cast<char>(group >> 16 & 0xFF);
    out += static_cast<char>(group >> 8 & 0xFF);
    out += static_cast<char>(group & 0xFF);
  }
  if (tail == 2) {
    // Two characters hold 12 bits, 8 of them used. "TR==" is refused, since R is 17 and its low
    // four bits are not zero.
    if ((value(k + 1) & 0x0F) != 0) return std::unexpected(Base64Error{Kind::LeftoverBits, k + 1});
    out += static_cast<char>((value(k) << 2 | value(k + 1) >> 4) & 0xFF);
  } else if (tail == 3) {
    if ((value(k + 2) & 0x03) != 0) return std::unexpected(Base64Error{Kind::LeftoverBits, k + 2});
    // Drops the 2 unused bits of 18: "TWE=" gives 19 << 10 | 22 << 4 | 4 >> 2 = 0x4D61, "Ma".
    const std::uint32_t group = value(k) << 10 | value(k + 1) << 4 | value(k + 2) >> 2;
    out += static_cast<char>(group >> 8 & 0xFF);
    out += static_cast<char>(group & 0xFF);
  }
  return out;
}

}  // namespace support::text
