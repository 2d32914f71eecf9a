#pragma once
// One running copy of the program per user. The first copy holds a lock
// file in a private per-user folder and listens on a Unix socket beside it;
// a later copy finds the lock taken, sends its argument list and working
// directory over the socket, waits for the receipt and ends.
//
// The folder is "$XDG_RUNTIME_DIR/<app id>" (else "/tmp/<app id>-<uid>"),
// created with mode 0700 and used only when it is a real folder owned by the
// user that nobody else may write to. Anybody can plant a folder of that name
// in /tmp before the program first runs, so a folder that fails the test
// gives way to "<cache>/<app id>-instance-<host>" in the user's cache folder
// ($XDG_CACHE_HOME, else ~/.cache), under the same test. Every copy on the
// machine makes the same choice, so they still find each other.
//
// The listener accepts only peers of its own user id (checked with
// SO_PEERCRED) and serves every connection at once, each with one deadline
// for its whole message (at most `max_message_bytes`): a slow or idle peer
// holds up nobody but itself.
//
// Message: "ORVH" then a count and, for each text, its length and bytes, all
// numbers 32-bit big-endian; the arguments first, the working directory last.
// Texts are bytes: nothing is re-encoded. The receipt is the single byte 1.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <support/error/error.hpp>

namespace platform::single_instance {

inline constexpr std::string_view single_instance_target = "platform::single_instance";
inline constexpr std::size_t max_message_bytes = 256 * 1024;
inline constexpr std::chrono::milliseconds default_message_deadline{5000};

/// What a later start hands over.
struct HandOver {
  std::vector<std::string> args;
  std::string cwd;
  friend bool operator==(const HandOver&, const HandOver&) = default;
};

/// The message bytes of a hand-over.
std::string encode(const HandOver& message);
/// The hand-over of exactly one well-formed message, or none.
std::optional<HandOver> decode(std::string_view bytes);

struct FolderOptions {
  /// The environment (XDG_RUNTIME_DIR, XDG_CACHE_HOME, HOME); the process
  /// environment when empty.
  std::function<std::optional<std::string>(std::string_view)> env{};
};

/// The private folder of the hand-over (see above), created when missing; an
/// error only when neither place gives a folder of this user that nobody else
/// may write to.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> runtime_folder(
    std::string_view app_id, const FolderOptions& options = {});

struct ListenOptions {
  /// How long a peer has for its whole message, counted from when it is
  /// accepted.
  std::chrono::milliseconds message_deadline = default_message_deadline;
  /// Connections served at once; later ones wait in the socket's queue.
  std::size_t max_connections = 64;
};

using Handler = std::function<void(HandOver)>;

/// The first copy's side: holds the lock and serves the socket on a thread
/// of its own until destroyed (which closes the socket, removes it and
/// releases the lock).
class Listener {
 public:
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  [[nodiscard]] const std::filesystem::path& socket_path() const { return socket_path_; }
  /// Connections refused so far (another user; a message that was too long,
  /// malformed, or not complete by its deadline).
  [[nodiscard]] std::size_t refused() const { return refused_.load(); }

 private:
  friend struct Starter;
  Listener() = default;
  void serve();
  void finish(int fd, std::string_view bytes);

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  Handler handler_;
  ListenOptions options_;
  std::atomic<std::size_t> refused_ = 0;
  std::thread thread_;
};

/// This copy is the first: it listens now (no listener: it runs without the
/// hand-over).
struct Primary {
  std::unique_ptr<Listener> listener;
};
/// Another copy runs and has received `own`; this one should end (status 0).
struct HandedOver {};

/// Becomes the first copy in `folder` (calling `handler` on the listener's
/// thread for each later start), or hands `own` to the copy that is.
[[nodiscard]] std::expected<std::variant<Primary, HandedOver>, support::error::IoError> start(
    const std::filesystem::path& folder, const HandOver& own, Handler handler, ListenOptions options = {});

/// Sends one message to the socket and waits for the receipt.
[[nodiscard]] std::expected<void, support::error::IoError> send(const std::filesystem::path& socket_path,
                                                                const HandOver& message);

}  // namespace platform::single_instance
