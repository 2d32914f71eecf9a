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

#include <string>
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

/// Writes a `GuiPackage` array as compact JSON text straight from the
/// manifests: exactly the bytes of `to_compact(gui_package_list(...))` over
/// the packages appended, without building the values first (a listing of
/// tens of thousands of versions is sent as one reply). The source object of
/// the last repository written is kept, so one repository's run of versions
/// writes it once.
class GuiPackageListWriter {
 public:
  /// Room for about `expected` records.
  explicit GuiPackageListWriter(std::size_t expected = 0);

  void append(const velmoth_vpm::version::PackageInfo& info);
  /// The finished array text; the writer is then spent.
  [[nodiscard]] std::string finish() &&;

 private:
  std::string out_;
  bool empty_ = true;
  const void* source_of_ = nullptr;  // the repository whose source text is held
  std::string source_;               // `,"source":...}` of that repository
};

/// The compact JSON text of `gui_package_list(packages)`.
std::string gui_package_list_text(const std::vector<velmoth_vpm::version::PackageInfo>& packages);

}  // namespace orvandel::records
