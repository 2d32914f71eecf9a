#pragma once
// The disks of the machine, each mount point with its free space, and the
// choice of the disk that holds a path.
//
// Only the volumes of a fixed or removable drive are listed. Here the list
// comes from the mount table of this process (`/proc/self/mountinfo`):
// network file systems, RAM disks, optical media and the system's pseudo
// file systems are left out, and the free space is what `statvfs` reports
// free on the file system as a whole (quotas and the root reserve ignored).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <platform/path/path.hpp>

namespace platform::disks {

/// One mount point of a listed volume.
struct Disk {
  /// As the system reports it, always ending with a separator ("/", "/home/", "C:\").
  std::string mount_point;
  /// The volume's free bytes; 0 when they cannot be read.
  std::uint64_t free_bytes = 0;

  friend bool operator==(const Disk&, const Disk&) = default;
};

/// One line of the mount table: where and what is mounted.
struct Mount {
  /// Octal escapes ("\040" for a blank) decoded.
  std::string mount_point;
  std::string fs_type;

  friend bool operator==(const Mount&, const Mount&) = default;
};

/// The mounts of a `mountinfo` text, in its order; lines that do not have
/// the table's shape are passed over.
[[nodiscard]] std::vector<Mount> parse_mountinfo(std::string_view text);

/// Whether a mount is one of a fixed or removable volume: not a network file
/// system (nfs, cifs, smb3, sshfs and the like), a RAM disk (tmpfs, ramfs),
/// optical media (iso9660, udf) or a pseudo file system (proc, sysfs,
/// cgroup, devpts and the like). An overlay is a pseudo file system except
/// as the root of the tree, as in a container.
[[nodiscard]] bool is_listed(const Mount& mount);

/// The listed mounts of this machine with their free bytes, in the order of
/// the mount table; empty when the table cannot be read. Read anew on every
/// call. Blocking.
[[nodiscard]] std::vector<Disk> list_disks();

/// The free bytes of the disk whose mount point holds `path`, compared as
/// paths in `style`: component by component, a drive letter without regard
/// to its letter case, every other component exactly, both separators of the
/// style alike, repeated separators and "." ignored. Of the disks that hold
/// it the one with the longest mount point text (in bytes) is chosen, the
/// later one between equal lengths: the innermost mount. None when no disk
/// holds it (a relative path among them).
[[nodiscard]] std::optional<std::uint64_t> choose_disk(std::string_view path, const std::vector<Disk>& disks,
                                                       path::Style style);

}  // namespace platform::disks
