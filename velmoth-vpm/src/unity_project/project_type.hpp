#pragma once
// The kind of a project. The numeric values are stored in the project database
// and must never change; the names are the debug and text form.

#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include <support/text/debug.hpp>

namespace velmoth_vpm::unity_project {

enum class ProjectType : std::uint8_t {
  Unknown = 0,
  LegacySdk2 = 1,
  LegacyWorlds = 2,
  LegacyAvatars = 3,
  UpmWorlds = 4,
  UpmAvatars = 5,
  UpmStarter = 6,
  Worlds = 7,
  Avatars = 8,
  VpmStarter = 9,
};

/// The variant's name ("LegacyWorlds", ...). A value outside 0..9 (only
/// reachable by a cast) gives "Unknown".
std::string_view name_of(ProjectType type);

/// The debug form: the variant's name alone ("LegacyWorlds").
inline void debug_fmt(support::text::DebugWriter& w, ProjectType type) { w.write(name_of(type)); }

}  // namespace velmoth_vpm::unity_project

/// The debug form of a project type is its variant name alone.
template <>
struct fmt::formatter<velmoth_vpm::unity_project::ProjectType> : fmt::formatter<std::string_view> {
  auto format(velmoth_vpm::unity_project::ProjectType type, format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(velmoth_vpm::unity_project::name_of(type), ctx);
  }
};
