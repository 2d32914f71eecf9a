#pragma once
// Whether another holder has a file locked.
//
// The two lock families of this system are independent: byte-range locks
// (fcntl, traditional and open-file-description ones) and whole-file flock
// locks. A file counts as locked when either probe meets another holder's
// lock. The probes leave no lock behind.

#include <expected>
#include <filesystem>

#include <support/error/error.hpp>

namespace platform::os {

/// True when another open file (of any process) holds an fcntl lock that
/// conflicts with an exclusive lock of the whole file, or a flock lock; false
/// when nobody does. A missing or unopenable file is an error, never false.
[[nodiscard]] std::expected<bool, support::error::IoError> is_file_locked(const std::filesystem::path& path);

}  // namespace platform::os
