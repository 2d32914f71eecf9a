#pragma once
// The project page's view of one project, read without changing it:
//
//   project_details {projectPath}
//     -> {"unity": [2022, 3], "unity_str": "2022.3.22f1", "unity_revision": "b0c1d2" | null,
//         "installed_packages": [["com.a", {GuiPackageInfo}], ...], "should_resolve": false}
//
// The project is loaded afresh on every call; a project that does not load
// fails with the loader's error and its causes (`Unrecoverable`).

#include <support/json/value.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

namespace orvandel::commands::project {

/// The reply for a loaded project; `installed_packages` in no particular order.
[[nodiscard]] support::json::Value project_details_json(const velmoth_vpm::unity_project::UnityProject& project);

}  // namespace orvandel::commands::project
