#include <orvandel/os/cmd_line.hpp>

#include <vector>

#include <platform/process/process.hpp>
#include <support/text/utf8.hpp>

namespace orvandel::os {

namespace {

void append_utf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  cp -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
}

}  // namespace

void append_cmd_quoted(std::u16string& out, std::string_view text) {
  out.push_back(u'"');
  std::size_t backslashes = 0;  // emitted in a row just now
  for (std::size_t pos = 0; pos < text.size();) {
    const support::text::Utf8Scan scan = support::text::scan_utf8(text, pos);
    const char32_t cp = scan.valid ? support::text::decode_utf8(text, pos).code : U'\uFFFD';
    pos += scan.length;
    switch (cp) {
      case U'\n':
        // Dropped: it emits nothing, so a run of backslashes before it is
        // still the run before whatever comes next.
        continue;
      case U'"':
        out.append(backslashes, u'\\');
        out.append(u"\"\"");
        break;
      case U'%': out.append(u"%%cd:~,%"); break;
      default: append_utf16(out, cp); break;
    }
    backslashes = cp == U'\\' ? backslashes + 1 : 0;
  }
  out.append(backslashes, u'\\');
  out.push_back(u'"');
}

std::u16string cmd_quoted(std::string_view text) {
  std::u16string out;
  append_cmd_quoted(out, text);
  return out;
}

std::u16string start_command_line(std::string_view title, std::string_view program,
                                  std::span<const std::string> items) {
  std::u16string line(start_command_prefix);
  append_cmd_quoted(line, title);
  line.push_back(u' ');
  append_cmd_quoted(line, program);
  for (const std::string& item : items) {
    line.push_back(u' ');
    append_cmd_quoted(line, item);
  }
  return line;
}

IoResult start_command(std::string_view /*title*/, const std::filesystem::path& program,
                       std::span<const std::string> items) {
  auto started = platform::process::spawn_detached(platform::process::Command{
      .program = program,
      .args = std::vector<std::string>(items.begin(), items.end()),
      .session = platform::process::Session::New,
  });
  if (!started) return std::unexpected(std::move(started.error()));
  return {};
}

}  // namespace orvandel::os
