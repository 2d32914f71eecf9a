#pragma once
// The command dispatcher: selects a command of the table by its exact name,
// checks that the caller may call it, and runs its arm on the calling thread
// (nine small commands) or as a detached task (all others). An arm decodes
// its arguments, runs the body and gives the reply value or the failure; the
// dispatcher answers the call with it:
//
//   value                  resolve with the value
//   CommandError           reject with its JSON object
//   ArgumentError          reject with its text as a JSON string
//
//   dispatcher.define("project_details", [](commands::Invocation& in) -> commands::CommandResult {
//     auto path = in.args.required_string("projectPath");
//     if (!path) return std::unexpected(path.error());
//     ...
//   });
//
// Commands without an arm of their own answer `Unrecoverable`
// "not implemented: <name>".

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include <support/json/error.hpp>
#include <support/json/value.hpp>
#include <support/json/value_reader.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/command_list.hpp>
#include <orvandel/shell/app.hpp>

namespace orvandel::commands {

/// The position of a command in `command_list`, found by its exact name
/// (letter case counts, nothing trimmed or normalised); none for any other
/// text. Allocation-free; at most one length group is compared.
std::optional<std::size_t> find_command(std::string_view name);

/// A refused argument: the whole text the call is rejected with,
/// "invalid args `{key}` for command `{command}`: {message}".
struct ArgumentError {
  std::string message;
};

/// Why a command's arm failed.
struct CommandFailure {
  CommandFailure(CommandError e) : failure(std::move(e)) {}
  CommandFailure(ArgumentError e) : failure(std::move(e)) {}
  std::variant<CommandError, ArgumentError> failure;
};

using CommandResult = std::expected<support::json::Value, CommandFailure>;

namespace detail {
template <class Decode>
using decoded_t = typename std::remove_cvref_t<std::invoke_result_t<Decode, const support::json::Value&>>::value_type;
}  // namespace detail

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
  /// A unit-variant argument: a name text or an object with one key.
  [[nodiscard]] std::expected<std::size_t, ArgumentError> required_variant(std::string_view key,
                                                                           std::span<const std::string_view> names) const;

  [[nodiscard]] std::string_view command() const { return command_; }

 private:
  [[nodiscard]] const support::json::Value* lookup(std::string_view key) const;
  [[nodiscard]] ArgumentError error(std::string_view key, std::string_view message) const;

  std::string_view command_;
  const shell::Payload* payload_;
};

/// What an arm receives.
struct Invocation {
  shell::CallRecord& call;
  const CommandInfo& info;
  Args args;
  /// The pool of task commands, for work a command starts itself.
  support::tasks::Pool& workers;
};

using Arm = std::function<CommandResult(Invocation&)>;

class Dispatcher {
 public:
  /// Task commands run on `workers`; the dispatcher must outlive the tasks
  /// it starts. Starts with the arms of this layer, every other command
  /// answering "not implemented".
  explicit Dispatcher(support::tasks::Pool& workers);

  /// Gives a command its arm; fails for a name not in the table.
  [[nodiscard]] std::expected<void, std::string> define(std::string_view name, Arm arm);

  /// The command handler of the bridge: true for every name of the table
  /// (and for every call of an unidentified caller, which it refuses), false
  /// for any other name.
  bool invoke(shell::CallRecord call) const;

  /// Runs one call's arm and answers it (what a task does).
  void run(shell::CallRecord call, std::size_t index) const;

 private:
  support::tasks::Pool* workers_;
  std::vector<Arm> arms_;
};

/// "not implemented: <name>", the answer of commands without an arm.
CommandResult not_implemented(Invocation& in);

/// Installs `dispatcher` as the bridge's command handler of `app`.
void install_command_handler(shell::App& app, const Dispatcher& dispatcher);

/// The arms this layer builds itself (the log ring, the toast write-back and
/// the deep-link commands); the constructor of `Dispatcher` defines them.
void define_builtin_arms(Dispatcher& dispatcher);

}  // namespace orvandel::commands
