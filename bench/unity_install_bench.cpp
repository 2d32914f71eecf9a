// Installing a generated editor archive (tar.xz of 20,000 files, 300 MB
// unpacked) from a local server, timed in one run:
//   - ours: the download (`download_with_retry`), the digest check
//     (`verify_installer_digest`, md5) and the unpack through the staging
//     folder (`place_editor`);
//   - `curl -s -o` of the same address, then `tar -xJf` of the file.
// The unpacked trees are compared by file count and bytes. Prints the times
// and the ratios; the aims are the whole install within 1.3 times curl and
// tar together, and the unpack within 1.2 times tar. Exits with 1 when an aim
// is missed.
//
//   unity_install_bench [--files N] [--mb N]

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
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
#include <orvandel/commands/unity_versions/install.hpp>
#include <platform/unity_installer/unity_installer.hpp>
#include <support/crypto/base64.hpp>
#include <support/crypto/digest.hpp>
#include <support/http/client.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/archive_builder.hpp>
#include <support/testing/xorshift.hpp>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

/// Serves one file at "/editor.tar.xz", one answer per connection, HEAD and GET.
class FileServer {
 public:
  // Keeps only a view of the bytes, so the string passed in must stay alive and unchanged until
  // the destructor has joined every connection thread. The socket is listening before the
  // constructor returns, so a client may connect at once.
  explicit FileServer(std::string_view file) : file_(file) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed address leaves the port at 0, which lets the kernel pick a free one; getsockname
    // then reads the chosen port back for `url`.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 64) != 0) std::abort();
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] {
      for (;;) {
        // Blocks until a client connects. A negative result ends the thread, and the destructor
        // relies on that to stop it.
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, c] { serve(c); });
      }
    });
  }
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;
  // The order matters: shutdown wakes the blocked accept4, the join waits for the acceptor to
  // leave its loop, and only then is the descriptor closed. Closing it first could let its number
  // be reused while the acceptor still calls accept4 on it.
  ~FileServer() {
    ::shutdown(fd_, SHUT_RDWR);
    acceptor_.join();
    ::close(fd_);
    // The acceptor is gone by now, so nothing can add to the list and it is walked without the
    // mutex.
    for (auto& t : connections_) t.join();
  }

  [[nodiscard]] std::string url() const { return fmt::format("http://127.0.0.1:{}/editor.tar.xz", port_); }

 private:
  // Loops because send may take only part of the bytes. MSG_NOSIGNAL makes a client that hung up
  // show as an error here; otherwise SIGPIPE would end the whole benchmark.
  static bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  // Owns `fd` and closes it on both ways out. The request is gathered until its blank line, since
  // it may arrive in several pieces, and its path is not looked at.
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
    const std::string head =
        fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n", file_.size());
    // A HEAD request gets the same header, with the full Content-Length, but no body.
    if (send_all(fd, head) && !request.starts_with("HEAD ")) (void)send_all(fd, file_);
    ::close(fd);
  }

  std::string_view file_;
  int fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Uses the steady clock, so a change of the system time cannot distort a result. Calls may be
// nested: the unpack is timed inside the total and counts in both.
template <class F>
double seconds(F&& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

/// File count and byte total of a tree.
std::pair<std::uint64_t, std::uint64_t> tally(const fs::path& root) {
  std::uint64_t files = 0;
  std::uint64_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) {
      ++files;
      bytes += e.file_size();
    }
  }
  return {files, bytes};
}

