// Downloading a 256 MiB installer from a local server that sends at most
// 20 MiB/s per connection, timed in one run:
//   - `download_with_retry` against an address that accepts byte ranges (six
//     ranged connections at once);
//   - `download_with_retry` against an address that does not (one connection);
//   - `curl -o` of that same one-connection address.
// Each downloaded file is compared with the served bytes. Prints the times and
// the ratios; the aims are a parallel download at least 4 times faster than one
// connection, and one connection within 10% of curl. Exits with 1 when an aim
// is missed.
//
//   unity_download_bench [--mib N] [--rate-mib N]

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <orvandel/commands/unity_versions/downloader.hpp>
#include <support/http/client.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/xorshift.hpp>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

/// Serves one file at two addresses: "/ranged.bin" declares byte ranges in
/// its HEAD answer, "/plain.bin" does not. Every connection is paced to
/// `rate` bytes per second and closed after one answer.
class PacedServer {
 public:
  // The file is only viewed, not copied, so the caller's bytes must outlive the server. Listening
  // starts before the constructor returns, so a client can connect at once.
  PacedServer(std::string_view file, std::uint64_t rate) : file_(file), rate_(rate) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed address leaves the port at 0, which lets the kernel pick a free one; getsockname
    // then reads it back for `url`.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0) std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Each connection gets a thread of its own, so parallel ranges are paced independently of each
    // other. The loop ends when accept4 fails, which the destructor brings about.
    acceptor_ = std::thread([this] {
      for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, c] { serve(c); });
      }
    });
  }
  // The order matters: the shutdown wakes the blocked accept4, and the descriptor is closed only
  // once the acceptor has stopped using it. After that join nothing adds to `connections_`, so it
  // is walked without the lock.
  ~PacedServer() {
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(fd_);
    for (auto& t : connections_) t.join();
  }

  [[nodiscard]] std::string url(std::string_view path) const {
    return fmt::format("http://127.0.0.1:{}{}", port_, path);
  }

 private:
  // `send` may take only part of the bytes, so the rest is offered again. MSG_NOSIGNAL turns a
  // client that has gone away into a false answer instead of a SIGPIPE that would end the
  // benchmark.
  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Owns `fd` and closes it on both ways out. The request may arrive in several pieces, so it is
  // gathered up to the blank line that ends its headers.
  void serve(int fd) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      request.append(buffer, static_cast<std::size_t>(n));
    }
    const bool head_only = request.starts_with("HEAD ");
    // The spaces on both sides tie the match to a complete request target, as in "GET /ranged.bin
    // HTTP/1.1".
    const bool ranged_path = request.find(" /ranged.bin ") != std::string::npos;
    // Both ends are inclusive, as in HTTP ranges, so the length is `last - first + 1` throughout.
    std::uint64_t first = 0;
    std::uint64_t last = file_.size() - 1;
    bool partial = false;
    // curl writes "Range: bytes=a-b" (in any letter case of the name).
    std::string lower = request;
    // Lowering keeps every character at its place, so a position found in the copy is valid in
    // `request` too.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (auto at = lower.find("\r\nrange: bytes="); at != std::string::npos && !head_only) {
      const char* p = request.c_str() + at + std::strlen("\r\nrange: bytes=");
      char* end = nullptr;
      // For "bytes=100-199" the first number stops at the dash, `end + 1` starts the second, and
      // the body is 100 bytes long. An end beyond the file is cut to its last byte.
      first = std::strtoull(p, &end, 10);
      last = std::min<std::uint64_t>(std::strtoull(end + 1, nullptr, 10), file_.size() - 1);
      partial = true;
    }
    std::string head = partial ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n";
    head += fmt::format("Content-Length: {}\r\n", last - first + 1);
    if (partial) head += fmt::format("Content-Range: bytes {}-{}/{}\r\n", first, last, file_.size());
    // Only this header tells the two addresses apart; a GET with a range gets a 206 at either.
    if (ranged_path) head += "Accept-Ranges: bytes\r\n";
    head += "Connection: close\r\n\r\n";
    if (send_all(fd, head) && !head_only) {
      constexpr std::size_t piece = 64 << 10;
      const auto start = Clock::now();
      for (std::uint64_t sent = 0, total = last - first + 1; sent < total;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(piece, total - sent));
        if (!send_all(fd, file_.substr(first + sent, n))) break;
        sent += n;
        // Each piece is timed from the start of the body, not from the piece before, so small
        // delays do not add up. At 20 MiB/s the first 64 KiB are due after 3.125 ms. The product
        // fits 64 bits up to about 17 GiB sent.
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(sent * 1'000'000'000 / rate_));
      }
    }
    ::close(fd);
  }

  std::string_view file_;
  std::uint64_t rate_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  // Guards `connections_` while the acceptor adds to it.
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

