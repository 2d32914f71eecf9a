#pragma once
// The log target of the project commands.

#include <string_view>

namespace orvandel::commands::project {

inline constexpr std::string_view project_target = "orvandel::commands::project";

}  // namespace orvandel::commands::project
