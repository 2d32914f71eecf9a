#include <velmoth_vpm/unity_project/add_package_error.hpp>

#include <support/meta/overloaded.hpp>

#include <fmt/ranges.h>

namespace velmoth_vpm::unity_project {

using support::meta::Overloaded;

std::string AddPackageError::message() const {
  return std::visit(
      Overloaded{
          [](const DependenciesNotFound& e) {
            std::string text = "Following dependencies are not found: ";
            bool first = true;
            for (const auto& [name, range] : e.dependencies) {
              if (!first) text += ", ";
              first = false;
              text += fmt::format("{}@{}", name, range);
            }
            return text;
          },
          [](const UpgradingNonLockedPackage& e) {
            return fmt::format("Package {} is not locked, so it cannot be upgraded", e.package_name);
          },
          [](const DowngradingNonLockedPackage& e) {
            return fmt::format("Package {} is not locked, so it cannot be downgraded", e.package_name);
          },
          [](const UpgradingWithDowngrade& e) {
            return fmt::format("Package {} is locked, so it cannot be downgraded", e.package_name);
          },
          [](const RemovingNotInstalled& e) {
            return fmt::format("the following packages are not installed: {}",
                               fmt::join(e.package_names, ", "));
          },
          [](const InternalError& e) { return e.message; },
          [](const ResolutionNotSettled& e) {
            return fmt::format(
                "dependency resolution did not settle after {} passes: the package versions require each other "
                "in a cycle that never ends",
                e.passes);
          },
      },
      error);
}

void debug_fmt(support::text::DebugWriter& w, const AddPackageError& e) {
  using support::text::DebugList;
  using support::text::DebugStruct;
  using support::text::DebugTuple;
  using support::text::DebugWriter;
  std::visit(
      Overloaded{
          [&](const AddPackageError::DependenciesNotFound& v) {
            auto list = [&](DebugWriter& out) {
              DebugList l(out);
              for (const auto& [name, range] : v.dependencies) {
                auto pair = [&](DebugWriter& p) {
                  DebugTuple(p, "")
                      .field(std::string_view(name))
                      .field(range)
                      .finish();
                };
                l.entry(pair);
              }
              l.finish();
            };
            DebugStruct(w, "DependenciesNotFound").field("dependencies", list).finish();
          },
          [&](const AddPackageError::UpgradingNonLockedPackage& v) {
            DebugStruct(w, "UpgradingNonLockedPackage").field("package_name", v.package_name).finish();
          },
          [&](const AddPackageError::DowngradingNonLockedPackage& v) {
            DebugStruct(w, "DowngradingNonLockedPackage").field("package_name", v.package_name).finish();
          },
          [&](const AddPackageError::UpgradingWithDowngrade& v) {
            DebugStruct(w, "UpgradingWithDowngrade").field("package_name", v.package_name).finish();
          },
          [&](const AddPackageError::RemovingNotInstalled& v) {
            DebugStruct(w, "RemovingNotInstalled").field("package_names", v.package_names).finish();
          },
          [&](const AddPackageError::InternalError& v) {
            DebugStruct(w, "InternalError").field("message", v.message).finish();
          },
          [&](const AddPackageError::ResolutionNotSettled& v) {
            DebugStruct(w, "ResolutionNotSettled").field("passes", v.passes).finish();
          },
      },
      e.error);
}

}  // namespace velmoth_vpm::unity_project
