/*
 * Collects a child's standard output and error into two bounded strings while holding the whole
 * run to one deadline. `captured` prepares the command so that the child has both pipes and leads
 * a group. `capture` then takes over the pipe ends, lets `drain` feed them to two `Kept` buffers,
 * joins each buffer's halves with `finish`, and waits for the exit status with whatever time is
 * left. When the deadline passes in either phase, `killed_after` ends the group and supplies the
 * error.
 */
#include <platform/process/capture.hpp>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include <support/text/duration.hpp>

namespace platform::process {

namespace {

using support::error::ErrorKind;
using support::error::IoError;
using Clock = std::chrono::steady_clock;

// Sole owner of a descriptor, with -1 meaning closed. Copying is deleted because two owners would
// close the same number twice, and by then it could belong to another file.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { close(); }
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] bool open() const { return fd_ >= 0; }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

/// One output stream as it is kept: the first half of the bound, then a
/// rolling window of the last half.
class Kept {
 public:
  explicit Kept(std::string& into) : head_(into) {}

  void append(const char* data, std::size_t size) {
    constexpr std::size_t half = MAX_CAPTURED_BYTES / 2;
    if (head_.size() < half) {
      const std::size_t take = std::min(size, half - head_.size());
      head_.append(data, take);
      data += take;
      size -= take;
    }
    if (size == 0) return;
    tail_.append(data, size);
    // Trimming waits until the tail has reached twice its share, so bytes are not shifted on every
    // append. With half at 524,288, a tail of 1,048,576 bytes is cut back to its last 524,288.
    if (tail_.size() >= 2 * half) {
      const std::size_t drop = tail_.size() - half;
      dropped_ += drop;
      tail_.erase(0, drop);
    }
  }

  /// Puts the tail after the head, with the note of what was left out.
  void finish() {
    constexpr std::size_t half = MAX_CAPTURED_BYTES / 2;
    // The tail may still hold up to twice its share here. A stream of 1,600,000 bytes ends with
    // 551,424 counted as dropped, while one of 1,000,000 comes out whole and without the note.
    if (tail_.size() > half) {
      const std::size_t drop = tail_.size() - half;
      dropped_ += drop;
      tail_.erase(0, drop);
    }
    if (dropped_ > 0) head_ += fmt::format("\n[… {} bytes left out …]\n", dropped_);
    head_ += tail_;
    tail_.clear();
    tail_.shrink_to_fit();
  }

 private:
  std::string& head_;
  std::string tail_;
  std::uint64_t dropped_ = 0;
};

/// Reads what is buffered in a pipe without waiting for more.
void read_rest(Fd& pipe, Kept& keep) {
  if (!pipe.open()) return;
  const int flags = ::fcntl(pipe.get(), F_GETFL);
  // A process left behind may still hold the write end, and a blocking read on the emptied pipe
  // would then hang. With this flag the read fails instead and the loop ends.
  if (flags >= 0) (void)::fcntl(pipe.get(), F_SETFL, flags | O_NONBLOCK);
  std::array<char, 8192> buffer{};
  for (;;) {
    const ssize_t n = ::read(pipe.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    keep.append(buffer.data(), static_cast<std::size_t>(n));
  }
  pipe.close();
}

/// Reads both pipes until both have ended or the child has; false when the
/// deadline came first.
std::expected<bool, IoError> drain(Child& child, Fd& out, Fd& err, Kept& kept_out, Kept& kept_err,
                                   Clock::time_point deadline) {
  std::array<char, 8192> buffer{};
  const auto read_error = [&] {
    return IoError::from_errno(errno, fmt::format("failed to read the output of {}", child.program()));
  };
  while (out.open() || err.open()) {
    // Rounded up, so that a remaining fraction of a millisecond counts as 1 and not as a passed
    // deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    std::array<pollfd, 2> fds{};
    std::array<std::pair<Fd*, Kept*>, 2> targets{};
    nfds_t count = 0;
    if (out.open()) {
      targets[count] = {&out, &kept_out};
      fds[count++] = pollfd{out.get(), POLLIN, 0};
    }
    if (err.open()) {
      targets[count] = {&err, &kept_err};
      fds[count++] = pollfd{err.get(), POLLIN, 0};
    }
    // Short rounds, so that the child's end is seen while a pipe stays open.
    const int timeout = static_cast<int>(std::min<std::int64_t>(left.count(), 20));
    const int ready = ::poll(fds.data(), count, timeout);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(read_error());
    }
    for (nfds_t i = 0; i < count; ++i) {
      // A hang-up sets `revents` too, even without POLLIN; the read then returns 0 and the pipe
      // leaves the next round.
      if (fds[i].revents == 0) continue;
      auto [pipe, keep] = targets[i];
      const ssize_t n = ::read(pipe->get(), buffer.data(), buffer.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return std::unexpected(read_error());
      }
      if (n == 0) {
        pipe->close();
      } else {
        keep->append(buffer.data(), static_cast<std::size_t>(n));
      }
    }
    if (ready == 0) {
      // A zero limit only checks for the end. If the child is reaped here it remembers its status,
      // which `capture` gets from its later `wait_for`.
      auto ended = child.wait_for(std::chrono::nanoseconds(0));
      if (!ended) return std::unexpected(std::move(ended.error()));
      if (*ended) {
        read_rest(out, kept_out);
        read_rest(err, kept_err);
      }
    }
  }
  return true;
}

/// Kills the child with its group and reaps it; the error of the limit, or
/// of the kill.
IoError killed_after(Child& child, Duration limit) {
  // The kill comes first because `wait` has no time limit of its own.
  if (auto k = child.kill(); !k) return std::move(k.error());
  if (auto reaped = child.wait(); !reaped) return std::move(reaped.error());
  return time_limit_error(child.program(), limit);
}

}  // namespace

IoError time_limit_error(std::string_view program, Duration limit) {
  return IoError(ErrorKind::Other,
                 fmt::format("{} did not exit within {}; it was killed", program, support::text::DurationText{limit}));
}

Command captured(Command command) {
  command.out = Stdio::Pipe;
  command.err = Stdio::Pipe;
  command.session = Session::OwnGroup;
  return command;
}

std::expected<CapturedRun, IoError> capture(Child& child, Duration limit) {
  const Clock::time_point deadline = Clock::now() + limit;
  Fd out(child.take_stdout());
  Fd err(child.take_stderr());
  CapturedRun run;
  Kept kept_out(run.out);
  Kept kept_err(run.err);
  auto drained = drain(child, out, err, kept_out, kept_err, deadline);
  kept_out.finish();
  kept_err.finish();
  if (!drained) {
    (void)killed_after(child, limit);
    return std::unexpected(std::move(drained.error()));
  }
  if (!*drained) return std::unexpected(killed_after(child, limit));
  // A program can close both streams and run on, so the wait gets the rest of the same deadline,
  // never a negative one.
  auto waited = child.wait_for(std::max(Duration(0), deadline - Clock::now()));
  if (!waited) return std::unexpected(std::move(waited.error()));
  if (!*waited) return std::unexpected(killed_after(child, limit));
  run.status = **waited;
  return run;
}

}  // namespace platform::process
