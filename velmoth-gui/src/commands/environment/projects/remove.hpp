#pragma once
// Taking a project off the project list:
//
//   environment_remove_project_by_path  {projectPath, directory}  -> null
//
// The registering sequence with the record's removal as its change ("project
// not found" when `find_project_by_path` finds none). With `directory` true
// the folder named by the removed record's stored `Path` then goes to the
// trash, after both locks are let go; a failure there is only logged
// ("failed to remove project directory: {}"). Records are written by other
// programs too, so a stored path that names a folder the user cannot do
// without is refused (logged at error level, the record still removed):
// see `trash_refusal`. A folder that holds the folders of other records
// (compared by components after lexical normalisation) refuses the whole
// command before anything changes, naming them: "failed to remove project
// directory: {path} holds other projects of the list: {a}, {b}".

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::projects {

/// The folders a removal never sends to the trash, nor any folder that holds
/// one of them.
struct ProtectedFolders {
  std::optional<std::filesystem::path> home;
  /// The program's data folder (the environment root); nothing inside it
  /// goes to the trash either.
  std::filesystem::path data;
  /// The user's folders of `user-dirs.dirs`.
  std::vector<std::filesystem::path> user;

  /// The home folder, the environment root and the user folders of the system.
  [[nodiscard]] static ProtectedFolders of_system(const std::filesystem::path& environment_root);
};

/// Why `path` must not go to the trash, or none when it may: a path that is
/// not absolute, a root, the home folder or a folder holding it, the data
/// folder, a folder inside it or holding it, a user folder or a folder
/// holding one. Paths compare by their components after lexical
/// normalisation, and again with the parent folders' links resolved.
[[nodiscard]] std::optional<std::string> trash_refusal(std::string_view path, const ProtectedFolders& protected_folders);

/// Defines `environment_remove_project_by_path`.
void define_remove_project_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::projects
