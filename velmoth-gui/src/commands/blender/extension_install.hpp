#pragma once
// One extension of the service's listing (an add-on or a theme) put into one
// installed Blender version, and taken out again:
//
//   blender_extensions_remove {extensionId, versionFolder} -> null
//   blender_extensions_installed {versionFolder} -> [folder name...]
//
// An install finds the record in the listing's memory cache (fetching the
// listing, with the cache's lock held, when the copy is older than 600
// seconds), accepts only an https archive from the service's host or one of
// its subdomains whose listing entry gives a "sha256:" digest, downloads it
// into "R/.download-<id>.zip" (R being the version's user_default extensions
// folder) with "blender-extension-progress" events, checks the digest,
// unpacks it into "R/.staging-<id>", checks that the manifest declares the
// id, and moves it to "R/<id>" (an older copy renamed aside to "R/.old-<id>"
// first and removed afterwards, or put back when the move fails). Whatever
// step fails, the download and the staging folder are removed. A copy goes
// to the library folder of its kind (copied under a hidden name there and
// renamed in, so that a failed copy keeps the previous mirror) and the
// version's log records the change. One install or removal per (version, id)
// at a time.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <orvandel/commands/blender/download.hpp>
#include <orvandel/commands/blender/extensions_listing.hpp>
#include <orvandel/commands/blender/versions.hpp>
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

/// More than this many bytes since the last "downloading" event sends the next.
inline constexpr std::uint64_t extension_progress_step = 524'288;
/// The largest archive accepted.
inline constexpr std::uint64_t max_extension_archive_size = std::uint64_t{1} << 30;
/// The largest manifest read.
inline constexpr std::uint64_t max_manifest_size = std::uint64_t{1} << 20;

/// The "downloading" byte counts worth an event: one whenever more than
/// `extension_progress_step` bytes arrived since the last value sent.
class ExtensionDownloadProgress {
 public:
  /// The count to send after a chunk of `size` bytes, or none.
  [[nodiscard]] std::optional<std::uint64_t> on_chunk(std::uint64_t size);
  [[nodiscard]] std::uint64_t downloaded() const { return downloaded_; }

 private:
  std::uint64_t downloaded_ = 0;
  std::uint64_t sent_ = 0;
};

/// The value of the first line `key = value` of a manifest's flat lines
/// (leading white space dropped, the key compared byte for byte and followed
/// by white space and "="), trimmed and with every double quote at either
/// end removed; a line whose value is then empty is passed over.
[[nodiscard]] std::optional<std::string> manifest_value(std::string_view text, std::string_view key);

/// Whether the first line of the form `id = ...` holds the id between
/// double quotes.
[[nodiscard]] bool manifest_declares_id(std::string_view text, std::string_view id);

/// Whether `hash` is "sha256:" followed by 64 hexadecimal digits.
[[nodiscard]] bool is_sha256_listing_hash(std::string_view hash);

/// Whether an archive address may be installed: https, and a host equal to
/// `service_host` or ending with "." and it. The error names the failure.
[[nodiscard]] std::expected<void, CommandError> check_archive_url(std::string_view url, std::string_view service_host);

/// The verified archive of one walk over many versions: the first install
/// that downloads and checks it keeps its file here, and the later installs
/// of the same id unpack that file instead of downloading it again. The file
/// is deleted with the record.
struct SharedExtensionArchive {
  SharedExtensionArchive() = default;
  SharedExtensionArchive(const SharedExtensionArchive&) = delete;
  SharedExtensionArchive& operator=(const SharedExtensionArchive&) = delete;
  ~SharedExtensionArchive();
  /// The listing's record of the archive, set once it was checked.
  std::optional<BlenderExtension> record;
  std::filesystem::path file;
  std::uint64_t size = 0;
};

/// What an install needs besides the id and the version folder.
struct ExtensionInstallContext {
  /// Receives the progress events; none sends nothing.
  std::shared_ptr<shell::App> app;
  /// The environment root, where the version's log lives.
  std::filesystem::path environment_root;
  support::tasks::Pool* blocking = nullptr;
  std::shared_ptr<const support::http::Client> client;
  /// The extensions service's origin.
  std::string service;
  std::shared_ptr<ExtensionsMemoryCache> cache;
  /// Renames the folders of the swap into place; the system's when empty.
  RenameFolder rename{};
  /// Copies the installed folder into a new library mirror;
  /// `copy_dir_recursive` when empty.
  std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& source,
                                                             const std::filesystem::path& destination)>
      copy{};
  /// The walk's shared archive, when the install is one step of a walk.
  SharedExtensionArchive* shared = nullptr;
};

/// Installs the extension `extension_id` into the version folder
/// `version_folder` (as the interface names it).
[[nodiscard]] std::expected<void, CommandError> install_extension(const ExtensionInstallContext& context,
                                                                  std::string_view extension_id,
                                                                  std::string_view version_folder);

/// Removes the extension's folder and its user data from the version with
/// `remove` (the system's deletion when empty).
[[nodiscard]] std::expected<void, CommandError> uninstall_extension(std::string_view extension_id,
                                                                    std::string_view version_folder,
                                                                    const RemoveTree& remove = {});

/// The names of the version's installed extensions (folders holding a
/// manifest, not starting with "." or "_"), sorted by their bytes.
[[nodiscard]] std::expected<std::vector<std::string>, CommandError> installed_extensions(
    std::string_view version_folder);

/// Defines `blender_extensions_remove` (deleting with `remove`) and
/// `blender_extensions_installed`.
void define_extension_install_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking, RemoveTree remove);

}  // namespace orvandel::commands::blender
