#pragma once
// The arguments of one command call, read by key and decoded, with the
// refusal a call is rejected with when one is missing or of the wrong shape.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <support/json/value.hpp>

#include <orvandel/shell/bridge.hpp>

namespace orvandel::commands {

/// A refused argument: the whole text the call is rejected with,
/// "invalid args `{key}` for command `{command}`: {message}".
struct ArgumentError {
  std::string message;
};

namespace detail {
template <class Decode>
using decoded_t = typename std::remove_cvref_t<std::invoke_result_t<Decode, const support::json::Value&>>::value_type;
}  // namespace detail

/// Whether the text under `key` names a file or folder, or a part of such a
/// name: keys ending in "Path" or "Paths" (any case of the first letter),
/// and "folder", "dir", "identifier", "newName", "projectName",
/// "customName", "current" (a picker's start folder) and "unityPackages" (a
/// template's package files). The system reads such a text only up to a NUL byte, so
/// checks of the whole text and the file it reaches would differ: the string
/// readers below refuse a NUL byte in them.
[[nodiscard]] bool names_a_file(std::string_view key);

/// The arguments of one call, read by key (camelCase parameter names).
class Args {
 public:
  Args(std::string_view command, const shell::Payload& payload) : command_(command), payload_(&payload) {}

  /// The value under `key`, decoded by `decode` (a callable taking the JSON
  /// value and answering `support::json::Result<T>`).
  template <class Decode>
  [[nodiscard]] auto required(std::string_view key, Decode&& decode) const -> std::expected<detail::decoded_t<Decode>, ArgumentError> {
    if (payload_->is_bytes()) {
      return std::unexpected(error(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                                    command_, key)));
    }
    const support::json::Value* v = lookup(key);
    if (!v) return std::unexpected(error(key, fmt::format("command {} missing required key {}", command_, key)));
    auto decoded = decode(*v);
    if (!decoded) return std::unexpected(error(key, decoded.error().message()));
    return std::move(*decoded);
  }

  /// No value when the key is absent, holds null, or the arguments are not
  /// an object; a present value of the wrong shape fails as for `required`.
  template <class Decode>
  [[nodiscard]] auto optional(std::string_view key, Decode&& decode) const
      -> std::expected<std::optional<detail::decoded_t<Decode>>, ArgumentError> {
    if (payload_->is_bytes()) return std::optional<detail::decoded_t<Decode>>();
    const support::json::Value* v = lookup(key);
    if (!v || v->is_null()) return std::optional<detail::decoded_t<Decode>>();
    auto decoded = decode(*v);
    if (!decoded) return std::unexpected(error(key, decoded.error().message()));
    return std::optional<detail::decoded_t<Decode>>(std::move(*decoded));
  }

  [[nodiscard]] std::expected<std::string, ArgumentError> required_string(std::string_view key) const;
  [[nodiscard]] std::expected<std::optional<std::string>, ArgumentError> optional_string(std::string_view key) const;
  [[nodiscard]] std::expected<bool, ArgumentError> required_bool(std::string_view key) const;
  [[nodiscard]] std::expected<std::uint64_t, ArgumentError> required_u64(std::string_view key) const;
  [[nodiscard]] std::expected<std::uint32_t, ArgumentError> required_u32(std::string_view key) const;
  [[nodiscard]] std::expected<std::vector<std::string>, ArgumentError> required_string_list(std::string_view key) const;
  /// No list when the key is absent or holds null; else an array of strings.
  [[nodiscard]] std::expected<std::optional<std::vector<std::string>>, ArgumentError> optional_string_list(
      std::string_view key) const;
  /// A unit-variant argument: a name text or an object with one key.
  [[nodiscard]] std::expected<std::size_t, ArgumentError> required_variant(std::string_view key,
                                                                           std::span<const std::string_view> names) const;

  /// The text of the value under `key` exactly as the call wrote it (the
  /// last member of that name, the one `required` decodes), when the call
  /// came as text; none otherwise.
  [[nodiscard]] std::optional<std::string_view> text_of(std::string_view key) const;

  [[nodiscard]] std::string_view command() const { return command_; }

 private:
  [[nodiscard]] const support::json::Value* lookup(std::string_view key) const;
  [[nodiscard]] ArgumentError error(std::string_view key, std::string_view message) const;

  std::string_view command_;
  const shell::Payload* payload_;
};

}  // namespace orvandel::commands
