#include <orvandel/blender/remote_endpoints.hpp>

namespace orvandel::blender {

BlenderEndpoints BlenderEndpoints::at(std::string_view origin) {
  BlenderEndpoints endpoints;
  endpoints.set_release_index_origin(origin);
  endpoints.set_builder_origin(origin);
  endpoints.set_release_api_origin(origin);
  endpoints.set_extensions_origin(origin);
  endpoints.set_code_hosting_site_origin(origin);
  return endpoints;
}

void BlenderEndpoints::set_release_index_origin(std::string_view origin) {
  release_index = std::string(origin) + "/release/";
}

// Both builder fields change together, so that pages and the links found on them stay on one host.
void BlenderEndpoints::set_builder_origin(std::string_view origin) {
  builder = std::string(origin) + "/download/";
  builder_origin = std::string(origin);
}

void BlenderEndpoints::set_release_api_origin(std::string_view origin) {
  release_api = std::string(origin) + "/repos/";
}

void BlenderEndpoints::set_extensions_origin(std::string_view origin) { extensions = std::string(origin); }

void BlenderEndpoints::set_code_hosting_site_origin(std::string_view origin) {
  code_hosting_site = std::string(origin);
}

}  // namespace orvandel::blender
