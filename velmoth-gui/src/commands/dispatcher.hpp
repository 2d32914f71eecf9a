#pragma once
// The command dispatcher: selects a command of the table by its exact name,
// checks that the caller may call it, and runs its arm on the calling thread
// (nine small commands) or as a detached task (all others). An arm decodes
// its arguments, runs the body and gives the reply value or the failure; the
// dispatcher answers the call with it:
//
//   value                  resolve with the value
//   JsonText               resolve with that JSON text as it is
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
#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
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

#include <orvandel/commands/args.hpp>
#include <orvandel/commands/command_error.hpp>
#include <orvandel/commands/command_list.hpp>
#include <orvandel/shell/app.hpp>

namespace orvandel::commands {

/// The position of a command in `command_list`, found by its exact name
/// (letter case counts, nothing trimmed or normalised); none for any other
/// text. Allocation-free; at most one length group is compared.
std::optional<std::size_t> find_command(std::string_view name);

/// The key the interface adds, true, to the arguments of a call that no user
/// asked for (see `records::UnaskedCall`); the dispatcher takes it out before
/// the arm reads them.
inline constexpr std::string_view unasked_call_key = "__unasked";

/// Why a command's arm failed.
struct CommandFailure {
  CommandFailure(CommandError e) : failure(std::move(e)) {}
  CommandFailure(ArgumentError e) : failure(std::move(e)) {}
  std::variant<CommandError, ArgumentError> failure;
};

/// A reply an arm has already written as JSON text; the call is answered
/// with that text as it is (bytes that are not UTF-8 escaped, as in every
/// answer). For a large reply made on a thread of the arm's own: written
/// there, its transient memory stays in that thread's allocator arena
/// instead of the calling worker's.
struct JsonText {
  std::string text;
};

class CommandReply;

/// What an arm may answer with as a value: whatever converts to one.
template <class T>
concept ReplyValue = !std::same_as<std::remove_cvref_t<T>, CommandReply> &&
                     !std::same_as<std::remove_cvref_t<T>, JsonText> && std::convertible_to<T, support::json::Value>;

/// What an arm answers with: a JSON value, or the JSON text of one.
class CommandReply {
 public:
  CommandReply() = default;
  template <ReplyValue T>
  CommandReply(T&& value) : reply_(std::in_place_index<0>, std::forward<T>(value)) {}
  CommandReply(JsonText text) : reply_(std::in_place_index<1>, std::move(text)) {}

  /// The value; none for a reply already written.
  [[nodiscard]] const support::json::Value* value() const { return std::get_if<0>(&reply_); }
  /// The written text; none for a value.
  [[nodiscard]] const JsonText* text() const { return std::get_if<1>(&reply_); }
  [[nodiscard]] JsonText* text() { return std::get_if<1>(&reply_); }

 private:
  std::variant<support::json::Value, JsonText> reply_;
};

using CommandResult = std::expected<CommandReply, CommandFailure>;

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

  /// The arm `name` has now; empty for a name not in the table.
  [[nodiscard]] Arm arm(std::string_view name) const;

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
