#pragma once
// The fake server of fake_http_server.hpp spoken over TLS: a certificate for
// 127.0.0.1 signed by a throwaway authority, whose certificate is written to
// `ca_file()` for `ClientOptions::ca_file`. Handlers are registered on
// `server` before `start`; every request is recorded before it is answered.

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>

#include <support/testing/test_authority.hpp>

#include "fake_http_server.hpp"

namespace support::testing {

class FakeHttpsServer {
 public:
  FakeHttpsServer() : server(authority_.server.get(), authority_.server_key.get()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "fake-https-XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) ca_dir_ = pattern;
    std::ofstream(ca_file(), std::ios::binary) << authority_.ca_pem();
    // Clients keep their connections open, each holding a server thread
    // until it closes: room for many at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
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
  FakeHttpsServer(const FakeHttpsServer&) = delete;
  FakeHttpsServer& operator=(const FakeHttpsServer&) = delete;
  ~FakeHttpsServer() {
    stop();
    std::error_code ec;
    if (!ca_dir_.empty()) std::filesystem::remove_all(ca_dir_, ec);
  }

  /// Binds (the port accepts connections from here on) and serves on a thread.
  void start() {
    port_ = server.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] {
      server.listen_after_bind();
      loop_ended_ = true;
    });
    while (!server.is_running() && !loop_ended_) std::this_thread::yield();
  }
  void stop() {
    if (thread_.joinable()) {
      server.stop();
      thread_.join();
    }
  }

  [[nodiscard]] int port() const { return port_; }
  /// "https://127.0.0.1:{port}".
  [[nodiscard]] std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  /// The origin followed by `path`.
  [[nodiscard]] std::string url(const std::string& path) const { return origin() + path; }
  /// The authority's certificate, to be trusted by the client under test.
  [[nodiscard]] std::filesystem::path ca_file() const { return ca_dir_ / "ca.pem"; }

  [[nodiscard]] std::vector<SeenRequest> requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }
  [[nodiscard]] std::size_t request_count() const {
    std::lock_guard lock(mutex_);
    return seen_.size();
  }

 private:
  TestAuthority authority_;
  std::filesystem::path ca_dir_;

 public:
  httplib::SSLServer server;

 private:
  int port_ = 0;
  std::atomic<bool> loop_ended_{false};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<SeenRequest> seen_;
};

}  // namespace support::testing
