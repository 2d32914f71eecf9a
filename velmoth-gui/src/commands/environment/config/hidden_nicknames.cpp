/*
 * Registers two getters and two setters over the configuration's set of hidden package ids and its
 * map from package id to nickname. Each setter hands run_setter an argument reader and a lambda;
 * the lambda edits the configuration and returns the value meant for the record, so the edit and
 * the returned tuple have to agree. The getters return their collection by value, as a copy.
 */
#include <orvandel/commands/environment/config/hidden_nicknames.hpp>

#include <string>
#include <tuple>

#include <support/text/white_space.hpp>

#include <orvandel/commands/environment/config/argument_tuple.hpp>
#include <orvandel/commands/environment/config/frame.hpp>

namespace orvandel::commands::environment::config {

namespace {

CommandResult set_package_hidden(Invocation& in) {
  return run_setter(in, "package_hidden", arguments<std::string, bool>("packageId", "hidden"),
                    [](GuiConfig& c, std::tuple<std::string, bool> value) {
                      const auto& [id, hidden] = value;
                      // Repeating a request is harmless: inserting an id already present, or
                      // erasing one that is absent, leaves the set as it was.
                      if (hidden) {
                        c.package_hidden.insert(id);
                      } else {
                        c.package_hidden.erase(id);
                      }
                      return value;
                    });
}

CommandResult set_package_nickname(Invocation& in) {
  return run_setter(in, "package_nickname", arguments<std::string, std::string>("packageId", "nickname"),
                    [](GuiConfig& c, std::tuple<std::string, std::string> value) {
                      // Bound without const because the trimmed text is written back into the
                      // tuple, which makes the returned value carry the nickname as stored.
                      auto& [id, nickname] = value;
                      // " Foo " becomes "Foo", while a text of blanks becomes "" and takes the
                      // erase branch.
                      nickname = std::string(support::text::trim_white_space(nickname));
                      if (nickname.empty()) {
                        c.package_nicknames.erase(id);
                      } else {
                        c.package_nicknames.insert_or_assign(id, nickname);
                      }
                      return value;
                    });
}

}  // namespace

void define_hidden_nickname_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_get_hidden_packages", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.package_hidden; });
  });
  (void)dispatcher.define("environment_set_package_hidden", set_package_hidden);
  (void)dispatcher.define("environment_get_package_nicknames", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.package_nicknames; });
  });
  (void)dispatcher.define("environment_set_package_nickname", set_package_nickname);
}

}  // namespace orvandel::commands::environment::config
