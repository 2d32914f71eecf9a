/*
 * Gathers the project commands behind one call by passing the same dispatcher to each feature's
 * own defining function in turn. A further group of commands becomes available through this call
 * only once its defining function is added to the list.
 */
#include <orvandel/commands/environment/projects/arms.hpp>

#include <orvandel/commands/environment/projects/add.hpp>
#include <orvandel/commands/environment/projects/copy.hpp>
#include <orvandel/commands/environment/projects/create.hpp>
#include <orvandel/commands/environment/projects/creation_info.hpp>
#include <orvandel/commands/environment/projects/detect.hpp>
#include <orvandel/commands/environment/projects/list.hpp>
#include <orvandel/commands/environment/projects/remove.hpp>
#include <orvandel/commands/environment/projects/rename.hpp>
#include <orvandel/commands/environment/projects/restore.hpp>
#include <orvandel/commands/environment/projects/sizes.hpp>
#include <orvandel/commands/environment/projects/watched.hpp>

namespace orvandel::commands::environment::projects {

// No pool is handed on here: the add command, for one, reaches its pool through the registry it
// takes from each invocation.
void define_project_arms(Dispatcher& dispatcher) {
  define_project_list_arms(dispatcher);
  define_add_project_arms(dispatcher);
  define_detect_project_arms(dispatcher);
  define_watched_folder_arms(dispatcher);
  define_remove_project_arms(dispatcher);
  define_rename_project_arms(dispatcher);
  define_project_copy_arms(dispatcher);
  define_restore_backup_arms(dispatcher);
  define_project_size_arms(dispatcher);
  define_creation_info_arms(dispatcher);
  define_create_project_arms(dispatcher);
}

}  // namespace orvandel::commands::environment::projects
