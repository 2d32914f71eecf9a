/*
 * Registers getters that hand out copies of three configuration maps, and setters that all pass
 * through set_or_remove, so a null value clears an entry the same way in each map. The two colour
 * setters share set_color, which learns its map from a member pointer. The status setter differs
 * because it must carry the changed pair out of the save, to write the project's activity line
 * from it once the save has succeeded.
 */
#include <orvandel/commands/environment/config/project_status.hpp>

#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <orvandel/commands/environment/config/argument_tuple.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/environment/config/project_activity.hpp>

namespace orvandel::commands::environment::config {

namespace {

using orvandel::config::TextMap;

using OptionalText = std::optional<std::string>;
using KeyedValue = std::tuple<std::string, OptionalText>;

constexpr std::string_view status_activity_kind = "status";

/// A text sets the key's entry of `map`, none removes it.
void set_or_remove(TextMap& map, const KeyedValue& value) {
  const auto& [key, text] = value;
  if (text) {
    map.insert_or_assign(key, *text);
  } else {
    // Erasing a key that is not in the map does nothing, so clearing twice is harmless.
    map.erase(key);
  }
}

/// The colour getter's reply: the four statuses, in order.
struct StatusColorsReply {
  // Slot i belongs to entry i of built_in_status_colors; write_json pairs them by index alone, so
  // both must be walked in the same order.
  std::array<std::string, built_in_status_colors.size()> colors;
};

void write_json(support::json::Writer& w, const StatusColorsReply& reply) {
  w.begin_object();
  for (std::size_t i = 0; i < built_in_status_colors.size(); ++i) {
    w.key(built_in_status_colors[i].status);
    w.string(reply.colors[i]);
  }
  w.end_object();
}

// Presence decides, not content. With only "urgent" stored as "#000000", the reply holds
// "#22c55e", "#f59e0b", "#000000" and "#6b7280".
StatusColorsReply status_colors(const GuiConfig& c) {
  StatusColorsReply reply;
  for (std::size_t i = 0; i < built_in_status_colors.size(); ++i) {
    const auto& [status, built_in] = built_in_status_colors[i];
    const auto stored = c.status_colors.find(std::string(status));
    reply.colors[i] = stored != c.status_colors.end() ? stored->second : std::string(built_in);
  }
  return reply;
}

/// The setter of one entry of `map`: `key_name`, then `color`.
CommandResult set_color(Invocation& in, std::string_view log_name, std::string_view key_name, TextMap GuiConfig::*map) {
  return run_setter(in, log_name, arguments<std::string, OptionalText>(key_name, "color"),
                    [map](GuiConfig& c, KeyedValue value) {
                      // The value is passed by const reference here, so it is still whole when it
                      // is returned for the change record.
                      set_or_remove(c.*map, value);
                      return value;
                    });
}

CommandResult set_project_status(Invocation& in) {
  // Looked up before anything is changed: without it the command ends here and the status stays as
  // it was.
  auto io = environment_io(in);
  if (!io) return std::unexpected(std::move(io.error()));
  // Lives outside the lambda because the activity line needs the pair after run_setter has
  // returned. It is filled only when the lambda runs, so it is read only after success.
  KeyedValue changed;
  auto saved = run_setter(in, "project_status", arguments<std::string, OptionalText>("path", "status"),
                          [&](GuiConfig& c, KeyedValue value) -> const KeyedValue& {
                            set_or_remove(c.project_status_overrides, value);
                            // Moved only after the map has been updated from it; the reference
                            // returned next points at this outer variable, not at the dying
                            // parameter.
                            changed = std::move(value);
                            return changed;
                          });
  if (saved) {
    const auto& [path, status] = changed;
    record_project_activity(in, **io, path, status_activity_kind,
                            status ? "Set status to " + *status : "Cleared status");
  }
  return saved;
}

}  // namespace

void define_project_status_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_project_status_overrides", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.project_status_overrides; });
  });
  (void)dispatcher.define("environment_set_project_status", set_project_status);
  (void)dispatcher.define("environment_status_colors_get",
                          [](Invocation& in) { return run_getter(in, status_colors); });
  (void)dispatcher.define("environment_status_colors_set", [](Invocation& in) {
    return set_color(in, "status_color", "status", &GuiConfig::status_colors);
  });
  (void)dispatcher.define("environment_collection_accent_colors_get", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.collection_accent_colors; });
  });
  (void)dispatcher.define("environment_set_collection_accent_color", [](Invocation& in) {
    return set_color(in, "collection_accent_color", "collectionId", &GuiConfig::collection_accent_colors);
  });
}

}  // namespace orvandel::commands::environment::config
