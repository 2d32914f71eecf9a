#pragma once
// Preference commands with more than one argument: a decoder that reads
// several keys in the order given (the first failure rejects the call) into a
// tuple, and a getter that reads arguments before its cached read.
//
//   run_setter(in, "package_hidden", arguments<std::string, bool>("packageId", "hidden"),
//              [](GuiConfig& c, std::tuple<std::string, bool> v) { ...; return v; });
//
// Besides the kinds of `read_argument`, `std::optional<std::string>` reads a
// text that may be null or absent (both none); another kind of value is
// refused as for a required text.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <orvandel/commands/environment/config/frame.hpp>

namespace orvandel::commands::environment::config {

/// Reads the argument `key` of the kind `T`.
template <class T>
[[nodiscard]] std::expected<T, ArgumentError> read_any_argument(const Args& args, std::string_view key) {
  if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return args.optional(key, decode_text);
  } else {
    return read_argument<T>(args, key);
  }
}

/// The decoder made by `arguments`.
template <class... T>
struct ArgumentTuple {
  std::array<std::string_view, sizeof...(T)> keys;

  [[nodiscard]] std::expected<std::tuple<T...>, ArgumentError> operator()(const Args& args) const {
    return read<0>(args, std::tuple<>());
  }

 private:
  template <std::size_t I, class... Done>
  [[nodiscard]] std::expected<std::tuple<T...>, ArgumentError> read(const Args& args, std::tuple<Done...> done) const {
    if constexpr (I == sizeof...(T)) {
      return done;
    } else {
      using Next = std::tuple_element_t<I, std::tuple<T...>>;
      auto value = read_any_argument<Next>(args, keys[I]);
      if (!value) return std::unexpected(std::move(value.error()));
      return read<I + 1>(args, std::tuple_cat(std::move(done), std::tuple<Next>(std::move(*value))));
    }
  }
};

/// A decoder of the arguments `keys`, of the kinds `T...` in the same order.
template <class... T>
[[nodiscard]] ArgumentTuple<T...> arguments(std::conditional_t<true, std::string_view, T>... keys) {
  return ArgumentTuple<T...>{{keys...}};
}

/// A getter with arguments: the store is looked up first, then `decode(args)`
/// reads the arguments, then `read(const GuiConfig&, decoded)` copies the
/// answer out of the snapshot as `run_getter` does.
template <class Decode, class Read>
[[nodiscard]] CommandResult run_getter_with(Invocation& in, Decode&& decode, Read&& read) {
  if (auto store = config_state(in); !store) return std::unexpected(std::move(store.error()));
  auto value = decode(in.args);
  if (!value) return std::unexpected(std::move(value.error()));
  return run_getter(in, [&](const GuiConfig& c) { return read(c, *value); });
}

}  // namespace orvandel::commands::environment::config
