#include <orvandel/commands/environment/config/frame.hpp>

#include <limits>

#include <support/json/value_reader.hpp>

#include <orvandel/commands/helpers.hpp>

namespace orvandel::commands::environment::config {

namespace json = support::json;

namespace {

/// The refusal of a null where `expected` was due.
json::Error null_refused(std::string_view expected) {
  return json::Error::invalid_type(json::Unexpected::other("unit value"), expected);
}

}  // namespace

std::expected<state::GuiConfigState*, ArgumentError> config_state(const Invocation& in) {
  return managed_state<state::GuiConfigState>(in, config_field);
}

json::Result<bool> decode_bool(const json::Value& v) {
  constexpr std::string_view expected = "a boolean";
  if (v.is_null()) return std::unexpected(null_refused(expected));
  return json::expect_bool(v, expected);
}

json::Result<std::uint32_t> decode_u32(const json::Value& v) {
  constexpr std::string_view expected = "u32";
  if (v.is_null()) return std::unexpected(null_refused(expected));
  auto n = json::expect_unsigned(v, std::numeric_limits<std::uint32_t>::max(), expected);
  if (!n) return std::unexpected(std::move(n.error()));
  return static_cast<std::uint32_t>(*n);
}

json::Result<std::uint64_t> decode_usize(const json::Value& v) {
  constexpr std::string_view expected = "usize";
  if (v.is_null()) return std::unexpected(null_refused(expected));
  return json::expect_u64(v, expected);
}

json::Result<std::string> decode_text(const json::Value& v) {
  constexpr std::string_view expected = "a string";
  if (v.is_null()) return std::unexpected(null_refused(expected));
  auto text = json::expect_string(v, expected);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::string(*text);
}

json::Result<std::vector<std::string>> decode_text_list(const json::Value& v) {
  if (v.is_null()) return std::unexpected(null_refused("a sequence"));
  auto array = json::expect_array(v);
  if (!array) return std::unexpected(std::move(array.error()));
  std::vector<std::string> texts;
  texts.reserve((*array)->size());
  json::Status each = json::for_each_element(**array, [&](std::size_t, const json::Value& element) -> json::Status {
    auto text = decode_text(element);
    if (!text) return std::unexpected(std::move(text.error()));
    texts.push_back(std::move(*text));
    return {};
  });
  if (!each) return std::unexpected(std::move(each.error()));
  return texts;
}

json::Result<std::size_t> decode_variant(const json::Value& v, std::span<const std::string_view> names) {
  constexpr std::string_view expected = "string or map";
  if (v.is_null()) return std::unexpected(null_refused(expected));
  return json::expect_unit_variant(v, names, expected);
}

CommandFailure save_failure(const support::error::IoError& error) { return CommandError::from_error(error); }

CommandResult save_and_answer(state::GuiConfigMutGuard guard) {
  if (auto saved = std::move(guard).save(); !saved) return std::unexpected(save_failure(saved.error()));
  return json::Value();
}

}  // namespace orvandel::commands::environment::config
