#include <orvandel/commands/environment/config/arms.hpp>

#include <orvandel/commands/environment/config/behaviour.hpp>
#include <orvandel/commands/environment/config/display.hpp>
#include <orvandel/commands/environment/config/setup_progress.hpp>

namespace orvandel::commands::environment::config {

void define_config_arms(Dispatcher& dispatcher) {
  define_behaviour_arms(dispatcher);
  define_display_arms(dispatcher);
  define_setup_progress_arms(dispatcher);
}

}  // namespace orvandel::commands::environment::config
