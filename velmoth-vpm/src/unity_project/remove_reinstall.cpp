/*
 * Checks all names against the lock before anything is planned, then hands the distinct ones to
 * `add_package::plan_removals`, which fills the builder, and lets the builder finish the plan. A
 * refusal from either step is turned into the same `InternalError`.
 */
#include <velmoth_vpm/unity_project/remove_reinstall.hpp>

#include <unordered_set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <support/meta/overloaded.hpp>
#include <velmoth_vpm/unity_project/add_package.hpp>

namespace velmoth_vpm::unity_project {

std::string RemovePackageError::message() const {
  return std::visit(support::meta::Overloaded{
                        [](const NotInstalled& e) {
                          return fmt::format("the following packages are not installed: {}",
                                             fmt::join(e.package_names, ", "));
                        },
                        [](const InternalError& e) { return e.message; },
                    },
                    error);
}

std::expected<PendingProjectChanges, RemovePackageError> remove_packages(const UnityProject& project,
                                                                         std::span<const std::string> names) {
  auto refused = [](const InternalError& e) {
    return std::unexpected(RemovePackageError{RemovePackageError::InternalError{e.message}});
  };
  RemovePackageError::NotInstalled missing;
  std::vector<std::string> remove;
  std::unordered_set<std::string> seen;
  for (const auto& name : names) {
    // The lock test comes before the duplicate test, so only locked names are made unique: for a,
    // a, x, x with only a locked, the error lists x, x.
    if (!project.get_locked(name)) {
      missing.package_names.push_back(name);
    } else if (seen.insert(name).second) {
      remove.push_back(name);
    }
  }
  if (!missing.package_names.empty()) return std::unexpected(RemovePackageError{std::move(missing)});

  PendingProjectChangesBuilder builder;
  if (auto planned = add_package::plan_removals(project, {}, remove, builder); !planned) {
    return refused(planned.error());
  }
  // `build` is called on an rvalue, so nothing may be recorded in the builder after this line.
  auto plan = std::move(builder).build(project);
  if (!plan) return refused(plan.error());
  return std::move(*plan);
}

}  // namespace velmoth_vpm::unity_project
