#pragma once
// GoogleTest matchers for results held in std::expected, shared by the test
// suites of every library (header only; tests link gmock):
//
//   EXPECT_THAT(Version::parse("1.2.3"), Succeeded());
//   EXPECT_THAT(read_entry(0), IsOkAnd(SizeIs(3)));
//   EXPECT_THAT(Version::parse("1.x"), FailsWithKind(ParseVersionErrorKind::Invalid));
//   EXPECT_THAT(load(path), FailsWithText("syntax error loading a.json: ..."));
//
// A mismatch explains itself with the error's text (or says that the call
// succeeded). The text of an error is its `to_string()`, else its
// `message()`; its kind is its `kind`, else its `inner`.

#include <string>
#include <string_view>
#include <type_traits>

#include <gmock/gmock.h>

namespace support::testing {

template <class E>
std::string error_text(const E& e) {
  if constexpr (requires { e.to_string(); }) {
    return std::string(e.to_string());
  } else if constexpr (requires { e.message(); }) {
    return std::string(e.message());
  } else if constexpr (std::is_convertible_v<const E&, std::string_view>) {
    return std::string(std::string_view(e));
  } else {
    return "(an error without a text)";
  }
}

template <class E>
auto error_kind(const E& e) {
  if constexpr (requires { e.kind; }) {
    return e.kind;
  } else {
    return e.inner;
  }
}

MATCHER(Succeeded, negation ? "failed" : "succeeded") {
  if (arg.has_value()) return true;
  *result_listener << "failed with \"" << error_text(arg.error()) << "\"";
  return false;
}

MATCHER_P(IsOkAnd, value_matcher, "succeeded with a value that matches") {
  if (!arg.has_value()) {
    *result_listener << "failed with \"" << error_text(arg.error()) << "\"";
    return false;
  }
  return ::testing::ExplainMatchResult(value_matcher, *arg, result_listener);
}

MATCHER_P(FailsWithKind, kind, "failed with the kind " + ::testing::PrintToString(kind)) {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  *result_listener << "failed with \"" << error_text(arg.error()) << "\"";
  return error_kind(arg.error()) == kind;
}

MATCHER_P(FailsWithText, text, "failed with the text \"" + std::string(text) + "\"") {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  const std::string got = error_text(arg.error());
  *result_listener << "failed with \"" << got << "\"";
  return got == std::string_view(text);
}

}  // namespace support::testing
