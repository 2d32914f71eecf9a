#include <orvandel/commands/dispatcher.hpp>

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <string_view>

#include <support/log/log.hpp>
#include <support/text/debug.hpp>
#include <support/text/utf8.hpp>


namespace orvandel::commands {

namespace json = support::json;

namespace {

constexpr std::size_t kMinLength = 9;
constexpr std::size_t kMaxLength = 51;
constexpr std::size_t kGroups = kMaxLength - kMinLength + 1;

// The table's positions grouped by name length: the names of length n are
// order[start[n - 9]] .. order[start[n - 8] - 1].
struct LengthIndex {
  std::array<std::uint16_t, command_list.size()> order{};
  std::array<std::uint16_t, kGroups + 1> start{};
};

constexpr LengthIndex build_length_index() {
  LengthIndex index;
  std::array<std::uint16_t, kGroups + 1> counts{};
  for (const auto& c : command_list) ++counts[c.name.size() - kMinLength + 1];
  for (std::size_t g = 1; g <= kGroups; ++g) counts[g] = static_cast<std::uint16_t>(counts[g] + counts[g - 1]);
  index.start = counts;
  std::array<std::uint16_t, kGroups + 1> next = counts;
  for (std::size_t i = 0; i < command_list.size(); ++i) {
    const std::size_t g = command_list[i].name.size() - kMinLength;
    index.order[next[g]++] = static_cast<std::uint16_t>(i);
  }
  return index;
}

constexpr bool table_is_sound() {
  std::array<std::string_view, command_list.size()> names{};
  for (std::size_t i = 0; i < command_list.size(); ++i) {
    const auto n = command_list[i].name;
    if (n.size() < kMinLength || n.size() > kMaxLength) return false;
    for (char ch : n) {
      if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')) return false;
    }
    names[i] = n;
  }
  // A sorted copy puts equal names side by side: comparing neighbours finds
  // every duplicate in n log n steps, which the compilers' limits on
  // constant evaluation allow where comparing every pair does not.
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) == names.end();
}

static_assert(table_is_sound(), "command names must be distinct snake_case names of 9 to 51 characters");

constexpr LengthIndex kIndex = build_length_index();

void answer(shell::Reply& reply, CommandResult result) {
  if (result) {
    if (JsonText* written = result->text()) {
      reply.answer_json(true, std::move(written->text));
    } else {
      reply.resolve(*result->value());
    }
    return;
  }
  std::visit(
      [&](auto& failure) {
        using F = std::decay_t<decltype(failure)>;
        if constexpr (std::is_same_v<F, CommandError>) {
          reply.reject(failure.to_json());
        } else {
          reply.reject(json::Value(failure.message));
        }
      },
      result.error().failure);
}

/// A command name as the log shows it when it may have come from anywhere:
/// quoted, every control character escaped, and cut between two characters
/// so that what stands between the quotes is at most `kLoggedNameBytes`
/// bytes; a cut name is followed by its full length. A page cannot write
/// lines of its own or huge records so.
constexpr std::size_t kLoggedNameBytes = 64;

std::string name_for_log(std::string_view name) {
  std::string shown;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const std::size_t length = support::text::scan_utf8(name, pos).length;
    const std::string quoted = support::text::quote(name.substr(pos, length));
    const std::string_view escaped = std::string_view(quoted).substr(1, quoted.size() - 2);
    if (shown.size() + escaped.size() > kLoggedNameBytes) break;
    shown += escaped;
    pos += length;
  }
  std::string out = fmt::format("\"{}\"", shown);
  if (pos < name.size()) out += fmt::format("... ({} bytes)", name.size());
  return out;
}

}  // namespace

std::optional<std::size_t> find_command(std::string_view name) {
  if (name.size() < kMinLength || name.size() > kMaxLength) return std::nullopt;
  const std::size_t g = name.size() - kMinLength;
  for (std::size_t k = kIndex.start[g]; k < kIndex.start[g + 1]; ++k) {
    const std::size_t i = kIndex.order[k];
    if (command_list[i].name == name) return i;
  }
  return std::nullopt;
}

// ---- Dispatcher ----

CommandResult not_implemented(Invocation& in) {
  return std::unexpected(CommandError::unrecoverable_message(fmt::format("not implemented: {}", in.info.name)));
}

Dispatcher::Dispatcher(support::tasks::Pool& workers) : workers_(&workers), arms_(command_list.size(), Arm(not_implemented)) {
  define_builtin_arms(*this);
}

std::expected<void, std::string> Dispatcher::define(std::string_view name, Arm arm) {
  auto index = find_command(name);
  if (!index) return std::unexpected(fmt::format("no command named {}", name));
  arms_[*index] = std::move(arm);
  return {};
}

Arm Dispatcher::arm(std::string_view name) const {
  auto index = find_command(name);
  return index ? arms_[*index] : Arm();
}

namespace {

/// Whether the arguments carry the unasked mark, which is taken out of them.
bool take_unasked_mark(shell::Payload& payload) {
  json::Object* args = payload.is_bytes() ? nullptr : payload.json.if_object();
  if (!args) return false;
  const json::Value* mark = args->find(unasked_call_key);
  if (!mark) return false;
  const bool unasked = mark->as_bool().value_or(false);
  (void)args->shift_remove(unasked_call_key);
  return unasked;
}

}  // namespace

void Dispatcher::run(shell::CallRecord call, std::size_t index) const {
  const CommandInfo& info = command_list[index];
  shell::Reply reply = call.reply;
  std::optional<records::UnaskedCall> unasked;
  if (take_unasked_mark(call.payload)) unasked.emplace();
  Invocation invocation{call, info, Args(info.name, call.payload), *workers_};
  CommandResult result = [&]() -> CommandResult {
    try {
      return arms_[index](invocation);
    } catch (const std::exception& e) {
      return std::unexpected(CommandError::unrecoverable_message(fmt::format("internal error: {}", e.what())));
    } catch (...) {
      return std::unexpected(CommandError::unrecoverable_message("internal error: unknown panic"));
    }
  }();
  answer(reply, std::move(result));
}

bool Dispatcher::invoke(shell::CallRecord call) const {
  using Kind = shell::Caller::Kind;
  if (call.caller.kind == Kind::Unauthenticated) {
    // Only the program's page and documents it issued a token to may call.
    support::log::warn(commands_target, "refused command {} from a document without a valid token",
                       name_for_log(call.command));
    call.reply.reject(json::Value(fmt::format(
        "command {} refused: the calling document presented no valid caller token", call.command)));
    return true;
  }
  const auto index = find_command(call.command);
  if (!index) return false;
  if (call.caller.kind == Kind::Document && !(call.caller.permissions && call.caller.permissions->allows(call.command))) {
    support::log::warn(commands_target, "refused command {}: not permitted for the calling document", call.command);
    call.reply.reject(json::Value(fmt::format("command {} is not permitted for the calling document", call.command)));
    return true;
  }
  if (command_list[*index].mode == CommandMode::CallingThread) {
    run(std::move(call), *index);
    return true;
  }
  // Detached: nothing waits for, times out or cancels the task.
  (void)workers_->spawn([this, call = std::move(call), i = *index]() mutable { run(std::move(call), i); });
  return true;
}

void install_command_handler(shell::App& app, const Dispatcher& dispatcher) {
  app.set_command_handler([&dispatcher](shell::CallRecord call) { return dispatcher.invoke(std::move(call)); });
}

}  // namespace orvandel::commands
