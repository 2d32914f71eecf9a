#pragma once
// Whole-file reads and atomic replacement of the database file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace velmoth_litedb::file_io {

struct FileError {
  std::error_code code;
  std::string message;
};

/// The whole file, or none when it does not exist.
[[nodiscard]] std::expected<std::optional<std::vector<std::uint8_t>>, FileError> read_whole_file(
    const std::filesystem::path& path);

/// Writes a temporary sibling, flushes it to disk and renames it over
/// `path`; on failure the old file is untouched and the sibling removed.
[[nodiscard]] std::expected<void, FileError> write_atomically(const std::filesystem::path& path,
                                                              std::span<const std::uint8_t> bytes);

}  // namespace velmoth_litedb::file_io
