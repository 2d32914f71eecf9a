#pragma once
// Removing a file when a failure to do so must not change the outcome of the
// caller, such as a half-written temporary file after a failed save.

#include <filesystem>

namespace velmoth_vpm::io {

/// Removes the file at `path` when it can. A missing file, a refused removal or
/// any other failure is dropped: the caller already has the error that matters.
/// A path holding a NUL byte is left alone, since the system would read it
/// only up to that byte and remove another file.
void remove_temp_file_quietly(const std::filesystem::path& path) noexcept;

}  // namespace velmoth_vpm::io
