/*
 * Runs a launcher program with the item as its last argument and blocks until it ends. A failed
 * start, a failed wait and a failure status each come back as an error.
 */
#include <platform/os/opener.hpp>

#include <fmt/format.h>

#include <platform/process/process.hpp>

namespace platform::os {

using support::error::ErrorKind;
using support::error::IoError;

std::expected<void, IoError> open_with_launcher(const std::vector<std::string>& launcher, std::string_view item) {
  if (launcher.empty()) return std::unexpected(IoError(ErrorKind::InvalidInput, "no launcher"));
  process::Command command{.program = launcher.front(), .search_path = true};
  command.args.assign(launcher.begin() + 1, launcher.end());
  // Added as a single element, so "my file.txt" reaches the launcher as one argument despite the
  // blank.
  command.args.emplace_back(item);
  auto child = process::spawn(command);
  if (!child) return std::unexpected(std::move(child.error()));
  auto status = child->wait();
  if (!status) return std::unexpected(std::move(status.error()));
  if (status->success()) return {};
  // The words are joined for reading only, without quoting: an item "a b" appears as two words
  // here.
  return std::unexpected(IoError(ErrorKind::Other, fmt::format("Launcher {} {} failed with {}", fmt::join(launcher, " "),
                                                               item, status->to_string())));
}

std::expected<void, IoError> open_with_default_handler(std::string_view item) {
  static const std::vector<std::string> launcher = {"xdg-open"};
  return open_with_launcher(launcher, item);
}

}  // namespace platform::os
