// The trash of another file system: which folder at its top is trusted with
// an entry, and the way through the home trash when none is.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <platform/os/trash.hpp>

namespace trash_test {

namespace fs = std::filesystem;

// Moves a small project folder to the trash from a second file system and checks where it lands.
// The fixture redirects the trash code through its options: one folder under /dev/shm plays the
// top of the other file system, and one in the temporary folder holds the home trash. The first
// test plants trash folders of many kinds at the top and looks for the files, the recorded path
// and the mode in the one expected place; the second blocks both ways out and checks that nothing
// is lost. reset_top has to run before a test uses project().
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mode is set in a second step because folders are created under the umask, which could remove
// bits such as the write bit for others.
void make_folder(const fs::path& p, fs::perms mode) {
  fs::create_directories(p);
  fs::permissions(p, mode);
}

/// A trash folder with its halves, all 0700.
void make_trash(const fs::path& p) {
  for (const fs::path& dir : {p, p / "files", p / "info"}) make_folder(dir, fs::perms::owner_all);
}

/// The files of that name below `root` (links are not entered).
int count_named(const fs::path& root, const std::string& name) {
  int n = 0;
  // Each comparison adds 0 or 1, so a copy left in a second place shows up as 2.
  for (const auto& e : fs::recursive_directory_iterator(root)) n += e.path().filename() == name;
  return n;
}

// The effective user id, since that is what new files are owned by.
const std::string kUid = std::to_string(::geteuid());
// For user 1000 this is ".Trash-1000".
const std::string kOwn = ".Trash-" + kUid;
constexpr uid_t kOtherUser = 65534;

/// An entry on a second file system (a folder of its own under /dev/shm taken
/// as that file system's top) and the home trash on the temporary folder's.
class TrashOnAnotherFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    struct stat shm{};
    struct stat tmp{};
    // Equal device numbers mean both folders are on one file system, where the case under test
    // does not arise. Skipping in SetUp also skips the test's body.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0) {
      GTEST_SKIP() << "no second writable file system";
    }
    const std::string name = "orvandel-trash-test-" + std::to_string(::getpid());
    top_ = fs::path("/dev/shm") / name;
    home_ = fs::temp_directory_path() / name;
    // A killed run with the same process id may have left these behind.
    fs::remove_all(top_);
    fs::remove_all(home_);
    fs::create_directories(home_);
    // Puts the home trash at home_/data/Trash, away from the user's real one. The lambda reads
    // home_ through this object each time it is called.
    options_.env = [this](std::string_view key) -> std::optional<std::string> {
      if (key == "XDG_DATA_HOME") return (home_ / "data").string();
      return std::nullopt;
    };
    // Names top_ as the top for whatever path is asked about, so trash folders are looked for
    // there and not in /dev/shm itself.
    options_.top_folder = [this](const fs::path&) { return top_; };
  }
  void TearDown() override {
    // The error_code forms do not throw on a failed removal, and TearDown also runs after a
    // skipped SetUp, when both paths may still be empty.
    std::error_code ec;
    fs::remove_all(top_, ec);
    fs::remove_all(home_, ec);
  }

  /// A fresh top folder with "work/project" in it: a file and a link.
  void reset_top() {
    fs::remove_all(top_);
    fs::create_directories(project() / "sub");
    std::ofstream(project() / "sub" / "f.txt") << "content";
    // The target is relative to the project, so the link stays valid when the whole folder moves;
    // the test later reads it back as a link.
    fs::create_symlink("sub/f.txt", project() / "link");
  }
  fs::path project() const { return top_ / "work" / "project"; }
  fs::path home_trash() const { return home_ / "data" / "Trash"; }

  fs::path top_;
  fs::path home_;
  platform::os::TrashOptions options_;
};

