#pragma once
// A fake HTTP server for tests, on 127.0.0.1 with a port the system picks.
// Handlers are registered on `server` before `start`; every request it
// received is kept for the test to look at.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

namespace support::testing {

struct SeenRequest {
  std::string method;
  std::string path;
  /// Header names and values as received (the names in the server's case).
  std::vector<std::pair<std::string, std::string>> headers;

  [[nodiscard]] bool has_header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
      if (::strcasecmp(n.c_str(), name.c_str()) == 0) return true;
    }
    return false;
  }
  [[nodiscard]] std::string header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
      if (::strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    }
    return {};
  }
};

class FakeHttpServer {
 public:
  FakeHttpServer() {
    // Recorded before the handler answers, so a request is listed once its
    // answer has arrived.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      SeenRequest seen{req.method, req.path, {}};
      for (const auto& [n, v] : req.headers) {
        if (n != "REMOTE_ADDR" && n != "REMOTE_PORT" && n != "LOCAL_ADDR" && n != "LOCAL_PORT") {
          seen.headers.emplace_back(n, v);
        }
      }
      std::lock_guard lock(mutex_);
      seen_.push_back(std::move(seen));
      return httplib::Server::HandlerResponse::Unhandled;
    });
  }
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;
  ~FakeHttpServer() { stop(); }

  /// Binds (the port accepts connections from here on) and serves on a thread.
  void start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] {
      server.listen_after_bind();
      loop_ended_ = true;
    });
    // A stop before the server loop runs would be lost and the join would
    // never return, so wait until it runs (or has given up).
    while (!server.is_running() && !loop_ended_) std::this_thread::yield();
  }
  void stop() {
    if (thread_.joinable()) {
      server.stop();
      thread_.join();
    }
  }

  [[nodiscard]] int port() const { return port_; }
  /// "http://127.0.0.1:{port}" followed by `path`.
  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  [[nodiscard]] std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  httplib::Server server;

 private:
  int port_ = 0;
  std::atomic<bool> loop_ended_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

/// A port on 127.0.0.1 that was just bound and released, so that connecting
/// to it is refused.
inline int refused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

/// A port on 127.0.0.1 that accepts connections (the system completes them)
/// but never reads or answers, while this exists.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      std::abort();
    }
    port_ = ntohs(addr.sin_port);
  }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  ~SilentListener() { ::close(fd_); }

  [[nodiscard]] int port() const { return port_; }
  /// "http://127.0.0.1:{port}" followed by `path`.
  [[nodiscard]] std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace support::testing
