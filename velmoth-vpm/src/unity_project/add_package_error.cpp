/*
 * Turns each planning failure into two texts, a message and a debug form. Both error structs hold
 * a variant, and each text comes from a std::visit over it with one lambda per alternative, so an
 * alternative added to a variant does not compile until the visits here handle it. The two structs
 * have separate variants but share the helpers for a list of unsatisfied requirements, so both
 * word that case alike. No state is kept between calls.
 */
#include <velmoth_vpm/unity_project/add_package_error.hpp>

#include <support/meta/overloaded.hpp>

#include <fmt/ranges.h>

namespace velmoth_vpm::unity_project {

using support::meta::Overloaded;

namespace {

using Dependencies = std::vector<std::pair<std::string, version::VersionRange>>;

// Shared by both message methods, so a change of wording here shows in adding and in reinstalling.
// The entries keep the order of the list.
std::string not_found_text(const Dependencies& dependencies) {
  std::string text = "Following dependencies are not found: ";
  bool first = true;
  for (const auto& [name, range] : dependencies) {
    // The separator goes before each entry but the first: for a and b the first pass appends "a@"
    // and its range, the second ", " and then "b@" and its range, so none is left at the end.
    if (!first) text += ", ";
    first = false;
    text += fmt::format("{}@{}", name, range);
  }
  return text;
}

// Builds the nested form from the outside in: a record whose one field is written by a lambda,
// which writes a list whose entries are written by another lambda.
void debug_dependencies(support::text::DebugWriter& w, const Dependencies& dependencies) {
  using support::text::DebugList;
  using support::text::DebugStruct;
  using support::text::DebugTuple;
  using support::text::DebugWriter;
  auto list = [&](DebugWriter& out) {
    DebugList l(out);
    for (const auto& [name, range] : dependencies) {
      // The tuple has an empty name, so an entry is written as a bare pair in parentheses.
      auto pair = [&](DebugWriter& p) { DebugTuple(p, "").field(std::string_view(name)).field(range).finish(); };
      l.entry(pair);
    }
    l.finish();
  };
  DebugStruct(w, "DependenciesNotFound").field("dependencies", list).finish();
}

}  // namespace

// The struct names the case by its variant alternative alone; the lambdas take what they print
// from that alternative's fields.
std::string AddPackageError::message() const {
  return std::visit(
      Overloaded{
          [](const DependenciesNotFound& e) { return not_found_text(e.dependencies); },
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
            // The names are joined into one line, "a" and "b" giving "a, b"; an empty list leaves
            // the text ending after the colon.
            return fmt::format("the following packages are not installed: {}",
                               fmt::join(e.package_names, ", "));
          },
          [](const InternalError& e) { return e.message; },
          [](const ResolutionNotSettled& e) {
            // The pass count comes from the error itself, so the text stays right when a caller of
            // add_packages gives its own max_passes.
            return fmt::format(
                "dependency resolution did not settle after {} passes: the package versions require each other "
                "in a cycle that never ends",
                e.passes);
          },
      },
      error);
}

// The record and field names are string literals, so renaming a struct or field does not change
// them; they have to be edited along with it.
void debug_fmt(support::text::DebugWriter& w, const AddPackageError& e) {
  using support::text::DebugStruct;
  std::visit(
      Overloaded{
          [&](const AddPackageError::DependenciesNotFound& v) { debug_dependencies(w, v.dependencies); },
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

// An InternalError carries its finished text from the place that raised it, so it is returned
// unchanged, without a prefix added here.
std::string ReinstallPackagesError::message() const {
  return std::visit(Overloaded{
                        [](const NotInstalled& e) { return fmt::format("Package {} is not installed", e.package_name); },
                        [](const DependenciesNotFound& e) { return not_found_text(e.dependencies); },
                        [](const InternalError& e) { return e.message; },
                    },
                    error);
}

// Works like the overload for AddPackageError and sends the dependency list through the same
// helper, so the two logs read the same.
void debug_fmt(support::text::DebugWriter& w, const ReinstallPackagesError& e) {
  using support::text::DebugStruct;
  std::visit(Overloaded{
                 [&](const ReinstallPackagesError::NotInstalled& v) {
                   DebugStruct(w, "NotInstalled").field("package_name", v.package_name).finish();
                 },
                 [&](const ReinstallPackagesError::DependenciesNotFound& v) { debug_dependencies(w, v.dependencies); },
                 [&](const ReinstallPackagesError::InternalError& v) {
                   DebugStruct(w, "InternalError").field("message", v.message).finish();
                 },
             },
             e.error);
}

}  // namespace velmoth_vpm::unity_project
