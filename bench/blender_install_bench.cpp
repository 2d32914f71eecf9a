// Installing a generated Blender build (tar.xz of 5,000 files, 300 MB
// unpacked) served over TLS on 127.0.0.1 as the release index, timed in one
// run:
//   - ours: `blender_versions_download` called as the page calls it (the
//     download, the SHA-256 check against the ".sha256" beside it, the
//     confined unpack into the staging folder and the rename into place);
//   - `curl -so` of the same address, `sha256sum` of the file and `tar -xJf`.
// The unpacked trees are compared by file count and bytes. Prints the times
// and the ratios; the aims are the whole install within 1.3 times the three
// tools together, and the unpacking within 1.2 times tar (ours: from the
// "extracting" event to the answer). Exits with 1 when an aim is missed.
//
//   blender_install_bench [--files N] [--mb N]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/crypto/digest.hpp>
#include <support/json/json.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/archive_builder.hpp>
#include <support/testing/xorshift.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/blender/versions_dir.hpp>
#include <orvandel/commands/blender/arms.hpp>
#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

#include "../support/tests/fake_https_server.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The stream iterators copy the bytes unchanged, as binary mode does no translation. A file that
// cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Calls `run` once on the monotonic clock, so a change of the wall clock cannot skew the result.
// Whatever `run` returns is dropped, so callers report failure through a captured flag.
template <class F>
double seconds(F&& run) {
  const auto start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Folders are walked but not counted, so two trees that differ only in empty folders compare
// equal. The iterator throws when `root` does not exist, so call it only after both unpacks have
// succeeded.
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

// `std::system` returns a wait status, not an exit code, so it is decoded here. A command ended by
// a signal gives -1, and a tool that the shell cannot find gives 127, so a test against 0 catches
// both.
int run_command(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t files = 5'000;
  std::uint64_t mb = 300;
  // Options are read in pairs of name and value. An unknown name is skipped together with its
  // value, and a last name without a value is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--files") == 0) files = std::strtoull(argv[i + 1], nullptr, 10);
    if (std::strcmp(argv[i], "--mb") == 0) mb = std::strtoull(argv[i + 1], nullptr, 10);
  }
  const fs::path dir = fs::temp_directory_path() / "orvandel-blender-install-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);

  // Files of 6 bits of entropy per byte, so that xz has work on both sides.
  const std::string top = "blender-4.2.3-linux-x64/";
  std::vector<support::testing::ArchiveEntry> entries;
  entries.reserve(files + 1);
  entries.push_back(support::testing::ArchiveEntry::file(top + "blender", "#!/bin/sh\n", 0755));
  support::testing::XorShift64 rng;
  // Decimal megabytes, rounded down per file: 300 MB over 5,000 files is 60,000 bytes each.
  const std::uint64_t each = (mb * 1'000'000) / files;
  for (std::uint64_t i = 0; i < files; ++i) {
    std::string data(each, '\0');
    // One 64-bit random number fills eight bytes, each taking the low 6 bits of its own byte of
    // `v`. A low byte of 0xC5 gives 0x05, stored as 0x35; the range is 0x30 to 0x6F. The second
    // bound of the inner loop covers a size that is not a multiple of 8.
    for (std::size_t k = 0; k < data.size(); k += 8) {
      std::uint64_t v = rng.next();
      for (std::size_t b = 0; b < 8 && k + b < data.size(); ++b, v >>= 8)
        data[k + b] = static_cast<char>(0x30 + (v & 0x3F));
    }
    // The files are spread over 50 folders by the remainder: number 123 becomes
    // lib/d23/f00123.bin.
    entries.push_back(
        support::testing::ArchiveEntry::file(fmt::format("{}lib/d{:02}/f{:05}.bin", top, i % 50, i), std::move(data)));
  }
  const fs::path archive = dir / "source.tar.xz";
  const double made =
      seconds([&] { support::testing::write_archive(archive, entries, support::testing::ArchiveCompression::Xz, 1); });
  // Frees the unpacked contents, some 300 MB by default, before anything is timed.
  entries.clear();
  // The archive is served from memory, so the server reads no disk during either download.
  const std::string file = read_file(archive);
  fs::remove(archive);
  const std::string digest =
      support::crypto::to_hex(support::crypto::digest_of(support::crypto::DigestAlgorithm::Sha256, file));
  fmt::print("archive: {} files, {} MB unpacked, {:.1f} MB compressed (made in {:.1f} s)\n", files + 1, mb,
             static_cast<double>(file.size()) / 1e6, made);

  const std::string path = "/release/Blender4.2/blender-4.2.3-linux-x64.tar.xz";
  // Same layout as a line of `sha256sum` output: the hex digest, two spaces, the file name.
  const std::string sidecar = digest + "  blender-4.2.3-linux-x64.tar.xz\n";
  support::testing::FakeHttpsServer server;
  // The handler holds `file`, `path` and `sidecar` by reference. They are declared before
  // `server`, so they are destroyed after it.
  server.server.Get(R"(/.*)", [&](const httplib::Request& req, httplib::Response& res) {
    if (req.path == path) {
      // The library calls the provider again with a new offset until the whole size is sent; each
      // call writes at most 1 MiB.
      res.set_content_provider(file.size(), "application/octet-stream",
                               [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 return sink.write(file.data() + offset, std::min<std::size_t>(length, 1 << 20));
                               });
    } else if (req.path == path + ".sha256") {
      res.set_content(sidecar, "text/plain");
    } else {
      res.status = 404;
    }
  });
  server.start();
  // curl gets the same CA file below, so both sides check the server's certificate against it.
  auto client = orvandel::state::new_http_client({.ca_file = server.ca_file()});
  if (!client) {
    std::fprintf(stderr, "no HTTP client: %s\n", client.error().message.c_str());
    return 2;
  }

  // The command on the fake shell, with its own data folder.
  const fs::path data = dir / "data";
  const fs::path versions = data / "Blender";
  fs::create_directories(data / "velmoth");
  std::ofstream(data / "velmoth/gui-config.json") << "{}";
  // Points the install into the temporary folder. The override is process-wide state, so it is
  // cleared before the exit.
  orvandel::blender::set_versions_dir_override(versions.string());
  bool ok = true;
  double ours_total = 0;
  double ours_unpack = 0;
  {
    // The pools are held by pointer so that they can be ended first, while the dispatcher and the
    // shell that use them still exist. As plain locals declared here they would be destroyed last.
    auto workers = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-worker"});
    auto blocking = std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "bench-blocking"});
    orvandel::shell::FakeShell fake;
    fake.open_window("main");
    orvandel::commands::Dispatcher dispatcher(*workers);
    (void)fake.app()->state().manage(velmoth_vpm::io::DefaultEnvironmentIo(data));
    (void)fake.app()->state().manage_shared(
        std::make_shared<orvandel::state::GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(data), *blocking));
    (void)fake.app()->state().manage(orvandel::state::SharedHttpClient{client->client});
    (void)fake.app()->state().manage(orvandel::blender::BlenderEndpoints::at(server.origin()));
    orvandel::commands::blender::define_blender_arms(dispatcher, *blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    // Set by the listener, the last matching event winning. If none arrives it stays at the
    // clock's epoch, which makes the unpack time huge and misses the aim.
    Clock::time_point extracting{};
    const auto listener = fake.app()->listen("blender-download-progress", [&](const orvandel::shell::Event& e) {
      if (e.payload_json.find("\"extracting\"") != std::string::npos) extracting = Clock::now();
    });
    auto args = support::json::parse(
        fmt::format(R"({{"version":"4.2.3","url":"{}","folder":"Blender 4.2","channel":"Stable"}})", server.url(path)));
    const auto start = Clock::now();
    const auto answer = fake.call("blender_versions_download", std::move(*args)).wait();
    const auto end = Clock::now();
    fake.app()->unlisten(listener);
    // A failure only clears `ok`, so the later steps and the removal of the temporary folder still
    // run.
    if (!answer.ok) {
      std::fprintf(stderr, "install failed: %s\n", answer.json.c_str());
      ok = false;
    }
    ours_total = std::chrono::duration<double>(end - start).count();
    ours_unpack = std::chrono::duration<double>(end - extracting).count();
    workers.reset();
    blocking.reset();
  }

  // The common tools.
  const fs::path tools_download = dir / "tools.tar.xz";
  const fs::path tools_install = dir / "tools";
  fs::create_directories(tools_install);
  double tools_unpack = 0;
  // The outer time covers all three tools, while the inner one takes tar alone for the second
  // ratio.
  const double tools_total = seconds([&] {
    if (run_command(fmt::format("curl -so '{}' --cacert '{}' '{}'", tools_download.string(), server.ca_file().string(),
                                server.url(path))) != 0) {
      ok = false;
    }
    if (run_command(fmt::format("sha256sum '{}' > /dev/null", tools_download.string())) != 0) ok = false;
    tools_unpack = seconds([&] {
      if (run_command(fmt::format("tar -xJf '{}' -C '{}'", tools_download.string(), tools_install.string())) != 0) {
        ok = false;
      }
    });
  });

  // `ok` is tested first because a failed unpack may have left no folder to walk. tar keeps the
  // archive's top folder, so its tree is counted from there.
  if (ok && tally(versions / "Blender-4.2") != tally(tools_install / top)) {
    std::fprintf(stderr, "the unpacked trees differ\n");
    ok = false;
  }
  const double total_ratio = ours_total / tools_total;
  const double unpack_ratio = ours_unpack / tools_unpack;
  std::printf("install: ours %.2f s, curl + sha256sum + tar %.2f s, ratio %.2f (aim <= 1.30)\n", ours_total,
              tools_total, total_ratio);
  std::printf("unpack:  ours %.2f s, tar %.2f s, ratio %.2f (aim <= 1.20)\n", ours_unpack, tools_unpack, unpack_ratio);
  orvandel::blender::set_versions_dir_override(std::nullopt);
  fs::remove_all(dir);
  // Failed or differing installs exit with 2 before the ratios count. Otherwise both limits are
  // inclusive: 13 s against 10 s is 1.30 and passes.
  if (!ok) return 2;
  return total_ratio <= 1.30 && unpack_ratio <= 1.20 ? 0 : 1;
}
