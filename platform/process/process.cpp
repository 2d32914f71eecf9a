#include <platform/process/process.hpp>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

#include <array>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include <support/text/duration.hpp>

extern char** environ;

namespace platform::process {

using support::error::ErrorKind;
using support::error::IoError;

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

/// Closes what it holds when it goes out of scope.
struct FdSet {
  std::array<int, 6> fds{-1, -1, -1, -1, -1, -1};
  FdSet() = default;
  FdSet(const FdSet&) = delete;
  FdSet& operator=(const FdSet&) = delete;
  ~FdSet() {
    for (int& fd : fds) close_fd(fd);
  }
};

/// Reaps `pid` on a thread of its own once the process ends.
void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the process stays a zombie until the program ends.
  }
}

ExitStatus decode_status(int status) {
  if (WIFSIGNALED(status)) return ExitStatus{ExitStatus::Kind::Signalled, WTERMSIG(status)};
  return ExitStatus{ExitStatus::Kind::Exited, WEXITSTATUS(status)};
}

/// posix_spawn's attributes and file actions, released in any case.
struct SpawnSetup {
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_t actions{};
  bool attr_ok = false;
  bool actions_ok = false;
  SpawnSetup() {
    attr_ok = ::posix_spawnattr_init(&attr) == 0;
    actions_ok = ::posix_spawn_file_actions_init(&actions) == 0;
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (attr_ok) ::posix_spawnattr_destroy(&attr);
    if (actions_ok) ::posix_spawn_file_actions_destroy(&actions);
  }
};

/// The poll timeout, rounded up to whole milliseconds, until `deadline`
/// (-1: none); 0 once it has passed.
int poll_timeout(const std::optional<std::chrono::steady_clock::time_point>& deadline) {
  if (!deadline) return -1;
  const auto left = *deadline - std::chrono::steady_clock::now();
  if (left <= Duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > 1'000'000 ? 1'000'000 : static_cast<int>(ms);
}

}  // namespace

std::string ExitStatus::to_string() const {
  if (kind == Kind::Signalled) return fmt::format("signal: {}", value);
  return exit_code_text(static_cast<std::uint32_t>(value));
}

