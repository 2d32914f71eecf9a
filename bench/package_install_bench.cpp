// Installing packages, timed against common tools in one run:
//   - applying a plan of 20 packages (2 MB each) from the archive cache, against
//     `cp -r` of the same extracted files into an empty Packages folder;
//   - extracting one archive of 20,000 small files and one of about 200 MB,
//     against `bsdtar -xf` (when installed) and `unzip -q`.
// Each measurement is the median of three runs into fresh folders; the ratios
// (ours / theirs) are printed at the end. The aim is half of bsdtar's time on 8 cores.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <openssl/sha.h>

#include <velmoth_vpm/unity_project/apply_pending_changes.hpp>
#include <velmoth_vpm/utils/extract_zip.hpp>
#include <support/testing/xorshift.hpp>

#include "../velmoth-vpm/tests/support/package_collection_fixture.hpp"
#include "../velmoth-vpm/tests/support/zip_builder.hpp"

namespace fs = std::filesystem;
using namespace velmoth_vpm;

namespace {

// Synthetic packages and archives are generated under one scratch folder, then each job is timed
// through the library and through a shell command that does the same work. main calls
// compare_apply and compare_extraction; both hand a reset step and a timed step to median3, which
// times each run with seconds. A failed run ends the process, so a printed ratio rests on
// successful runs only. The folder's name is fixed, so main deletes it first to drop what an
// interrupted run left, and again at the end.
const fs::path kRoot = fs::temp_directory_path() / "orvandel-install-bench";

using Rng = support::testing::XorShift64;

/// Half text, half noise, so that Deflate has work of both kinds.
std::string content(Rng& rng, std::size_t size) {
  // Each round picks either a 63-byte line of text or 8 noise bytes, so the rounds split about
  // evenly, but by bytes text outweighs noise by about eight to one.
  std::string out;
  out.reserve(size);
  while (out.size() < size) {
    if ((rng.next() & 1) == 0) {
      out += "public class Generated { int value = 42; } // some source text\n";
    } else {
      for (int i = 0; i < 8; ++i) out += static_cast<char>(rng.next() & 0xff);
    }
  }
  // The last round can overshoot by up to 62 bytes; cutting back gives exactly the size asked for.
  out.resize(size);
  return out;
}

void write(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // caller reads or times anything.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

double seconds(const std::function<bool()>& run) {
  const auto start = std::chrono::steady_clock::now();
  if (!run()) {
    std::fprintf(stderr, "run failed\n");
    // Exiting here skips the cleanup at the end of main; the scratch folder then stays until the
    // next start removes it.
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

/// The median of three runs; `prepare` runs before each, untimed.
double median3(const std::function<void()>& prepare, const std::function<bool()>& run) {
  std::vector<double> t;
  for (int i = 0; i < 3; ++i) {
    // The reset is followed by a sync so that writing back its files, or those of the run before,
    // does not fall into the timed part.
    prepare();
    ::sync();
    t.push_back(seconds(run));
  }
  std::sort(t.begin(), t.end());
  // Times of 0.9, 0.5 and 0.6 sort to 0.5, 0.6, 0.9 and give 0.6, so one slow run does not shift
  // the result.
  return t[1];
}

// True only when the command exits with status 0. A time taken through this includes starting the
// shell and the tool.
bool shell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

void compare_extraction(const char* what, const fs::path& archive, support::tasks::Pool& pool) {
  const fs::path out = kRoot / "out";
  // Emptying the folder before every run keeps one tool from overwriting files another has left.
  auto fresh = [&] {
    fs::remove_all(out);
    fs::create_directories(out);
  };
  const double ours = median3(fresh, [&] {
    // Opening the archive belongs to the timed part, as the command line tools have to open it
    // too. A failed open gives false, which ends the bench.
    auto opened = support::zip::ZipArchive::open_file(archive);
    return opened && utils::extract_zip(*opened, io::ProjectRootIo(out), "x", &pool, 8).has_value();
  });
  const double unzip = median3(fresh, [&] { return shell("unzip -q -o '" + archive.string() + "' -d '" + out.string() + "'"); });
  std::printf("%s: ours %.3f s, unzip -q %.3f s (ratio %.2f)\n", what, ours, unzip, ours / unzip);
  // Probing first matters: a missing tool would otherwise count as a failed run and end the
  // process.
  if (shell("command -v bsdtar >/dev/null")) {
    const double bsdtar = median3(fresh, [&] { return shell("bsdtar -xf '" + archive.string() + "' -C '" + out.string() + "'"); });
    // Below 1 means ours is faster: 0.8 s against 2.0 s prints 0.40, which meets the aim.
    std::printf("%s: bsdtar -xf %.3f s (ratio %.2f, aim 0.50)\n", what, bsdtar, ours / bsdtar);
  } else {
    std::printf("%s: bsdtar not installed, no comparison\n", what);
  }
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[32];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
  std::string out;
  for (unsigned char b : d) {
    static constexpr char kDigits[] = "0123456789abcdef";
    // High half first, so the byte 0xaf becomes "af" and the 32 bytes give 64 lower-case digits.
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

void compare_apply(support::tasks::Pool& pool) {
  Rng rng;
  const fs::path env_root = kRoot / "env";
  const fs::path extracted = kRoot / "extracted";
  io::DefaultEnvironmentIo env(env_root);
  auto repo = velmoth_vpm::testing::repository_of("bench", {});
  std::deque<version::PackageManifest> manifests;
  for (int p = 0; p < 20; ++p) {
    auto m = velmoth_vpm::testing::manifest("com.bench.p" + std::to_string(p), "1.0.0");
    velmoth_vpm::testing::ZipBuilder zip;
    // 40 files of 50 KiB are 2,048,000 bytes, the 2 MB per package before compression.
    for (int f = 0; f < 40; ++f) {
      const std::string name = "Runtime/F" + std::to_string(f) + ".cs";
      const std::string data = content(rng, 50 * 1024);
      zip.add(name, data);
      // The same bytes go into the archive and the loose folder, so cp has the same content to
      // place as the installer.
      write(extracted / m.name / name, data);
    }
    const std::string bytes = zip.bytes();
    const auto paths = environment::package_archive_paths(m);
    // The archive goes to the path the library derives from the manifest. The side file and the
    // manifest both carry the digest of these exact bytes; the three must agree.
    write(env_root / paths.archive, bytes);
    write(env_root / paths.side_file, sha256_hex(bytes) + " " + paths.file_name + "\n");
    m.zip_sha_256 = sha256_hex(bytes);
    manifests.push_back(std::move(m));
  }
  const fs::path project_root = kRoot / "project";
  auto fresh = [&] {
    fs::remove_all(project_root);
    write(project_root / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
    fs::create_directories(project_root / "Packages");
  };
  const double ours = median3(fresh, [&] {
    // Loading the project and building the plan count towards our time. The plan is built anew in
    // each run because it is moved into apply_pending_changes.
    auto project = unity_project::UnityProject::load(project_root);
    if (!project) return false;
    unity_project::PendingProjectChanges plan;
    for (const auto& m : manifests) {
      plan.package_changes.emplace(m.name, unity_project::PackageChange{unity_project::PackageChange::InstallNew{
                                               version::PackageInfo::remote(m, repo), true, std::nullopt}});
    }
    unity_project::PackageInstaller installer{{&env, nullptr, &pool, 4}, 8, {}};
    unity_project::ApplyOptions options;
    options.pool = &pool;
    return unity_project::apply_pending_changes(*project, installer, std::move(plan), options).has_value();
  });
  // The "/." copies the children of the folder straight into Packages; without it they would land
  // one level deeper, in Packages/extracted.
  const double cp = median3(fresh, [&] { return shell("cp -r '" + extracted.string() + "/.' '" + (project_root / "Packages").string() + "'"); });
  std::printf("apply 20 packages of 2 MB from the cache: ours %.3f s, cp -r %.3f s (ratio %.2f)\n", ours, cp, ours / cp);
}

}  // namespace

int main() {
  fs::remove_all(kRoot);
  support::tasks::Pool pool({.name = "bench", .max_threads = 32});

  compare_apply(pool);

  Rng rng;
  {
    // The inner scope releases the builder before the timing starts.
    velmoth_vpm::testing::ZipBuilder zip;
    // The remainder spreads the files over 100 folders of 200 each: number 12,345 becomes
    // d45/f12345.txt.
    for (int i = 0; i < 20'000; ++i) zip.add(fmt::format("d{}/f{}.txt", i % 100, i), content(rng, 512));
    write(kRoot / "small.zip", zip.bytes());
  }
  compare_extraction("20,000 small files", kRoot / "small.zip", pool);
  {
    velmoth_vpm::testing::ZipBuilder zip;
    // 50 files of 4 MiB make 200 MiB before compression.
    for (int i = 0; i < 50; ++i) zip.add("big/f" + std::to_string(i) + ".bin", content(rng, 4 * 1024 * 1024));
    write(kRoot / "large.zip", zip.bytes());
  }
  compare_extraction("200 MB archive", kRoot / "large.zip", pool);
  fs::remove_all(kRoot);
  return 0;
}
