#pragma once
// The one-line description of the operating system (`os_info_text`), computed
// once per process on first use and then kept, and the command
// `util_os_info`. On Linux the text is the distribution's name with the
// kernel release; the Windows forms are kept as pure functions.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::util {

/// The text of a system that could not be described.
inline constexpr std::string_view unknown_os = "Unknown";
/// The answer of `util_os_info` when its job failed.
inline constexpr std::string_view unknown_os_answer = "unknown OS";

/// A text computed by its first reader: exactly one caller runs `compute`,
/// the others wait for it and get the same text; later reads take no lock.
class OnceText {
 public:
  explicit OnceText(std::function<std::string()> compute) : compute_(std::move(compute)) {}
  OnceText(const OnceText&) = delete;
  OnceText& operator=(const OnceText&) = delete;

  [[nodiscard]] const std::string& get();

 private:
  std::once_flag once_;
  std::function<std::string()> compute_;
  std::string value_;
};

/// The process's description of its system (`os::os_info()`), computed once.
[[nodiscard]] const std::string& os_info_text();

/// The WMI form: the caption, " (", the version, ")".
[[nodiscard]] std::string windows_wmi_os_text(std::string_view caption, std::string_view version);

/// The version-number form: "Windows {major}.{minor}.{build}", then " (" the
/// service-pack text ")" when that text is not empty. `service_pack` is read
/// up to its first NUL unit (all of it when there is none), invalid UTF-16
/// replaced by U+FFFD.
[[nodiscard]] std::string windows_version_os_text(std::uint32_t major, std::uint32_t minor, std::uint32_t build,
                                                  std::u16string_view service_pack);

/// `util_os_info`: `read` runs on `blocking`; a failed job answers
/// "unknown OS".
void define_os_info_arm(Dispatcher& dispatcher, support::tasks::Pool& blocking, std::function<std::string()> read);

}  // namespace orvandel::commands::util
