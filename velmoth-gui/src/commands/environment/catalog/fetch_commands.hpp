#pragma once
// The two catalog commands:
//
//   catalog_fetch       {force?: bool}  -> the catalog: a fresh cache (unless forced), else a new build
//   catalog_fetch_swr   {}              -> {catalog, stale}: any cache, else a new build
//
// A build sends "catalog-progress" events and closes with {100, "Done"},
// whether it succeeded or not; its catalog is answered once its JSON is
// written, while the cache store goes on in the background. A build's reply
// names the sources it could not reach under "unreachable" (left out when
// every source answered).

#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/catalog/records.hpp>

namespace orvandel::commands::environment::catalog {

/// The wall clock of the catalog commands; the program uses the system's,
/// tests manage one of their own as state.
struct CatalogWallClock {
  WallClock now = [] { return std::chrono::system_clock::now(); };
};

void define_catalog_fetch_arms(Dispatcher& dispatcher, support::tasks::Pool& blocking);

}  // namespace orvandel::commands::environment::catalog
