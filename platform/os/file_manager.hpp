#pragma once
// Showing files in the desktop's file manager, and starting programs that
// the caller does not wait for.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <support/error/error.hpp>

namespace platform::os {

/// The "file://" URI of an absolute path, every byte but the unreserved
/// characters and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& absolute);

/// Asks the file manager on the session bus to open the folders holding
/// `uris` with those items selected (org.freedesktop.FileManager1 ShowItems).
/// Fails when there is no session bus or no file manager answers.
[[nodiscard]] std::expected<void, support::error::IoError> show_items_on_session_bus(
    const std::vector<std::string>& uris);

/// Starts `argv[0]` (looked up on PATH) with the arguments as they are, no
/// shell involved, standard streams inherited. Does not wait for it; the
/// child is reaped when it ends.
[[nodiscard]] std::expected<void, support::error::IoError> spawn_detached(const std::vector<std::string>& argv);

}  // namespace platform::os
