#pragma once
// The names that restored items take beside what already exists.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvandel::utils {

/// A path in `folder` at which nothing exists for the file `file_name`
/// restored: "{stem} (Restored){ext}", else "{stem} (Restored N){ext}" for N
/// from 2 to 999; none when all are taken. The extension is the text from
/// the last "." on, unless that dot is the name's first character. Only
/// probes (links followed), so the answer can be taken before it is used.
/// `refused` are names a move already found taken though they probed free (a
/// link that leads nowhere holds its name): they are passed over.
[[nodiscard]] std::optional<std::filesystem::path> free_restored_file_name(
    const std::filesystem::path& folder, std::string_view file_name,
    std::span<const std::filesystem::path> refused = {});

}  // namespace orvandel::utils