TEST_F(TrashOnAnotherFileSystem, OnlyAPrivateFolderOfThisUserAtTheTopTakesTheEntry) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& top)> plant;
    /// The trash folder that gets the entry, relative to the top; empty: the home trash.
    std::string trash;
    bool needs_root = false;
  };
  const auto sticky = fs::perms::all | fs::perms::sticky_bit;
  // The expected places show the order of choice: .Trash/<uid> if the shared folder is sticky and
  // ours in it is private, else .Trash-<uid>, else the home trash. A fault in the shared trash
  // therefore leads to kOwn, a fault in kOwn to the home trash.
  const Case cases[] = {
      {"nothing there yet", [](const fs::path&) {}, kOwn},
      {"an own trash already there", [](const fs::path& t) { make_trash(t / kOwn); }, kOwn},
      {"the own trash is a link to a folder of ours",
       [](const fs::path& t) {
         // The target is a proper private trash, so only the link can be the reason for refusing.
         make_trash(t / "mine");
         fs::create_directory_symlink("mine", t / kOwn);
       },
       ""},
      {"the own trash is open to others",
       [](const fs::path& t) {
         make_trash(t / kOwn);
         fs::permissions(t / kOwn, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
       },
       ""},
      {"the own trash is readable by others",
       [](const fs::path& t) {
         // Mode 0750: even reading by the group is too much here, not only writing.
         make_trash(t / kOwn);
         fs::permissions(t / kOwn, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
       },
       ""},
      {"the own trash is a file", [](const fs::path& t) { std::ofstream(t / kOwn) << "x"; }, ""},
      {"its files folder is a link",
       [](const fs::path& t) {
         // Built by hand rather than with make_trash, because "files" has to be a link. Its target
         // is resolved from inside kOwn, so "../elsewhere" is the folder at the top.
         make_folder(t / kOwn, fs::perms::owner_all);
         make_folder(t / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink("../elsewhere", t / kOwn / "files");
       },
       ""},
      {"its info folder is open to others",
       [](const fs::path& t) {
         // The trash folder itself stays 0700, so the check has to look at its halves too.
         make_trash(t / kOwn);
         fs::permissions(t / kOwn / "info", fs::perms::all);
       },
       ""},
      {"the own trash belongs to another user",
       [](const fs::path& t) {
         make_trash(t / kOwn);
         ASSERT_EQ(::chown((t / kOwn).c_str(), kOtherUser, kOtherUser), 0);
       },
       "", true},
      {"its files folder belongs to another user",
       [](const fs::path& t) {
         make_trash(t / kOwn);
         ASSERT_EQ(::chown((t / kOwn / "files").c_str(), kOtherUser, kOtherUser), 0);
       },
       "", true},
      {"a shared sticky trash", [&](const fs::path& t) { make_folder(t / ".Trash", sticky); }, ".Trash/" + kUid},
      {"a shared sticky trash with our folder in it",
       [&](const fs::path& t) {
         make_folder(t / ".Trash", sticky);
         make_trash(t / ".Trash" / kUid);
       },
       ".Trash/" + kUid},
      {"a shared trash without the sticky bit", [](const fs::path& t) { make_folder(t / ".Trash", fs::perms::all); },
       kOwn},
      {"a shared trash that is a link",
       [&](const fs::path& t) {
         // The target is sticky and open as a shared trash should be; being reached through a link
         // is what rules it out.
         make_folder(t / "shared", sticky);
         fs::create_directory_symlink("shared", t / ".Trash");
       },
       kOwn},
      {"our folder in the shared trash is a link",
       [&](const fs::path& t) {
         make_folder(t / ".Trash", sticky);
         make_trash(t / "mine");
         fs::create_directory_symlink("../mine", t / ".Trash" / kUid);
       },
       kOwn},
      {"our folder in the shared trash is open to others",
       [&](const fs::path& t) {
         make_folder(t / ".Trash", sticky);
         make_trash(t / ".Trash" / kUid);
         fs::permissions(t / ".Trash" / kUid, fs::perms::all);
       },
       kOwn},
      {"our folder in the shared trash belongs to another user",
       [&](const fs::path& t) {
         make_folder(t / ".Trash", sticky);
         make_trash(t / ".Trash" / kUid);
         ASSERT_EQ(::chown((t / ".Trash" / kUid).c_str(), kOtherUser, kOtherUser), 0);
       },
       kOwn, true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a folder away
    SCOPED_TRACE(c.what);
    reset_top();
    // Frees the names files/project and info/project.trashinfo, which an earlier case may have
    // taken in the home trash.
    fs::remove_all(home_trash());
    c.plant(top_);

    ASSERT_TRUE(platform::os::move_to_trash(project(), options_));
    // symlink_status looks at the name itself, so a dangling link left there would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(project())));
    const fs::path trash = c.trash.empty() ? home_trash() : top_ / c.trash;
    EXPECT_EQ(read_all(trash / "files" / "project" / "sub" / "f.txt"), "content");
    std::error_code ec;
    EXPECT_EQ(fs::read_symlink(trash / "files" / "project" / "link", ec), "sub/f.txt");
    // A trash at the top records the path relative to the top, the home trash the full path in the
    // form trash_info_path gives.
    const std::string recorded =
        c.trash.empty() ? platform::os::trash_info_path(project().string()) : "work/project";
    // The newlines on both sides make sure that the whole line matches and not just part of a
    // longer path.
    EXPECT_NE(read_all(trash / "info" / "project.trashinfo").find("\nPath=" + recorded + "\n"), std::string::npos);
    // Nowhere else did any of it go, through a link or otherwise.
    EXPECT_EQ(count_named(top_, "f.txt"), c.trash.empty() ? 0 : 1);
    EXPECT_EQ(count_named(home_, "f.txt"), c.trash.empty() ? 1 : 0);
    if (!c.trash.empty()) {
      struct stat st{};
      ASSERT_EQ(::lstat(trash.c_str(), &st), 0);
      // 07777 includes the setuid, setgid and sticky bits, so the folder must be exactly 0700,
      // also when move_to_trash has just made it.
      EXPECT_EQ(st.st_mode & 07777, 0700u);
      EXPECT_EQ(st.st_uid, ::geteuid());
    }
  }
}

TEST_F(TrashOnAnotherFileSystem, WithoutAnyUsableTrashNothingIsRemoved) {
  reset_top();
  // The own trash at the top is a link and is refused, which leaves only a copy into the home
  // trash, and the pipe below makes that fail.
  make_trash(top_ / "mine");
  fs::create_directory_symlink("mine", top_ / kOwn);
  // A pipe cannot be copied into the home trash.
  ASSERT_EQ(::mkfifo((project() / "pipe").c_str(), 0600), 0);

  auto trashed = platform::os::move_to_trash(project(), options_);
  ASSERT_FALSE(trashed);
  // The message has to name both the entry and the reason the folder at the top was turned down.
  const std::string text = trashed.error().to_string();
  EXPECT_NE(text.find("cannot trash " + project().string()), std::string::npos) << text;
  EXPECT_NE(text.find((top_ / kOwn).string() + " is a symbolic link"), std::string::npos) << text;
  EXPECT_EQ(read_all(project() / "sub" / "f.txt"), "content");
  EXPECT_TRUE(fs::is_fifo(project() / "pipe"));
  // f.txt could have been copied before the pipe stopped the work, so empty halves show that a
  // partial copy was cleaned up.
  EXPECT_TRUE(fs::is_empty(home_trash() / "files"));
  EXPECT_TRUE(fs::is_empty(home_trash() / "info"));
  EXPECT_TRUE(fs::is_empty(top_ / "mine" / "files"));
}

}  // namespace trash_test
