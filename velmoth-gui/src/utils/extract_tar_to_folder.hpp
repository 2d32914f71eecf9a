#pragma once
// Unpacking a tar archive (plain, or compressed with xz, gzip or bzip2) into
// a folder with the confinement of the direct component installs: names that
// leave the folder, absolute links and links that lead out of it, hard links
// to names outside it, special files and writes through links are refused;
// set-user, set-group and sticky bits are dropped; modes and links that stay
// inside the folder are kept.
//
// Nothing is rolled back: what was written before a failure stays, and the
// caller removes the folder. Runs on the calling thread from start to end.

#include <expected>
#include <filesystem>
#include <functional>

#include <orvandel/records/command_error.hpp>

namespace orvandel::utils {

/// Unpacks `archive` into `destination`, which is created with its parents
/// when missing. `stop`, when given, is asked between entries and blocks:
/// true ends the unpack with an interrupted error. Every failure is an
/// `Unrecoverable` error with the I/O error's text and its causes.
[[nodiscard]] std::expected<void, records::CommandError> extract_tar_to_folder(const std::filesystem::path& archive,
                                                                               const std::filesystem::path& destination,
                                                                               const std::function<bool()>& stop = {});

}  // namespace orvandel::utils
