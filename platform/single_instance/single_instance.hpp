#pragma once
// One running copy of the program per user. The first copy holds a lock
// file in a private per-user folder and listens on a Unix socket beside it;
// a later copy finds the lock taken, sends its argument list and working
// directory over the socket, waits for the receipt and ends.
//
// The folder is "$XDG_RUNTIME_DIR/<app id>" (else "/tmp/<app id>-<uid>"),
// created with mode 0700 and refused unless it is a real folder owned by the
// user with no access for anybody else. The listener accepts only peers of
// its own user id (checked with SO_PEERCRED), reads one message of at most
// `max_message_bytes` per connection, with a time limit, and serves one
// connection at a time.
//
// Message: "ORVH" then a count and, for each text, its length and bytes, all
// numbers 32-bit big-endian; the arguments first, the working directory last.
// Texts are bytes: nothing is re-encoded. The receipt is the single byte 1.

#include <atomic>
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

inline constexpr std::string_view log_target = "platform::single_instance";
inline constexpr std::size_t max_message_bytes = 256 * 1024;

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

/// The private folder, created when missing; an error when it exists but is
/// not a folder of this user closed to others.
[[nodiscard]] std::expected<std::filesystem::path, support::error::IoError> runtime_folder(std::string_view app_id);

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
  /// Connections refused so far (another user, an oversized or broken message).
  [[nodiscard]] std::size_t refused() const { return refused_.load(); }

 private:
  friend struct Starter;
  Listener() = default;
  void serve();
  void serve_one(int fd);

  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::filesystem::path socket_path_;
  Handler handler_;
  std::atomic<std::size_t> refused_ = 0;
  std::thread thread_;
};

/// This copy is the first: it listens now.
struct Primary {
  std::unique_ptr<Listener> listener;
};
/// Another copy runs and has received `own`; this one should end (status 0).
struct HandedOver {};

/// Becomes the first copy in `folder` (calling `handler` on the listener's
/// thread for each later start), or hands `own` to the copy that is.
[[nodiscard]] std::expected<std::variant<Primary, HandedOver>, support::error::IoError> start(
    const std::filesystem::path& folder, const HandOver& own, Handler handler);

/// Sends one message to the socket and waits for the receipt.
[[nodiscard]] std::expected<void, support::error::IoError> send(const std::filesystem::path& socket_path,
                                                                const HandOver& message);

}  // namespace platform::single_instance
