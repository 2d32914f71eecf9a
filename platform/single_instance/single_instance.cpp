/*
 * Lets the holder of a file lock take over the arguments of later starts. `start` tries the lock
 * in the folder that `runtime_folder` picked: the winner builds a Listener and its thread, a loser
 * goes through `send` instead. The sender writes one encoded message, closes its writing side and
 * waits for a byte; `serve` gathers bytes until that end of stream, and `finish` decodes them,
 * answers and calls the handler. The lock decides who is first, never the socket file, so only its
 * holder may remove or bind the socket.
 */
#include <platform/single_instance/single_instance.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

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

// Takes four bytes off the front of `in`, so calls in a row walk through the message: 00 00 01 02
// reads as 258. On a shorter input neither argument changes.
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

// The path must leave room for its NUL: with Linux's 108-byte `sun_path`, 107 bytes are the
// longest accepted. `refusal_of` also calls this just to test the length.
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

// `send` may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL makes a
// closed peer an error here; without it SIGPIPE would end the process.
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

// The working directory is counted as one more text, so the count is never 0. For the argument
// "ab" and the directory "/" the message has 4 + 4 + (4 + 2) + (4 + 1) = 19 bytes.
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
  // Every text takes at least the 4 bytes of its length, so a count above a quarter of what is
  // left cannot be true. Checking it before `reserve` keeps a false count from asking for
  // gigabytes.
  if (!get_u32(in, count) || count == 0 || count > in.size() / 4) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t len = 0;
    if (!get_u32(in, len) || len > in.size()) return std::nullopt;
    texts.emplace_back(in.substr(0, len));
    in.remove_prefix(len);
  }
  // Bytes after the last text make the whole message invalid.
  if (!in.empty()) return std::nullopt;
  HandOver out;
  out.cwd = std::move(texts.back());
  texts.pop_back();
  out.args = std::move(texts);
  return out;
}

namespace {

std::optional<std::string> lookup(const FolderOptions& options, std::string_view name) {
  // A given `env` replaces the process environment entirely: a name it does not know is not looked
  // up there.
  if (options.env) return options.env(name);
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// Empty and relative values count as unset, since neither is an absolute path; the next source is
// then tried, ending with the user's entry in the password database.
std::optional<std::filesystem::path> cache_home(const FolderOptions& options) {
  if (auto cache = lookup(options, "XDG_CACHE_HOME"); cache && std::filesystem::path(*cache).is_absolute()) {
    return std::filesystem::path(*cache);
  }
  if (auto home = lookup(options, "HOME"); home && std::filesystem::path(*home).is_absolute()) {
    return std::filesystem::path(*home) / ".cache";
  }
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    // `pw_dir` points into `buffer`, so it must be copied into a path before returning.
    return std::filesystem::path(found->pw_dir) / ".cache";
  }
  return std::nullopt;
}

/// The machine's name as a file-name part: a home folder may be shared by
/// several machines, and a copy on one cannot reach a socket on another.
std::string host_part() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) return "localhost";
  std::string out;
  // At most 64 characters are kept, as the name becomes part of a socket path of limited length. A
  // character that is not plain becomes "_": "my host" gives "my_host".
  for (const char* c = name; *c != 0 && out.size() < 64; ++c) {
    const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                       *c == '-' || *c == '.' || *c == '_';
    out += plain ? *c : '_';
  }
  return out;
}

