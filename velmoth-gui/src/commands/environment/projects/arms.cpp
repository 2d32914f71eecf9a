#include <orvandel/commands/environment/projects/arms.hpp>

#include <orvandel/commands/environment/projects/list.hpp>

namespace orvandel::commands::environment::projects {

void define_project_arms(Dispatcher& dispatcher) { define_project_list_arms(dispatcher); }

}  // namespace orvandel::commands::environment::projects
