// Installing an update of 200 MB (a .tar.gz of 200 files of random bytes)
// from a fake update host on 127.0.0.1, timed in one run:
//   - ours: `install_update` as the command runs it (the download into
//     memory with its SHA-256, the minisign check of its BLAKE2b-512 digest,
//     the write into the private folder, the confined unpack and the swap of
//     the installation folder; the start of the new program is left out);
//   - `curl -so` of the same address, `sha256sum` of the file and `tar -xzf`.
// Prints both times and their ratio; the aim is ours at or below the three
// tools together. Exits with 1 when the aim is missed.
//
//   update_install_bench [--mb N]

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/crypto/digest.hpp>
#include <support/testing/archive_builder.hpp>
#include <support/testing/xorshift.hpp>

#include <orvandel/state/http_client.hpp>
#include <orvandel/updater/install.hpp>

#include "../support/tests/fake_http_server.hpp"
#include "../velmoth-gui/tests/support/minisign_signer.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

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

int run_command(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mb = 200;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--mb") == 0) mb = std::strtoull(argv[i + 1], nullptr, 10);
  }
  const fs::path dir = fs::temp_directory_path() / "orvandel-update-install-bench";
  fs::remove_all(dir);
  fs::create_directories(dir);

  // Random bytes: the archive is about as large as what it holds.
  std::vector<support::testing::ArchiveEntry> entries;
  entries.push_back(support::testing::ArchiveEntry::file("orvandel-1.3.0/orvandel", "#!/bin/sh\n", 0755));
  support::testing::XorShift64 rng;
  const std::uint64_t files = 200;
  for (std::uint64_t i = 0; i < files; ++i) {
    std::string data(mb * 1'000'000 / files, '\0');
    for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
      const std::uint64_t v = rng.next();
      std::memcpy(data.data() + k, &v, 8);
    }
    entries.push_back(
        support::testing::ArchiveEntry::file(fmt::format("orvandel-1.3.0/lib/f{:03}.bin", i), std::move(data)));
  }
  const fs::path archive_path = dir / "release.tar.gz";
  support::testing::write_archive(archive_path, entries, support::testing::ArchiveCompression::Gzip);
  entries.clear();
  const std::string archive = read_file(archive_path);
  fmt::print("archive: {:.1f} MB\n", static_cast<double>(archive.size()) / 1e6);

  support::testing::FakeHttpServer server;
  server.server.Get("/release.tar.gz", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(archive.size(), "application/octet-stream",
                             [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(archive.data() + offset, std::min<std::size_t>(length, 1 << 20));
                             });
  });
  server.start();
  const std::string url = server.url("/release.tar.gz");

  // A per-user installation registered in a local data folder of the run.
  const fs::path install = dir / "apps/orvandel";
  fs::create_directories(install);
  std::ofstream(install / "orvandel") << "#!/bin/sh\n";
  fs::permissions(install / "orvandel", fs::perms::owner_all);
  fs::create_directories(dir / "local/orvandel");
  std::ofstream(dir / "local/orvandel/install-path") << install.string() << "\n";
  ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);

  const orvandel::testing::MinisignSigner signer;
  orvandel::updater::UpdateCheckResult result;
  result.latest_version = "1.3.0";
  result.updater_status = orvandel::updater::UpdaterStatus::Updatable;
  orvandel::updater::ReleaseManifestPlatform platform;
  platform.url = url;
  platform.signature = signer.signature_text(archive, "version:1.3.0 platform:linux-x86_64");
  platform.sha256 =
      support::crypto::to_hex(support::crypto::digest_of(support::crypto::DigestAlgorithm::Sha256, archive));
  auto client = orvandel::state::new_http_client();
  if (!client) return 2;
  result.installer = orvandel::updater::UpdateInstaller{
      .platform = platform, .client = client->client, .install_kind = orvandel::updater::UpdateInstallKind::User};
  std::uint64_t received = 0;
  bool exited = false;
  const auto started = Clock::now();
  Clock::time_point downloaded{};
  const orvandel::updater::InstallRun run{
      .program_path = (install / "orvandel").string(),
      .platform_key = "linux-x86_64",
      .public_key = signer.public_key_text(),
      .on_progress = [&](std::uint64_t n, std::optional<std::uint64_t>) { received += n; },
      .on_complete = [&] { downloaded = Clock::now(); },
      .start = [](const fs::path&) -> std::expected<void, support::error::IoError> { return {}; },
      .exit = [&](int) { exited = true; }};

  std::expected<void, orvandel::updater::UpdaterError> installed;
  const double ours = seconds([&] { installed = orvandel::updater::install_update(result, run); });
  if (!installed || !exited || received != archive.size()) {
    std::fprintf(stderr, "the install failed: %s\n", installed ? "no exit" : installed.error().to_string().c_str());
    return 2;
  }

  const fs::path tools = dir / "tools";
  fs::create_directories(tools / "tree");
  const double baseline = seconds([&] {
    const std::string file = (tools / "release.tar.gz").string();
    if (run_command(fmt::format("curl -so '{}' '{}' && sha256sum '{}' >/dev/null && tar -xzf '{}' -C '{}'", file, url,
                                file, file, (tools / "tree").string())) != 0) {
      std::fprintf(stderr, "the tools failed\n");
      std::exit(2);
    }
  });
  fmt::print("ours (download, SHA-256, minisign, write, unpack, swap): {:.2f} s\n", ours);
  fmt::print("  of which the download and its checks:                  {:.2f} s\n",
             std::chrono::duration<double>(downloaded - started).count());
  fmt::print("curl -so + sha256sum + tar -xzf:                           {:.2f} s\n", baseline);
  fmt::print("ratio: {:.2f} (aim: at most 1.00)\n", ours / baseline);
  fs::remove_all(dir);
  return ours <= baseline ? 0 : 1;
}