// A file that cannot be opened reads as empty and so fails the comparison with the served bytes.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class F>
double seconds(F&& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mib = 256;
  std::uint64_t rate_mib = 20;
  // Options are read as name and value pairs: an unknown name is skipped with its value, and a
  // last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mib") == 0) mib = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--rate-mib") == 0) rate_mib = std::strtoull(argv[i + 1], nullptr, 10);
  }

  std::string file(mib << 20, '\0');
  support::testing::XorShift64 rng;
  // Varied content lets the comparison notice ranges written to the wrong place, which a uniform
  // file would hide. The size is a multiple of 8, so no tail is left unfilled.
  for (std::size_t i = 0; i + 8 <= file.size(); i += 8) {
    const std::uint64_t v = rng.next();
    std::memcpy(file.data() + i, &v, 8);
  }
  const fs::path dir = fs::temp_directory_path() / "orvandel-download-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);

  // Declared after `file`, so it is destroyed first and its threads never outlive the bytes they
  // send.
  PacedServer server(file, rate_mib << 20);
  auto client = support::http::Client::create();
  if (!client) {
    std::fprintf(stderr, "no HTTP client: %s\n", client.error().message.c_str());
    return 2;
  }
  support::tasks::Pool pool;
  bool all_intact = true;

  // Times one download into `dir`, then compares the result outside the timed part. One failure or
  // difference makes `all_intact` false for good.
  const auto ours = [&](const char* path, const char* name) {
    const fs::path target = dir / name;
    auto url = support::url::Url::parse(server.url(path));
    std::expected<void, orvandel::commands::CommandError> result;
    const double t = seconds([&] {
      result = orvandel::commands::unity_versions::download_with_retry(**client, *url, target, "127.0.0.1", {},
                                                                       {pool, {}, {}});
    });
    const bool intact = result && read_file(target) == file;
    all_intact = all_intact && intact;
    if (!result) std::fprintf(stderr, "%s failed: %s\n", name, std::string(result.error().text()).c_str());
    return t;
  };

  // The downloads run one after another, so they do not compete. By pacing alone, 256 MiB at 20
  // MiB/s take 12.8 s on one connection and about 2.1 s on six.
  const double parallel = ours("/ranged.bin", "parallel.bin");
  const double single = ours("/plain.bin", "single.bin");
  const fs::path curl_target = dir / "curl.bin";
  const std::string curl_command = fmt::format("curl -s -o '{}' '{}'", curl_target.string(), server.url("/plain.bin"));
  int curl_status = 0;
  const double curl = seconds([&] { curl_status = std::system(curl_command.c_str()); });
  // curl's result is kept apart from `all_intact`, so a failed curl is marked in its own row.
  const bool curl_intact = curl_status == 0 && read_file(curl_target) == file;

  const double mib_d = static_cast<double>(mib);
  fmt::print("{} MiB at {} MiB/s per connection\n", mib, rate_mib);
  fmt::print("  parallel ranges   {:7.2f} s  {:7.1f} MiB/s\n", parallel, mib_d / parallel);
  fmt::print("  one connection    {:7.2f} s  {:7.1f} MiB/s\n", single, mib_d / single);
  fmt::print("  curl -o           {:7.2f} s  {:7.1f} MiB/s{}\n", curl, mib_d / curl, curl_intact ? "" : "  (failed)");
  const double speedup = single / parallel;
  // Above 1 means slower than curl; 1.10 is the 10% allowance.
  const double against_curl = single / curl;
  fmt::print("one connection / parallel: {:.2f} (aim: at least 4)\n", speedup);
  fmt::print("one connection / curl:     {:.3f} (aim: at most 1.10)\n", against_curl);
  // Removed before the verdict, so a missed aim leaves no downloads behind either.
  fs::remove_all(dir);

  if (!all_intact) {
    std::fprintf(stderr, "a downloaded file differs from the served bytes\n");
    return 1;
  }
  // A missed aim and an altered file both exit with 1; 2 is kept for a client that could not be
  // created.
  return speedup >= 4.0 && curl_intact && against_curl <= 1.10 ? 0 : 1;
}
