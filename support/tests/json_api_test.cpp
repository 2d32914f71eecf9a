/*
 * Instantiates read_record over both a Reader and a parsed Value, and a Writer with a CRLF
 * formatter, so a signature that no longer fits stops the build; results are dropped and nothing
 * is asserted at run time.
 */
#include <support/json/json.hpp>

#include <gtest/gtest.h>

namespace json = support::json;

TEST(JsonApi, Compiles) {
  static constexpr json::FieldSpec fields[] = {{"version", true}, {"dependencies"}};
  static constexpr json::RecordShape shape{.name = "VpmLockedDependency", .fields = fields};
  json::Reader r("{}");
  auto s = json::read_record(r, shape, [&](json::Reader& r, std::size_t) -> json::Status { return r.skip_value(); });
  (void)s;
  json::Value v(json::Object{});
  auto s2 = json::read_record(v, shape, [&](const json::Value&, std::size_t) -> json::Status { return {}; });
  (void)s2;
  std::string out;
  json::Writer w(out, json::CrlfJsonFormatter{});
  w.begin_object().key("a").u64(1).end_object();
}
