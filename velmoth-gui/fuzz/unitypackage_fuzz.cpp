// Fuzz target for the `.unitypackage` reader: the gzip member reader, the tar
// reader and the asset records over one input. The first byte chooses how the
// rest is read: as the package file itself (the gzip layer under attack) or
// as a tar archive the target compresses first (so that mutations reach the
// tar headers and the records instead of failing the CRC), and whether the
// package is also imported into a scratch project. A package that imports
// must list the same pathnames, and an import writes nothing outside its
// project folder.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include <support/tar/gzip.hpp>
#include <support/tar/stream.hpp>
#include <support/tasks/pool.hpp>

#include <velmoth_vpm/environment/user_repositories.hpp>

#include <orvandel/templates/unitypackage.hpp>

namespace fs = std::filesystem;

// The staging folder's name is the one thing the reader takes from the
// package manager library; this target links the support library alone.
std::string velmoth_vpm::environment::new_uuid_v4_simple() {
  static std::uint64_t drawn = 0;
  return fmt::format("{:032x}", ++drawn);
}

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

support::tasks::Pool& pool() {
  static support::tasks::Pool instance({.name = "fuzz", .max_threads = 2});
  return instance;
}

const fs::path& scratch() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "unitypackage-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return fs::path(pattern);
  }();
  return root;
}

std::expected<std::vector<std::string>, support::error::IoError> list(std::span<const std::byte> package) {
  support::tar::BufferedReader reader(support::tar::memory_source(package), 512);
  return orvandel::templates::extract_unitypackage(pool(), std::nullopt, std::nullopt, reader, std::nullopt);
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t how = data[0];
  const auto rest = std::as_bytes(std::span(data + 1, size - 1));
  // Copied into an exactly sized buffer so that reads past the end are caught.
  std::vector<std::byte> package;
  if ((how & 1) != 0) {
    package = support::tar::gzip_bytes(rest, 1);
  } else {
    package.assign(rest.begin(), rest.end());
  }

  const auto listed = list(package);
  if ((how & 6) != 6) return 0;

  // The import, into a project made afresh each time.
  const fs::path project = scratch() / "project";
  std::error_code ec;
  fs::remove_all(project, ec);
  fs::create_directories(project, ec);
  support::tar::BufferedReader reader(support::tar::memory_source(package), 8192);
  auto imported = orvandel::templates::import_unitypackages(pool(), project, reader, std::nullopt);
  if (imported) {
    check(listed.has_value());
    std::vector<std::string> a = *imported;
    std::vector<std::string> b = *listed;
    std::ranges::sort(a);
    std::ranges::sort(b);
    check(a == b);
  } else if (listed) {
    // What the reader refuses, it refuses in both modes: only the file
    // system may fail an import whose listing passed.
    check(imported.error().kind != support::error::ErrorKind::InvalidData);
  }
  // Nothing beside the project folder, and the staging folder gone.
  for (const auto& entry : fs::directory_iterator(scratch())) check(entry.path() == project);
  for (const auto& entry : fs::directory_iterator(project / "Library", ec)) {
    check(!entry.path().filename().string().starts_with(".temp-dir."));
  }
  return 0;
}
