#pragma once
// Putting a checked release in place of a per-user installation on this
// system. The archive is written and unpacked in a new private folder beside
// the installation folder; the installation folder is then renamed aside
// (".orvandel-previous-<random>") and the unpacked program renamed into its
// place in one step that swaps the two folders (the installation folder is
// at every moment either the old installation or the whole new one, also
// when the process is killed); only a file system that cannot swap gets two
// renames. The next start removes the folders set aside and the staging
// folders no running update holds.
//
// Everything here blocks.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include <platform/os/exchange.hpp>
#include <platform/unity_installer/unity_installer.hpp>
#include <support/error/error.hpp>

namespace orvandel::updater {

/// The program's file name in an installation folder.
inline constexpr std::string_view installed_program_name = "orvandel";
/// The name prefix of an installation set aside by an update.
inline constexpr std::string_view previous_installation_prefix = ".orvandel-previous-";
/// The name prefix of the staging folder of an update.
inline constexpr std::string_view update_staging_prefix = ".orvandel-update-";

using RenameFunction = std::function<std::expected<void, support::error::IoError>(const std::filesystem::path& from,
                                                                                  const std::filesystem::path& to)>;

/// The plain rename of the file system.
[[nodiscard]] std::expected<void, support::error::IoError> rename_path(const std::filesystem::path& from,
                                                                       const std::filesystem::path& to);

/// A release unpacked beside the installation.
struct StagedUpdate {
  /// The private folder (mode 0700) this run made; removed at the end.
  std::filesystem::path staging;
  /// The folder that becomes the installation: the unpacked top, or its one
  /// folder; it holds the program.
  std::filesystem::path root;
  /// The lock on `staging` this run holds while it exists, so that a start
  /// of another copy never takes it for a killed run's.
  std::shared_ptr<platform::unity_installer::FolderHold> hold;
};

/// Writes `archive` into a new folder beside `install_folder` (its file
/// created exclusively) and unpacks it there. Fails with "the update archive
/// holds no program" when neither the top nor its single folder holds
/// `orvandel` as a regular file its owner may run. A failure leaves no folder.
[[nodiscard]] std::expected<StagedUpdate, support::error::IoError> stage_update(
    const std::filesystem::path& install_folder, std::string_view archive);

/// Swaps `staged.root` and `install_folder` in one step (`exchange`), then
/// renames the old copy from the staging folder aside; answers where the old
/// copy is. Where the file system cannot swap, renames `install_folder` aside
/// and `staged.root` into its place; when the second rename fails, the first
/// is undone.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> swap_installation(
    const std::filesystem::path& install_folder, const StagedUpdate& staged, const RenameFunction& rename = {},
    const platform::os::ExchangeFunction& exchange = {});

/// Puts the installation set aside back in place after a failed start (in
/// one swap where the file system can): the new one goes back into the
/// staging folder.
[[nodiscard]] std::expected<void, support::error::IoError> restore_installation(
    const std::filesystem::path& install_folder, const std::filesystem::path& previous, const StagedUpdate& staged,
    const RenameFunction& rename = {}, const platform::os::ExchangeFunction& exchange = {});

/// Removes the staging folder and what is left in it; failures are ignored.
void discard_staging(const StagedUpdate& staged);

/// Removes the ".orvandel-previous-*" folders beside `install_folder`, and
/// the staging folders (".orvandel-update-*") there, that no running update
/// holds: those of a run that was killed. When `install_folder` is missing
/// (a kill between the two renames), the copy set aside last that holds the
/// program is first put back in its place. Failures are ignored.
void remove_previous_installations(const std::filesystem::path& install_folder);

}  // namespace orvandel::updater