/// Creates `folder` when missing and says why it cannot serve, if it cannot.
std::optional<std::string> refusal_of(const std::filesystem::path& folder) {
  // An existing entry is no error yet: the checks below decide whether it will do. Only the last
  // folder of the path is made, so a missing parent is a refusal.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return fmt::format("{} cannot be created: {}", folder.string(), std::strerror(errno));
  }
  struct stat st {};
  // `lstat` describes the link itself; `stat` would follow it, and the test for a link could never
  // hold.
  if (::lstat(folder.c_str(), &st) != 0) return fmt::format("{} cannot be read: {}", folder.string(), std::strerror(errno));
  if (S_ISLNK(st.st_mode)) return fmt::format("{} is a symbolic link", folder.string());
  if (!S_ISDIR(st.st_mode)) return fmt::format("{} is not a folder", folder.string());
  if (st.st_uid != ::geteuid()) return fmt::format("{} belongs to user id {}", folder.string(), st.st_uid);
  // 022 are the write bits of group and others: 0755 passes, 0775 is refused.
  if ((st.st_mode & 022) != 0) {
    return fmt::format("{} may be written by others (permissions {:04o})", folder.string(), st.st_mode & 0777);
  }
  if (!address_of(folder / kSocketName)) return fmt::format("{} is too long a path for a socket", folder.string());
  return std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, IoError> runtime_folder(std::string_view app_id, const FolderOptions& options) {
  const std::string id(app_id);
  std::filesystem::path first;
  if (auto runtime = lookup(options, "XDG_RUNTIME_DIR"); runtime && std::filesystem::path(*runtime).is_absolute()) {
    first = std::filesystem::path(*runtime) / id;
  } else {
    // /tmp is shared by all users, so the user id is part of the name here, unlike in the runtime
    // directory.
    first = std::filesystem::path("/tmp") / (id + "-" + std::to_string(::geteuid()));
  }
  auto refused = refusal_of(first);
  if (!refused) return first;

  auto cache = cache_home(options);
  if (!cache) {
    return std::unexpected(IoError(ErrorKind::PermissionDenied,
                                   fmt::format("no private folder for the hand-over: {}; no cache folder either", *refused)));
  }
  const std::filesystem::path fallback = *cache / (id + "-instance-" + host_part());
  std::error_code ec;
  // The parents must exist before `refusal_of` makes the last folder. An error here needs no
  // handling of its own, because that `mkdir` then fails and gives the reason.
  std::filesystem::create_directories(*cache, ec);
  if (auto also = refusal_of(fallback)) {
    return std::unexpected(
        IoError(ErrorKind::PermissionDenied, fmt::format("no private folder for the hand-over: {}; {}", *refused, *also)));
  }
  support::log::warn(single_instance_target, "not using {}: {}; the hand-over uses {}", first.string(), *refused, fallback.string());
  return fallback;
}

std::expected<void, IoError> send(const std::filesystem::path& socket_path, const HandOver& message) {
  auto addr = address_of(socket_path);
  if (!addr) return std::unexpected(addr.error());
  const std::string bytes = encode(message);
  // The listener drops a longer message while reading it, so it is turned down here before
  // connecting, with a clearer error.
  if (bytes.size() > max_message_bytes) {
    return std::unexpected(IoError(ErrorKind::InvalidInput, "the argument list is too long to hand over"));
  }
  int fd = -1;
  // The first copy may hold the lock a moment before its socket listens.
  for (int attempt = 0;; ++attempt) {
    // Each attempt takes a new socket, as the state of one whose `connect` failed is not
    // specified.
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno, "failed to create a socket"));
    // Also bounds the wait in `connect` when the listener's queue is full.
    set_timeouts(fd);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) break;
    // Saved first, because `close` may change `errno`.
    const int err = errno;
    ::close(fd);
    // ENOENT means no socket file yet, ECONNREFUSED a file nobody listens on. Both can pass while
    // the first copy sets up, so they are tried again: 50 pauses of 20 ms, about a second, before
    // giving up.
    if ((err != ENOENT && err != ECONNREFUSED) || attempt >= 50) {
      return std::unexpected(IoError::from_errno(err, "failed to reach the running copy at " + socket_path.string()));
    }
    ::usleep(20'000);
  }
  std::expected<void, IoError> result;
  char receipt = 0;
  // Closing the writing side marks the end of the message. Without it the listener would keep
  // waiting for more and never send the receipt. A refusal shows as a connection closed without
  // that byte.
  if (!write_all(fd, bytes) || ::shutdown(fd, SHUT_WR) != 0) {
    result = std::unexpected(IoError::from_errno(errno, "failed to hand the arguments over"));
  } else if (::recv(fd, &receipt, 1, 0) != 1 || receipt != 1) {
    result = std::unexpected(IoError(ErrorKind::UnexpectedEof, "the running copy did not confirm the hand-over"));
  }
  ::close(fd);
  return result;
}

