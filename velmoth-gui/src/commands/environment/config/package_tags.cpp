/*
 * Reads and edits the tag data of the configuration, which is spread over seven members that refer
 * to tags by name. Setters that touch a single member run through run_setter; create and rename
 * load a mutable guard themselves, because some of their outcomes must end without a save. Rename
 * and delete leave the real work to rename_package_tag and delete_package_tag, which take a plain
 * GuiConfig and neither log nor save. A new member that stores tag names has to be handled in both
 * of these, or it keeps stale names after a rename or delete.
 */
#include <orvandel/commands/environment/config/package_tags.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <support/text/white_space.hpp>

#include <orvandel/commands/environment/config/argument_tuple.hpp>
#include <orvandel/commands/environment/config/frame.hpp>

namespace orvandel::commands::environment::config {

namespace {

using orvandel::config::TextMap;
using orvandel::config::TextSet;

using TextList = std::vector<std::string>;

bool holds(const TextList& list, const std::string& name) { return std::ranges::find(list, name) != list.end(); }

/// Moves the entry of `old_name` to `new_name` unless `new_name` has one of
/// its own; then the old entry is dropped.
void move_entry(TextMap& map, const std::string& old_name, const std::string& new_name) {
  // Extracting first takes the old entry out whatever follows, so the early return destroys it
  // together with the node. A key can be changed only while its node is outside the map; the value
  // travels along without a copy. Renaming a to b in {a: red, b: blue} leaves {b: blue}.
  auto node = map.extract(old_name);
  if (node.empty() || map.contains(new_name)) return;
  node.key() = new_name;
  map.insert(std::move(node));
}

void replace_member(TextSet& set, const std::string& old_name, const std::string& new_name) {
  // The erase count guards the insert, so a set that never held the old name does not gain the new
  // one. If both names were present, they merge into one.
  if (set.erase(old_name) != 0) set.insert(new_name);
}

// Returns an owning string, so the result stays valid after the text it was trimmed from is gone.
std::string trimmed(std::string_view text) { return std::string(support::text::trim_white_space(text)); }

// ---- the setters ----

CommandResult set_package_tags(Invocation& in) {
  return run_setter(in, "package_tags", arguments<std::string, TextList>("packageId", "tags"),
                    [](GuiConfig& c, std::tuple<std::string, TextList> value) {
                      const auto& [id, tags] = value;
                      if (tags.empty()) {
                        c.package_tags.erase(id);
                      } else {
                        c.package_tags.insert_or_assign(id, tags);
                      }
                      return value;
                    });
}

CommandResult create_package_tag(Invocation& in) {
  auto store = config_state(in);
  if (!store) return std::unexpected(std::move(store.error()));
  auto name = read_argument<std::string>(in.args, "name");
  if (!name) return std::unexpected(std::move(name.error()));
  const std::string tag = trimmed(*name);
  // An empty name is answered with null as a success, not rejected as an argument error.
  if (tag.empty()) return support::json::Value();
  // The presence check and the insert work on the same guarded configuration, so the answer of the
  // check still holds when the tag is inserted.
  state::GuiConfigMutGuard guard = (*store)->load_mut();
  // Present already: the guard goes unsaved, which leaves file and cache as they were.
  if (package_tag_present(guard.config, tag)) return support::json::Value();
  guard.config.known_package_tags.insert(tag);
  log_change("create_package_tag", tag);
  // The guard is moved away here, so every use of guard.config, and the record, has to come before
  // this call.
  return save_and_answer(std::move(guard));
}

CommandResult rename_tag(Invocation& in) {
  auto store = config_state(in);
  if (!store) return std::unexpected(std::move(store.error()));
  auto names = arguments<std::string, std::string>("oldName", "newName")(in.args);
  if (!names) return std::unexpected(std::move(names.error()));
  // A reference into `names`, which therefore has to stay alive and unmoved until the command
  // ends.
  const std::string& old_name = std::get<0>(*names);
  const std::string new_name = trimmed(std::get<1>(*names));
  // The trimmed new name is compared with the untrimmed old one. Old "Foo" with new " Foo " stops
  // here, while old " Foo" with new "Foo" goes on, which lets a rename strip blanks from a stored
  // tag.
  if (new_name.empty() || new_name == old_name) return support::json::Value();
  state::GuiConfigMutGuard guard = (*store)->load_mut();
  // Whether the old name exists is not checked: an unknown one changes no member, yet the record
  // and save_and_answer still follow.
  rename_package_tag(guard.config, old_name, new_name);
  log_change("rename_package_tag", std::pair<const std::string&, const std::string&>(old_name, new_name));
  return save_and_answer(std::move(guard));
}

CommandResult delete_tag(Invocation& in) {
  return run_setter(in, "delete_package_tag", argument<std::string>("tag"), [](GuiConfig& c, std::string tag) {
    // The tag is used only by reference here, so it is still intact to be returned for the record.
    delete_package_tag(c, tag);
    return tag;
  });
}

CommandResult set_tag_catalog_visibility(Invocation& in) {
  return run_setter(in, "tag_catalog_visibility", arguments<std::string, bool>("tag", "hidden"),
                    [](GuiConfig& c, std::tuple<std::string, bool> value) {
                      const auto& [tag, hidden] = value;
                      // The tag is not looked up among the known ones, so a name that no package
                      // uses can be hidden too.
                      if (hidden) {
                        c.tags_hidden_from_catalog.insert(tag);
                      } else {
                        c.tags_hidden_from_catalog.erase(tag);
                      }
                      return value;
                    });
}

/// The icon and the colour setters: a text sets the tag's entry of `map`,
/// none removes it.
CommandResult set_tag_text(Invocation& in, std::string_view log_name, std::string_view value_key, TextMap GuiConfig::*map) {
  // `value_key` names the JSON argument and `map` the member it lands in; the callers must pass a
  // matching pair.
  return run_setter(in, log_name, arguments<std::string, std::optional<std::string>>("tag", value_key),
                    [map](GuiConfig& c, std::tuple<std::string, std::optional<std::string>> value) {
                      const auto& [tag, text] = value;
                      // Tests for presence, not content: an empty text is stored as an entry, and
                      // only a missing value erases.
                      if (text) {
                        (c.*map).insert_or_assign(tag, *text);
                      } else {
                        (c.*map).erase(tag);
                      }
                      return value;
                    });
}

}  // namespace

bool package_tag_present(const GuiConfig& config, const std::string& name) {
  // The direct lookup comes first; the scan through every package's list runs only for a name not
  // created on its own.
  if (config.known_package_tags.contains(name)) return true;
  return std::ranges::any_of(config.package_tags, [&](const auto& entry) { return holds(entry.second, name); });
}

void rename_package_tag(GuiConfig& config, const std::string& old_name, const std::string& new_name) {
  for (auto& [id, tags] : config.package_tags) {
    // The erase count tells whether the list held the old name; lists without it are left alone.
    // The new name goes to the end, not to the old position: renaming a to b turns [a, x, a] into
    // [x, b], and [b, a] into [b].
    if (std::erase(tags, old_name) == 0) continue;
    if (!holds(tags, new_name)) tags.push_back(new_name);
  }
  move_entry(config.tag_colors, old_name, new_name);
  move_entry(config.tag_icons, old_name, new_name);
  replace_member(config.tags_hidden_from_catalog, old_name, new_name);
  for (auto& [path, excluded] : config.project_category_exclusions) replace_member(excluded, old_name, new_name);
  // Replaced in place because position is what an order list stores; [x, a, y] becomes [x, b, y].
  for (auto& [path, order] : config.project_category_order) std::ranges::replace(order, old_name, new_name);
  replace_member(config.known_package_tags, old_name, new_name);
}

void delete_package_tag(GuiConfig& config, const std::string& tag) {
  // Only a list this delete empties goes; an empty list read from the file stays.
  for (auto it = config.package_tags.begin(); it != config.package_tags.end();) {
    // Both conditions are needed, and the erase has to run first. Deleting t turns [t] into an
    // emptied list whose entry goes and [t, u] into [u], which stays; an already empty list yields
    // a count of 0 and stays as well.
    const bool emptied = std::erase(it->second, tag) != 0 && it->second.empty();
    // Erasing invalidates the current iterator, so the loop continues from the one that erase
    // returns and has no increment in its header.
    it = emptied ? config.package_tags.erase(it) : std::next(it);
  }
  config.tag_colors.erase(tag);
  config.tag_icons.erase(tag);
  config.tags_hidden_from_catalog.erase(tag);
  for (auto& [path, excluded] : config.project_category_exclusions) excluded.erase(tag);
  // Removes every copy of the tag and keeps the remaining elements in their relative order.
  for (auto& [path, order] : config.project_category_order) std::erase(order, tag);
  config.known_package_tags.erase(tag);
}

void define_package_tag_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_get_package_tags", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.package_tags; });
  });
  (void)dispatcher.define("environment_known_package_tags_get", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.known_package_tags; });
  });
  (void)dispatcher.define("environment_tags_hidden_from_catalog_get", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.tags_hidden_from_catalog; });
  });
  (void)dispatcher.define("environment_tag_icons_get", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.tag_icons; });
  });
  (void)dispatcher.define("environment_tag_colors_get", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.tag_colors; });
  });
  (void)dispatcher.define("environment_set_package_tags", set_package_tags);
  (void)dispatcher.define("environment_create_package_tag", create_package_tag);
  (void)dispatcher.define("environment_rename_package_tag", rename_tag);
  (void)dispatcher.define("environment_delete_package_tag", delete_tag);
  (void)dispatcher.define("environment_tag_catalog_visibility_set", set_tag_catalog_visibility);
  (void)dispatcher.define("environment_tag_icons_set", [](Invocation& in) {
    return set_tag_text(in, "tag_icon", "icon", &GuiConfig::tag_icons);
  });
  (void)dispatcher.define("environment_tag_colors_set", [](Invocation& in) {
    return set_tag_text(in, "tag_color", "color", &GuiConfig::tag_colors);
  });
}

}  // namespace orvandel::commands::environment::config
