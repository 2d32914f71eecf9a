/*
 * Copies the members into an object reserved to their number, since an initializer list's elements
 * cannot be moved from.
 */
#include <orvandel/utils/json_object.hpp>

namespace orvandel::utils {

support::json::Value json_object(std::initializer_list<JsonMember> members) {
  support::json::Object object;
  object.reserve(members.size());
  for (const auto& [key, value] : members) object.insert(std::string(key), value);
  return support::json::Value(std::move(object));
}

}  // namespace orvandel::utils
