#pragma once
// Installing a downloadable Blender build:
//
//   blender_versions_download {version, url, folder, channel, branch?} -> null
//
// K, the version folder's name, is `folder` made folder-safe. The archive is
// fetched over https (three attempts, ranged connections, byte counts at most
// every 4 seconds) into "<versions>/.download-<K>.zip", checked against its
// published SHA-256 when it comes from the release index or the builder,
// unpacked into "<versions>/.staging-<K>" (a ZIP or a tar compressed with xz,
// gzip or bzip2, told apart by the file's first bytes) and the folder that
// holds the program `blender` (the staging folder or one folder in it) is
// renamed to "<versions>/<K>". An existing K is renamed aside to
// "<versions>/.old-<K>" first and removed once the new build is in place, or
// renamed back when that fails. The configuration entry K then records the
// channel and branch.
//
// Progress goes out as "blender-download-progress" {version: K, phase,
// downloaded, total}: "downloading" 0/0 before the request, the byte counts
// of the transfer, once more after the last byte, "extracting", "done" 1/1.
// The page event "blender-download-cancel" with K as its payload (a text, or
// an object with "folder") stops a download that has not yet moved its
// build into place: the working files are removed and the call fails with
// "Download of Blender {K} cancelled".
//
// One install or removal per K at a time: `BusyVersionFolder` is held for
// the whole call, and by `blender_versions_remove`. Nothing downloaded is
// run.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <support/error/error.hpp>
#include <support/tasks/clock.hpp>

#include <orvandel/commands/command_error.hpp>

namespace support::tasks {
class Pool;
}
namespace orvandel::shell {
class App;
}
namespace orvandel::commands {
class Dispatcher;
}

namespace orvandel::commands::blender {

/// The page event that cancels a running download.
inline constexpr std::string_view download_cancel_event = "blender-download-cancel";

/// Renames a folder (the seam of the swap into place).
using RenameFolder = std::function<std::expected<void, support::error::IoError>(const std::filesystem::path&,
                                                                                const std::filesystem::path&)>;

struct DownloadOptions {
  /// The transfer's retry pauses and progress intervals.
  support::tasks::Clock clock{};
  /// The system's rename when empty.
  RenameFolder rename{};
};

/// Sends "blender-download-progress" to every window; a failed send is
/// dropped.
class BlenderDownloadProgressReporter {
 public:
  explicit BlenderDownloadProgressReporter(std::shared_ptr<shell::App> app) : app_(std::move(app)) {}

  void progress(std::string_view version, std::string_view phase, std::uint64_t downloaded, std::uint64_t total) const;
  /// `downloaded` and `total` 0.
  void phase(std::string_view version, std::string_view phase) const { progress(version, phase, 0, 0); }

 private:
  std::shared_ptr<shell::App> app_;
};

/// The file's SHA-256 as 64 lower-case hexadecimal digits, read in blocks of
/// 65,536 bytes; an open or read failure is the I/O error's text.
[[nodiscard]] std::expected<std::string, CommandError> sha256_file_hex(const std::filesystem::path& path);

/// The claim of one version folder name for an install or a removal, held
/// process-wide for the claim's life.
class BusyVersionFolder {
 public:
  /// Fails with "Blender {name} is already being installed or removed" while
  /// another claim on `name` is held.
  [[nodiscard]] static std::expected<BusyVersionFolder, CommandError> take(std::string name);
  BusyVersionFolder(BusyVersionFolder&& other) noexcept : name_(std::move(other.name_)) { other.name_.reset(); }
  BusyVersionFolder(const BusyVersionFolder&) = delete;
  BusyVersionFolder& operator=(const BusyVersionFolder&) = delete;
  BusyVersionFolder& operator=(BusyVersionFolder&&) = delete;
  ~BusyVersionFolder();

  /// Whether an install or a removal holds `name` now.
  [[nodiscard]] static bool held(std::string_view name);

 private:
  explicit BusyVersionFolder(std::string name) : name_(std::move(name)) {}
  std::optional<std::string> name_;
};

/// The kind of a downloaded archive, read from its first bytes.
enum class ArchiveKind { Zip, Tar };
/// A tar compressed with xz, gzip or bzip2 is `Tar`; anything else `Zip`
/// (whose reader then names what is wrong).
[[nodiscard]] ArchiveKind archive_kind_of(std::string_view first_bytes);

/// The first token of a digest file's text (tokens separated by any white
/// space); none when it holds none.
[[nodiscard]] std::optional<std::string_view> first_token(std::string_view text);

/// The digest that a combined list ("<digest> <file name>" lines, the name
/// possibly marked "*" for binary) gives `file_name`; none when no line
/// names it.
[[nodiscard]] std::optional<std::string_view> digest_in_list(std::string_view list, std::string_view file_name);

/// The combined list of the release folder an archive of the release index
/// lies in: "<folder>/blender-X.Y.Z.sha256" for an archive named
/// "blender-X.Y.Z-..."; none for any other name.
[[nodiscard]] std::optional<std::string> combined_list_url(std::string_view archive_url);

/// Defines `blender_versions_download`.
void define_download_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, DownloadOptions options);

}  // namespace orvandel::commands::blender
