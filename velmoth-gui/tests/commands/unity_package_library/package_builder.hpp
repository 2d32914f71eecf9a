#pragma once
// Small `.unitypackage` files for the library tests, made on our tar writer
// and gzip, and a library whose one item "p" stores one of them.

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <support/tar/gzip.hpp>
#include <support/tar/stream.hpp>
#include <support/tar/writer.hpp>
#include <support/testing/expected_matchers.hpp>
#include <support/testing/tar_blocks.hpp>
#include <support/testing/temp_dir.hpp>

namespace unity_package_builder {

namespace fs = std::filesystem;

/// One asset of a package: a file (with content) or a folder.
struct Asset {
  std::string pathname;
  bool folder = false;
};

/// The gzip-compressed package of `assets`, each with its `.meta`.
inline std::string package_of(const std::vector<Asset>& assets) {
  std::vector<std::byte> tar;
  support::tar::TarWriter writer(support::tar::vector_sink(tar));
  auto add = [&](const std::string& path, std::string_view data) {
    EXPECT_THAT(writer.add_file(path, support::testing::bytes_of(data)), support::testing::Succeeded()) << path;
  };
  int n = 0;
  for (const Asset& asset : assets) {
    const std::string id = fmt::format("{:032x}", ++n);
    add(id + "/pathname", asset.pathname);
    if (!asset.folder) add(id + "/asset", "content of " + asset.pathname);
    add(id + "/asset.meta", asset.folder ? "folderAsset: yes" : "fileFormatVersion: 2");
  }
  EXPECT_THAT(writer.finish(), support::testing::Succeeded());
  return support::testing::text_of(support::tar::gzip_bytes(tar));
}

/// File assets at these paths.
inline std::string package_of_files(std::initializer_list<std::string_view> paths) {
  std::vector<Asset> assets;
  for (std::string_view p : paths) assets.push_back({std::string(p)});
  return package_of(assets);
}

/// Sets a file's modification time to `ns` nanoseconds since the epoch.
inline void set_mtime_ns(const fs::path& path, long long ns) {
  const struct timespec times[2] = {{ns / 1'000'000'000, ns % 1'000'000'000}, {ns / 1'000'000'000, ns % 1'000'000'000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

/// A library file text: one item per (id, versions JSON, current id).
inline std::string item_json(std::string_view id, std::string_view versions, std::string_view current) {
  return fmt::format(R"({{"id":"{}","name":"n","addedAt":1,"versions":[{}],"currentVersionId":"{}","source":null}})", id,
                     versions, current);
}
inline std::string version_json(std::string_view id, std::string_view file_name, long long added_at = 1) {
  return fmt::format(R"({{"id":"{}","version":"1","fileName":"{}","sizeBytes":1,"addedAt":{}}})", id, file_name,
                     added_at);
}

}  // namespace unity_package_builder