std::string exit_code_text(std::uint32_t code) {
  if ((code & 0x8000'0000u) != 0) return fmt::format("exit code: 0x{:08x}", code);
  return fmt::format("exit code: {}", code);
}

// ---- Child ----

Child::Child(pid_t pid, std::string program, bool leads_group, int in, int out, int err)
    : pid_(pid), program_(std::move(program)), leads_group_(leads_group), in_(in), out_(out), err_(err) {
  // The process is not reaped yet, so its id cannot name another one.
  // (A kernel without process descriptors leaves -1: the wait then looks
  // for the end every few milliseconds.)
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      program_(std::move(other.program_)),
      leads_group_(other.leads_group_),
      pidfd_(std::exchange(other.pidfd_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      status_(other.status_) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    program_ = std::move(other.program_);
    leads_group_ = other.leads_group_;
    pidfd_ = std::exchange(other.pidfd_, -1);
    in_ = std::exchange(other.in_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
    status_ = other.status_;
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() {
  close_fd(in_);
  close_fd(out_);
  close_fd(err_);
  close_fd(pidfd_);
  if (pid_ > 0 && !status_) reap_in_background(pid_);
  pid_ = -1;
}

int Child::take_stdin() { return std::exchange(in_, -1); }
int Child::take_stdout() { return std::exchange(out_, -1); }
int Child::take_stderr() { return std::exchange(err_, -1); }

std::expected<ExitStatus, IoError> Child::wait() {
  auto waited = wait_for(std::nullopt);
  if (!waited) return std::unexpected(std::move(waited.error()));
  return **waited;  // without a limit or a stop, only the end comes back
}

std::expected<std::optional<ExitStatus>, IoError> Child::wait_for(std::optional<Duration> limit, std::stop_token stop) {
  if (status_) return status_;
  if (pid_ <= 0) return std::unexpected(IoError(ErrorKind::InvalidInput, "no child to wait for"));
  std::optional<std::chrono::steady_clock::time_point> deadline;
  if (limit) deadline = std::chrono::steady_clock::now() + *limit;

  // A stop request wakes the poll through an event counter.
  int wake = -1;
  if (stop.stop_possible()) wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  struct CloseWake {
    int& fd;
    ~CloseWake() { close_fd(fd); }
  } close_wake{wake};
  auto wake_up = [wake] {
    const std::uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  };
  // Declared after the counter: it is unregistered before the counter closes.
  std::optional<std::stop_callback<decltype(wake_up)>> on_stop;
  if (wake >= 0) on_stop.emplace(stop, wake_up);

  for (;;) {
    int raw = 0;
    const pid_t reaped = ::waitpid(pid_, &raw, WNOHANG);
    if (reaped == pid_) {
      status_ = decode_status(raw);
      close_fd(pidfd_);
      return status_;
    }
    if (reaped < 0 && errno != EINTR) {
      return std::unexpected(IoError::from_errno(errno, fmt::format("failed to wait for {}", program_)));
    }
    if (stop.stop_requested()) return std::optional<ExitStatus>();
    int timeout = poll_timeout(deadline);
    if (timeout == 0) return std::optional<ExitStatus>();
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (pidfd_ >= 0) fds[count++] = pollfd{pidfd_, POLLIN, 0};
    if (wake >= 0) fds[count++] = pollfd{wake, POLLIN, 0};
    // Without a process descriptor the end is looked for every 10 ms.
    if (pidfd_ < 0 && (timeout < 0 || timeout > 10)) timeout = 10;
    if (::poll(fds.data(), count, timeout) < 0 && errno != EINTR) {
      return std::unexpected(IoError::from_errno(errno, fmt::format("failed to wait for {}", program_)));
    }
  }
}

std::expected<ExitStatus, IoError> Child::wait_with_limit(Duration limit) {
  auto waited = wait_for(limit);
  if (!waited) return std::unexpected(std::move(waited.error()));
  if (*waited) return **waited;
  if (auto killed = kill(); !killed) return std::unexpected(std::move(killed.error()));
  if (auto reaped = wait(); !reaped) return std::unexpected(std::move(reaped.error()));
  return std::unexpected(IoError(ErrorKind::Other, fmt::format("{} did not exit within {}; it was killed", program_,
                                                               support::text::DurationText{limit})));
}

std::expected<ExitStatus, IoError> Child::end(Duration grace) {
  if (status_) return *status_;
  if (auto asked = terminate(); !asked) return std::unexpected(std::move(asked.error()));
  auto waited = wait_for(grace);
  if (!waited) return std::unexpected(std::move(waited.error()));
  if (*waited) return **waited;
  if (auto killed = kill(); !killed) return std::unexpected(std::move(killed.error()));
  return wait();
}

std::expected<void, IoError> Child::terminate() { return signal(SIGTERM); }
std::expected<void, IoError> Child::kill() { return signal(SIGKILL); }

std::expected<void, IoError> Child::signal(int sig) {
  if (status_ || pid_ <= 0) return {};
  // Until the child is reaped its id (and its group's) stays its own.
  const pid_t target = leads_group_ ? -pid_ : pid_;
  if (::kill(target, sig) != 0 && errno != ESRCH) {
    return std::unexpected(IoError::from_errno(errno, fmt::format("failed to signal {}", program_)));
  }
  return {};
}

// ---- starting ----

namespace {

/// The program's environment with `additions` put in: a pair replaces every
/// variable of its name, a later pair an earlier one.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& additions) {
  std::vector<std::string> out;
  if (additions.empty()) return out;
  auto named = [](std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& pair : additions) replaced = replaced || named(entry, pair.first);
    if (!replaced) out.emplace_back(entry);
  }
  for (std::size_t i = 0; i < additions.size(); ++i) {
    bool later = false;
    for (std::size_t j = i + 1; j < additions.size(); ++j) later = later || additions[j].first == additions[i].first;
    if (!later) out.push_back(additions[i].first + '=' + additions[i].second);
  }
  return out;
}

/// `text` as a null-terminated pointer vector kept in `storage`.
char** pointers(std::vector<std::string>& text, std::vector<char*>& storage) {
  storage.clear();
  storage.reserve(text.size() + 1);
  for (auto& t : text) storage.push_back(t.data());
  storage.push_back(nullptr);
  return storage.data();
}

}  // namespace

std::expected<Child, IoError> spawn(const Command& command) {
  const std::string program = command.program.string();
  auto failed = [&](int err) {
    return std::unexpected(IoError::from_errno(err, fmt::format("failed to start {}", program)));
  };
  if (program.empty()) return std::unexpected(IoError(ErrorKind::InvalidInput, "no program to start"));
  const std::string& folder = command.working_folder.native();
  if (folder.find('\0') != std::string::npos) {
    return std::unexpected(IoError(ErrorKind::InvalidInput,
                                   fmt::format("failed to start {}: the working folder holds a NUL byte", program)));
  }
  // The child changes its folder before it runs the program: a relative
  // path is made absolute here, so that it names the file it names for us.
  const bool looked_up = command.search_path && program.find('/') == std::string::npos;
  std::string file = program;
  if (!folder.empty() && !looked_up && command.program.is_relative()) {
    std::error_code ec;
    file = std::filesystem::absolute(command.program, ec).native();
    if (ec) return failed(ec.value());
  }

  SpawnSetup setup;
  if (!setup.attr_ok || !setup.actions_ok) return failed(ENOMEM);

  // fds[2k] is the program's end of stream k, fds[2k+1] the child's.
  FdSet pipes;
  const std::array<Stdio, 3> modes{command.in, command.out, command.err};
  for (int stream = 0; stream < 3; ++stream) {
    int rc = 0;
    switch (modes[stream]) {
      case Stdio::Null:
        rc = ::posix_spawn_file_actions_addopen(&setup.actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY,
                                                0);
        break;
      case Stdio::Pipe: {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) return failed(errno);
        // ends[0] reads; the child reads its standard input and writes the others.
        pipes.fds[2 * stream] = stream == 0 ? ends[1] : ends[0];
        pipes.fds[2 * stream + 1] = stream == 0 ? ends[0] : ends[1];
        rc = ::posix_spawn_file_actions_adddup2(&setup.actions, pipes.fds[2 * stream + 1], stream);
        break;
      }
      case Stdio::Inherit: break;
    }
    if (rc != 0) return failed(rc);
  }
  // Nothing but the three streams reaches the child: no lock file, socket
  // or pipe of the program that happens to lack close-on-exec.
  if (int rc = ::posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3); rc != 0) return failed(rc);
  if (!folder.empty()) {
    if (int rc = ::posix_spawn_file_actions_addchdir_np(&setup.actions, folder.c_str()); rc != 0) return failed(rc);
  }

  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none;
  sigset_t all;
  sigemptyset(&none);
  sigfillset(&all);
  (void)::posix_spawnattr_setsigmask(&setup.attr, &none);
  (void)::posix_spawnattr_setsigdefault(&setup.attr, &all);
  if (command.session == Session::OwnGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    (void)::posix_spawnattr_setpgroup(&setup.attr, 0);
  } else if (command.session == Session::New) {
    flags |= POSIX_SPAWN_SETSID;
  }
  if (int rc = ::posix_spawnattr_setflags(&setup.attr, flags); rc != 0) return failed(rc);

  std::vector<std::string> argv_text;
  argv_text.reserve(command.args.size() + 1);
  argv_text.push_back(command.arg0 ? *command.arg0 : program);
  argv_text.insert(argv_text.end(), command.args.begin(), command.args.end());
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text = child_environment(command.env);
  std::vector<char*> envp;
  char** const env = command.env.empty() ? environ : pointers(env_text, envp);

  // glibc's posix_spawn reports a failed exec (and a failed file action) as
  // its own result: the child's error comes back before the call returns.
  pid_t pid = 0;
  const int rc = command.search_path ? ::posix_spawnp(&pid, file.c_str(), &setup.actions, &setup.attr, argv.data(), env)
                                     : ::posix_spawn(&pid, file.c_str(), &setup.actions, &setup.attr, argv.data(), env);
  if (rc != 0) return failed(rc);

  Child child(pid, program, command.session != Session::Same, std::exchange(pipes.fds[0], -1),
              std::exchange(pipes.fds[2], -1), std::exchange(pipes.fds[4], -1));
  return child;  // the child's ends close with `pipes`
}

std::expected<pid_t, IoError> spawn_detached(const Command& command) {
  if (command.in == Stdio::Pipe || command.out == Stdio::Pipe || command.err == Stdio::Pipe) {
    return std::unexpected(IoError(ErrorKind::InvalidInput, "a detached program cannot have piped streams"));
  }
  auto child = spawn(command);
  if (!child) return std::unexpected(std::move(child.error()));
  return child->pid();  // the handle goes; the process is reaped when it ends
}

}  // namespace platform::process