// Gives the command's exit code, or -1 when the shell did not end normally, so comparing with 0
// covers both kinds of failure.
int run_command(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t files = 20'000;
  std::uint64_t mb = 300;
  // Options are read as name and value pairs. Unknown names are skipped with their value, and a
  // last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--mb") == 0) mb = std::strtoull(argv[i + 1], nullptr, 10);
  }
  const fs::path dir = fs::temp_directory_path() / "orvandel-install-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);

  // Files of 6 bits of entropy per byte, so that xz has work on both sides.
  std::vector<support::testing::ArchiveEntry> entries;
  entries.reserve(files + 2);
  // Comes on top of the N generated files, which is why the summary prints `files + 1`.
  entries.push_back(support::testing::ArchiveEntry::file("Editor/Unity", "#!/bin/sh\n", 0755));
  support::testing::XorShift64 rng;
  // With the defaults this is 300,000,000 / 20,000 = 15,000 bytes per file. The division drops any
  // remainder, so other values may unpack to slightly less than the size asked for.
  const std::uint64_t each = (mb * 1'000'000) / files;
  for (std::uint64_t i = 0; i < files; ++i) {
    std::string data(each, '\0');
    for (std::size_t k = 0; k < data.size(); k += 8) {
      // One draw fills eight characters: each takes the low 6 bits of the next byte of `v`, giving
      // values from 0x30 to 0x6F. The inner bound on `k + b` cuts the last group short when the
      // size is no multiple of 8.
      std::uint64_t v = rng.next();
      for (std::size_t b = 0; b < 8 && k + b < data.size(); ++b, v >>= 8)
        data[k + b] = static_cast<char>(0x30 + (v & 0x3F));
    }
    // Spreads the files over 200 folders, 100 in each by default; file 205, for example, becomes
    // d005/f00205.bin.
    entries.push_back(support::testing::ArchiveEntry::file(fmt::format("Editor/Data/d{:03}/f{:05}.bin", i % 200, i),
                                                           std::move(data)));
  }
  const fs::path archive = dir / "source.tar.xz";
  const double made =
      seconds([&] { support::testing::write_archive(archive, entries, support::testing::ArchiveCompression::Xz, 1); });
  // Frees the unpacked contents before anything is compared; from here on only the compressed
  // archive is held in memory.
  entries.clear();
  const std::string file = read_file(archive);
  fmt::print("archive: {} files, {} MB unpacked, {:.1f} MB compressed (made in {:.1f} s)\n", files + 1, mb,
             static_cast<double>(file.size()) / 1e6, made);
  const std::string integrity =
      "md5-" + support::crypto::base64_encode(support::crypto::digest_of(support::crypto::DigestAlgorithm::Md5, file));

  // Declared after `file`, so it is destroyed first and its view never outlives the bytes.
  FileServer server(file);
  auto client = support::http::Client::create();
  if (!client) {
    std::fprintf(stderr, "no HTTP client: %s\n", client.error().message.c_str());
    return 2;
  }
  support::tasks::Pool pool;
  namespace uv = orvandel::commands::unity_versions;

  // Ours: download, check, unpack.
  const fs::path ours_download = dir / "ours.tar.xz";
  const fs::path ours_install = dir / "ours/2022.3.22f1";
  bool ok = true;
  double ours_unpack = 0;
  // Each step needs the one before it, so a failure clears `ok` and leaves the lambda early. The
  // times are then meaningless, but `ok` decides the exit code before the ratios do.
  const double ours_total = seconds([&] {
    auto url = support::url::Url::parse(server.url());
    auto downloaded = uv::download_with_retry(**client, *url, ours_download, "127.0.0.1", {}, {pool, {}, {}});
    if (!downloaded) {
      std::fprintf(stderr, "download failed: %s\n", std::string(downloaded.error().text()).c_str());
      ok = false;
      return;
    }
    // Counted in our total although the curl and tar side has no such step.
    if (auto verified = uv::verify_installer_digest(ours_download, integrity); !verified) {
      std::fprintf(stderr, "check failed: %s\n", std::string(verified.error().text()).c_str());
      ok = false;
      return;
    }
    ours_unpack = seconds([&] {
      if (auto placed = platform::unity_installer::place_editor(ours_download, ours_install); !placed) {
        std::fprintf(stderr, "unpack failed: %s\n", placed.error().to_string().c_str());
        ok = false;
      }
    });
  });

  // The common tools.
  const fs::path tools_download = dir / "tools.tar.xz";
  const fs::path tools_install = dir / "tools";
  // tar's -C needs an existing folder, so it is made before the clock starts.
  fs::create_directories(tools_install);
  double tools_unpack = 0;
  const double tools_total = seconds([&] {
    if (run_command(fmt::format("curl -s -o '{}' '{}'", tools_download.string(), server.url())) != 0) ok = false;
    tools_unpack = seconds([&] {
      if (run_command(fmt::format("tar -xJf '{}' -C '{}'", tools_download.string(), tools_install.string())) != 0) {
        ok = false;
      }
    });
  });

  // Skipped after a failure, because a tree may then be missing and walking a missing folder
  // throws.
  if (ok && tally(ours_install) != tally(tools_install)) {
    std::fprintf(stderr, "the unpacked trees differ\n");
    ok = false;
  }
  const double total_ratio = ours_total / tools_total;
  const double unpack_ratio = ours_unpack / tools_unpack;
  std::printf("install: ours %.2f s, curl + tar %.2f s, ratio %.2f (aim <= 1.30)\n", ours_total, tools_total,
              total_ratio);
  std::printf("unpack:  ours %.2f s, tar %.2f s, ratio %.2f (aim <= 1.20)\n", ours_unpack, tools_unpack, unpack_ratio);
  fs::remove_all(dir);
  // A failed step or differing trees end with 2, ahead of the aims, so 1 means only that a ratio
  // was too high. For example, totals of 12 s against 10 s pass at 1.20, but unpacks of 7.5 s
  // against 6 s give 1.25 and the exit code 1.
  if (!ok) return 2;
  return total_ratio <= 1.30 && unpack_ratio <= 1.20 ? 0 : 1;
}
