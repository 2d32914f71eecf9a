#pragma once
// The user's own package folders (`userPackageFolders` of the creator tool's
// settings), the interface's switch that hides them, and the search for the
// projects that have a package installed.
//
// Commands (arguments; reply):
//   environment_get_user_packages             ();  [{"path": text, "package": GuiPackageInfo}]
//       in settings order; a folder without a readable package.json, or whose
//       path is not UTF-8, is left out
//   environment_remove_user_packages          (path: text);  null
//   environment_add_user_package_with_picker  ();  "NoFolderSelected", "InvalidSelection",
//       "AlreadyAdded" or "Successful"
//   environment_set_hide_local_user_packages  (value: boolean);  null
//   environment_find_projects_using_package   (packageId: text);  [{"name": text, "path": text}]
//       in database order
//
// Folders are the same folder when their paths have the same components
// (`platform::path::equal` in the native style): repeated and trailing
// separators and "." make no difference, letter case does. Forgetting a
// folder deletes nothing on disk. Every change of the folder list is saved
// whole, also when nothing changed, and the shared package collection is
// emptied only once the save succeeded. The picker is shown before the
// settings are locked.
//
// The project search reads the records under the project database's lock,
// closes the database, and only then opens the project folders, one after
// another; a folder that is gone, is no folder or does not load as a project
// is left out.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <platform/path/path.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::packages {

/// The answer of the picker command, sent as its bare name.
enum class AddUserPackageResult { NoFolderSelected, InvalidSelection, AlreadyAdded, Successful };

[[nodiscard]] std::string_view to_string(AddUserPackageResult result);

/// Removes every entry of `folders` that is the same folder as `path` in
/// `style`, keeping the order of the others; the count removed.
std::size_t remove_user_package_folder(std::vector<std::filesystem::path>& folders, std::string_view path,
                                       platform::path::Style style);

/// Appends the picked folders to `folders` in order, stopping at the first
/// one that is already listed (the folders appended before it count):
/// `AlreadyAdded`, or at the first for which `has_manifest` is false:
/// `InvalidSelection`; otherwise `Successful`. The folders appended before a
/// stop stay appended.
[[nodiscard]] AddUserPackageResult add_user_package_folders(
    std::vector<std::filesystem::path>& folders, std::span<const std::string> picked, platform::path::Style style,
    const std::function<bool(const std::filesystem::path& folder)>& has_manifest);

/// The five commands above; file and database work runs on `blocking`.
void define_user_package_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::packages
