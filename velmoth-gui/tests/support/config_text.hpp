#pragma once
// JSON texts in preference tests: a literal parsed (a failure is a test
// failure) and one key of a configuration file's text in compact form.

#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <support/json/json.hpp>

namespace orvandel::testing {

inline support::json::Value j(std::string_view text) {
  auto v = support::json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : support::json::Value();
}

/// The compact text of `key` in a configuration file's text; none when absent.
inline std::optional<std::string> stored(std::string_view file_text, std::string_view key) {
  auto v = support::json::parse(file_text);
  if (!v || !v->is_object()) return std::nullopt;
  const support::json::Value* member = v->if_object()->find(key);
  if (!member) return std::nullopt;
  return support::json::to_compact(*member);
}

}  // namespace orvandel::testing
