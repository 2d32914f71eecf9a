#include <platform/single_instance/single_instance.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <support/log/log.hpp>

namespace platform::single_instance {

using support::error::ErrorKind;
using support::error::IoError;

namespace {

constexpr std::string_view kMagic = "ORVH";
constexpr std::string_view kLockName = "instance.lock";
constexpr std::string_view kSocketName = "instance.sock";
constexpr int kIoTimeoutSeconds = 5;

void put_u32(std::string& out, std::uint32_t v) {
  out.push_back(static_cast<char>(v >> 24));
  out.push_back(static_cast<char>(v >> 16));
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v));
}

bool get_u32(std::string_view& in, std::uint32_t& v) {
  if (in.size() < 4) return false;
  v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(in[i]);
  in.remove_prefix(4);
  return true;
}

void set_timeouts(int fd) {
  timeval tv{kIoTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::expected<sockaddr_un, IoError> address_of(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) {
    return std::unexpected(IoError(ErrorKind::InvalidInput, "socket path too long: " + p));
  }
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::string encode(const HandOver& message) {
  std::string out(kMagic);
  put_u32(out, static_cast<std::uint32_t>(message.args.size() + 1));
  for (const auto& a : message.args) {
    put_u32(out, static_cast<std::uint32_t>(a.size()));
    out += a;
  }
  put_u32(out, static_cast<std::uint32_t>(message.cwd.size()));
  out += message.cwd;
  return out;
}

std::optional<HandOver> decode(std::string_view in) {
  if (in.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  in.remove_prefix(kMagic.size());
  std::uint32_t count = 0;
  if (!get_u32(in, count) || count == 0 || count > in.size() / 4) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t len = 0;
    if (!get_u32(in, len) || len > in.size()) return std::nullopt;
    texts.emplace_back(in.substr(0, len));
    in.remove_prefix(len);
  }
  if (!in.empty()) return std::nullopt;
  HandOver out;
  out.cwd = std::move(texts.back());
  texts.pop_back();
  out.args = std::move(texts);
  return out;
}

std::expected<std::filesystem::path, IoError> runtime_folder(std::string_view app_id) {
  std::filesystem::path folder;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    folder = std::filesystem::path(runtime) / app_id;
  } else {
    folder = std::filesystem::path("/tmp") / (std::string(app_id) + "-" + std::to_string(::geteuid()));
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(IoError::from_errno(errno, "failed to create " + folder.string()));
  }
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno, "failed to inspect " + folder.string()));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return std::unexpected(IoError(ErrorKind::PermissionDenied,
                                   "refusing " + folder.string() + ": not a private folder of this user"));
  }
  return folder;
}

std::expected<void, IoError> send(const std::filesystem::path& socket_path, const HandOver& message) {
  auto addr = address_of(socket_path);
  if (!addr) return std::unexpected(addr.error());
  const std::string bytes = encode(message);
  if (bytes.size() > max_message_bytes) {
    return std::unexpected(IoError(ErrorKind::InvalidInput, "the argument list is too long to hand over"));
  }
  int fd = -1;
  // The first copy may hold the lock a moment before its socket listens.
  for (int attempt = 0;; ++attempt) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno, "failed to create a socket"));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) break;
    const int err = errno;
    ::close(fd);
    if ((err != ENOENT && err != ECONNREFUSED) || attempt >= 50) {
      return std::unexpected(IoError::from_errno(err, "failed to reach the running copy at " + socket_path.string()));
    }
    ::usleep(20'000);
  }
  set_timeouts(fd);
  std::expected<void, IoError> result;
  char receipt = 0;
  if (!write_all(fd, bytes) || ::shutdown(fd, SHUT_WR) != 0) {
    result = std::unexpected(IoError::from_errno(errno, "failed to hand the arguments over"));
  } else if (::recv(fd, &receipt, 1, 0) != 1 || receipt != 1) {
    result = std::unexpected(IoError(ErrorKind::UnexpectedEof, "the running copy did not confirm the hand-over"));
  }
  ::close(fd);
  return result;
}

struct Starter {
  [[nodiscard]] static std::expected<std::variant<Primary, HandedOver>, IoError> run(const std::filesystem::path& folder,
                                                                        const HandOver& own, Handler handler) {
    const std::filesystem::path lock_path = folder / kLockName;
    const std::filesystem::path socket_path = folder / kSocketName;
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return std::unexpected(IoError::from_errno(errno, "failed to open " + lock_path.string()));
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(lock_fd);
      if (err != EWOULDBLOCK) return std::unexpected(IoError::from_errno(err, "failed to lock " + lock_path.string()));
      if (auto sent = send(socket_path, own); !sent) return std::unexpected(sent.error());
      return HandedOver{};
    }

    std::unique_ptr<Listener> l(new Listener());
    l->lock_fd_ = lock_fd;
    l->socket_path_ = socket_path;
    l->handler_ = std::move(handler);
    auto addr = address_of(socket_path);
    if (!addr) return std::unexpected(addr.error());
    // A socket left by a copy that ended without cleaning up: the lock is ours now.
    ::unlink(socket_path.c_str());
    l->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l->listen_fd_ < 0) return std::unexpected(IoError::from_errno(errno, "failed to create a socket"));
    if (::bind(l->listen_fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
        ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(l->listen_fd_, 8) != 0) {
      return std::unexpected(IoError::from_errno(errno, "failed to listen on " + socket_path.string()));
    }
    if (::pipe2(l->wake_, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno, "failed to create a pipe"));
    l->thread_ = std::thread([raw = l.get()] { raw->serve(); });
    return Primary{std::move(l)};
  }
};

std::expected<std::variant<Primary, HandedOver>, IoError> start(const std::filesystem::path& folder, const HandOver& own,
                                                                 Handler handler) {
  return Starter::run(folder, own, std::move(handler));
}

Listener::~Listener() {
  if (thread_.joinable()) {
    const char stop = 0;
    (void)!::write(wake_[1], &stop, 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());
  }
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);  // releases the lock
}

void Listener::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      support::log::error(log_target, "waiting for later starts failed: {}", std::strerror(errno));
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve_one(fd);
  }
}

void Listener::serve_one(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
    ++refused_;
    support::log::warn(log_target, "refused a hand-over from user id {}", peer.uid);
    ::close(fd);
    return;
  }
  set_timeouts(fd);
  std::string bytes;
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) break;
    if (n < 0 || bytes.size() + static_cast<std::size_t>(n) > max_message_bytes) {
      ok = false;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  std::optional<HandOver> message = ok ? decode(bytes) : std::nullopt;
  if (!message) {
    ++refused_;
    support::log::warn(log_target, "refused a hand-over message that was too long, incomplete or malformed");
    ::close(fd);
    return;
  }
  const char receipt = 1;
  (void)write_all(fd, std::string_view(&receipt, 1));
  ::close(fd);
  if (handler_) handler_(std::move(*message));
}

}  // namespace platform::single_instance
