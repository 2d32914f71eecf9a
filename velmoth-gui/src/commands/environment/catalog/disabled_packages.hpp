#pragma once
// The catalog packages the user switched off (`catalogDisabledPackageIds`):
//
//   environment_catalog_disabled_package_ids   (none);  [id]
//   environment_catalog_set_package_disabled   (packageId, disabled);  null
//   environment_catalog_set_packages_disabled  (packageIds, disabled);  null
//
// Ids are exact texts; a switched-off id is appended once and keeps its
// place. A setter saves the configuration also when nothing changed.

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::catalog {

void define_disabled_package_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::catalog
