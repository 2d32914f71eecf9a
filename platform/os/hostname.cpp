/*
 * Reads the host name and checks it for non-ASCII bytes, and separately turns Win32 error codes
 * into HRESULT message texts without any system call.
 */
#include <platform/os/hostname.hpp>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include <fmt/format.h>

namespace platform::os {

using support::error::IoError;

std::expected<std::string, IoError> host_name() {
  long max = ::sysconf(_SC_HOST_NAME_MAX);
  // One byte more than gethostname is told about stays zero, so even a cut-off name ends in NUL.
  std::vector<char> buffer(static_cast<std::size_t>(max > 0 ? max : HOST_NAME_MAX) + 1, '\0');
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::unexpected(IoError::from_errno(errno, "gethostname"));
  return std::string(buffer.data());
}

bool is_bad_host_name(std::string_view bytes) {
  for (char c : bytes) {
    if (c == '\0') break;
    // Plain char may be signed, in which case a byte such as 0xC3 would compare as negative
    // without the cast.
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

std::uint32_t hresult_from_win32(std::uint32_t code) {
  // Code 5 goes on to become 0x80070005; passing 0x80070005 in again returns it unchanged.
  if (static_cast<std::int32_t>(code) <= 0) return code;
  return (code & 0x0000FFFFu) | (7u << 16) | 0x80000000u;
}

std::string network_params_error_text(std::string_view description, std::uint32_t win32_code) {
  const std::string code = fmt::format("0x{:08X}", hresult_from_win32(win32_code));
  if (description.empty()) return code;
  return fmt::format("{} ({})", description, code);
}

}  // namespace platform::os
