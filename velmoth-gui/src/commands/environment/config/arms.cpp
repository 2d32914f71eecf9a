#include <orvandel/commands/environment/config/arms.hpp>

#include <orvandel/commands/environment/config/behaviour.hpp>
#include <orvandel/commands/environment/config/display.hpp>
#include <orvandel/commands/environment/config/favourites_tab.hpp>
#include <orvandel/commands/environment/config/hidden_nicknames.hpp>
#include <orvandel/commands/environment/config/logs.hpp>
#include <orvandel/commands/environment/config/orders.hpp>
#include <orvandel/commands/environment/config/package_tags.hpp>
#include <orvandel/commands/environment/config/project_extras.hpp>
#include <orvandel/commands/environment/config/project_status.hpp>
#include <orvandel/commands/environment/config/project_types.hpp>
#include <orvandel/commands/environment/config/setup_progress.hpp>
#include <orvandel/commands/environment/config/theme_glass.hpp>

namespace orvandel::commands::environment::config {

void define_config_arms(Dispatcher& dispatcher) {
  define_behaviour_arms(dispatcher);
  define_display_arms(dispatcher);
  define_setup_progress_arms(dispatcher);
  define_package_tag_arms(dispatcher);
  define_hidden_nickname_arms(dispatcher);
  define_order_arms(dispatcher);
  define_project_extras_arms(dispatcher);
  define_project_status_arms(dispatcher);
  define_project_type_arms(dispatcher);
  define_favourites_tab_arms(dispatcher);
  define_log_arms(dispatcher);
  define_theme_glass_arms(dispatcher);
}

}  // namespace orvandel::commands::environment::config