// The one friend of Listener: it alone creates one and fills its private fields, so a Listener
// handed to a caller is already serving.
struct Starter {
  [[nodiscard]] static std::expected<std::variant<Primary, HandedOver>, IoError> run(const std::filesystem::path& folder,
                                                                                   const HandOver& own, Handler handler,
                                                                                   ListenOptions options) {
    const std::filesystem::path lock_path = folder / kLockName;
    const std::filesystem::path socket_path = folder / kSocketName;
    const int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return std::unexpected(IoError::from_errno(errno, "failed to open " + lock_path.string()));
    // The kernel drops this lock when its descriptor is closed, also when the process crashes. The
    // file itself therefore means nothing and is left in place. O_CLOEXEC keeps programs started
    // later from inheriting the lock.
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      ::close(lock_fd);
      // EWOULDBLOCK alone says that another copy holds the lock; any other error must not be taken
      // for a running copy.
      if (err != EWOULDBLOCK) return std::unexpected(IoError::from_errno(err, "failed to lock " + lock_path.string()));
      if (auto sent = send(socket_path, own); !sent) return std::unexpected(sent.error());
      return HandedOver{};
    }

    // From here on the Listener owns the lock: each early return destroys it, and its destructor
    // closes whatever was opened so far.
    std::unique_ptr<Listener> l(new Listener());
    l->lock_fd_ = lock_fd;
    l->socket_path_ = socket_path;
    l->handler_ = std::move(handler);
    l->options_ = options;
    // With 0 places the listening socket would never be polled and no message accepted.
    if (l->options_.max_connections == 0) l->options_.max_connections = 1;
    auto addr = address_of(socket_path);
    if (!addr) return std::unexpected(addr.error());
    // A socket left by a copy that ended without cleaning up: the lock is ours now.
    ::unlink(socket_path.c_str());
    l->listen_fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l->listen_fd_ < 0) return std::unexpected(IoError::from_errno(errno, "failed to create a socket"));
    // The mode is narrowed before `listen`, so nobody can connect under a wider one. A sender
    // arriving between `bind` and `listen` gets ECONNREFUSED and tries again. The socket must not
    // block, since `serve` accepts until the queue is empty.
    if (::bind(l->listen_fd_, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 ||
        ::chmod(socket_path.c_str(), 0600) != 0 || ::listen(l->listen_fd_, 64) != 0 ||
        ::fcntl(l->listen_fd_, F_SETFL, O_NONBLOCK) != 0) {
      return std::unexpected(IoError::from_errno(errno, "failed to listen on " + socket_path.string()));
    }
    if (::pipe2(l->wake_, O_CLOEXEC) != 0) return std::unexpected(IoError::from_errno(errno, "failed to create a pipe"));
    // Started last, as `serve` reads the fields set above without a lock. The plain pointer stays
    // valid because the destructor joins the thread.
    l->thread_ = std::thread([raw = l.get()] { raw->serve(); });
    return Primary{std::move(l)};
  }
};

std::expected<std::variant<Primary, HandedOver>, IoError> start(const std::filesystem::path& folder, const HandOver& own,
                                                                 Handler handler, ListenOptions options) {
  return Starter::run(folder, own, std::move(handler), options);
}

// The thread ends first, since it uses the descriptors closed below. The lock goes last: if it
// were released before the `unlink`, a new first copy could bind its socket and have it removed.
// The handler must not destroy the Listener, as a thread cannot join itself.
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

