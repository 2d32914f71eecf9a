#include <platform/disks/disks.hpp>

#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <sstream>

namespace platform::disks {

namespace {

/// Splits at blanks (the table's field separator; blanks inside fields are escaped).
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t end = std::min(line.find(' ', pos), line.size());
    if (end > pos) out.push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

bool is_octal(char c) { return c >= '0' && c <= '7'; }

/// "\ooo" escapes as their bytes; anything else as it is.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && is_octal(text[i + 1]) && is_octal(text[i + 2]) &&
        is_octal(text[i + 3])) {
      const int value = (text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0');
      if (value <= 0xFF) {
        out.push_back(static_cast<char>(value));
        i += 3;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

constexpr std::array<std::string_view, 12> network_types = {
    "nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "ncpfs", "afs", "ceph", "glusterfs",
    "fuse.glusterfs"};
constexpr std::array<std::string_view, 2> ram_types = {"tmpfs", "ramfs"};
constexpr std::array<std::string_view, 2> optical_types = {"iso9660", "udf"};
constexpr std::array<std::string_view, 24> pseudo_types = {
    "proc",       "sysfs",     "cgroup",     "cgroup2",   "devpts",          "devtmpfs",
    "mqueue",     "debugfs",   "tracefs",    "securityfs", "pstore",         "bpf",
    "configfs",   "fusectl",   "hugetlbfs",  "autofs",    "binfmt_misc",     "rpc_pipefs",
    "nsfs",       "efivarfs",  "selinuxfs",  "overlay",   "fuse.gvfsd-fuse", "fuse.portal"};

template <std::size_t N>
bool among(std::string_view type, const std::array<std::string_view, N>& types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

}  // namespace

std::vector<Mount> parse_mountinfo(std::string_view text) {
  std::vector<Mount> out;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const std::vector<std::string_view> f = fields(line);
    if (f.size() < 7) continue;
    const auto dash = std::find(f.begin() + 6, f.end(), std::string_view("-"));
    if (dash == f.end() || dash + 1 == f.end()) continue;
    out.push_back(Mount{unescape(f[4]), std::string(*(dash + 1))});
  }
  return out;
}

bool is_listed(const Mount& mount) {
  const std::string_view type = mount.fs_type;
  if (type == "overlay" && mount.mount_point == "/") return true;
  return !among(type, network_types) && !among(type, ram_types) && !among(type, optical_types) &&
         !among(type, pseudo_types);
}

std::vector<Disk> list_disks() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<Disk> out;
  for (const Mount& mount : parse_mountinfo(text.str())) {
    if (!is_listed(mount)) continue;
    Disk disk{mount.mount_point, 0};
    struct statvfs info {};
    if (::statvfs(mount.mount_point.c_str(), &info) == 0) {
      disk.free_bytes = static_cast<std::uint64_t>(info.f_bfree) * static_cast<std::uint64_t>(info.f_frsize);
    }
    if (!disk.mount_point.ends_with('/')) disk.mount_point.push_back('/');
    out.push_back(std::move(disk));
  }
  return out;
}

std::optional<std::uint64_t> choose_disk(std::string_view path, const std::vector<Disk>& disks, path::Style style) {
  const auto significant = [style](std::string_view text) {
    std::vector<path::Component> out = path::components(text, style);
    std::erase_if(out, [](const path::Component& c) { return c.kind == path::ComponentKind::CurDir; });
    return out;
  };
  const std::vector<path::Component> target = significant(path);
  const Disk* chosen = nullptr;
  for (const Disk& disk : disks) {
    const std::vector<path::Component> mount = significant(disk.mount_point);
    // A mount point is absolute; a relative path is held by none.
    if (mount.empty() || !path::is_absolute(disk.mount_point, style)) continue;
    if (mount.size() > target.size() || !std::equal(mount.begin(), mount.end(), target.begin())) continue;
    if (!chosen || disk.mount_point.size() >= chosen->mount_point.size()) chosen = &disk;
  }
  if (!chosen) return std::nullopt;
  return chosen->free_bytes;
}

}  // namespace platform::disks
