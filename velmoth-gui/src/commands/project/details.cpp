/*
 * Builds the JSON view of a project that is already loaded, from its Unity version, revision and
 * installed packages, plus a check whether it should be resolved; the project itself is only read.
 */
#include <orvandel/commands/project/details.hpp>

#include <velmoth_vpm/unity_project/resolve.hpp>

#include <orvandel/commands/package_info.hpp>
#include <orvandel/utils/json_object.hpp>

namespace orvandel::commands::project {

namespace json = support::json;

json::Value project_details_json(const velmoth_vpm::unity_project::UnityProject& project) {
  const auto& unity = project.unity_version;
  json::Array installed;
  installed.reserve(project.installed_packages.size());
  for (const auto& [name, manifest] : project.installed_packages) {
    // Pairs in an array, not keys of an object: `com.a` becomes `["com.a", {...}]`.
    installed.push_back(json::Value(json::Array{json::Value(name), json::Value(gui_package_info(manifest))}));
  }
  // A project without a revision still gets the `unity_revision` key, with null as its value.
  return utils::json_object({
      {"unity", json::Value(json::Array{json::Value(static_cast<std::uint64_t>(unity.major)),
                                        json::Value(static_cast<std::uint64_t>(unity.minor))})},
      {"unity_str", json::Value(unity.to_string())},
      {"unity_revision", project.unity_revision ? json::Value(*project.unity_revision) : json::Value()},
      {"installed_packages", json::Value(std::move(installed))},
      {"should_resolve", json::Value(velmoth_vpm::unity_project::should_resolve(project))},
  });
}

}  // namespace orvandel::commands::project
