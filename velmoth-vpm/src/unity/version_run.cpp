#include <velmoth_vpm/unity/version_run.hpp>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include <platform/process/process.hpp>
#include <support/text/duration.hpp>
#include <support/text/utf8.hpp>
#include <support/text/white_space.hpp>
#include <velmoth_vpm/environment/user_repositories.hpp>

namespace velmoth_vpm::unity {

namespace fs = std::filesystem;
namespace process = platform::process;
using support::error::ErrorKind;
using support::error::IoError;
using version::UnityVersion;
using Clock = std::chrono::steady_clock;

namespace {

IoError invalid_input(std::string message) { return IoError(ErrorKind::InvalidInput, std::move(message)); }

struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int fd) : fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

IoError killed_after_limit(const process::Child& child, std::chrono::nanoseconds limit) {
  return IoError(ErrorKind::Other, fmt::format("{} did not exit within {}; it was killed", child.program(),
                                               support::text::DurationText{limit}));
}

std::expected<void, IoError> kill_and_reap(process::Child& child) {
  if (auto killed = child.kill(); !killed) return std::unexpected(std::move(killed.error()));
  if (auto reaped = child.wait(); !reaped) return std::unexpected(std::move(reaped.error()));
  return {};
}

/// Reads what is left in a pipe whose writer has ended, without waiting.
void read_rest(Fd& pipe, std::string* keep) {
  if (pipe.fd < 0) return;
  const int flags = ::fcntl(pipe.fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(pipe.fd, F_SETFL, flags | O_NONBLOCK);
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t n = ::read(pipe.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (keep) keep->append(buffer.data(), static_cast<std::size_t>(n));
  }
  pipe.close();
}

/// Reads both pipes, keeping standard output, until both have ended or the
/// child has ended (what a process it left behind still holds open is not
/// waited for); false when the deadline came first.
std::expected<bool, IoError> drain(process::Child& child, Fd& out, Fd& err, std::string& stdout_bytes,
                                   Clock::time_point deadline) {
  std::array<char, 8192> buffer{};
  const auto read_error = [&] {
    return IoError::from_errno(errno, fmt::format("failed to read the output of {}", child.program()));
  };
  while (out.fd >= 0 || err.fd >= 0) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (out.fd >= 0) fds[count++] = pollfd{out.fd, POLLIN, 0};
    if (err.fd >= 0) fds[count++] = pollfd{err.fd, POLLIN, 0};
    // Short rounds, so that the child's end is seen while a pipe stays open.
    const int timeout = static_cast<int>(std::min<std::int64_t>(left.count(), 20));
    const int ready = ::poll(fds.data(), count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(read_error());
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      Fd& pipe = fds[i].fd == out.fd ? out : err;
      const ssize_t n = ::read(pipe.fd, buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::unexpected(read_error());
      }
      if (n == 0) {
        pipe.close();
      } else if (&pipe == &out) {
        stdout_bytes.append(buffer.data(), static_cast<std::size_t>(n));
      }
    }
    if (ready == 0) {
      auto ended = child.wait_for(std::chrono::nanoseconds(0));
      if (!ended) return std::unexpected(std::move(ended.error()));
      if (*ended) {
        read_rest(out, &stdout_bytes);
        read_rest(err, nullptr);
      }
    }
  }
  return true;
}

}  // namespace

std::vector<std::string> version_run_arguments(std::string_view project_path) {
  return {"-version", "-batchmode", "-quit", "-noUpm", "-nographics", "-projectPath", std::string(project_path),
          "-logfile"};
}

std::expected<ProgramOutput, IoError> run_for_output(const fs::path& program, std::vector<std::string> args,
                                                     std::chrono::nanoseconds limit) {
  process::Command command{.program = program,
                           .args = std::move(args),
                           .out = process::Stdio::Pipe,
                           .err = process::Stdio::Pipe,
                           .session = process::Session::OwnGroup};
  const Clock::time_point deadline = Clock::now() + limit;
  auto child = process::spawn(command);
  if (!child) return std::unexpected(std::move(child.error()));
  Fd out(child->take_stdout());
  Fd err(child->take_stderr());

  std::string output;
  auto drained = drain(*child, out, err, output, deadline);
  if (!drained || !*drained) {
    if (auto ended = kill_and_reap(*child); !ended) return std::unexpected(std::move(ended.error()));
    if (!drained) return std::unexpected(std::move(drained.error()));
    return std::unexpected(killed_after_limit(*child, limit));
  }
  const auto left = std::max(std::chrono::nanoseconds(0), deadline - Clock::now());
  auto waited = child->wait_for(left);
  if (!waited) return std::unexpected(std::move(waited.error()));
  if (!*waited) {
    if (auto ended = kill_and_reap(*child); !ended) return std::unexpected(std::move(ended.error()));
    return std::unexpected(killed_after_limit(*child, limit));
  }
  return ProgramOutput{**waited, std::move(output)};
}

std::expected<UnityVersion, IoError> call_unity_for_version(const fs::path& unity, const VersionRunOptions& options) {
  auto run = run_for_output(unity, version_run_arguments(environment::new_uuid_v4()), options.limit);
  if (!run) return std::unexpected(std::move(run.error()));
  if (!run->status.success()) {
    return std::unexpected(invalid_input(fmt::format("Unity exists with non zero value: {}", run->status.to_string())));
  }
  const std::string& output = run->stdout_bytes;

  const std::string_view first_word = std::string_view(output).substr(0, output.find(' '));
  if (!support::text::is_valid_utf8(first_word)) return std::unexpected(invalid_input("invalid version"));
  const std::string_view text = support::text::trim_white_space(first_word);
  auto version = UnityVersion::parse(text);
  if (!version) return std::unexpected(invalid_input(fmt::format("invalid version: {}", text)));
  return *version;
}

}  // namespace velmoth_vpm::unity
