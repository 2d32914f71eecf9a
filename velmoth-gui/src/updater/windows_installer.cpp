/*
 * Builds the installer's parameter text and random file names. Arguments are filtered by install
 * kind, converted to UTF-16 and quoted one by one into a single string, while names are drawn byte
 * by byte from a caller's source or the system's.
 */
#include <orvandel/updater/windows_installer.hpp>

#include <sys/random.h>

#include <array>
#include <cerrno>

#include <support/text/utf8.hpp>

namespace orvandel::updater {

namespace {

/// `text` (UTF-8) as UTF-16; a malformed byte becomes U+FFFD.
std::u16string utf16_of(std::string_view text) {
  std::u16string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto decoded = support::text::decode_utf8(text, at);
    char32_t c = decoded.valid ? decoded.code : U'\uFFFD';
    // Advancing by at least one byte keeps the loop from stalling on malformed input.
    const std::size_t length = decoded.length > 0 ? decoded.length : 1;
    if (c >= 0x10000) {
      // Code points above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, giving D83D and
      // DE00.
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    at += length;
  }
  return out;
}

void append_quoted(std::u16string& out, std::string_view argument) {
  const std::u16string text = utf16_of(argument);
  out.push_back(u'"');
  // Backslashes are held back until the next character shows whether they precede a quote, since
  // only then do they need escaping.
  std::size_t backslashes = 0;
  for (const char16_t c : text) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      // Doubles the pending backslashes and adds one for the quote itself, so \" becomes \\\".
      out.append(backslashes * 2 + 1, u'\\');
    } else {
      out.append(backslashes, u'\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, u'\\');
  out.push_back(u'"');
  out.push_back(u' ');
}

unsigned char system_random_byte() {
  unsigned char byte = 0;
  while (::getrandom(&byte, 1, 0) != 1) {
    if (errno != EINTR) break;
  }
  return byte;
}

}  // namespace

std::u16string installer_parameters(const std::vector<std::string>& args, UpdateInstallKind kind) {
  std::u16string out;
  for (const std::string& argument : args) {
    if (!argument.starts_with('!')) {
      append_quoted(out, argument);
      continue;
    }
    const auto colon = argument.find(':');
    // Both known conditions are eight characters long, so the colon must sit at index 8 and the
    // passed rest starts at index 9.
    if (colon != 8) continue;
    const std::string_view condition = std::string_view(argument).substr(0, 8);
    const bool passes = (condition == "!peruser" && kind == UpdateInstallKind::User) ||
                        (condition == "!machine" && kind == UpdateInstallKind::Machine);
    if (passes) append_quoted(out, std::string_view(argument).substr(9));
  }
  return out;
}

std::string random_name_characters(std::size_t count, const std::function<unsigned char()>& random_byte) {
  std::string out;
  out.reserve(count);
  // A rejected byte adds nothing, so more than `count` bytes may be drawn.
  while (out.size() < count) {
    const unsigned char byte = random_byte ? random_byte() : system_random_byte();
    // 248 = 4 * 62: the bytes above would favour the first characters.
    if (byte >= 248) continue;
    out.push_back(random_name_alphabet[byte % random_name_alphabet.size()]);
  }
  return out;
}

std::string temporary_installer_name(const std::function<unsigned char()>& random_byte) {
  return "orvandel_update_" + random_name_characters(6, random_byte) + ".exe";
}

}  // namespace orvandel::updater
