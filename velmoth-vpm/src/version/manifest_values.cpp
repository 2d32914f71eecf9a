#include <velmoth_vpm/version/manifest_values.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <support/json/error.hpp>
#include <support/json/value_reader.hpp>
#include <support/text/white_space.hpp>

namespace velmoth_vpm::version {

namespace json = support::json;

namespace {

// The members of an object, taken over, in ascending byte order of their names.
std::vector<json::Member> take_sorted_members(json::Object& object) {
  std::vector<json::Member*> order;
  order.reserve(object.size());
  for (auto& m : object) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(),
                   [](const json::Member* a, const json::Member* b) { return a->key < b->key; });
  std::vector<json::Member> members;
  members.reserve(order.size());
  for (json::Member* m : order) members.emplace_back(m->key, std::move(m->value));
  return members;
}

}  // namespace

std::string describe_unexpected(const json::Value& value) {
  return json::unexpected_of(value).describe(json::MessageStyle::Capitalised);
}

DeserializeError DeserializeError::invalid_type(const json::Value& found, std::string_view expected) {
  return {DeserializeErrorKind::InvalidType,
          fmt::format("Invalid type {}. Expected {}", describe_unexpected(found), expected)};
}

DeserializeError DeserializeError::invalid_value(const json::Value& found, std::string_view expected) {
  return {DeserializeErrorKind::InvalidValue,
          fmt::format("Invalid value {}. Expected {}", describe_unexpected(found), expected)};
}

DeserializeError DeserializeError::invalid_length(std::size_t length, std::string_view expected) {
  return {DeserializeErrorKind::InvalidLength, fmt::format("Invalid length {}. Expected {}", length, expected)};
}

DeserializeError DeserializeError::missing_field(std::string_view key) {
  return {DeserializeErrorKind::MissingField, fmt::format("Missing field {}", key)};
}

DeserializeError DeserializeError::duplicate_field(std::string_view key) {
  return {DeserializeErrorKind::DuplicateField, fmt::format("Duplicate field {}", key)};
}

DeserializeError DeserializeError::custom(std::string message) {
  return {DeserializeErrorKind::Custom, std::move(message)};
}

DeserializeError DeserializeError::from_json(const json::Error& error) {
  DeserializeErrorKind kind = DeserializeErrorKind::Custom;
  switch (error.code()) {
    case json::ErrorCode::InvalidType: kind = DeserializeErrorKind::InvalidType; break;
    case json::ErrorCode::InvalidValue: kind = DeserializeErrorKind::InvalidValue; break;
    case json::ErrorCode::InvalidLength: kind = DeserializeErrorKind::InvalidLength; break;
    case json::ErrorCode::MissingField: kind = DeserializeErrorKind::MissingField; break;
    case json::ErrorCode::DuplicateField: kind = DeserializeErrorKind::DuplicateField; break;
    default: break;
  }
  return {kind, error.message(json::MessageStyle::Capitalised)};
}

// ---- texts and lists ----

ReadResult<std::string> deserialize_text(json::Value value) {
  if (auto* s = value.if_string()) return std::move(*s);
  return std::unexpected(DeserializeError::invalid_type(value, "a string"));
}

ReadResult<std::optional<std::string>> deserialize_optional_text(json::Value value) {
  if (value.is_null()) return std::optional<std::string>();
  auto text = deserialize_text(std::move(value));
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string>(std::move(*text));
}

ReadResult<std::vector<std::string>> deserialize_text_list(json::Value value) {
  auto* array = value.if_array();
  if (array == nullptr) return std::unexpected(DeserializeError::invalid_type(value, "a sequence"));
  std::vector<std::string> list;
  list.reserve(array->size());
  for (auto& element : *array) {
    auto text = deserialize_text(std::move(element));
    if (!text) return std::unexpected(std::move(text.error()));
    list.push_back(std::move(*text));
  }
  return list;
}

// ---- maps ----

ReadResult<HeaderMap> deserialize_header_map(json::Value value) {
  auto* object = value.if_object();
  if (object == nullptr) return std::unexpected(DeserializeError::invalid_type(value, "a map"));
  HeaderMap map;
  for (auto& member : take_sorted_members(*object)) {
    auto text = deserialize_text(std::move(member.value));
    if (!text) return std::unexpected(std::move(text.error()));
    map.insert(std::move(member.key), std::move(*text));
  }
  return map;
}

