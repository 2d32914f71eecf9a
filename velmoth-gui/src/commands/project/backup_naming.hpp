#pragma once
// How backup archives are named and which compression they use: the
// automatic backup before an apply and the project backup share these
// rules. Names never replace an archive that exists: when this second's
// name is taken, "-1", "-2", ... are tried before ".zip".

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <orvandel/compressor/archive_writer.hpp>

namespace orvandel::commands::project::backup_naming {

/// The compression of one backup, from the configuration's `backupFormat`.
struct BackupFormat {
  compressor::Method method = compressor::Method::Deflate;
  compressor::ZipDeflateOption option{compressor::ZipDeflateOption::Tag::Fast};
  /// False for a text that names no format (it falls back to "zip-fast").
  bool known = true;
};

/// `backupFormat` with its ASCII letters lower-cased: "zip-store" stores,
/// "zip-best" deflates at the Maximum option, "default", "zip-fast" and any
/// other text at the Fast option (`known` false for the others).
[[nodiscard]] BackupFormat backup_format(std::string_view text);

/// ASCII letters lower-cased, every other byte kept.
[[nodiscard]] std::string ascii_lower(std::string_view text);

/// The local time as "%Y-%m-%dT%H-%M-%S".
[[nodiscard]] std::string backup_stamp(std::chrono::system_clock::time_point now);

/// The last component of `project_path` as text (bytes that are not UTF-8
/// become U+FFFD); none when the path has no last component (a root, a path
/// ending in "..", "." or a separator).
[[nodiscard]] std::optional<std::string> project_folder_name(const std::filesystem::path& project_path);

/// The user's name for a backup, cleaned: without `"*/:<>?\|`, U+0000 to
/// U+001F and U+007F to U+009F, at most 100 characters, without trailing
/// full stops and spaces; none when nothing is left. Bytes that are not
/// UTF-8 become U+FFFD first.
[[nodiscard]] std::optional<std::string> clean_custom_name(std::string_view custom_name);

}  // namespace orvandel::commands::project::backup_naming