// One thread does all the work, so `peers` needs no lock; only `refused_` is read from outside,
// and it is atomic. The handler runs on this thread too: while it runs, nothing is read or
// accepted.
void Listener::serve() {
  using Clock = std::chrono::steady_clock;
  // A connection whose message is still arriving.
  struct Peer {
    int fd = -1;
    Clock::time_point deadline;
    std::string bytes;
  };
  std::vector<Peer> peers;
  std::vector<pollfd> fds;
  auto drop = [&](std::size_t i) {
    ::close(peers[i].fd);
    peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
  };
  for (;;) {
    const auto now = Clock::now();
    // Runs from the back because `drop` moves the later peers down one place.
    for (std::size_t i = peers.size(); i-- > 0;) {
      if (peers[i].deadline > now) continue;
      ++refused_;
      support::log::warn(single_instance_target, "refused a hand-over that was not complete within {} ms",
                         options_.message_deadline.count());
      drop(i);
    }
    // fds: the wake pipe, the listening socket (left out while every place
    // is taken: poll skips a negative descriptor), then one per peer.
    fds.clear();
    fds.push_back({wake_[0], POLLIN, 0});
    fds.push_back({peers.size() < options_.max_connections ? listen_fd_ : -1, POLLIN, 0});
    // Without peers there is no deadline, and -1 waits until something happens.
    int timeout = -1;
    for (const Peer& p : peers) {
      fds.push_back({p.fd, POLLIN, 0});
      // Rounded up: with 0.4 ms left, rounding down would give 0 and the loop would spin until the
      // deadline. The upper bound keeps the value within an int; a longer deadline only means an
      // extra round.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(p.deadline - now).count();
      const int ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
      timeout = timeout < 0 ? ms : std::min(timeout, ms);
    }
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      support::log::error(single_instance_target, "waiting for later starts failed: {}", std::strerror(errno));
      break;
    }
    if (fds[0].revents != 0) break;

    // Read what each peer has sent so far; from the back, so that dropping
    // one keeps the places of those still to be read.
    for (std::size_t i = peers.size(); i-- > 0;) {
      // Peer i sits at fds[2 + i], which holds because new peers are added only after this loop.
      // Any event counts, so that `recv` also meets errors and hang-ups.
      if (fds[2 + i].revents == 0) continue;
      Peer& p = peers[i];
      bool ended = false;
      bool failed = false;
      char buffer[4096];
      for (;;) {
        const ssize_t n = ::recv(p.fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n == 0) {
          ended = true;
          break;
        }
        // Tested before appending, so one peer never holds more than the limit: 64 peers at 256
        // KiB make 16 MiB at most with the default options.
        if (n < 0 || p.bytes.size() + static_cast<std::size_t>(n) > max_message_bytes) {
          failed = true;
          break;
        }
        p.bytes.append(buffer, static_cast<std::size_t>(n));
      }
      if (failed) {
        ++refused_;
        support::log::warn(single_instance_target, "refused a hand-over message that was too long or broken off");
        drop(i);
      } else if (ended) {
        // Descriptor and bytes are moved out first, because `p` is no longer valid after the
        // erase. `finish` then closes the descriptor.
        const int fd = std::exchange(p.fd, -1);
        const std::string bytes = std::move(p.bytes);
        peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
        finish(fd, bytes);
      }
    }

    if ((fds[1].revents & POLLIN) == 0) continue;
    while (peers.size() < options_.max_connections) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) break;  // none left (or it went away again)
      ucred peer{};
      socklen_t len = sizeof peer;
      // The user id comes from the kernel, not from the message, and is compared before any byte
      // is read.
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) {
        ++refused_;
        support::log::warn(single_instance_target, "refused a hand-over from user id {}", peer.uid);
        ::close(fd);
        continue;
      }
      peers.push_back(Peer{fd, Clock::now() + options_.message_deadline, {}});
    }
  }
  // On stopping, unfinished peers are closed without a receipt, so their senders report an error.
  for (const Peer& p : peers) ::close(p.fd);
}

// Takes over `fd` and closes it on both paths. The receipt goes out before the handler runs: it
// confirms that the message arrived, not that it was acted on, and the later copy need not wait
// for the handler.
void Listener::finish(int fd, std::string_view bytes) {
  std::optional<HandOver> message = decode(bytes);
  if (!message) {
    ++refused_;
    support::log::warn(single_instance_target, "refused a hand-over message that was incomplete or malformed");
    ::close(fd);
    return;
  }
  // One byte always fits into the empty send buffer of a fresh connection.
  const char receipt = 1;
  (void)::send(fd, &receipt, 1, MSG_NOSIGNAL);
  ::close(fd);
  if (handler_) handler_(std::move(*message));
}

}  // namespace platform::single_instance
