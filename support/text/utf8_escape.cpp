/*
 * Copies well-formed text whole after one check, and otherwise walks it sequence by sequence,
 * escaping only the ill-formed ones.
 */
#include <support/text/utf8_escape.hpp>

#include <support/text/utf8.hpp>

namespace support::text {

std::string escape_invalid_utf8(std::string_view text, std::string_view prefix) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  if (is_valid_utf8(text)) {
    out.assign(text);
    return out;
  }
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Scan scan = scan_utf8(text, i);
    if (scan.valid) {
      out.append(text.substr(i, scan.length));
    } else {
      // An ill-formed run can hold up to three bytes: E2 82 before "A" becomes \xE2\x82, and the
      // "A" is copied on the next pass.
      for (std::size_t k = 0; k < scan.length; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        out.append(prefix);
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
      }
    }
    i += scan.length;
  }
  return out;
}

}  // namespace support::text
