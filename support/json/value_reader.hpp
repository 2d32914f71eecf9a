#pragma once
// Reading typed values from an already parsed `Value` (command arguments, the
// typed view of a captured repository document, the strict manifest reader).
//
// The failures are the same `Error` values as the streaming reader's, with
// the same message parts but no place in the text. Their key path is built
// as they leave members and elements: `for_each_member`, `for_each_element`
// and `read_record` put the member name or index in front of the path of a
// failure coming out of their callback, so a failure records the path down to
// the innermost failing value.
//
// Render with `Error::to_string()` (reader style, "invalid type: null,
// expected a map") or `Error::to_string(MessageStyle::Capitalised)` ("Invalid
// type unit value. Expected a map").

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <support/json/error.hpp>
#include <support/json/reader.hpp>
#include <support/json/value.hpp>

namespace support::json {

/// How a value is described in a wrong-type or wrong-value failure.
Unexpected unexpected_of(const Value& v);

/// The invalid-type failure for `found`.
Error invalid_type_of(const Value& found, std::string_view expected);

Result<std::string_view> expect_string(const Value& v, std::string_view expected = "a string");
Result<bool> expect_bool(const Value& v, std::string_view expected = "a boolean");
/// An integer within [0, max]: a negative integer or one above `max` is an
/// invalid value, a double an invalid type.
Result<std::uint64_t> expect_unsigned(const Value& v, std::uint64_t max, std::string_view expected);
Result<std::int64_t> expect_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view expected);
inline Result<std::uint64_t> expect_u64(const Value& v, std::string_view expected = "u64") {
  return expect_unsigned(v, std::numeric_limits<std::uint64_t>::max(), expected);
}
inline Result<std::int64_t> expect_i64(const Value& v, std::string_view expected = "i64") {
  return expect_signed(v, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                       expected);
}
Result<double> expect_f64(const Value& v, std::string_view expected = "f64");
Result<const Object*> expect_object(const Value& v, std::string_view expected = "a map");
Result<const Array*> expect_array(const Value& v, std::string_view expected = "a sequence");
Status expect_unit(const Value& v, std::string_view expected = "unit");
/// A list of strings ("a sequence"; each element "a string", its index on the path).
Result<std::vector<std::string>> expect_string_list(const Value& v, std::string_view expected = "a sequence",
                                                    std::string_view element_expected = "a string");

/// Calls `f(key, value)` for each member (document order, or ascending byte
/// order of the names); a failure out of `f` gets the member name in front of
/// its path and ends the walk.
template <class F>
Status for_each_member(const Object& object, F&& f, MemberOrder order = MemberOrder::Document) {
  auto visit = [&](const Member& m) -> Status {
    Status s = f(std::string_view(m.key), m.value);
    if (!s) {
      Error e = std::move(s).error();
      e.prepend(PathSegment::of_key(m.key));
      return std::unexpected(std::move(e));
    }
    return {};
  };
  if (order == MemberOrder::Ascending) {
    for (const Member* m : object.sorted()) {
      if (Status s = visit(*m); !s) return s;
    }
  } else {
    for (const Member& m : object) {
      if (Status s = visit(m); !s) return s;
    }
  }
  return {};
}

/// Calls `f(index, value)` for each element; a failure out of `f` gets
/// "[index]" in front of its path and ends the walk.
template <class F>
Status for_each_element(const Array& array, F&& f) {
  for (std::size_t i = 0; i < array.size(); ++i) {
    Status s = f(i, array[i]);
    if (!s) {
      Error e = std::move(s).error();
      e.prepend(PathSegment::of_index(i));
      return std::unexpected(std::move(e));
    }
  }
  return {};
}

/// Reads a record from a parsed value, keyed (object) or positional (array):
/// - object: members in `shape.order`; `on_field(value, field_index)` reads a
///   known member (its name then goes in front of a failure's path); other
///   members are not looked at; the first required field not present fails
///   with the missing-field failure;
/// - array: element i by `on_field(element, i)`; too short for a required
///   field: "invalid length {n}, expected struct {name} with {N} elements";
///   elements beyond the fields as `shape.extra_elements` says;
/// - anything else: the invalid-type failure expecting "struct {name}".
template <class OnField>
Status read_record(const Value& v, const RecordShape& shape, OnField&& on_field) {
  if (const Object* object = v.if_object(); object && shape.accept_object) {
    std::vector<bool> seen(shape.fields.size(), false);
    auto visit = [&](const Member& m) -> Status {
      auto field = find_field(shape, m.key);
      if (!field) return {};
      if (seen[*field]) {
        // Only an alias beside its field can repeat in a parsed object.
        if (shape.repeated == RepeatedKey::KeepFirst) return {};
        return std::unexpected(Error::duplicate_field(shape.fields[*field].key));
      }
      seen[*field] = true;
      Status s = on_field(m.value, *field);
      if (!s) {
        Error e = std::move(s).error();
        e.prepend(PathSegment::of_key(m.key));
        return std::unexpected(std::move(e));
      }
      return {};
    };
    if (shape.order == MemberOrder::Ascending) {
      for (const Member* m : object->sorted()) {
        if (Status s = visit(*m); !s) return s;
      }
    } else {
      for (const Member& m : *object) {
        if (Status s = visit(m); !s) return s;
      }
    }
    for (std::size_t i = 0; i < shape.fields.size(); ++i) {
      if (shape.fields[i].required && !seen[i]) return std::unexpected(Error::missing_field(shape.fields[i].key));
    }
    return {};
  }
  if (const Array* array = v.if_array(); array && shape.accept_array) {
    std::size_t n = array->size();
    std::size_t used = n < shape.fields.size() ? n : shape.fields.size();
    for (std::size_t i = 0; i < used; ++i) {
      Status s = on_field((*array)[i], i);
      if (!s) {
        Error e = std::move(s).error();
        e.prepend(PathSegment::of_index(i));
        return std::unexpected(std::move(e));
      }
    }
    if (n < shape.fields.size()) {
      std::size_t req = detail::first_required_from(shape, n);
      if (req < shape.fields.size()) {
        return std::unexpected(Error::invalid_length(req, record_length_expecting(shape.name, shape.fields.size())));
      }
    } else if (n > shape.fields.size() && shape.extra_elements == ExtraElements::Fail) {
      return std::unexpected(Error::invalid_length(n, "fewer elements in array"));
    }
    return {};
  }
  return std::unexpected(invalid_type_of(v, record_expecting(shape.name)));
}

/// The unit-variant enumeration of a parsed value: a string holding a name,
/// or an object with a single member named after a variant holding null.
/// An unknown name fails with the unknown-variant failure; another value with
/// the invalid-type failure expecting `expected`.
Result<std::size_t> expect_unit_variant(const Value& v, std::span<const std::string_view> names,
                                        std::string_view expected = "string or map");

}  // namespace support::json
