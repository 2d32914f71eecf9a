#pragma once
// The package records of the interface, made from package manifests:
//
//   GuiPackageInfo  {"name", "display_name", "description", "keywords", "version",
//                    "unity", "changelog_url", "documentation_url", "url", "license",
//                    "dependencies", "vpm_dependencies", "legacy_packages", "is_yanked"}
//   GuiPackage      the same keys followed by "source"
//
// Absent texts are null; the three URLs are sent only with the scheme http
// or https; "keywords" holds the aliases of the manifest's metadata followed
// by its keywords; "vpm_dependencies" holds names only. The archive hash,
// the legacy folders and files, the request headers, the ranges of the VPM
// dependencies and the reason of a yanked version stay behind.

#include <vector>

#include <support/json/value.hpp>
#include <velmoth_vpm/version/package_info.hpp>
#include <velmoth_vpm/version/package_manifest.hpp>

namespace orvandel::records {

/// The `GuiPackageInfo` object of one manifest; never fails.
support::json::Object gui_package_info(const velmoth_vpm::version::PackageManifest& manifest);

/// The `GuiPackage` object of one found package version.
support::json::Value gui_package(const velmoth_vpm::version::PackageInfo& info);

/// An array of `GuiPackage` objects, in list order.
support::json::Value gui_package_list(const std::vector<velmoth_vpm::version::PackageInfo>& packages);

}  // namespace orvandel::records
