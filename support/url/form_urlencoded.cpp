/*
 * Reads and writes lists of name and value pairs in form encoding, keeping their order and any
 * repeated names.
 */
#include <support/url/form_urlencoded.hpp>

#include <support/url/percent_encoding.hpp>

#include <algorithm>

namespace support::url {

namespace {

std::string decode_component(std::string_view bytes) {
  std::string plus_as_space(bytes);
  // Has to precede percent-decoding: "a+b%2Bc" becomes "a b+c", whereas the other order would turn
  // the encoded plus into a space too.
  std::replace(plus_as_space.begin(), plus_as_space.end(), '+', ' ');
  return utf8_lossy(percent_decode(plus_as_space));
}

}  // namespace

std::vector<FormPair> parse_form_urlencoded(std::string_view text) {
  std::vector<FormPair> pairs;
  std::size_t start = 0;
  // The last piece sets `start` to size + 1, which ends the loop. Empty pieces, as in "a=1&&b=2",
  // give no pair.
  while (start <= text.size()) {
    std::size_t amp = text.find('&', start);
    if (amp == std::string_view::npos) amp = text.size();
    const std::string_view piece = text.substr(start, amp - start);
    start = amp + 1;
    if (piece.empty()) continue;
    // Only the first "=" splits: "a=b=c" gives "a" and "b=c".
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      pairs.emplace_back(decode_component(piece), std::string());
    } else {
      pairs.emplace_back(decode_component(piece.substr(0, eq)),
                         decode_component(piece.substr(eq + 1)));
    }
  }
  return pairs;
}

std::string serialize_form_urlencoded(std::span<const FormPair> pairs) {
  std::string out;
  for (const auto& [name, value] : pairs) {
    // Every pair writes at least "=", so `out` is empty only before the first one.
    if (!out.empty()) out += '&';
    // Texts are encoded as Unicode scalar values: invalid UTF-8 goes out as U+FFFD.
    append_percent_encoded(out, utf8_lossy(name), EncodeSet::FormUrlencoded, true);
    out += '=';
    append_percent_encoded(out, utf8_lossy(value), EncodeSet::FormUrlencoded, true);
  }
  return out;
}

}  // namespace support::url
