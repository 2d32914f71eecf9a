#pragma once
// Child processes: started from a program path and an argument vector, never
// through a shell, so every argument reaches the child exactly as given
// (blanks, quotes, '%', a leading '-', bytes that are not UTF-8).
//
//   process::Command unity{.program = editor, .args = {"-batchmode", ...},
//                          .out = process::Stdio::Pipe, .err = process::Stdio::Pipe,
//                          .session = process::Session::OwnGroup};
//   auto child = process::spawn(unity);          // the launch error, if any
//   int out = child->take_stdout();              // read it to its end elsewhere
//   auto status = child->wait_with_limit(60s);   // killed and an error after 60 s
//
// A child inherits no descriptor of the program but its three standard
// streams (every other descriptor is closed in the child, whatever its
// close-on-exec flag), has no signal blocked and the default action for
// every signal, and runs in the program's working folder (or the command's)
// with its environment (plus the command's additions). A `Child` that goes away before its process was waited for
// does not end the process; the process is reaped in the background when it
// ends, so it never stays behind as a zombie.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <support/error/error.hpp>

namespace platform::process {

using Duration = std::chrono::nanoseconds;

/// Where a standard stream of the child goes.
enum class Stdio {
  Null,     ///< the null device
  Pipe,     ///< a pipe whose other end the program takes from the `Child`
  Inherit,  ///< the program's own stream
};

/// The child's process group and session.
enum class Session {
  Same,      ///< the program's group and session
  OwnGroup,  ///< a new process group led by the child; ending the child ends the group
  New,       ///< a new session (and group) without a controlling terminal
};

struct Command {
  /// The program to run, as a path; with `search_path` a name without '/' is
  /// looked up on PATH instead.
  std::filesystem::path program{};
  /// The arguments after the program's own name, which is `program`'s text.
  std::vector<std::string> args{};
  bool search_path = false;
  Stdio in = Stdio::Null;
  Stdio out = Stdio::Null;
  Stdio err = Stdio::Null;
  Session session = Session::Same;
  /// Variables added to the program's own environment for the child, as
  /// name and value pairs; a pair replaces a variable of the same name, and
  /// a later pair an earlier one.
  std::vector<std::pair<std::string, std::string>> env{};
  /// The folder the child starts in; empty: the program's own. A relative
  /// `program` path is still found from the program's own folder.
  std::filesystem::path working_folder{};
  /// The name the child is given as its own (`argv[0]`); none: `program`'s
  /// text. The file run is `program` either way.
  std::optional<std::string> arg0{};
};

/// How a child ended.
struct ExitStatus {
  enum class Kind { Exited, Signalled };
  Kind kind = Kind::Exited;
  /// The exit code, or the number of the signal that ended the child.
  int value = 0;

  [[nodiscard]] bool success() const { return kind == Kind::Exited && value == 0; }
  /// "exit code: N" (see `exit_code_text`), or "signal: N".
  [[nodiscard]] std::string to_string() const;

  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

/// "exit code: " and the code in decimal; a code with its highest bit set
/// (a negative number as a signed 32-bit value, such as the Windows status
/// 0xC0000005) as "0x" and eight lower-case hexadecimal digits instead.
[[nodiscard]] std::string exit_code_text(std::uint32_t code);

/// A started child process. Move-only; used by one thread at a time.
class Child {
 public:
  Child(Child&& other) noexcept;
  Child& operator=(Child&& other) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  /// Closes the pipe ends not taken; a child not waited for runs on and is
  /// reaped in the background.
  ~Child();

  [[nodiscard]] pid_t pid() const { return pid_; }
  /// The program's text, as error messages name it.
  [[nodiscard]] const std::string& program() const { return program_; }

  /// The program's end of a piped stream (-1 when it is not piped or was
  /// taken). The caller owns the descriptor from then on and closes it.
  [[nodiscard]] int take_stdin();
  [[nodiscard]] int take_stdout();
  [[nodiscard]] int take_stderr();

  /// Waits until the child has ended and reaps it.
  [[nodiscard]] std::expected<ExitStatus, support::error::IoError> wait();
  /// Waits until the child ends, `limit` has passed (none: no limit) or
  /// `stop` is requested, whichever comes first. None in the last two cases;
  /// the child then runs on.
  [[nodiscard]] std::expected<std::optional<ExitStatus>, support::error::IoError> wait_for(
      std::optional<Duration> limit, std::stop_token stop = {});
  /// Waits at most `limit`. A child still running then is killed (and its
  /// group with it, when it leads one), reaped, and the wait fails with
  /// "{program} did not exit within {limit}; it was killed".
  [[nodiscard]] std::expected<ExitStatus, support::error::IoError> wait_with_limit(Duration limit);
  /// Asks the child to end (SIGTERM), waits at most `grace`, then kills it
  /// (SIGKILL) and reaps it; with its group when it leads one.
  [[nodiscard]] std::expected<ExitStatus, support::error::IoError> end(Duration grace);

  /// SIGTERM or SIGKILL to the child, or to its whole group when it leads
  /// one. Nothing once the child has been reaped.
  [[nodiscard]] std::expected<void, support::error::IoError> terminate();
  [[nodiscard]] std::expected<void, support::error::IoError> kill();

 private:
  friend std::expected<Child, support::error::IoError> spawn(const Command& command);
  Child(pid_t pid, std::string program, bool leads_group, int in, int out, int err);
  void release();
  [[nodiscard]] std::expected<void, support::error::IoError> signal(int sig);

  pid_t pid_ = -1;
  std::string program_;
  bool leads_group_ = false;
  int pidfd_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::optional<ExitStatus> status_;  // set once reaped
};

/// Starts the command. Fails with "failed to start {program}" and the
/// system's reason when the program cannot be run (missing, not executable,
/// not a program) or a stream cannot be set up.
[[nodiscard]] std::expected<Child, support::error::IoError> spawn(const Command& command);

/// Starts the command without keeping a handle: the process runs on by
/// itself and is reaped in the background when it ends. Answers its process
/// id. Piped streams are refused (nobody would read them).
[[nodiscard]] std::expected<pid_t, support::error::IoError> spawn_detached(const Command& command);

}  // namespace platform::process
