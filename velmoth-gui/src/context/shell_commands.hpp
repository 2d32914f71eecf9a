#pragma once
// The shell's own "plugin:" commands in front of the program's command
// handler. Every such call passes the main capability first; the few the
// shell answers itself run here, the other allowed ones answer that the
// shell does not offer them. Every other call goes to the program's handler
// unchanged.
//
//   app->set_command_handler(with_shell_commands(context_hooks, program_handler));

#include <functional>
#include <string>

#include <orvandel/shell/app.hpp>

namespace orvandel::context {

struct ShellCommandHooks {
  std::string name;
  std::string version;
  std::string identifier;
  /// The version of the shell itself (the web view's).
  std::string shell_version;
  /// Opens or closes the developer tools of a window's web view.
  std::function<void(const std::string& window)> toggle_devtools;
};

/// Whether a caller counts as a local page for the capability: the program's
/// own page, or a document the program issued a token to.
bool is_local_caller(const shell::Caller& caller);

shell::CommandHandler with_shell_commands(ShellCommandHooks hooks, shell::CommandHandler program);

}  // namespace orvandel::context
