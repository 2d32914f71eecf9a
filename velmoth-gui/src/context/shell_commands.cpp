/*
 * Wraps the program's command handler so that "plugin:" commands are checked and answered before
 * it. A call without that prefix passes straight through. Any other call goes through the
 * capability check, then for a token document the check of its own grant, and only then reaches
 * `run_shell_command`. Each "plugin:" call ends in one resolve or reject and reports true, also
 * when it was refused.
 */
#include <orvandel/context/shell_commands.hpp>

#include <memory>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/log/log.hpp>

#include <orvandel/context/acl.hpp>

namespace orvandel::context {

namespace json = support::json;

namespace {

constexpr std::string_view shell_commands_target = "orvandel::context::shell_commands";

// The sizes are widened to 64 bits so that they fit the JSON value's unsigned number type.
json::Value size_json(const shell::Size& size) {
  json::Object o;
  o.insert("width", json::Value(static_cast<std::uint64_t>(size.width)));
  o.insert("height", json::Value(static_cast<std::uint64_t>(size.height)));
  return json::Value(std::move(o));
}

/// Runs one allowed shell command; false when the shell does not offer it.
bool run_shell_command(const ShellCommandHooks& hooks, shell::CallRecord& call) {
  // "plugin:" is 7 characters long, so "plugin:app|name" leaves "app|name". The caller has already
  // tested the prefix; on a shorter text `substr` would throw. The view points into
  // `call.command`, which must stay unchanged while it is used.
  const std::string_view name = std::string_view(call.command).substr(7);  // after "plugin:"
  auto window = call.calling_window();
  // True here means that the call has been answered, not that the operation worked: a failed
  // operation rejects the reply and still counts as handled.
  auto op = [&](shell::WindowOp o) {
    auto done = window.apply(o);
    if (done) {
      call.reply.resolve(json::Value());
    } else {
      call.reply.reject(json::Value(done.error().message));
    }
    return true;
  };
  // `pick` runs only when the window's state could be read, and turns that state into the reply.
  auto state = [&](auto pick) {
    auto s = window.state();
    if (s) {
      call.reply.resolve(pick(*s));
    } else {
      call.reply.reject(json::Value(s.error().message));
    }
    return true;
  };
  // The comma expression sends the reply first and then returns true.
  if (name == "app|name") return call.reply.resolve(json::Value(hooks.name)), true;
  if (name == "app|version") return call.reply.resolve(json::Value(hooks.version)), true;
  if (name == "app|identifier") return call.reply.resolve(json::Value(hooks.identifier)), true;
  if (name == "app|shell_version") return call.reply.resolve(json::Value(hooks.shell_version)), true;
  if (name == "app|supports_multiple_windows") return call.reply.resolve(json::Value(true)), true;
  if (name == "window|start_dragging") return op(shell::WindowOp::StartDrag);
  if (name == "window|minimize") return op(shell::WindowOp::Minimize);
  if (name == "window|close") return op(shell::WindowOp::Close);
  if (name == "window|toggle_maximize" || name == "window|internal_toggle_maximize") {
    return op(shell::WindowOp::ToggleMaximize);
  }
  if (name == "window|is_maximized") return state([](const shell::WindowState& s) { return json::Value(s.maximized); });
  if (name == "window|is_minimized") return state([](const shell::WindowState& s) { return json::Value(s.minimized); });
  if (name == "window|is_focused") return state([](const shell::WindowState& s) { return json::Value(s.focused); });
  if (name == "window|is_visible") return state([](const shell::WindowState& s) { return json::Value(s.visible); });
  if (name == "window|scale_factor") {
    return state([](const shell::WindowState& s) { return json::Value(s.scale_factor); });
  }
  if (name == "window|inner_size") return state([](const shell::WindowState& s) { return size_json(s.inner_size); });
  // With no hook set, the command falls through to the final false and is answered as not
  // available; calling an empty `std::function` would throw.
  if (name == "webview|internal_toggle_devtools" && hooks.toggle_devtools) {
    hooks.toggle_devtools(call.window);
    call.reply.resolve(json::Value());
    return true;
  }
  return false;
}

}  // namespace

bool is_local_caller(const shell::Caller& caller) {
  return caller.kind == shell::Caller::Kind::MainPage || caller.kind == shell::Caller::Kind::Document;
}

shell::CommandHandler with_shell_commands(ShellCommandHooks hooks, shell::CommandHandler program) {
  // Copies of the returned handler share this one constant set of hooks.
  auto shared = std::make_shared<const ShellCommandHooks>(std::move(hooks));
  return [shared, program = std::move(program)](shell::CallRecord call) -> bool {
    // An empty program handler makes the result false, which leaves the call unhandled.
    if (!call.command.starts_with("plugin:")) return program && program(std::move(call));
    // The check must come before `run_shell_command`, which tests no permission itself.
    auto allowed = check_plugin_command(call.command, call.window, is_local_caller(call.caller));
    // A document with a scoped token gets only what its grant names.
    if (allowed && call.caller.kind == shell::Caller::Kind::Document &&
        !(call.caller.permissions && call.caller.permissions->allows(call.command))) {
      // The grant can only narrow the result: it is looked at when the main capability has already
      // allowed the command, and a document without permissions is refused.
      allowed = std::unexpected(acl_refusal(call.command));
    }
    if (!allowed) {
      support::log::debug(shell_commands_target, "{}", allowed.error());
      call.reply.reject(json::Value(allowed.error()));
      return true;
    }
    if (!run_shell_command(*shared, call)) {
      call.reply.reject(json::Value(fmt::format("Command {} is not available in this shell", call.command)));
    }
    return true;
  };
}

}  // namespace orvandel::context
