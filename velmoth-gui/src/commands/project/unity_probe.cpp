/*
 * Tells whether an editor has a project open by testing its lock file, and passes an editor's
 * output on line by line. The forwarder reads a descriptor until it ends, joins the pieces into
 * lines and sends each one trimmed, keeping an untrimmed copy in the debug log. The two parts
 * share nothing but their log helpers.
 */
#include <orvandel/commands/project/unity_probe.hpp>

#include <cerrno>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include <support/json/value.hpp>
#include <support/log/log.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>

#include <orvandel/os/os.hpp>

namespace orvandel::commands::project {

namespace fs = std::filesystem;

namespace {

/// Closes the descriptor when the forwarding ends, however it ends.
class FdCloser {
 public:
  explicit FdCloser(int fd) : fd_(fd) {}
  FdCloser(const FdCloser&) = delete;
  FdCloser& operator=(const FdCloser&) = delete;
  ~FdCloser() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

void forward_line(std::string_view line, const UnityOutputSender& send) {
  support::log::debug(unity_output_target, "{}", line);
  const std::string_view trimmed = support::text::trim_white_space(line);
  // A failed send is only logged and reading goes on, so the writing process does not stall on a
  // full pipe. A blank line is sent as an empty text.
  if (auto sent = send(support::json::Value(trimmed)); !sent) {
    support::log::error(project_target, "error sending stdout: {}", sent.error().to_string());
  }
}

/// Forwards `line` unless it is not UTF-8; false when the reading must end.
bool take_line(std::string_view line, const UnityOutputSender& send) {
  // Checked on whole lines, not on chunks, because a read may end in the middle of a multi-byte
  // character.
  if (!support::text::is_valid_utf8(line)) {
    support::log::error(project_target, "error reading unity output: {}",
                        "stream did not contain valid UTF-8");
    return false;
  }
  forward_line(line, send);
  return true;
}

}  // namespace

std::expected<bool, std::string> probe_unity_lock(const fs::path& project) {
  const fs::path lock_file = project / os::unity_lockfile;
  auto locked = os::is_file_locked(lock_file);
  if (!locked) {
    return std::unexpected(fmt::format("is_unity_running: couldn't check lock file at {}: {}", lock_file.string(),
                                       locked.error().to_string()));
  }
  return *locked;
}

// A failed check counts as not running; a caller that must tell the two apart needs
// `probe_unity_lock`.
bool is_unity_running(const fs::path& project) {
  auto locked = probe_unity_lock(project);
  if (!locked) {
    support::log::debug(unity_probe_target, "{}", locked.error());
    return false;
  }
  return *locked;
}

void forward_unity_output(int fd, std::shared_ptr<shell::App> app, std::string event) {
  forward_unity_output(fd, [app = std::move(app), event = std::move(event)](const support::json::Value& payload) {
    return app->emit(event, payload);
  });
}

void forward_unity_output(int fd, const UnityOutputSender& send) {
  // Takes over `fd`: it is closed on every return, so the caller must not close it too.
  const FdCloser closer(fd);
  std::vector<char> buffer(unity_output_buffer_size);
  std::string line;  // the part of the current line read so far
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      // Saved at once, since the logging call may change errno.
      const int err = errno;
      if (err == EINTR) continue;
      support::log::error(project_target, "error reading unity output: {}",
                          std::error_code(err, std::generic_category()).message());
      return;
    }
    if (n == 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
    // Chunks "ab\ncd" and "e\n" give the lines "ab" and "cde": the rest "cd" waits in `line` for
    // the next read.
    for (std::size_t lf = chunk.find('\n'); lf != std::string_view::npos; lf = chunk.find('\n')) {
      line.append(chunk.substr(0, lf));
      chunk.remove_prefix(lf + 1);
      // Tested on the joined line, so a "\r\n" split between two reads is still removed whole.
      if (line.ends_with('\r')) line.pop_back();
      if (!take_line(line, send)) return;
      line.clear();
    }
    line.append(chunk);
  }
  // The last line, without its line feed (its carriage return stays).
  if (!line.empty()) (void)take_line(line, send);
}

}  // namespace orvandel::commands::project
