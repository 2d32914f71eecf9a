#include <orvandel/commands/environment/settings/arms.hpp>

#include <orvandel/commands/environment/settings/folder_pickers.hpp>
#include <orvandel/commands/environment/settings/preferences.hpp>
#include <orvandel/commands/environment/settings/settings_reply.hpp>
#include <orvandel/commands/environment/settings/unity_editors.hpp>

namespace orvandel::commands::environment::settings {

void define_settings_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  define_settings_reply_arms(dispatcher, blocking);
  define_preference_arms(dispatcher, blocking);
  define_folder_picker_arms(dispatcher, blocking);
  define_unity_editor_arms(dispatcher, blocking);
}

}  // namespace orvandel::commands::environment::settings
