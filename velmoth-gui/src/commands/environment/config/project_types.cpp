/*
 * Stores project type names and per-project overrides, with validate_project_type_name as the
 * common gate for names being added or pinned. Both of those commands check the name before they
 * take the mutable configuration guard, then move the guard into the save. Removal skips the check
 * and compares exact text, clearing the name and the overrides that use it in one change. Setting
 * an override also appends a project activity line after a successful save.
 */
#include <orvandel/commands/environment/config/project_types.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <support/text/white_space.hpp>

#include <orvandel/commands/environment/config/argument_tuple.hpp>
#include <orvandel/commands/environment/config/frame.hpp>
#include <orvandel/commands/environment/config/project_activity.hpp>

namespace orvandel::commands::environment::config {

namespace {

using OptionalText = std::optional<std::string>;

constexpr std::string_view type_activity_kind = "type";

// Changes only the bytes A to Z, whatever the locale; bytes of non-ASCII UTF-8 letters pass
// through untouched.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Ranges of different length are unequal, so a mere prefix such as "world" does not match
  // "worlds".
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Judges single bytes. Each byte of a multi-byte UTF-8 character lies outside these ranges, so
// such a character is dropped whole and never leaves a broken piece.
bool kept_in_type_name(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' || c == '_';
}

CommandResult add_custom_type(Invocation& in) {
  auto store = config_state(in);
  if (!store) return std::unexpected(std::move(store.error()));
  auto name = read_argument<std::string>(in.args, "projectType");
  if (!name) return std::unexpected(std::move(name.error()));
  auto checked = validate_project_type_name(*name);
  if (!checked) return std::unexpected(std::move(checked.error()));
  // Taken only once the name has passed, so a refused name returns without opening the
  // configuration for change.
  state::GuiConfigMutGuard guard = (*store)->load_mut();
  guard.config.custom_project_types.insert(std::move(*checked));
  return save_and_answer(std::move(guard));
}

CommandResult remove_custom_type(Invocation& in) {
  return run_unrecorded_setter(in, argument<std::string>("projectType"), [](GuiConfig& c, std::string name) {
    c.custom_project_types.erase(name);
    // Removing "Tools" drops an override of "Tools" but keeps one of "tools". Both edits happen in
    // the same setter call, so they are saved together.
    std::erase_if(c.project_type_overrides, [&](const auto& entry) { return entry.second == name; });
  });
}

CommandResult set_type_override(Invocation& in) {
  auto io = environment_io(in);
  if (!io) return std::unexpected(std::move(io.error()));
  auto store = config_state(in);
  if (!store) return std::unexpected(std::move(store.error()));
  auto value = arguments<std::string, OptionalText>("path", "projectType")(in.args);
  if (!value) return std::unexpected(std::move(value.error()));
  // These are references into *value, so replacing type below also changes what the record and the
  // activity line show.
  auto& [path, type] = *value;
  if (type) {
    auto checked = validate_project_type_name(*type);
    if (!checked) return std::unexpected(std::move(checked.error()));
    // From here on the checked name stands in for the sent one: " AVATARS " is stored, recorded
    // and reported as "avatars".
    type = std::move(*checked);
  }

  state::GuiConfigMutGuard guard = (*store)->load_mut();
  if (type) {
    guard.config.project_type_overrides.insert_or_assign(path, *type);
  } else {
    guard.config.project_type_overrides.erase(path);
  }
  // Runs after the edit but before the save, so this record does not depend on the save
  // succeeding, unlike the activity line below.
  log_change("project_type_override", *value);
  auto saved = save_and_answer(std::move(guard));
  if (saved) {
    record_project_activity(in, **io, path, type_activity_kind,
                            type ? "Changed type to " + *type : std::string("Reset type to auto-detected"));
  }
  return saved;
}

}  // namespace

std::expected<std::string, CommandError> validate_project_type_name(std::string_view name) {
  const std::string_view trimmed = support::text::trim_white_space(name);
  for (const std::string_view built_in : built_in_project_types) {
    // Compared before any character is dropped, and answered with the built-in spelling, so letter
    // case cannot create a second form of a built-in type.
    if (equals_ignoring_ascii_case(trimmed, built_in)) return std::string(built_in);
  }
  std::string kept;
  std::ranges::copy_if(trimmed, std::back_inserter(kept), kept_in_type_name);
  // Dropping characters can expose new outer spaces: "! My Type !" becomes " My Type " and then
  // "My Type". The result is a view into kept, so it is copied into a new string on return.
  const std::string_view result = support::text::trim_white_space(kept);
  if (result.empty())
    return std::unexpected(CommandError::unrecoverable_message(std::string(project_type_name_refused)));
  return std::string(result);
}

void define_project_type_arms(Dispatcher& dispatcher) {
  (void)dispatcher.define("environment_custom_project_types", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.custom_project_types.items(); });
  });
  (void)dispatcher.define("environment_add_custom_project_type", add_custom_type);
  (void)dispatcher.define("environment_remove_custom_project_type", remove_custom_type);
  (void)dispatcher.define("environment_project_type_overrides", [](Invocation& in) {
    return run_getter(in, [](const GuiConfig& c) { return c.project_type_overrides; });
  });
  (void)dispatcher.define("environment_set_project_type_override", set_type_override);
}

}  // namespace orvandel::commands::environment::config
