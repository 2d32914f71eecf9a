#pragma once
// A project's status, a colour per status and an accent colour per
// collection: three maps of texts, each with a getter and a setter.
//
//   environment_project_status_overrides      projectStatusOverrides as an object
//   environment_set_project_status            path, status?         project_status           activity "status"
//   environment_status_colors_get             the four statuses below, stored colour or built-in
//   environment_status_colors_set             status, color?        status_color
//   environment_collection_accent_colors_get  collectionAccentColors as an object
//   environment_set_collection_accent_color   collectionId, color?  collection_accent_color
//
// Keys and values are stored exactly as received ("" included); a null or
// missing value removes the key's entry. Each record shows the pair of key
// and value: ("urgent", Some("#ef4444")) or ("urgent", None).
//
// The status setter looks up the environment file access ("io") before the
// configuration and, after a successful save, appends "Set status to {status}"
// or "Cleared status" (kind "status") to the project's log, on every call.
//
// The colour getter always answers the four statuses in the order below, each
// with its stored colour (even an empty one) or else its built-in colour;
// colours stored for other statuses stay in the file only.

#include <array>
#include <string_view>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::config {

struct StatusColor {
  std::string_view status;
  std::string_view color;
};

/// The statuses with a colour of their own, in the getter's order.
inline constexpr std::array<StatusColor, 4> built_in_status_colors = {{
    {"active", "#22c55e"},
    {"on-hold", "#f59e0b"},
    {"urgent", "#ef4444"},
    {"archived", "#6b7280"},
}};

void define_project_status_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands::environment::config