ReadResult<LegacyMap> deserialize_legacy_map(json::Value value) {
  auto* object = value.if_object();
  if (object == nullptr) return std::unexpected(DeserializeError::invalid_type(value, "a map"));
  LegacyMap map;
  map.reserve(object->size());
  for (auto& member : take_sorted_members(*object)) {
    auto guid = deserialize_optional_text(std::move(member.value));
    if (!guid) return std::unexpected(std::move(guid.error()));
    map.insert_or_assign(std::move(member.key), std::move(*guid));
  }
  return map;
}

ReadResult<DependencyMap> deserialize_dependency_map(json::Value value) {
  auto* object = value.if_object();
  if (object == nullptr) return std::unexpected(DeserializeError::invalid_type(value, "a map"));
  DependencyMap map;
  for (auto& member : take_sorted_members(*object)) {
    auto range = VersionRange::deserialize(member.value);
    if (!range) return std::unexpected(DeserializeError::from_json(range.error()));
    map.insert(std::move(member.key), std::move(*range));
  }
  return map;
}

// ---- URLs ----

ReadResult<support::url::Url> deserialize_url(json::Value value) {
  const auto* text = value.if_string();
  if (text == nullptr) {
    return std::unexpected(DeserializeError::invalid_type(value, "a string representing an URL"));
  }
  auto url = support::url::Url::parse(*text);
  if (!url) {
    return std::unexpected(DeserializeError::custom(
        fmt::format("{}: {}", support::url::to_string(url.error()), json::quote(*text))));
  }
  return std::move(*url);
}

ReadResult<std::optional<support::url::Url>> deserialize_link_url(json::Value value) {
  const auto* text = value.if_string();
  if (text == nullptr) return std::unexpected(DeserializeError::invalid_type(value, "a string"));
  if (support::text::trim_white_space(*text).empty()) return std::optional<support::url::Url>();
  auto url = support::url::Url::parse(*text);
  if (!url) return std::unexpected(DeserializeError::custom(std::string(support::url::to_string(url.error()))));
  return std::optional<support::url::Url>(std::move(*url));
}

// ---- family metadata ----

ReadResult<YankState> YankState::deserialize(json::Value value) {
  if (auto b = value.as_bool()) return *b ? no_reason() : not_yanked();
  if (auto* s = value.if_string()) return reason(std::move(*s));
  return std::unexpected(DeserializeError::invalid_type(value, "a boolean or a string"));
}

ReadResult<VelmothMeta> VelmothMeta::deserialize(json::Value value) {
  VelmothMeta meta;
  if (auto* object = value.if_object()) {
    bool have_yanked = false;
    bool have_aliases = false;
    for (auto& member : take_sorted_members(*object)) {
      if (member.key == "yanked") {
        if (have_yanked) return std::unexpected(DeserializeError::duplicate_field("yanked"));
        auto yanked = YankState::deserialize(std::move(member.value));
        if (!yanked) return std::unexpected(std::move(yanked.error()));
        meta.yanked = std::move(*yanked);
        have_yanked = true;
      } else if (member.key == "aliases") {
        if (have_aliases) return std::unexpected(DeserializeError::duplicate_field("aliases"));
        auto aliases = deserialize_text_list(std::move(member.value));
        if (!aliases) return std::unexpected(std::move(aliases.error()));
        meta.aliases = std::move(*aliases);
        have_aliases = true;
      }
    }
    return meta;
  }
  if (auto* array = value.if_array()) {
    if (array->size() >= 1) {
      auto yanked = YankState::deserialize(std::move((*array)[0]));
      if (!yanked) return std::unexpected(std::move(yanked.error()));
      meta.yanked = std::move(*yanked);
    }
    if (array->size() >= 2) {
      auto aliases = deserialize_text_list(std::move((*array)[1]));
      if (!aliases) return std::unexpected(std::move(aliases.error()));
      meta.aliases = std::move(*aliases);
    }
    return meta;
  }
  return std::unexpected(DeserializeError::invalid_type(value, "struct VelmothMeta"));
}

}  // namespace velmoth_vpm::version
