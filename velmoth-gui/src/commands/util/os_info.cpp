/*
 * Produces the system description and serves it as a command. OnceText caches the text for
 * os_info_text, while the command's arm calls whatever reader it was given on the pool, so caching
 * there depends on that reader.
 */
#include <orvandel/commands/util/os_info.hpp>

#include <fmt/format.h>

#include <support/text/utf8.hpp>

#include <orvandel/os/os.hpp>

namespace orvandel::commands::util {

namespace json = support::json;

// If compute_ throws, call_once leaves the flag unset and the next caller tries again. After
// success value_ is not written again, so the returned reference stays valid as long as the
// object.
const std::string& OnceText::get() {
  std::call_once(once_, [this] { value_ = compute_ ? compute_() : std::string(unknown_os); });
  return value_;
}

const std::string& os_info_text() {
  static OnceText text([] { return os::os_info(); });
  return text.get();
}

std::string windows_wmi_os_text(std::string_view caption, std::string_view version) {
  return fmt::format("{} ({})", caption, version);
}

std::string windows_version_os_text(std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                                    std::u16string_view service_pack) {
  if (auto nul = service_pack.find(u'\0'); nul != std::u16string_view::npos) service_pack = service_pack.substr(0, nul);
  std::string decoded;
  for (std::size_t i = 0; i < service_pack.size(); ++i) {
    const char16_t unit = service_pack[i];
    char32_t code = U'\uFFFD';
    // A high unit followed by a low one forms one code point: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200 = U+1F600. An unpaired unit keeps the U+FFFD set above.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 < service_pack.size() && service_pack[i + 1] >= 0xDC00 && service_pack[i + 1] <= 0xDFFF) {
        code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(service_pack[i + 1]) - 0xDC00);
        ++i;
      }
    } else if (unit < 0xDC00 || unit > 0xDFFF) {
      code = unit;
    }
    support::text::append_utf8(decoded, code);
  }
  std::string text = fmt::format("Windows {}.{}.{}", major, minor, build);
  if (!decoded.empty()) text += fmt::format(" ({})", decoded);
  return text;
}

void define_os_info_arm(Dispatcher& dispatcher, support::tasks::Pool& blocking, std::function<std::string()> read) {
  (void)dispatcher.define("util_os_info", [&blocking, read = std::move(read)](Invocation&) -> CommandResult {
    // Capturing read by reference works because join waits for the job before the handler returns.
    auto joined = blocking.spawn([&read] { return read ? read() : std::string(unknown_os); }).join();
    return json::Value(joined ? std::move(*joined) : std::string(unknown_os_answer));
  });
}

}  // namespace orvandel::commands::util
