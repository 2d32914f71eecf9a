#pragma once
// The three ways of getting through a document — reading it whole, passing
// over it, and walking it with the typed reading helpers — must agree: the
// same text is accepted by all or refused by all with the same message,
// place and key path.

#include <support/json/reader.hpp>

#include <string>
#include <string_view>

namespace json_agreement {

namespace json = support::json;

// Walks any value with the helpers a record reader uses.
inline json::Status typed_walk(json::Reader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(std::move(kind).error());
  switch (*kind) {
    case json::Peek::Object:
      return json::read_map(r, [](json::Reader& r, std::string_view) { return typed_walk(r); });
    case json::Peek::Array:
      return json::read_seq(r, [](json::Reader& r, std::size_t) { return typed_walk(r); });
    case json::Peek::String: {
      auto s = r.read_string();
      if (!s) return std::unexpected(std::move(s).error());
      return {};
    }
    case json::Peek::Number: {
      auto n = r.read_number();
      if (!n) return std::unexpected(std::move(n).error());
      return {};
    }
    case json::Peek::Bool: {
      auto b = r.read_bool();
      if (!b) return std::unexpected(std::move(b).error());
      return {};
    }
    case json::Peek::Null: return r.read_unit();
  }
  return {};
}

// "ok", or the full text of the failure.
inline std::string outcome(const json::Status& s) { return s ? std::string("ok") : s.error().to_string(); }

inline std::string parsed(std::string_view text) {
  auto v = json::parse(text);
  return v ? std::string("ok") : v.error().to_string();
}

inline std::string skipped(std::string_view text) {
  json::Reader r(text);
  json::Status s = r.skip_value();
  if (s) s = r.end();
  return outcome(s);
}

inline std::string walked(std::string_view text) {
  json::Reader r(text);
  json::Status s = typed_walk(r);
  if (s) s = r.end();
  return outcome(s);
}

}  // namespace json_agreement
