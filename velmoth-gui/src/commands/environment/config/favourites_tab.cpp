#include <orvandel/commands/environment/config/favourites_tab.hpp>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

#include <orvandel/commands/environment/config/argument_tuple.hpp>
#include <orvandel/commands/environment/config/frame.hpp>

namespace orvandel::commands::environment::config {

namespace {

CommandResult set_template_favorite(Invocation& in) {
  return run_unrecorded_setter(in, arguments<std::string, bool>("templateId", "favorite"),
                               [](GuiConfig& c, std::tuple<std::string, bool> value) {
                                 auto& [id, favorite] = value;
                                 auto& favourites = c.favorite_templates;
                                 if (!favorite) {
                                   std::erase(favourites, id);
                                 } else if (std::ranges::find(favourites, id) == favourites.end()) {
                                   favourites.push_back(std::move(id));
                                 }
                               });
}

CommandResult set_project_tab(Invocation& in) {
  return run_unrecorded_setter(in, argument<std::string>("tab"),
                               [](GuiConfig& c, std::string tab) { c.last_project_tab = std::move(tab); });
}

}  // namespace

void define_favourites_tab_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_set_template_favorite", set_template_favorite);
  (void)dispatcher.define("environment_get_project_tab", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.last_project_tab; });
  });
  (void)dispatcher.define("environment_set_project_tab", set_project_tab);
}

}  // namespace orvandel::commands::environment::config
