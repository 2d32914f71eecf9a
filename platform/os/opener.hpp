#pragma once
// Handing a file, folder or link to the desktop's default handler: the text
// goes to a launcher program (`xdg-open`) as its one last argument, never
// through a shell, and the call returns once the launcher has ended.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>

namespace platform::os {

/// Runs `launcher` (a program looked up on PATH, then its own arguments)
/// with `item` added as one more argument and waits for it. A launcher that
/// cannot be started fails with the start's error; one that ends with a
/// failure status fails with "Launcher {command line} failed with {status}",
/// the command line being the words joined by blanks.
[[nodiscard]] std::expected<void, support::error::IoError> open_with_launcher(const std::vector<std::string>& launcher,
                                                                              std::string_view item);

/// `open_with_launcher` with `xdg-open`.
[[nodiscard]] std::expected<void, support::error::IoError> open_with_default_handler(std::string_view item);

}  // namespace platform::os
