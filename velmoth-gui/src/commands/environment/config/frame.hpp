#pragma once
// The frame of the preference commands: every getter and setter of an
// interface preference runs through the two functions below.
//
//   getter   look up the configuration store ("config"), read the arguments
//            if any, load the published snapshot with one atomic load, copy
//            the value out and answer it as compact JSON. No lock, no file,
//            no log line.
//   setter   look up the store, read the arguments in order (the first
//            failure rejects the call before anything else happens), take
//            the writable guard, change the copy, write the change record
//            "Setting {log name} = {value}" (Info, target "orvandel::settings",
//            no keys), save the whole file and answer null. A failed save is
//            answered `Unrecoverable` with the I/O error's text and causes;
//            the record is already in the log, the cache and the file keep
//            the old value.
//
//   dispatcher.define("environment_gui_compact", [](Invocation& in) {
//     return run_getter(in, [](const GuiConfig& c) { return c.gui_compact; });
//   });
//   dispatcher.define("environment_set_gui_compact", [](Invocation& in) {
//     return run_setter(in, "gui_compact", argument<bool>("guiCompact"),
//                       [](GuiConfig& c, bool v) -> const bool& { return c.gui_compact = v; });
//   });
//
// The change record shows the field as it stands after the change step (a
// clamped value is shown clamped), in the debug text form of
// `support::text::debug`: texts quoted and escaped, variants by their bare
// name (`DebugName`), None/Some, tuples, lists and maps.

#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <support/error/error.hpp>
#include <support/json/error.hpp>
#include <support/json/reader.hpp>
#include <support/json/value.hpp>
#include <support/json/writer.hpp>
#include <support/log/log.hpp>
#include <support/text/debug.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/config/gui_config.hpp>
#include <orvandel/state/gui_config_state.hpp>

namespace orvandel::commands::environment::config {

using GuiConfig = orvandel::config::GuiConfig;

/// The log target of the change records.
inline constexpr std::string_view settings_target = "orvandel::settings";
/// The parameter name under which the preference commands take the store.
inline constexpr std::string_view config_field = "config";
/// The room a reply buffer starts with.
inline constexpr std::size_t reply_buffer_bytes = 128;

/// The configuration store, or the "state not managed" rejection.
[[nodiscard]] std::expected<state::GuiConfigState*, ArgumentError> config_state(const Invocation& in);

// ---- the change record ----

/// A variant's name as it stands in a debug form: bare, without quotes.
struct DebugName {
  std::string_view name;
  void operator()(support::text::DebugWriter& w) const { w.write(name); }
};

/// "Setting {log_name} = {debug form of value}".
template <class T>
[[nodiscard]] std::string change_record_text(std::string_view log_name, const T& value) {
  return fmt::format("Setting {} = {}", log_name, support::text::debug(value));
}

/// Writes the change record of a setter.
template <class T>
void log_change(std::string_view log_name, const T& value) {
  if (!support::log::enabled(support::log::Level::Info, settings_target)) return;
  support::log::write(support::log::Level::Info, settings_target, {}, change_record_text(log_name, value));
}

// ---- failures ----

/// A failed save as the interface receives it: `Unrecoverable` with the
/// error's text followed by each cause not already contained in it; logged
/// at error level on "orvandel::commands".
[[nodiscard]] CommandFailure save_failure(const support::error::IoError& error);

/// Saves the guard and answers: null, or the save's failure.
[[nodiscard]] CommandResult save_and_answer(state::GuiConfigMutGuard guard);

// ---- arguments ----
//
// The kinds of the preference arguments. A value of another kind is refused
// with the JSON reader's text ("invalid type: {found}, expected {kind}", or
// "invalid value: ..." for a number out of range), except that a null is
// described as "unit value", as an argument's null is, not as "null" as
// in a file.

/// `true` or `false` ("a boolean").
[[nodiscard]] support::json::Result<bool> decode_bool(const support::json::Value& v);
/// An integer from 0 to 4294967295 ("u32").
[[nodiscard]] support::json::Result<std::uint32_t> decode_u32(const support::json::Value& v);
/// An integer from 0 to 18446744073709551615 ("usize", a machine word).
[[nodiscard]] support::json::Result<std::uint64_t> decode_usize(const support::json::Value& v);
/// A string ("a string").
[[nodiscard]] support::json::Result<std::string> decode_text(const support::json::Value& v);
/// An array of strings ("a sequence"; an element that is no string, "a string").
[[nodiscard]] support::json::Result<std::vector<std::string>> decode_text_list(const support::json::Value& v);
/// A unit variant: its name as a string, or an object with that one member
/// holding null ("string or map"); the index of the name in `names`.
[[nodiscard]] support::json::Result<std::size_t> decode_variant(const support::json::Value& v,
                                                                std::span<const std::string_view> names);

/// Reads the argument `key` of the kind `T`: `bool`, `std::uint32_t`,
/// `std::uint64_t` (usize), `std::string` or `std::vector<std::string>`.
template <class T>
[[nodiscard]] std::expected<T, ArgumentError> read_argument(const Args& args, std::string_view key) {
  if constexpr (std::same_as<T, bool>) {
    return args.required(key, decode_bool);
  } else if constexpr (std::same_as<T, std::uint32_t>) {
    return args.required(key, decode_u32);
  } else if constexpr (std::same_as<T, std::uint64_t>) {
    return args.required(key, decode_usize);
  } else if constexpr (std::same_as<T, std::string>) {
    return args.required(key, decode_text);
  } else if constexpr (std::same_as<T, std::vector<std::string>>) {
    return args.required(key, decode_text_list);
  } else {
    static_assert(sizeof(T) == 0, "no argument reader for this kind");
  }
}

/// A decoder of the one argument `key` of kind `T`, for `run_setter`.
template <class T>
[[nodiscard]] auto argument(std::string_view key) {
  return [key](const Args& args) { return read_argument<T>(args, key); };
}

/// The decoder of a command without arguments.
[[nodiscard]] inline auto no_arguments() {
  return [](const Args&) -> std::expected<std::monostate, ArgumentError> { return std::monostate{}; };
}

/// A decoder of the unit-variant argument `key`: the index of its name in `names`.
[[nodiscard]] inline auto variant_argument(std::string_view key, std::span<const std::string_view> names) {
  return [key, names](const Args& args) {
    return args.required(key, [names](const support::json::Value& v) { return decode_variant(v, names); });
  };
}

// ---- replies ----

inline void write_json(support::json::Writer& w, bool v) { w.boolean(v); }
template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>)
void write_json(support::json::Writer& w, T v) {
  w.u64(v);
}
inline void write_json(support::json::Writer& w, std::string_view v) { w.string(v); }
inline void write_json(support::json::Writer& w, const std::string& v) { w.string(v); }
inline void write_json(support::json::Writer& w, const support::json::Value& v) { w.value(v); }
template <class T>
void write_json(support::json::Writer& w, const std::optional<T>& v) {
  if (v) {
    write_json(w, *v);
  } else {
    w.null();
  }
}
template <class T>
void write_json(support::json::Writer& w, const std::vector<T>& v) {
  w.begin_array();
  for (const auto& e : v) write_json(w, e);
  w.end_array();
}
template <class T>
void write_json(support::json::Writer& w, const std::set<T>& v) {
  w.begin_array();
  for (const auto& e : v) write_json(w, e);
  w.end_array();
}
template <class V>
void write_json(support::json::Writer& w, const std::map<std::string, V>& v) {
  w.begin_object();
  for (const auto& [key, value] : v) {
    w.key(key);
    write_json(w, value);
  }
  w.end_object();
}

