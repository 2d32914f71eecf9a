#pragma once
// The one listing of backup archives: the ZIP files of a backups folder
// whose names begin with a base name and "-", newest first. The project,
// collection, Blender version and plugin backup lists all run it on the
// blocking pool.

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/records/command_error.hpp>
#include <orvandel/records/records.hpp>

namespace orvandel::utils {

/// Which names after "{name}-" count as archives of `name`.
enum class BackupNameRule {
  /// Anything that ends in ".zip".
  AnySuffix,
  /// Exactly a stamp "YYYY-MM-DDTHH-MM-SS" and ".zip", so that the archives
  /// of a longer name beginning with "{name}-" are not taken for its own.
  StampOnly,
  /// A stamp, optionally "-" and a number (a second archive of the same
  /// second), then ".zip".
  StampOrNumbered,
};

/// Whether `text` has the form "YYYY-MM-DDTHH-MM-SS" (digits where the
/// pattern has them).
[[nodiscard]] bool is_backup_stamp(std::string_view text);

/// The regular files (links not followed) of `folder` named "{name}-...zip"
/// by `rule`, sorted by modification time, newest first; equal times keep
/// the listing order. A folder that does not exist or cannot be examined is
/// the empty list; one that cannot be listed fails with "list backups:
/// reading {folder}: {error}". Entries that cannot be read are left out.
/// Blocking.
[[nodiscard]] std::expected<std::vector<records::BackupFileInfo>, records::CommandError> list_backup_zips(
    const std::string& folder, std::string_view name, BackupNameRule rule = BackupNameRule::AnySuffix);

}  // namespace orvandel::utils
