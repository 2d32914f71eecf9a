#pragma once
// The main capability: which of the shell's own "plugin:" commands a page
// may call. The program's own commands are not gated here.
//
//   check_plugin_command("plugin:window|start_dragging", "main", true)   -> ok
//   check_plugin_command("plugin:window|set_title", "main", true)
//       -> "Command plugin:window|set_title not allowed by ACL"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvandel::context {

/// One way a command is allowed: local pages of windows matching a pattern.
struct Grant {
  bool local = true;
  std::vector<std::string> windows;
};

struct CapabilityEntry {
  std::string command;
  std::vector<Grant> grants;
};

/// The resolved capability, in command-name order: 102 commands, 103 grants.
const std::vector<CapabilityEntry>& resolved_capability();

/// "Command {name} not allowed by ACL".
std::string acl_refusal(std::string_view command);

/// Whether a page may call the plugin command `command`: a grant of the
/// command whose context is local (and the page is local) and one of whose
/// window patterns matches `window`. Refused with the refusal text.
[[nodiscard]] std::expected<void, std::string> check_plugin_command(std::string_view command, std::string_view window,
                                                                    bool local_page);

}  // namespace orvandel::context
