#pragma once
// One canonical text form for the project and editor paths that the
// registries store and compare, so that a folder written in different ways
// is recorded once and found again.

#include <filesystem>
#include <string>
#include <string_view>

#include <platform/path/path.hpp>

namespace velmoth_vpm::unity_project {

/// The path with every separator as the style's own ("\" for Windows, "/" for
/// POSIX), repeated and trailing separators and "." segments dropped, and each
/// ".." taking away the name before it (never the prefix or the root). Purely
/// lexical: nothing on disk is looked at, links are not resolved and letter
/// case is kept. A Windows prefix (drive, share, device, verbatim form) is kept
/// as written.
[[nodiscard]] std::string normalize_path(std::string_view path, platform::path::Style style);

/// The same written into `out` (its old text replaced), for passes over many
/// paths that reuse one buffer; `path` must not view `out`.
void normalize_path_into(std::string_view path, platform::path::Style style, std::string& out);

/// The same by the rules of the system the program runs on.
[[nodiscard]] std::filesystem::path normalize_path(const std::filesystem::path& path);

}  // namespace velmoth_vpm::unity_project
