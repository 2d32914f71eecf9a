// Backing up a generated project of 20,000 files and about 1 GB (text, random
// data and already-compressed data, in 200 folders, with two files large
// enough to go through the spool) with `compress_folder`, against
// `zip -r -q -6`, `7z a -tzip -mmt=on` and `bsdtar -a -cf` on the same tree
// in the same run.
//
// Each contender runs in a child process of its own (ours too: the walk, then
// `compress_folder` with Deflate as the default backup format does it), so
// that the wall time and the peak resident memory (`wait4`) are measured
// alike. A tool that is not installed is skipped. Prints the time, the
// archive's size and ratio, the peak memory and the time against `zip -r`.
//
//   backup_compress_bench [--files N] [--bytes N] [--keep] [--ours-only]

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "generated_project.hpp"

#include <orvandel/compressor/compressor.hpp>
#include <orvandel/utils/backup_tree.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/xorshift.hpp>
#include <support/zip/archive.hpp>
#include <support/zip/writer.hpp>

namespace fs = std::filesystem;

namespace {

using namespace bench_project;

Outcome run_ours(const fs::path& root, const fs::path& archive) {
  return in_child([&] {
    support::tasks::Pool pool({.name = "bench-backup", .max_threads = 64});
    const auto t0 = std::chrono::steady_clock::now();
    auto tree = orvandel::utils::collect_backup_files(root, {}, pool);
    const auto t1 = std::chrono::steady_clock::now();
    if (!tree) {
      std::fprintf(stderr, "walk failed: %s\n", tree.error().to_string().c_str());
      return 1;
    }
    auto done = orvandel::compressor::compress_folder(pool, std::nullopt, std::move(*tree), archive,
                                                      {orvandel::compressor::ZipDeflateOption::Tag::Fast, 0},
                                                      orvandel::compressor::Method::Deflate);
    if (!done) {
      std::fprintf(stderr, "compress_folder failed: %s\n", done.error().to_string().c_str());
      return 1;
    }
    const auto t2 = std::chrono::steady_clock::now();
    std::printf("  (our run: the walk %.2f s, compress_folder %.2f s)\n", std::chrono::duration<double>(t1 - t0).count(),
                std::chrono::duration<double>(t2 - t1).count());
    std::fflush(stdout);
    return 0;
  });
}

void report(const char* name, const Outcome& o, const fs::path& archive, std::uint64_t input, const Outcome* zip) {
  if (!o.ran || o.status != 0) {
    std::printf("  %-28s failed (status %d)\n", name, o.status);
    return;
  }
  std::error_code ec;
  const auto size = fs::file_size(archive, ec);
  std::printf("  %-28s %8.2f s  %9.1f MB  ratio %5.3f  peak %7.1f MB", name, o.seconds, size / 1e6,
              static_cast<double>(size) / static_cast<double>(input), o.peak_kib / 1024.0);
  if (zip != nullptr && zip->ran && zip->status == 0) std::printf("  %5.2fx zip's time", o.seconds / zip->seconds);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  Plan plan;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--files" && i + 1 < argc) plan.files = std::max<std::size_t>(std::stoul(argv[++i]), 100);
    else if (a == "--bytes" && i + 1 < argc) plan.bytes = std::stoull(argv[++i]);
    else if (a == "--keep") plan.keep = true;
    else if (a == "--ours-only") plan.ours_only = true;
    else {
      std::fprintf(stderr, "usage: %s [--files N] [--bytes N] [--keep] [--ours-only]\n", argv[0]);
      return 2;
    }
  }
  const fs::path work = fs::temp_directory_path() / fmt::format("orvandel-compress-bench-{}", ::getpid());
  const fs::path root = work / "Project";
  fs::remove_all(work);
  fs::create_directories(root);
  std::printf("Generating the project...\n");
  std::fflush(stdout);
  const Generated g = generate(root, plan);
  std::printf("Project: %zu files, %.1f MB, %u processors\n\n", g.files, g.bytes / 1e6,
              orvandel::compressor::system_resources().processors);
  std::fflush(stdout);

  const auto zip = find_program({"zip"});
  const auto sevenzip = find_program({"7z", "7zz"});
  const auto bsdtar = find_program({"bsdtar"});
  const fs::path archive = work / "out.zip";

  Outcome zip_outcome;
  const auto run_external = [&](const char* name, const std::optional<std::string>& program,
                                std::vector<std::string> args, std::vector<std::string> tail, const Outcome* baseline) {
    if (!program) {
      std::printf("  %-28s skipped: not installed\n", name);
      return Outcome{};
    }
    fs::remove(archive);
    args.push_back(archive.string());
    for (auto& t : tail) args.push_back(std::move(t));
    const Outcome o = run_tool(*program, std::move(args), root);
    report(name, o, archive, g.bytes, baseline);
    std::fflush(stdout);
    return o;
  };

  if (!plan.ours_only) zip_outcome = run_external("zip -r -q -6", zip, {"-r", "-q", "-6"}, {"."}, nullptr);
  fs::remove(archive);
  const Outcome ours = run_ours(root, archive);
  report("compress_folder (Deflate 6)", ours, archive, g.bytes, &zip_outcome);
  if (ours.ran && ours.status == 0) {
    auto opened = support::zip::ZipArchive::open_file(archive);
    if (!opened) std::printf("    our archive does not read back: %s\n", opened.error().to_string().c_str());
  }
  std::fflush(stdout);
  if (!plan.ours_only) {
    run_external("7z a -tzip -mmt=on", sevenzip, {"a", "-tzip", "-mmt=on", "-bso0", "-bsp0"}, {"."}, &zip_outcome);
    run_external("bsdtar -a -cf", bsdtar, {"-a", "-cf"}, {"."}, &zip_outcome);
  }

  if (!plan.keep) fs::remove_all(work);
  else std::printf("\nkept %s\n", work.c_str());
  return 0;
}
