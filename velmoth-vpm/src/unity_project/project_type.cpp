/*
 * Gives each project kind its enumerator's spelling, as a view of a string literal that stays
 * valid for the whole run.
 */
#include <velmoth_vpm/unity_project/project_type.hpp>

namespace velmoth_vpm::unity_project {

std::string_view name_of(ProjectType type) {
  switch (type) {
    case ProjectType::Unknown: return "Unknown";
    case ProjectType::LegacySdk2: return "LegacySdk2";
    case ProjectType::LegacyWorlds: return "LegacyWorlds";
    case ProjectType::LegacyAvatars: return "LegacyAvatars";
    case ProjectType::UpmWorlds: return "UpmWorlds";
    case ProjectType::UpmAvatars: return "UpmAvatars";
    case ProjectType::UpmStarter: return "UpmStarter";
    case ProjectType::Worlds: return "Worlds";
    case ProjectType::Avatars: return "Avatars";
    case ProjectType::VpmStarter: return "VpmStarter";
  }
  // Kept outside the switch, which has no default label, so compilers can warn about an enumerator
  // without a case.
  return "Unknown";
}

}  // namespace velmoth_vpm::unity_project
