#pragma once
// The library file "velmoth/unity-package-library.json" under the
// environment root, the lock that serialises every change of it, and the
// storage folder "UnityPackages" under the application data folder, which
// holds one folder per item id with the item's stored files.
//
// Every command loads the file afresh. A change takes the lock, loads,
// changes its copy and saves the whole list before it frees the lock (one
// inside the process, and from the load on the file's lock across processes,
// "unity-package-library.json.lock", shared_store.hpp: a file changed since
// the load by a writer that takes no lock is kept, the save answering a
// conflict);
// readers take no lock (a save replaces the file by a rename, so they see
// the old or the new file whole).
//
// A file that exists but did not read in full is copied aside as
// "velmoth/unity-package-library.json.broken-<milliseconds>" (never over an
// existing file) before a save replaces it, and a warning toast names the
// copy; when that copy cannot be made, the save fails and writes nothing.
//
// Stored files are found by `unity_package_version_path`. An item id or a
// file name that is not one plain path component (empty, ".", "..", or
// holding "/" or "\") never becomes part of a path: such a record has no
// stored file.

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include <support/error/error.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/unity_package_library/records.hpp>
#include <orvandel/state/shared_store.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::unity_package_library {

/// The library file, relative to the environment root.
inline constexpr std::string_view library_relative_path = "velmoth/unity-package-library.json";
/// The storage folder's name under the application data folder.
inline constexpr std::string_view storage_folder_name = "UnityPackages";

/// Reads the library file; never fails. A missing file, or one that cannot
/// be opened or read, has no items (only an existing one counts as damaged).
[[nodiscard]] UnityPackageLibrary load_unity_package_library(const velmoth_vpm::io::DefaultEnvironmentIo& io);

/// Writes `library.items` as the whole file: creates the `velmoth` folder,
/// copies a damaged file aside, then replaces the file through a temporary
/// sibling. A failure is `Unrecoverable` (logged) and the previous file
/// stays as it was.
[[nodiscard]] std::expected<void, CommandError> save_unity_package_library(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const UnityPackageLibrary& library);

using LibraryGuard = orvandel::state::StoreGuard<std::unique_lock<std::mutex>>;

/// Holds the library lock while it lives.
[[nodiscard]] LibraryGuard lock_unity_package_library();

/// Whether `name` may be used as one component of a stored file's path.
[[nodiscard]] bool is_plain_component(std::string_view name);

/// The storage folder: "UnityPackages" in the application data folder.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> unity_packages_storage_dir();

/// The folder of the item `name` in the storage folder; only builds the
/// path. Fails when the application data folder is unknown, or with an
/// invalid-input error when `name` is not a plain component.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> unity_packages_dir(std::string_view name);

/// The stored file of a version: the first of storage/<id>/<file name>,
/// storage/<file name> and storage/<id with its extension set to
/// "unitypackage"> that exists (anything whose metadata reads), else the
/// first. None when the id or the file name is not a plain component.
[[nodiscard]] std::optional<std::filesystem::path> unity_package_version_path(const std::filesystem::path& storage,
                                                                              std::string_view item_id,
                                                                              std::string_view file_name);

/// Whether the last normal component of `path` has the extension
/// "unitypackage" (ASCII letters in any case). A name whose only dot is its
/// first character has no extension; a path ending in ".." or a root has no
/// such component.
[[nodiscard]] bool is_unitypackage_path(const std::filesystem::path& path);

}  // namespace orvandel::commands::unity_package_library
