/*
 * Finds the free space for a path that may not exist yet, by walking up to the nearest existing
 * ancestor before matching it against the disks.
 */
#include <orvandel/commands/unity_versions/disk_space.hpp>

#include <sys/stat.h>

#include <string>

namespace orvandel::commands::unity_versions {

namespace {

bool exists(std::string_view path) {
  struct stat info {};
  return ::stat(std::string(path).c_str(), &info) == 0;
}

}  // namespace

std::optional<std::uint64_t> available_space_for_path(std::string_view path, const DiskLister& list_disks) {
  // With only /opt present, /opt/a/b shortens to /opt/a, then to /opt, which is matched.
  while (!exists(path)) {
    const auto parent = platform::path::parent(path, platform::path::native_style);
    if (!parent) return std::nullopt;
    path = *parent;
  }
  const std::vector<platform::disks::Disk> disks = list_disks ? list_disks() : platform::disks::list_disks();
  return platform::disks::choose_disk(path, disks, platform::path::native_style);
}

}  // namespace orvandel::commands::unity_versions
