// The disk list and the choice of the disk that holds a path: the chooser
// over synthetic lists in both path styles, a mount table with escaped
// names and every kind of file system that is left out, and the real list.

#include <platform/disks/disks.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace disks_test {

namespace disks = platform::disks;
using disks::Disk;
using disks::Mount;
using platform::path::Style;
using ::testing::ElementsAre;

struct Case {
  std::string path;
  std::optional<std::uint64_t> free;
};

TEST(DiskChooser, WindowsStyle) {
  const std::vector<Disk> list = {
      {"C:\\", 100}, {"D:\\", 200}, {"C:\\Mounted\\Games\\", 300}, {"E:\\", 400}, {"C:\\Mounted\\Gamez\\", 500}};
  for (const Case& c : {
           Case{"C:\\Users\\me\\Unity", 100},
           Case{"c:\\users\\me", 100},                 // the drive letter in any case
           Case{"C:/Users//me/./Unity/", 100},         // "/" and repeated separators alike
           Case{"C:\\", 100},
           Case{"C:\\Mounted", 100},                   // the folder holding a mount point is C:'s
           Case{"C:\\Mounted\\Games", 300},            // the innermost mount
           Case{"C:/Mounted/Games/2022.3.22f1", 300},
           Case{"C:\\mounted\\games\\x", 100},         // other components keep their case
           Case{"C:\\Mounted\\GamesX", 100},           // a whole component, not a text prefix
           Case{"E:\\Unity", 400},
           Case{"F:\\Unity", std::nullopt},            // no such drive
           Case{"\\\\server\\share\\Unity", std::nullopt},
           Case{"Unity\\Editors", std::nullopt},       // relative
           Case{"\\Unity", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(disks::choose_disk(c.path, list, Style::Windows), c.free) << c.path;
  }
}

TEST(DiskChooser, PosixStyleAndTies) {
  const std::vector<Disk> list = {{"/", 1}, {"/home/", 2}, {"/home/me/games/", 3}, {"/media/usb stick/", 4},
                                  {"/home/", 5}};
  for (const Case& c : {
           Case{"/home/me/Unity", 5},  // the same mount point twice: the later wins
           Case{"/home/me/games/x", 3},
           Case{"/homework", 1},
           Case{"/media/usb stick/Editors", 4},
           Case{"//home///me", 5},
           Case{"/", 1},
           Case{"home/me", std::nullopt},
           Case{"", std::nullopt},
       }) {
    EXPECT_EQ(disks::choose_disk(c.path, list, Style::Posix), c.free) << c.path;
  }
  EXPECT_EQ(disks::choose_disk("/home/x", {{"/home/", 7}}, Style::Posix), 7u);
  EXPECT_EQ(disks::choose_disk("/srv/x", {{"/home/", 7}}, Style::Posix), std::nullopt);  // below no mount point
}

TEST(MountTable, EscapesAndLeftOutKinds) {
  const std::string table =
      "22 1 0:21 / / rw,relatime - overlay overlay rw,lowerdir=/l\n"
      "23 22 8:1 / /home rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "24 22 8:17 / /media/usb\\040stick\\011x rw master:2 shared:3 - vfat /dev/sdb1 rw\n"
      "25 22 0:5 / /back\\134slash rw - btrfs /dev/sdc rw\n"
      "30 22 0:30 / /mnt/nfs rw - nfs4 srv:/x rw\n"
      "31 22 0:31 / /mnt/smb rw - cifs //srv/x rw\n"
      "32 22 0:32 / /mnt/smb3 rw - smb3 //srv/y rw\n"
      "33 22 0:33 / /mnt/ssh rw - fuse.sshfs me@srv: rw\n"
      "34 22 0:34 / /tmp rw - tmpfs tmpfs rw\n"
      "35 22 0:35 / /mnt/ram rw - ramfs ramfs rw\n"
      "36 22 11:0 / /media/cd ro - iso9660 /dev/sr0 ro\n"
      "37 22 11:1 / /media/dvd ro - udf /dev/sr1 ro\n"
      "38 22 0:38 / /proc rw - proc proc rw\n"
      "39 22 0:39 / /sys rw - sysfs sysfs rw\n"
      "40 39 0:40 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
      "41 22 0:41 / /dev/pts rw - devpts devpts rw\n"
      "42 22 0:42 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
      "not a mount line\n"
      "43 22 0:43 / /no-type rw\n";
  const std::vector<Mount> mounts = disks::parse_mountinfo(table);
  ASSERT_EQ(mounts.size(), 17u);
  EXPECT_EQ(mounts[2], (Mount{"/media/usb stick\tx", "vfat"}));
  EXPECT_EQ(mounts[3], (Mount{"/back\\slash", "btrfs"}));
  std::vector<std::string> listed;
  for (const Mount& m : mounts) {
    if (disks::is_listed(m)) listed.push_back(m.mount_point);
  }
  EXPECT_THAT(listed, ElementsAre("/", "/home", "/media/usb stick\tx", "/back\\slash"));
}

TEST(DiskList, TheRealRoot) {
  const std::vector<Disk> list = disks::list_disks();
  for (const Disk& d : list) EXPECT_TRUE(d.mount_point.ends_with('/')) << d.mount_point;
  const auto root = std::find_if(list.begin(), list.end(), [](const Disk& d) { return d.mount_point == "/"; });
  ASSERT_NE(root, list.end());
  struct statvfs info {};
  ASSERT_EQ(::statvfs("/", &info), 0);
  if (info.f_bfree > 0) {
    EXPECT_GT(root->free_bytes, 0u);
  }
  EXPECT_TRUE(disks::choose_disk("/", list, Style::Posix).has_value());
}

}  // namespace disks_test
