#pragma once
// Whole-file reads and atomic replacement of the database file, on the shared
// file layer (support/fs/atomic_write.hpp).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <support/error/error.hpp>

namespace velmoth_litedb::file_io {

/// A failed read or save: the system's kind and "cannot <step> <path>: <reason>".
struct FileError {
  support::error::ErrorKind kind = support::error::ErrorKind::Other;
  std::string message;
};

/// The whole file, or none when it does not exist. Anything but a regular file
/// (a FIFO, a folder, a device) is refused without waiting on it.
[[nodiscard]] std::expected<std::optional<std::vector<std::uint8_t>>, FileError> read_whole_file(
    const std::filesystem::path& path);

/// Whether the file holds exactly `bytes`, read in blocks against them (no
/// copy of the file is made); a missing file holds none. Refuses what
/// `read_whole_file` refuses.
[[nodiscard]] std::expected<bool, FileError> file_holds(const std::filesystem::path& path,
                                                        std::span<const std::uint8_t> bytes);

/// Replaces the file at `path` through a temporary sibling flushed to disk and
/// renamed over it: a link at `path` stays and the file it leads to is
/// replaced, an existing file keeps its mode (a new one is 0644 less the
/// umask). On failure the old file is untouched and the sibling removed.
[[nodiscard]] std::expected<void, FileError> write_atomically(const std::filesystem::path& path,
                                                              std::span<const std::uint8_t> bytes);

}  // namespace velmoth_litedb::file_io
