/*
 * Writes indented debug output and makes arbitrary text readable in it. DebugWriter::write passes
 * text on line by line and remembers between calls whether a new line has begun. String values go
 * through quote, which escapes line breaks and invisible characters, so a value stays on one line.
 * The separate excerpt keeps line breaks and tabs and limits the length instead.
 */
#include <support/text/debug.hpp>

#include <support/text/utf8.hpp>

#include <unicode/uchar.h>

#include <algorithm>

namespace support::text {

void DebugWriter::write(std::string_view text) {
  // Every line begun while nested gets the indentation of its level, also an
  // empty one.
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view line = nl == std::string_view::npos ? text : text.substr(0, nl + 1);
    // Indentation waits for the first text of a line, so it follows the depth at that moment, not
    // the depth when the previous line ended.
    if (line_start_ && depth_ > 0) out_->append(static_cast<std::size_t>(depth_) * 4, ' ');
    // The piece includes its newline, so a call that ends with one leaves the mark set for the
    // next call. `line` is never empty here, which `back` requires.
    line_start_ = line.back() == '\n';
    out_->append(line);
    text.remove_prefix(line.size());
  }
}

void DebugWriter::write_quoted(std::string_view text) { write(quote(text)); }

namespace {

// Code points that are shown as \u{...}: combining marks (they would attach
// to the quote or the previous character) and everything without a visible
// glyph of its own except the blank.
bool needs_unicode_escape(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  // Asked before the category, because combining marks would otherwise reach the default case and
  // be shown as they are.
  if (u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto ch = decode_utf8(text, pos);
    if (!ch.valid) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(ch.code));
    } else {
      switch (ch.code) {
        case U'"': out += "\\\""; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\0': out += "\\0"; break;
        default:
          // Printable ASCII is settled here without a property lookup; DEL (0x7F) is left out and
          // ends up escaped.
          if (ch.code >= 0x20 && ch.code < 0x7F) {
            out.push_back(static_cast<char>(ch.code));
          } else if (needs_unicode_escape(ch.code)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(ch.code));
          } else {
            out.append(text.substr(pos, ch.length));
          }
      }
    }
    pos += ch.length;
  }
  out.push_back('"');
  return out;
}

// `most` counts bytes of the input, not of the result, which escapes and the ellipsis can make
// longer. Quotes and backslashes stay unchanged.
std::string excerpt(std::string_view text, std::size_t most) {
  std::string out;
  out.reserve(std::min(text.size(), most) + 8);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Scan scan = scan_utf8(text, pos);
    // Cuts only between whole sequences: "aé" with a limit of 2 gives "a…", because é would end at
    // byte 3. Text of exactly `most` bytes gets no ellipsis.
    if (pos + scan.length > most) {
      out += "…";
      break;
    }
    if (!scan.valid) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else {
      const auto ch = decode_utf8(text, pos);
      if (ch.code == U'\n' || ch.code == U'\t') {
        out.push_back(static_cast<char>(ch.code));
      } else if (ch.code < 0x20 || ch.code == 0x7F || ch.code == 0x2028 || ch.code == 0x2029 ||
                 (ch.code >= 0x80 && ch.code < 0xA0)) {
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(ch.code));
      } else {
        out.append(text.substr(pos, scan.length));
      }
    }
    pos += scan.length;
  }
  return out;
}

void debug_fmt(DebugWriter& w, std::string_view v) { w.write_quoted(v); }

}  // namespace support::text
