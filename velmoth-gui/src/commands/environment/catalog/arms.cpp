/*
 * Registers the package catalog's commands by passing one dispatcher and one blocking pool through
 * four groups in turn, each called once.
 */
#include <orvandel/commands/environment/catalog/arms.hpp>

#include <orvandel/commands/environment/catalog/custom_database_commands.hpp>
#include <orvandel/commands/environment/catalog/disabled_packages.hpp>
#include <orvandel/commands/environment/catalog/fetch_commands.hpp>
#include <orvandel/commands/environment/vpmm/commands.hpp>

namespace orvandel::commands::environment::catalog {

void define_catalog_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking) {
  define_custom_database_arms(dispatcher, blocking);
  define_disabled_package_arms(dispatcher, blocking);
  // The VPMM commands have their own nested namespace, yet they are registered here along with the
  // catalog's.
  vpmm::define_vpmm_arms(dispatcher, blocking);
  define_catalog_fetch_arms(dispatcher, blocking);
}

}  // namespace orvandel::commands::environment::catalog
