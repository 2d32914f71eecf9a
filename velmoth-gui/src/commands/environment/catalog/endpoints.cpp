#include <orvandel/commands/environment/catalog/endpoints.hpp>

#include <orvandel/commands/dispatcher.hpp>

namespace orvandel::commands::environment::catalog {

CatalogEndpoints CatalogEndpoints::at(std::string_view origin) {
  CatalogEndpoints endpoints;
  endpoints.catalog_index_base = std::string(origin);
  endpoints.repository_list_url = std::string(origin) + "/repositories.txt";
  endpoints.vpmm_base = std::string(origin);
  return endpoints;
}

CatalogEndpoints catalog_endpoints_of(const Invocation& in) {
  const CatalogEndpoints* managed = in.call.app ? in.call.app->try_state<CatalogEndpoints>() : nullptr;
  return managed ? *managed : CatalogEndpoints{};
}

}  // namespace orvandel::commands::environment::catalog
