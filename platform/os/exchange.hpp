#pragma once
// Swapping two entries of one file system in a single step, so that a
// process killed at any moment leaves each name holding one of the two
// whole entries, never neither.

#include <filesystem>
#include <functional>

namespace platform::os {

/// Swaps the entries (files or folders) at `a` and `b`, which must both
/// exist on one file system; 0, or the system's error number.
[[nodiscard]] int exchange_entries(const std::filesystem::path& a, const std::filesystem::path& b);

/// Whether an error of `exchange_entries` says only that the file system
/// cannot swap in one step (EINVAL, ENOSYS, ENOTSUP): the caller may then
/// fall back to two renames.
[[nodiscard]] bool exchange_unsupported(int err);

/// Renames the folder `from` to `to` unless something stands at `to`
/// (EEXIST then); 0, or the system's error number. Where the file system
/// cannot refuse in the same step, a plain rename follows a look at `to`:
/// what could come meanwhile is a folder renamed there whole, and a rename
/// never replaces a folder that holds anything.
[[nodiscard]] int rename_folder_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

/// `exchange_entries` or a stand-in of the same contract (tests).
using ExchangeFunction = std::function<int(const std::filesystem::path& a, const std::filesystem::path& b)>;

}  // namespace platform::os
