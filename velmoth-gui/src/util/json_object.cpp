/*
 * Builds a JSON object value from a braced member list, inserting the pairs in their listed order.
 */
#include <orvandel/util/json_object.hpp>

namespace orvandel::util {

support::json::Value json_object(std::initializer_list<JsonMember> members) {
  support::json::Object object;
  object.reserve(members.size());
  for (const auto& [key, value] : members) object.insert(std::string(key), value);
  return support::json::Value(std::move(object));
}

}  // namespace orvandel::util
