#pragma once
// A one-line description of the operating system, from the distribution's
// os-release file and the kernel's own name and release.

#include <optional>
#include <string>
#include <string_view>

namespace platform::os {

/// The distribution's name for people from the text of an os-release file:
/// PRETTY_NAME, else NAME followed by VERSION when there is one. Values may
/// be quoted with double or single quotes; a backslash escapes the next
/// character inside double quotes. Lines starting with "#" are comments.
std::optional<std::string> os_release_name(std::string_view text);

struct KernelInfo {
  std::string sysname;  ///< "Linux"
  std::string release;  ///< "6.1.0-13-amd64"
};

/// The description: "{name} ({release})" ("Debian GNU/Linux 12 (bookworm)
/// (6.1.0-13-amd64)"); without a name "{sysname} {release}" ("Linux
/// 6.1.0-13-amd64"); a name alone when the kernel is unknown; "Unknown" when
/// neither is known.
std::string describe_os(const std::optional<std::string>& name, const std::optional<KernelInfo>& kernel);

/// The name from /etc/os-release, else /usr/lib/os-release.
std::optional<std::string> system_os_release_name();
/// The kernel's name and release (uname).
std::optional<KernelInfo> system_kernel_info();

}  // namespace platform::os
