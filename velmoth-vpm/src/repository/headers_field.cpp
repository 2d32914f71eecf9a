/*
 * Converts between a JSON object of strings and a `HeaderMap`, one pair at a time and in order;
 * the first bad value ends the reading with its error.
 */
#include <velmoth_vpm/repository/headers_field.hpp>

#include <string>

namespace velmoth_vpm::repository {

namespace json = support::json;

json::Result<HeaderMap> deserialize_headers_field(json::Reader& r) {
  HeaderMap headers;
  json::Status s = json::read_map(r, [&](json::Reader& r, std::string_view name) -> json::Status {
    // Copied before the value is read, so the key does not depend on `name` staying valid while
    // the reader moves on.
    std::string key(name);
    auto value = r.read_string("a string");
    if (!value) return std::unexpected(std::move(value).error());
    headers.insert(std::move(key), std::string(*value));
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return headers;
}

void serialize_headers_field(json::Writer& w, const HeaderMap& headers) {
  w.key("headers").begin_object();
  for (const auto& [name, value] : headers) w.key(name).string(value);
  w.end_object();
}

}  // namespace velmoth_vpm::repository
