/*
 * Registers getters and setters for the project order, the per-project package and category
 * orders, and the tags a project excludes from its categories. The per-project commands share two
 * helpers that receive a pointer to the GuiConfig map they work on, so a registration differs from
 * its neighbour only in that pointer. The list setters replace a whole list and produce no record
 * value, while the tag setter edits one member of a set and returns its arguments for the record.
 */
#include <orvandel/commands/environment/config/orders.hpp>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <orvandel/commands/environment/config/argument_tuple.hpp>
#include <orvandel/commands/environment/config/frame.hpp>

namespace orvandel::commands::environment::config {

namespace {

using TextList = std::vector<std::string>;
using ProjectLists = std::map<std::string, TextList>;

/// The getter of one project's entry in `map`: the stored list or set, or
/// an empty list when the path has none.
template <class Entry>
CommandResult get_project_entry(Invocation& in, std::map<std::string, Entry> GuiConfig::*map) {
  // Entry is deduced from the map pointer, so the same code answers a list for the two orders and
  // a set for the exclusions.
  return run_getter_with(in, arguments<std::string>("projectPath"),
                         [map](const GuiConfig& c, const std::tuple<std::string>& path) {
                           // Uses find because the configuration is const here and reading must
                           // not create an entry, as operator[] would.
                           const auto it = (c.*map).find(std::get<0>(path));
                           return it == (c.*map).end() ? Entry() : it->second;
                         });
}

/// The setter of one project's list in `map`, made when missing.
CommandResult set_project_list(Invocation& in, ProjectLists GuiConfig::*map) {
  // Both users of this helper read the list under the key "order", also for the category order.
  return run_unrecorded_setter(in, arguments<std::string, TextList>("projectPath", "order"),
                               [map](GuiConfig& c, std::tuple<std::string, TextList> value) {
                                 // The lambda owns the tuple and returns nothing, so path and list
                                 // can be moved into the map instead of copied.
                                 auto& [path, order] = value;
                                 (c.*map).insert_or_assign(std::move(path), std::move(order));
                               });
}

CommandResult set_project_custom_order(Invocation& in) {
  // A single argument reaches the lambda as the plain list, not as a one-element tuple like the
  // one get_project_entry unpacks.
  return run_unrecorded_setter(in, argument<TextList>("order"),
                               [](GuiConfig& c, TextList order) { c.project_custom_order = std::move(order); });
}

CommandResult set_project_tag_category(Invocation& in) {
  return run_setter(in, "project_tag_is_category",
                    arguments<std::string, std::string, bool>("projectPath", "tag", "isCategory"),
                    [](GuiConfig& c, std::tuple<std::string, std::string, bool> value) {
                      const auto& [path, tag, is_category] = value;
                      // operator[] is deliberate for a setter: it yields the project's set, or a
                      // new empty one to edit.
                      auto& excluded = c.project_category_exclusions[path];
                      // The set holds exclusions, so the flag works in reverse: isCategory false
                      // for "x" inserts "x", and true takes it out again.
                      if (is_category) {
                        excluded.erase(tag);
                      } else {
                        excluded.insert(tag);
                      }
                      return value;
                    });
}

}  // namespace

void define_order_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_get_project_custom_order", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.project_custom_order; });
  });
  (void)dispatcher.define("environment_set_project_custom_order", set_project_custom_order);
  (void)dispatcher.define("environment_get_package_custom_order", [](Invocation& in) {
    return get_project_entry(in, &GuiConfig::package_custom_order);
  });
  (void)dispatcher.define("environment_set_package_custom_order", [](Invocation& in) {
    return set_project_list(in, &GuiConfig::package_custom_order);
  });
  (void)dispatcher.define("environment_project_category_order_get", [](Invocation& in) {
    return get_project_entry(in, &GuiConfig::project_category_order);
  });
  (void)dispatcher.define("environment_project_category_order_set", [](Invocation& in) {
    return set_project_list(in, &GuiConfig::project_category_order);
  });
  (void)dispatcher.define("environment_project_tags_excluded_from_category_get", [](Invocation& in) {
    return get_project_entry(in, &GuiConfig::project_category_exclusions);
  });
  (void)dispatcher.define("environment_project_tag_category_set", set_project_tag_category);
}

}  // namespace orvandel::commands::environment::config
