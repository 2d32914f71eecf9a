/*
 * Shows a file in the desktop's file manager, checks a file lock and describes the system, leaving
 * the platform work to platform::os. Revealing has two stages: the file manager is asked first,
 * and any error from that stage leads to starting xdg-open on a folder. Both stages go through the
 * RevealServices handed in, so the control flow here does not depend on a real desktop.
 */
#include <orvandel/os/os.hpp>

#include <platform/os/file_lock.hpp>
#include <platform/os/file_manager.hpp>
#include <platform/os/os_release.hpp>
#include <support/log/log.hpp>

namespace orvandel::os {

using support::error::ErrorKind;
using support::error::IoError;

RevealServices system_reveal_services() {
  return RevealServices{
      .show_items = [](const std::vector<std::string>& uris) { return platform::os::show_items_on_session_bus(uris); },
      .spawn = [](const std::vector<std::string>& argv) { return platform::os::spawn_detached(argv); },
  };
}

IoResult reveal_in_explorer(std::string_view path, const RevealServices& services) {
  std::error_code ec;
  std::filesystem::path absolute;
  // absolute() reports failure through ec instead of throwing. lexically_normal() works on the
  // text alone, so "/a/b/../c" becomes "/a/c" without touching the disk.
  if (!path.empty()) absolute = std::filesystem::absolute(std::filesystem::path(path), ec).lexically_normal();
  IoResult shown;
  if (path.empty() || ec) {
    shown = std::unexpected(IoError(ErrorKind::InvalidInput, fmt::format("couldn't resolve {} to a file URI", path)));
  } else if (!services.show_items) {
    shown = std::unexpected(IoError(ErrorKind::Unsupported, "no file manager service"));
  } else {
    shown = services.show_items({platform::os::file_uri(absolute)});
  }
  if (shown) return {};

  support::log::debug(os_target, "reveal_in_explorer: file manager call failed ({}), falling back to xdg-open",
                      shown.error().to_string());
  // For "/a/b.txt" this is "/a". An empty path leaves absolute empty, which has no parent, so the
  // working directory is opened.
  std::filesystem::path folder = absolute.has_parent_path() ? absolute.parent_path() : std::filesystem::path(".");
  // Calling an empty std::function would throw std::bad_function_call, so a missing starter
  // becomes an ordinary error.
  if (!services.spawn) return std::unexpected(IoError(ErrorKind::Unsupported, "no program starter"));
  return services.spawn({"xdg-open", folder.string()});
}

std::expected<bool, IoError> is_file_locked(const std::filesystem::path& path) {
  return platform::os::is_file_locked(path);
}

std::string os_info() {
  static const std::string description =
      platform::os::describe_os(platform::os::system_os_release_name(), platform::os::system_kernel_info());
  return description;
}

}  // namespace orvandel::os
