#include <orvandel/commands/args.hpp>

#include <limits>

#include <support/json/value_reader.hpp>

namespace orvandel::commands {

namespace json = support::json;

const json::Value* Args::lookup(std::string_view key) const {
  const json::Object* object = payload_->json.if_object();
  return object ? object->find(key) : nullptr;
}

std::optional<std::string_view> Args::text_of(std::string_view key) const {
  if (!payload_->text || !payload_->json.is_object()) return std::nullopt;
  return shell::member_text(*payload_->text, key);
}

ArgumentError Args::error(std::string_view key, std::string_view message) const {
  return ArgumentError{fmt::format("invalid args `{}` for command `{}`: {}", key, command_, message)};
}

bool names_a_file(std::string_view key) {
  for (std::string_view end : {"Path", "path", "Paths", "paths"}) {
    if (key.ends_with(end)) return true;
  }
  for (std::string_view name :
       {"folder", "dir", "identifier", "newName", "projectName", "customName", "current", "unityPackages"}) {
    if (key == name) return true;
  }
  return false;
}

namespace {

constexpr std::string_view nul_in_path = "a path or file name holding a NUL byte";

}  // namespace

std::expected<std::string, ArgumentError> Args::required_string(std::string_view key) const {
  auto v = required(key, [](const json::Value& v) { return json::expect_string(v); });
  if (!v) return std::unexpected(std::move(v.error()));
  if (names_a_file(key) && v->find('\0') != std::string_view::npos) return std::unexpected(error(key, nul_in_path));
  return std::string(*v);
}

std::expected<std::optional<std::string>, ArgumentError> Args::optional_string(std::string_view key) const {
  auto v = optional(key, [](const json::Value& v) { return json::expect_string(v); });
  if (!v) return std::unexpected(std::move(v.error()));
  const auto& given = *v;
  if (!given) return std::optional<std::string>();
  if (names_a_file(key) && given->find('\0') != std::string_view::npos) return std::unexpected(error(key, nul_in_path));
  return std::optional<std::string>(std::string(*given));
}

std::expected<bool, ArgumentError> Args::required_bool(std::string_view key) const {
  return required(key, [](const json::Value& v) { return json::expect_bool(v); });
}

std::expected<std::uint64_t, ArgumentError> Args::required_u64(std::string_view key) const {
  return required(key, [](const json::Value& v) { return json::expect_u64(v); });
}

std::expected<std::uint32_t, ArgumentError> Args::required_u32(std::string_view key) const {
  auto v = required(key, [](const json::Value& v) {
    return json::expect_unsigned(v, std::numeric_limits<std::uint32_t>::max(), "u32");
  });
  if (!v) return std::unexpected(std::move(v.error()));
  return static_cast<std::uint32_t>(*v);
}

std::expected<std::vector<std::string>, ArgumentError> Args::required_string_list(std::string_view key) const {
  auto v = required(key, [](const json::Value& v) { return json::expect_string_list(v); });
  if (!v) return std::unexpected(std::move(v.error()));
  if (names_a_file(key)) {
    for (const std::string& item : *v) {
      if (item.find('\0') != std::string::npos) return std::unexpected(error(key, nul_in_path));
    }
  }
  return v;
}

std::expected<std::optional<std::vector<std::string>>, ArgumentError> Args::optional_string_list(
    std::string_view key) const {
  auto v = optional(key, [](const json::Value& v) { return json::expect_string_list(v); });
  if (!v) return std::unexpected(std::move(v.error()));
  const std::optional<std::vector<std::string>>& list = *v;
  if (list && names_a_file(key)) {
    for (const std::string& item : *list) {
      if (item.find('\0') != std::string::npos) return std::unexpected(error(key, nul_in_path));
    }
  }
  return v;
}

std::expected<std::size_t, ArgumentError> Args::required_variant(std::string_view key,
                                                                 std::span<const std::string_view> names) const {
  return required(key, [names](const json::Value& v) { return json::expect_unit_variant(v, names); });
}

}  // namespace orvandel::commands
