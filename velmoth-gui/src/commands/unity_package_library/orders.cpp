/*
 * Defines pairs of commands that read and replace hand-made orders held in the interface
 * configuration. Getters answer from the current snapshot on the calling thread; setters check
 * their arguments first, then edit and save a writable copy on the blocking pool. The two plain
 * lists share one definition that is given a pointer to the configuration member, while the
 * per-project orders look up a map by project path. A setter replaces the whole list and answers
 * null.
 */
#include <orvandel/commands/unity_package_library/orders.hpp>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::unity_package_library {

namespace json = support::json;
using OrderList = std::vector<std::string>;

namespace {

json::Value list_reply(const OrderList& list) {
  json::Array out;
  out.reserve(list.size());
  for (const std::string& entry : list) out.push_back(json::Value(entry));
  return json::Value(std::move(out));
}

// Opens the configuration for writing, lets `change` edit the copy and saves it.
CommandResult change_config(support::tasks::Pool& blocking, state::GuiConfigState& config,
                            const std::function<void(config::GuiConfig&)>& change) {
  // The lambda captures by reference, which holds because the result is used right after the call,
  // while this frame and the caller's order are still alive. Opening for writing happens inside
  // the pool too, so a wait for the write lock does not block the calling thread outside it.
  auto saved = support::tasks::run_blocking(blocking, [&] {
    state::GuiConfigMutGuard guard = config.load_mut();
    change(guard.config);
    // Saving consumes the guard, so `change` has to be finished before this; nothing may touch the
    // configuration through it afterwards.
    return std::move(guard).save();
  });
  if (!saved) return std::unexpected(CommandError::from_error(saved.error()));
  return json::Value();
}

// A getter and a setter of one list of the configuration.
void define_list_pair(Dispatcher& dispatcher, support::tasks::Pool& blocking, std::string_view getter,
                      std::string_view setter, OrderList config::GuiConfig::*list) {
  (void)dispatcher.define(std::string(getter), [list](Invocation& in) -> CommandResult {
    // `list` is captured by value since the handler runs long after this function has returned;
    // the setter below holds the pool by reference instead.
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config).error());
    return list_reply((*config)->get()->config.*list);
  });
  (void)dispatcher.define(std::string(setter), [&blocking, list](Invocation& in) -> CommandResult {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config).error());
    auto order = in.args.required_string_list("order");
    if (!order) return std::unexpected(std::move(order).error());
    // Moving the order out is fine because `change_config` calls the function once. The texts are
    // neither trimmed nor checked for duplicates.
    return change_config(blocking, **config, [&](config::GuiConfig& c) { c.*list = std::move(*order); });
  });
}

}  // namespace

void define_unity_package_order_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  define_list_pair(dispatcher, blocking, "unity_package_resources_get_category_order",
                   "unity_package_resources_set_category_order",
                   &config::GuiConfig::unity_package_resources_category_order);
  define_list_pair(dispatcher, blocking, "unity_package_resources_get_custom_order",
                   "unity_package_resources_set_custom_order", &config::GuiConfig::unity_package_resources_custom_order);

  (void)dispatcher.define("unity_package_library_get_custom_order", [](Invocation& in) -> CommandResult {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config).error());
    auto project = in.args.required_string("projectPath");
    if (!project) return std::unexpected(std::move(project).error());
    // Kept in a local so that `orders` and `found`, which refer into it, stay valid until the
    // reply is built.
    const auto snapshot = (*config)->get();
    const auto& orders = snapshot->config.unity_package_custom_order;
    const auto found = orders.find(std::string(*project));
    // A project with no stored order is not an error but answers an empty list, the same reply as
    // for a project whose stored order is empty.
    return found == orders.end() ? list_reply({}) : list_reply(found->second);
  });
  (void)dispatcher.define("unity_package_library_set_custom_order", [&blocking](Invocation& in) -> CommandResult {
    auto config = managed_state<state::GuiConfigState>(in, "config");
    if (!config) return std::unexpected(std::move(config).error());
    auto project = in.args.required_string("projectPath");
    if (!project) return std::unexpected(std::move(project).error());
    auto order = in.args.required_string_list("order");
    if (!order) return std::unexpected(std::move(order).error());
    return change_config(blocking, **config, [&](config::GuiConfig& c) {
      // Replaces the project's former order or adds the project. An empty order is stored as an
      // entry and does not remove the project; the other projects' orders stay as they are.
      c.unity_package_custom_order.insert_or_assign(std::string(*project), std::move(*order));
    });
  });
}

}  // namespace orvandel::commands::unity_package_library
