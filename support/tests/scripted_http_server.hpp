#pragma once
// A fake HTTP/1.1 server for tests that need answers a real server library
// will not give: a status line without a reason phrase, header bytes exactly
// as written, a body shorter or longer than announced, a connection closed
// mid-body or without any answer, a body held back until the test lets it go.
// It listens on 127.0.0.1 with a port the system picks, reads one request per
// connection, asks the handler for the answer and closes the connection.

#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace support::testing {

struct ScriptedRequest {
  std::string method;
  /// The request target as sent ("/file?x=1").
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;

  /// The first header of that name (any letter case); empty when absent.
  [[nodiscard]] std::string header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() == name.size() && ::strncasecmp(n.data(), name.data(), n.size()) == 0) return v;
    }
    return {};
  }
  [[nodiscard]] bool has_header(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
      return h.first.size() == name.size() && ::strncasecmp(h.first.data(), name.data(), name.size()) == 0;
    });
  }
};

struct ScriptedAnswer {
  /// The status line and the header lines, each without its line break, sent
  /// as they stand; the server adds "Connection: close" (and the
  /// Transfer-Encoding header of a chunked body). Empty: the connection is
  /// closed without an answer.
  std::vector<std::string> head;
  /// The body (never sent for HEAD); the test keeps the bytes alive.
  std::string_view body;
  /// Sends the body in chunked framing.
  bool chunked = false;
  /// Closes the connection once this many body bytes are out.
  std::optional<std::size_t> cut_after;
  /// The body goes out in pieces of this size...
  std::size_t piece = std::size_t{256} << 10;
  /// ...and this is called before each piece with the count sent so far;
  /// false closes the connection there.
  std::function<bool(std::size_t sent)> before_piece;
};

/// An answer with this status line and these header lines, and this body.
inline ScriptedAnswer answer(std::vector<std::string> head, std::string_view body = {}) {
  ScriptedAnswer a;
  a.head = std::move(head);
  a.body = body;
  return a;
}

class ScriptedHttpServer {
 public:
  using Handler = std::function<ScriptedAnswer(const ScriptedRequest&)>;

  explicit ScriptedHttpServer(Handler handler) : handler_(std::move(handler)) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(listen_fd_, 64);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ScriptedHttpServer(const ScriptedHttpServer&) = delete;
  ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;
  /// Closes every connection and waits for their threads; a handler or a
  /// `before_piece` that waits must have been released by then.
  ~ScriptedHttpServer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(listen_fd_);
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(connections_);
    }
    for (auto& t : threads) t.join();
  }

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  /// The requests received so far, in arrival order.
  [[nodiscard]] std::vector<ScriptedRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void accept_loop() {
    for (;;) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::lock_guard lock(mutex_);
      if (stopping_) {
        ::close(fd);
        return;
      }
      open_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  static std::optional<ScriptedRequest> read_request(int fd) {
    std::string data;
    char buffer[4096];
    while (data.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return std::nullopt;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    ScriptedRequest request;
    std::string_view rest(data);
    rest = rest.substr(0, rest.find("\r\n\r\n") + 2);
    auto line_end = rest.find("\r\n");
    std::string_view line = rest.substr(0, line_end);
    rest.remove_prefix(line_end + 2);
    auto sp1 = line.find(' ');
    auto sp2 = line.find(' ', sp1 + 1);
    request.method = std::string(line.substr(0, sp1));
    request.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    while (!rest.empty()) {
      line_end = rest.find("\r\n");
      line = rest.substr(0, line_end);
      rest.remove_prefix(line_end + 2);
      auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return request;
  }

  void serve(int fd) {
    if (auto request = read_request(fd)) {
      {
        std::lock_guard lock(mutex_);
        seen_.push_back(*request);
      }
      answer(fd, request->method == "HEAD", handler_(*request));
    }
    std::lock_guard lock(mutex_);
    open_.erase(std::find(open_.begin(), open_.end(), fd));
    ::close(fd);
  }

  static void answer(int fd, bool head_only, const ScriptedAnswer& a) {
    if (a.head.empty()) return;
    std::string head;
    for (const auto& line : a.head) head += line + "\r\n";
    head += "Connection: close\r\n";
    if (a.chunked) head += "Transfer-Encoding: chunked\r\n";
    head += "\r\n";
    if (!send_all(fd, head) || head_only) return;
    const std::size_t end = std::min(a.body.size(), a.cut_after.value_or(a.body.size()));
    for (std::size_t sent = 0; sent < end;) {
      if (a.before_piece && !a.before_piece(sent)) return;
      const std::size_t n = std::min(a.piece, end - sent);
      std::string_view piece = a.body.substr(sent, n);
      if (a.chunked) {
        char size[32];
        const int len = std::snprintf(size, sizeof size, "%zx\r\n", n);
        if (!send_all(fd, std::string_view(size, static_cast<std::size_t>(len))) || !send_all(fd, piece) ||
            !send_all(fd, "\r\n")) {
          return;
        }
      } else if (!send_all(fd, piece)) {
        return;
      }
      sent += n;
    }
    if (a.cut_after && *a.cut_after < a.body.size()) return;
    if (a.chunked) send_all(fd, "0\r\n\r\n");
  }

  Handler handler_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  bool stopping_ = false;
  std::vector<int> open_;
  std::vector<std::thread> connections_;
  std::vector<ScriptedRequest> seen_;
};

/// A gate that held-back bodies wait at until the test opens it; it opens by
/// itself when it goes out of scope (declare it after the server, so that it
/// opens before the server waits for its connections).
class Gate {
 public:
  ~Gate() { open(); }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  /// Counts one arrival, then waits until the gate is open.
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  /// Waits until `n` callers have arrived at the gate; false when they have
  /// not after a minute (the code under test is stuck).
  [[nodiscard]] bool wait_for_arrivals(std::size_t n) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::minutes(1), [&] { return waiting_ >= n; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
  std::size_t waiting_ = 0;
};

}  // namespace support::testing
