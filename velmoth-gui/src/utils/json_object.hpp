#pragma once
// Building JSON objects in the key order written:
//   utils::json_object({{"type", "Started"}, {"value", nullptr}})

#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>

#include <support/json/value.hpp>

namespace orvandel::utils {

using JsonMember = std::pair<std::string_view, support::json::Value>;

support::json::Value json_object(std::initializer_list<JsonMember> members);

/// The value, or null when absent.
template <class T>
support::json::Value json_optional(const std::optional<T>& v) {
  return v ? support::json::Value(*v) : support::json::Value();
}

}  // namespace orvandel::utils
