#pragma once
// Adding `.unitypackage` files to the library: a new item with its first
// version, or a new version of an item. The file is moved (not copied) into
// the item's folder under a name no file there has yet, and the library
// file gets the new records.
//
//   unity_package_library_add                    {}                   -> item | null (dialog closed)
//   unity_package_library_add_from_path          {path}               -> item
//   unity_package_library_add_version            {id, version}        -> item | null (dialog closed)
//   unity_package_library_add_version_from_path  {id, version, path}  -> item
//
// The dialog commands open the open-file dialog of the sending window and
// take the library lock only once it has closed. An add that fails after it
// moved the file puts the file back and removes the item's folder when the
// add made it and it is empty again; the command answers the first error.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <support/error/error.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/unity_package_library/records.hpp>

namespace velmoth_vpm::io {
class DefaultEnvironmentIo;
}

namespace orvandel::commands::unity_package_library {

using IoResult = std::expected<void, support::error::IoError>;

/// The operating systems whose rename error codes `move_file` knows.
enum class OsFamily { Windows, Linux };

/// The system this build runs on.
inline constexpr OsFamily this_os = OsFamily::Linux;

/// Whether a rename failed with `code` only because its two paths lie on
/// different volumes: 17 (a move to another drive) on Windows, 18 (EXDEV)
/// on Linux, where 17 means that the target exists.
[[nodiscard]] constexpr bool is_cross_device_rename_code(int code, OsFamily os) {
  switch (os) {
    case OsFamily::Windows: return code == 17;
    case OsFamily::Linux: return code == 18;
  }
  return false;
}

/// The file-system steps of `move_file` and of adding; tests replace some.
struct FileSteps {
  /// Renames, replacing an existing target; 0, or the errno of the failure.
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  /// Copies the content of `from` to `to`, creating or replacing it.
  std::function<IoResult(const std::filesystem::path& from, const std::filesystem::path& to)> copy;
  /// Creates a folder and its missing parents.
  std::function<IoResult(const std::filesystem::path& folder)> create_dir_all;

  [[nodiscard]] static FileSteps system();
};

/// Moves a file: a rename, or across volumes a copy then the removal of
/// `from`. A failed copy removes what it wrote to `to` and leaves `from`;
/// a failed removal after a whole copy leaves both and is the error.
[[nodiscard]] IoResult move_file(const std::filesystem::path& from, const std::filesystem::path& to,
                                 const FileSteps& steps = FileSteps::system());

/// A free name for `file_name` in `folder`, and its path: the name itself,
/// else "<stem> (<n>).<ext>" for the first n from 2 to 999 that is free, else
/// "<stem>-<uuid>.<ext>" (not tested). Only tests for existence.
[[nodiscard]] std::pair<std::filesystem::path, std::string> unique_file_path(const std::filesystem::path& folder,
                                                                             std::string_view file_name);

/// Makes a new item from the file at `source`: its name is the file's stem
/// ("Unity Package" when the path has no file name), its one version "1".
[[nodiscard]] std::expected<UnityPackageLibraryItem, CommandError> add_unity_package_item(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, const std::filesystem::path& source,
    const FileSteps& steps = FileSteps::system());

/// Adds the file at `source` to the item `item_id` as a version labelled
/// `label` (trimmed), which becomes the item's current one.
[[nodiscard]] std::expected<UnityPackageLibraryItem, CommandError> add_unity_package_version(
    const velmoth_vpm::io::DefaultEnvironmentIo& io, std::string_view item_id, std::string_view label,
    const std::filesystem::path& source, const FileSteps& steps = FileSteps::system());

}  // namespace orvandel::commands::unity_package_library