/// The value as compact JSON text, in a buffer that starts with room for
/// `reply_buffer_bytes`.
template <class T>
[[nodiscard]] std::string reply_json(const T& value) {
  std::string out;
  out.reserve(reply_buffer_bytes);
  support::json::Writer w(out);
  write_json(w, value);
  return out;
}

// ---- the two kinds of command ----

/// A preference getter: `read(const GuiConfig&)` copies the value out of the
/// snapshot, which is released before the reply is written. The getter
/// answers the call itself with `reply_json` of the value; a call is answered
/// once, so the dispatcher's answer with the arm's (null) result that follows
/// is dropped.
template <class Read>
[[nodiscard]] CommandResult run_getter(Invocation& in, Read&& read) {
  auto store = config_state(in);
  if (!store) return std::unexpected(std::move(store.error()));
  auto value = [&] {
    const auto snapshot = (*store)->get();  // the one atomic load
    return read(snapshot->config);
  }();
  in.call.reply.answer_json(true, reply_json(value));
  return support::json::Value();
}

namespace detail {

template <class Decode, class Change, class Record>
CommandResult run_change(Invocation& in, Decode&& decode, Change&& change, Record&& record) {
  auto store = config_state(in);
  if (!store) return std::unexpected(std::move(store.error()));
  auto value = decode(in.args);
  if (!value) return std::unexpected(std::move(value.error()));
  state::GuiConfigMutGuard guard = (*store)->load_mut();
  if constexpr (std::is_void_v<decltype(change(guard.config, std::move(*value)))>) {
    change(guard.config, std::move(*value));
  } else {
    decltype(auto) shown = change(guard.config, std::move(*value));
    record(shown);
  }
  return save_and_answer(std::move(guard));
}

}  // namespace detail

/// A preference setter with its change record: `decode(const Args&)` reads
/// the arguments (`argument<T>(key)`, `variant_argument`, `no_arguments` or
/// a decoder of its own); `change(GuiConfig&, value)` changes the copy and
/// gives what the record shows (usually a reference to the changed field).
template <class Decode, class Change>
[[nodiscard]] CommandResult run_setter(Invocation& in, std::string_view log_name, Decode&& decode, Change&& change) {
  return detail::run_change(in, std::forward<Decode>(decode), std::forward<Change>(change),
                            [log_name](const auto& shown) { log_change(log_name, shown); });
}

/// A preference setter that writes no change record; `change` gives nothing.
template <class Decode, class Change>
[[nodiscard]] CommandResult run_unrecorded_setter(Invocation& in, Decode&& decode, Change&& change) {
  return detail::run_change(in, std::forward<Decode>(decode), std::forward<Change>(change), [](const auto&) {});
}

// ---- one field, one getter, one setter ----

/// Defines the getter `getter` (none: no getter) and the setter `setter` of
/// one `GuiConfig` field whose setter stores its one argument `key`
/// unchanged and records it under `log_name`.
template <class T>
void define_field_preference(Dispatcher& dispatcher, std::optional<std::string_view> getter, std::string_view setter,
                             std::string_view key, std::string_view log_name, T GuiConfig::*field) {
  if (getter) {
    (void)dispatcher.define(*getter, [field](Invocation& in) {
      return run_getter(in, [field](const GuiConfig& c) { return c.*field; });
    });
  }
  (void)dispatcher.define(setter, [key, log_name, field](Invocation& in) {
    return run_setter(in, log_name, argument<T>(key), [field](GuiConfig& c, T value) -> const T& {
      c.*field = std::move(value);
      return c.*field;
    });
  });
}

}  // namespace orvandel::commands::environment::config
