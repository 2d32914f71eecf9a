/*
 * Turns an already parsed value into the C++ type a caller wants, or into an error saying what was
 * found and what was expected. The single-type checks ask the value for one representation and,
 * when it is absent, go through invalid_type_of, which describes the value with unexpected_of. The
 * integer readers branch on the kind instead, so they can tell a number out of range from a wrong
 * type. The list and variant readers build on the simpler checks and pass their errors on.
 */
#include <support/json/value_reader.hpp>

namespace support::json {

Unexpected unexpected_of(const Value& v) {
  // Each dereference below relies on its case having established the kind, so an accessor must
  // stay paired with its own case.
  switch (v.kind()) {
    case Kind::Null: return Unexpected::null();
    case Kind::Bool: return Unexpected::of_bool(*v.as_bool());
    case Kind::Unsigned: return Unexpected::of_unsigned(*v.as_u64());
    case Kind::Signed: return Unexpected::of_signed(*v.as_i64());
    case Kind::Float: return Unexpected::of_float(*v.as_f64());
    case Kind::String: return Unexpected::of_string(*v.if_string());
    case Kind::Array: return Unexpected::sequence();
    case Kind::Object: return Unexpected::map();
  }
  // Reached only if the kind matches no case; without it control would run off the end of the
  // function.
  return Unexpected::null();
}

Error invalid_type_of(const Value& found, std::string_view expected) {
  return Error::invalid_type(unexpected_of(found), expected);
}

Result<std::string_view> expect_string(const Value& v, std::string_view expected) {
  if (const String* s = v.if_string()) return s->view();
  return std::unexpected(invalid_type_of(v, expected));
}

Result<bool> expect_bool(const Value& v, std::string_view expected) {
  if (auto b = v.as_bool()) return *b;
  return std::unexpected(invalid_type_of(v, expected));
}

Result<std::uint64_t> expect_unsigned(const Value& v, std::uint64_t max, std::string_view expected) {
  switch (v.kind()) {
    case Kind::Unsigned: {
      std::uint64_t u = *v.as_u64();
      if (u > max) return std::unexpected(Error::invalid_value(Unexpected::of_unsigned(u), expected));
      return u;
    }
    case Kind::Signed: return std::unexpected(Error::invalid_value(unexpected_of(v), expected));
    default: return std::unexpected(invalid_type_of(v, expected));
  }
}

Result<std::int64_t> expect_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view expected) {
  switch (v.kind()) {
    case Kind::Unsigned: {
      std::uint64_t u = *v.as_u64();
      // A negative max must be ruled out before the cast: -1 would become 2^64 - 1 and let every
      // unsigned value through. With max 127, 200 fails here and 100 goes on to the cast, which
      // then cannot overflow.
      if (max < 0 || u > static_cast<std::uint64_t>(max)) {
        return std::unexpected(Error::invalid_value(Unexpected::of_unsigned(u), expected));
      }
      return static_cast<std::int64_t>(u);
    }
    case Kind::Signed: {
      std::int64_t i = *v.as_i64();
      if (i < min || i > max) return std::unexpected(Error::invalid_value(Unexpected::of_signed(i), expected));
      return i;
    }
    default: return std::unexpected(invalid_type_of(v, expected));
  }
}

Result<double> expect_f64(const Value& v, std::string_view expected) {
  if (auto d = v.as_f64()) return *d;
  return std::unexpected(invalid_type_of(v, expected));
}

Result<const Object*> expect_object(const Value& v, std::string_view expected) {
  if (const Object* o = v.if_object()) return o;
  return std::unexpected(invalid_type_of(v, expected));
}

Result<const Array*> expect_array(const Value& v, std::string_view expected) {
  if (const Array* a = v.if_array()) return a;
  return std::unexpected(invalid_type_of(v, expected));
}

Status expect_unit(const Value& v, std::string_view expected) {
  if (v.is_null()) return {};
  return std::unexpected(invalid_type_of(v, expected));
}

Result<std::vector<std::string>> expect_string_list(const Value& v, std::string_view expected,
                                                    std::string_view element_expected) {
  auto array = expect_array(v, expected);
  if (!array) return std::unexpected(std::move(array).error());
  std::vector<std::string> out;
  out.reserve((*array)->size());
  // The walk stops at the first element that is not a string, and the strings gathered so far are
  // dropped: ["a", 7] yields only an error with index 1 on its path.
  Status s = for_each_element(**array, [&](std::size_t, const Value& e) -> Status {
    auto text = expect_string(e, element_expected);
    if (!text) return std::unexpected(std::move(text).error());
    out.emplace_back(*text);
    return {};
  });
  if (!s) return std::unexpected(std::move(s).error());
  return out;
}

Result<std::size_t> expect_unit_variant(const Value& v, std::span<const std::string_view> names,
                                        std::string_view expected) {
  std::string_view name;
  // Stays null for the string form, which has no content to check.
  const Value* content = nullptr;
  if (const Object* o = v.if_object()) {
    // Checked before at_index(0), so an empty object is rejected rather than indexed.
    if (o->size() != 1) return std::unexpected(Error::invalid_value(Unexpected::map(), "map with a single key"));
    name = o->at_index(0).key;
    content = &o->at_index(0).value;
  } else if (const String* s = v.if_string()) {
    name = *s;
  } else {
    return std::unexpected(invalid_type_of(v, expected));
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) {
      if (content) {
        // Content is checked only once the name has matched, so an unknown name is reported as
        // such whatever it holds. With names a and b, {"b": null} gives 1 and {"b": 3} an invalid
        // type.
        if (Status s = expect_unit(*content); !s) return std::unexpected(std::move(s).error());
      }
      return i;
    }
  }
  return std::unexpected(Error::unknown_variant(name, names));
}

}  // namespace support::json
