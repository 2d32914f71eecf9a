#pragma once
// The packages the interface knows, from the shared package collection
// (reused for 300 seconds after each load).
//
// Commands (arguments; reply):
//   environment_packages            ();  [GuiPackage]: every version of every
//       loaded repository, then every user package, in the collection's
//       order, less the packages named in `catalogDisabledPackageIds`
//   environment_repository_packages (repoId: text);  [GuiPackageInfo]: the
//       newest version that is not yanked (pre-releases included) of each
//       package of the first repository whose id or address text is repoId,
//       in document order; [] when none is
//   environment_refetch_packages    ();  null, once the collection is loaded again
//   packages_reload                 ();  the same
//
// Replies are built from the shared collection and configuration snapshots
// without holding any lock. A load in the background mode starts the
// refresh that announces "package-update-in-progress" and
// "package-update-background"; the commands do not wait for it.

#include <string>
#include <string_view>

#include <support/json/value.hpp>
#include <support/tasks/pool.hpp>
#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/version/package_info.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/config/ordered.hpp>

namespace orvandel::commands::environment::packages {

/// The `GuiPackage` array of `packages` without the entries whose package
/// name is in `disabled` (exact comparison), as compact JSON text: the
/// reply of `environment_packages`.
[[nodiscard]] std::string gui_packages_enabled_text(const std::vector<velmoth_vpm::version::PackageInfo>& packages,
                                                    const ::orvandel::config::OrderedSet& disabled);

/// The `GuiPackageInfo` array of the newest non-yanked version of each
/// package of the first loaded repository whose document id or address text
/// is `repo_id`, in document order; empty when no repository matches.
[[nodiscard]] support::json::Value newest_repository_packages(
    const velmoth_vpm::environment::PackageCollection& collection, std::string_view repo_id);

/// The four commands above; loads run on `blocking`.
void define_package_list_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::packages
