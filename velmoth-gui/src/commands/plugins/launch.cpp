/*
 * Handles one plugin request to run a program, as a chain of checks that ends in a detached start.
 * The arguments are read first, then the grant is checked, the program is matched against the
 * plugin's approved list, and every argument is vetted before anything is spawned. Path resolution
 * is shared: the requested program and each approved text go through the same function, so they
 * compare equal only as final paths. No state is kept here between calls; approvals are loaded
 * again for each launch.
 */
#include <orvandel/commands/plugins/launch.hpp>

#include <sys/stat.h>

#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <platform/process/process.hpp>
#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/helpers.hpp>
#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/manifest.hpp>
#include <orvandel/commands/plugins/state.hpp>

namespace orvandel::commands::plugins {

namespace fs = std::filesystem;
namespace json = support::json;
namespace process = platform::process;
using velmoth_vpm::io::DefaultEnvironmentIo;

namespace launch_steps {

// The ranges are spelled out so the answer doesn't depend on the locale. A slash or a space is not
// accepted, so "--out=/tmp/x" is no plain flag.
bool is_flag_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '=' || c == '_';
}

/// The approved program `exe` names, as its final path: the first approved
/// text that resolves to the same file.
std::optional<fs::path> approved_program(const DefaultEnvironmentIo& io, std::string_view id, std::string_view exe) {
  const std::optional<fs::path> wanted = final_file_path(exe);
  if (!wanted) return std::nullopt;
  const PluginStateMap state = load_state(io).entries;
  const auto found = state.find(id);
  if (found == state.end()) return std::nullopt;
  // Approved texts are resolved at each launch, not when they were approved. One whose file is
  // gone resolves to nothing and is skipped, so it can't match.
  for (const std::string& app : found->second.apps) {
    if (const std::optional<fs::path> approved = final_file_path(app); approved && *approved == *wanted) {
      return approved;
    }
  }
  return std::nullopt;
}

/// Whether `arg`, taken from `folder` when relative, names an existing file
/// that is not a folder, inside a folder picked for the plugin.
bool is_picked_file(const DefaultEnvironmentIo& io, std::string_view id, const fs::path& folder,
                    const std::string& arg) {
  if (arg.empty() || arg.find('\0') != std::string::npos) return false;
  const fs::path path = fs::path(arg).is_relative() ? folder / arg : fs::path(arg);
  struct stat st {};
  // stat follows links, so a link to a folder is refused like the folder itself, and a dangling
  // link counts as missing.
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return in_picked_folders(io, id, path.native());
}

/// The system's text of a start that failed.
std::string start_failure_text(const support::error::IoError& error) {
  // The cause is preferred when there is one; the outer message is the fallback.
  return error.cause ? error.cause->message : error.message;
}

CommandResult launch(Invocation& in) {
  auto id = in.args.required_string("id");
  if (!id) return std::unexpected(std::move(id.error()));
  auto exe = in.args.required_string("exe");
  if (!exe) return std::unexpected(std::move(exe.error()));
  auto args = in.args.required_string_list("args");
  if (!args) return std::unexpected(std::move(args.error()));
  auto io = managed_state<DefaultEnvironmentIo>(in, "io");
  if (!io) return std::unexpected(std::move(io.error()));
  // Comes before any path lookup, so a plugin refused here learns nothing about which files exist.
  if (auto checked = require_permission(**io, *id, "launch"); !checked) {
    return std::unexpected(std::move(checked.error()));
  }

  // A missing file and an unapproved one both come back empty, and so give the same refusal.
  const std::optional<fs::path> program = approved_program(**io, *id, *exe);
  if (!program) {
    return std::unexpected(CommandError::unrecoverable_message("that program wasn't approved for this plugin"));
  }
  // Taken from the requested text, not from the resolved program. If "/opt/app/tool" links to
  // "/usr/lib/tool-2", the argument "data.txt" is checked as "/opt/app/data.txt".
  const fs::path folder = fs::path(*exe).parent_path();
  for (const std::string& arg : *args) {
    if (is_plain_flag(arg) || is_picked_file(**io, *id, folder, arg)) continue;
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("argument \"{}\" must be a flag or a file in a folder picked for this plugin", plugin_text(arg))));
  }

  // Must stay ahead of building the command, which moves the argument list away.
  support::log::info(plugins_target, "plugin {} launching {} {}", *id, plugin_text(*exe),
                     plugin_text(fmt::format("{}", fmt::join(*args, " "))));
  const process::Command command{.program = *program,
                                 .args = std::move(*args),
                                 .in = process::Stdio::Inherit,
                                 .out = process::Stdio::Inherit,
                                 .err = process::Stdio::Inherit,
                                 .session = process::Session::New,
                                 .working_folder = folder,
                                 .arg0 = *exe};
  if (auto started = process::spawn_detached(command); !started) {
    return std::unexpected(CommandError::unrecoverable_message(
        fmt::format("couldn't start the program: {}", start_failure_text(started.error()))));
  }
  return json::Value();
}

}  // namespace launch_steps

bool is_plain_flag(std::string_view text) {
  // Finds the first character after the leading dashes: 2 for "--out=x", leaving "out=x" to check.
  // Zero means no leading dash; npos means the text is empty or only dashes.
  const std::size_t start = text.find_first_not_of('-');
  if (start == 0 || start == std::string_view::npos) return false;
  for (const char c : text.substr(start)) {
    if (!launch_steps::is_flag_char(c)) return false;
  }
  return true;
}

std::optional<fs::path> final_file_path(std::string_view text) {
  // An embedded NUL would cut the path short at the system call, so a different file than the text
  // names would be looked up.
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  std::error_code ec;
  fs::path out = fs::canonical(fs::path(text), ec);
  if (ec) return std::nullopt;
  struct stat st {};
  if (::stat(out.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  return out;
}

void define_launch_arms(Dispatcher& dispatcher) { (void)dispatcher.define("plugin_launch", launch_steps::launch); }

}  // namespace orvandel::commands::plugins
