#pragma once
// A small project folder, an environment and a fake archive server for the
// migration tests: packages are served as archives from 127.0.0.1 with their
// digests published, and the repositories live in memory.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <openssl/sha.h>
#include <sys/stat.h>

#include <support/http/client.hpp>
#include <support/log/log.hpp>
#include <support/tests/fake_http_server.hpp>
#include <velmoth_vpm/environment/package_collection.hpp>
#include <velmoth_vpm/io/environment_io.hpp>
#include <velmoth_vpm/unity_project/apply_pending_changes.hpp>
#include <velmoth_vpm/unity_project/unity_project.hpp>

#include "../support/temp_dir.hpp"
#include "../support/zip_builder.hpp"
#include "planning_fixture.hpp"

namespace velmoth_vpm::testing {

inline constexpr std::string_view kOfficialId = "com.viroze.repos.official";
inline constexpr std::string_view kCuratedId = "com.viroze.repos.curated";

inline version::PackageManifest with_legacy_folder(version::PackageManifest m, std::string path) {
  m.legacy_folders.emplace(std::move(path), std::nullopt);
  return m;
}

/// The file's inode: a file saved through a temporary sibling gets a new one.
inline ino_t inode_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_ino;
}

/// The messages logged at `level` on `target`, in order.
inline std::vector<std::string> logged(const support::log::CaptureSink& sink, support::log::Level level,
                                       std::string_view target) {
  std::vector<std::string> out;
  for (const auto& r : sink.records()) {
    if (r.level == level && r.target == target) out.push_back(r.message);
  }
  return out;
}

struct MigrationFixture {
  TempDir env_dir;
  io::DefaultEnvironmentIo env{env_dir.path()};
  TempDir project_dir;
  support::testing::FakeHttpServer server;
  std::shared_ptr<support::http::Client> client = *support::http::Client::create();
  std::mutex mutex;
  std::map<std::string, std::string> archives;  // path -> bytes

  MigrationFixture() {
    server.server.Get(R"(/(.+\.zip))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex);
      const auto found = archives.find(req.path);
      if (found == archives.end()) {
        res.status = 404;
        return;
      }
      res.set_content(found->second, "application/zip");
    });
    server.start();
  }

  /// The manifest with an archive on the server (holding its package.json)
  /// and the archive's digest published.
  version::PackageManifest served(version::PackageManifest m) {
    const std::string archive =
        ZipBuilder()
            .add("package.json", fmt::format(R"({{"name": "{}", "version": "{}"}})", m.name, m.version))
            .bytes();
    const std::string path = fmt::format("/{}@{}.zip", m.name, m.version);
    {
      std::lock_guard lock(mutex);
      archives[path] = archive;
    }
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(archive.data()), archive.size(), digest);
    std::string hex;
    for (unsigned char b : digest) hex += fmt::format("{:02x}", b);
    m.url = *support::url::Url::parse(server.url(path));
    m.zip_sha_256 = hex;
    return m;
  }

  /// Repositories (id, manifests) in this order, every manifest served.
  environment::PackageCollection collection(
      std::vector<std::pair<std::string_view, std::vector<version::PackageManifest>>> repos) {
    std::vector<environment::PackageCollection::RepositorySlot> slots;
    for (auto& [id, manifests] : repos) {
      for (auto& m : manifests) m = served(std::move(m));
      slots.emplace_back(repository_of(std::string(id), std::move(manifests)));
    }
    return environment::PackageCollection(std::move(slots), {});
  }

  /// Writes the editor version and, when not empty, the two manifests.
  void project(std::string_view unity, std::string_view vpm_manifest = {}, std::string_view upm_manifest = {}) {
    write_file(project_dir / "ProjectSettings/ProjectVersion.txt", fmt::format("m_EditorVersion: {}\n", unity));
    if (!vpm_manifest.empty()) write_file(project_dir / "Packages/vpm-manifest.json", vpm_manifest);
    if (!upm_manifest.empty()) write_file(project_dir / "Packages/manifest.json", upm_manifest);
  }

  /// A locked package folder matching the VPM manifest.
  void installed(std::string_view name, std::string_view version) {
    write_file(project_dir / "Packages" / name / "package.json",
               fmt::format(R"({{"name": "{}", "version": "{}"}})", name, version));
  }

  unity_project::UnityProject load() {
    auto loaded = unity_project::UnityProject::load(project_dir.path());
    if (!loaded) std::abort();
    return std::move(*loaded);
  }

  unity_project::PackageInstaller installer() {
    return unity_project::PackageInstaller{{&env, client.get(), nullptr, 1}, 8, {}};
  }

  /// The locked entries of the VPM manifest on disk, "name@version", in order.
  std::vector<std::string> locked_on_disk() {
    std::vector<std::string> out;
    const auto project = load();
    for (const auto& e : project.locked_entries()) out.push_back(fmt::format("{}@{}", e.name, *e.version));
    return out;
  }
};

}  // namespace velmoth_vpm::testing
