// The operating-system services: lock probes against other processes, the
// system description, and the desktop trash.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <platform/known_folder/known_folder.hpp>
#include <platform/os/exchange.hpp>
#include <platform/os/file_lock.hpp>
#include <platform/os/file_manager.hpp>
#include <platform/os/os_release.hpp>
#include <platform/os/trash.hpp>

namespace os_test {

namespace fs = std::filesystem;

// Anything left by an earlier run with the same process id is deleted first, so the folder starts
// empty. Each caller removes it at its own end.
fs::path temp_folder(const std::string& name) {
  fs::path p = fs::temp_directory_path() / ("platform-os-" + std::to_string(::getpid()) + "-" + name);
  fs::remove_all(p);
  fs::create_directories(p);
  return p;
}

// A file that can't be opened reads as an empty string, so a comparison with expected content
// fails instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// These locks do not all see one another on Linux: flock covers the whole file and belongs to the
// open file description, Fcntl is a byte-range lock owned by the process, and OfdFcntl is a
// byte-range lock owned by the open file description. A probe has to check for both families.
enum class LockKind { Flock, Fcntl, OfdFcntl };

// A child process that holds a lock on `file` until the parent lets it go.
class LockHolder {
 public:
  // Returns only after the child has reported, so the lock is in place when the test goes on.
  LockHolder(const fs::path& file, LockKind kind) {
    int ready[2];
    int release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    // Each side closes the pipe ends it doesn't use. The child must drop its copy of the writing
    // end of `release`, or its read would never see end of file when the parent closes its own.
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      int fd = ::open(file.c_str(), O_RDWR);
      bool ok = fd >= 0;
      if (ok && kind == LockKind::Flock) ok = ::flock(fd, LOCK_EX) == 0;
      if (ok && kind != LockKind::Flock) {
        // Zero-filled because F_OFD_SETLK requires l_pid to be 0.
        struct flock fl{};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 10;  // a range, not the whole file
        ok = ::fcntl(fd, kind == LockKind::Fcntl ? F_SETLK : F_OFD_SETLK, &fl) == 0;
      }
      // A byte is sent on failure too, so the parent's read returns and the 'y' check reports the
      // problem.
      char c = ok ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    ::close(ready[0]);
  }
  // Closing the pipe comes first, since it ends the child's read; waiting first would block for
  // good. After waitpid the child is gone and its lock with it, so a probe right after this sees a
  // free file.
  ~LockHolder() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(FileLock, LocksHeldByOtherProcesses) {
  fs::path dir = temp_folder("lock");
  fs::path file = dir / "UnityLockfile";
  std::ofstream(file) << "x";

  EXPECT_EQ(platform::os::is_file_locked(file), false);
  // The probe left no lock behind: another open file takes both kinds at once.
  {
    int fd = ::open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // LOCK_NB turns a lock left by the probe into a failure instead of a hang.
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    // l_start and l_len stay 0, which covers the file from its start to its end, however long it
    // grows.
    struct flock fl{};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);
    ::close(fd);
  }
  for (LockKind kind : {LockKind::Flock, LockKind::Fcntl, LockKind::OfdFcntl}) {
    {
      // The holder lives only in this inner block, so the probe after it runs once the child has
      // ended.
      LockHolder holder(file, kind);
      EXPECT_EQ(platform::os::is_file_locked(file), true) << static_cast<int>(kind);
    }
    EXPECT_EQ(platform::os::is_file_locked(file), false) << static_cast<int>(kind);
  }

  // A file that doesn't exist is an error, not an unlocked file.
  auto missing = platform::os::is_file_locked(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, support::error::ErrorKind::NotFound);
  fs::remove_all(dir);
}

TEST(RenameFolder, NeverReplacesWhatStandsAtTheTarget) {
  const fs::path dir = temp_folder("rename");
  struct Case {
    std::string what;
    // Makes what stands at the target, if anything.
    std::function<void(const fs::path& target)> make;
    // 0 for success, otherwise the errno value. The empty folder matters most: a plain rename()
    // would silently replace it.
    int answer;
  };
  const std::vector<Case> cases = {
      {"nothing", [](const fs::path&) {}, 0},
      {"an empty folder", [](const fs::path& t) { fs::create_directory(t); }, EEXIST},
      {"a folder with a file",
       [](const fs::path& t) {
         fs::create_directory(t);
         std::ofstream(t / "f") << "x";
       },
       EEXIST},
      {"a file", [](const fs::path& t) { std::ofstream(t) << "x"; }, EEXIST},
      {"a dangling link", [](const fs::path& t) { fs::create_symlink("missing", t); }, EEXIST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts afresh. remove_all deletes a link itself and doesn't follow it, so the
    // dangling one goes too.
    fs::remove_all(dir / "from");
    fs::remove_all(dir / "to");
    fs::create_directory(dir / "from");
    std::ofstream(dir / "from" / "mine") << "mine";
    c.make(dir / "to");
    EXPECT_EQ(platform::os::rename_folder_without_replacing(dir / "from", dir / "to"), c.answer);
    if (c.answer == 0) {
      EXPECT_EQ(read_file(dir / "to" / "mine"), "mine");
      EXPECT_FALSE(fs::exists(dir / "from"));
    } else {
      // A refused rename must leave the source whole and put nothing into the target.
      EXPECT_EQ(read_file(dir / "from" / "mine"), "mine");
      EXPECT_FALSE(fs::exists(dir / "to" / "mine"));
    }
  }
  fs::remove_all(dir);
}

TEST(OsRelease, NamesAndDescriptions) {
  struct Case {
    std::string_view text;
    std::optional<std::string> name;
  };
  // PRETTY_NAME wins when it has a value; otherwise NAME is joined with VERSION if there is one,
  // as in "Fedora 39 (Workstation Edition)". An empty PRETTY_NAME counts as missing, quotes,
  // backslash escapes and a trailing carriage return are removed, and ID alone gives no name.
  const Case cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"# comment\nNAME=Fedora\nVERSION='39 (Workstation Edition)'\n", "Fedora 39 (Workstation Edition)"},
      {"NAME=\"Arch Linux\"\r\nBUILD_ID=rolling\r\n", "Arch Linux"},
      {"PRETTY_NAME=\"say \\\"hi\\\" \\$HOME\"", "say \"hi\" $HOME"},
      {"PRETTY_NAME=\nNAME=Alpine\n", "Alpine"},
      {"ID=debian\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::os::os_release_name(c.text), c.name) << c.text;

  const platform::os::KernelInfo kernel{"Linux", "6.1.0-13-amd64"};
  using platform::os::describe_os;
  // With a name, the kernel release follows in parentheses; without one, the kernel's own name and
  // release stand alone.
  EXPECT_EQ(describe_os("Debian GNU/Linux 12 (bookworm)", kernel), "Debian GNU/Linux 12 (bookworm) (6.1.0-13-amd64)");
  EXPECT_EQ(describe_os(std::nullopt, kernel), "Linux 6.1.0-13-amd64");
  EXPECT_EQ(describe_os("Alpine", std::nullopt), "Alpine");
  EXPECT_EQ(describe_os(std::nullopt, std::nullopt), "Unknown");
}

TEST(Trash, MovesIntoTheHomeTrashWithItsRecord) {
  fs::path dir = temp_folder("trash");
  fs::path data = dir / "data";
  // Answers only XDG_DATA_HOME, which steers the trash into the test folder and away from the
  // user's own. It captures `data` by reference, so that variable must outlive the options.
  platform::os::TrashOptions options{.env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return data.string();
    return std::nullopt;
  }};
  fs::create_directories(dir / "work" / "a folder" / "sub");
  std::ofstream(dir / "work" / "a folder" / "sub" / "f.txt") << "content";
  std::ofstream(dir / "work" / "note 1.txt") << "one";

  ASSERT_TRUE(platform::os::move_to_trash(dir / "work" / "a folder", options));
  EXPECT_FALSE(fs::exists(dir / "work" / "a folder"));
  EXPECT_EQ(read_file(data / "Trash" / "files" / "a folder" / "sub" / "f.txt"), "content");
  std::string info = read_file(data / "Trash" / "info" / "a folder.trashinfo");
  std::string expected_path = platform::os::trash_info_path((dir / "work" / "a folder").string());
  // Only the beginning is compared, because the deletion date changes with each run.
  EXPECT_TRUE(info.starts_with("[Trash Info]\nPath=" + expected_path + "\nDeletionDate=")) << info;
  // The expected path came from the library's own encoder, so this check separately pins that a
  // space is written as %20.
  EXPECT_NE(expected_path.find("a%20folder"), std::string::npos);

  // A second entry of the same name gets a number.
  ASSERT_TRUE(platform::os::move_to_trash(dir / "work" / "note 1.txt", options));
  // Made again at the same path to force a name clash in the trash. The number goes after the
  // extension, giving "note 1.txt.1", and the record's name follows it.
  std::ofstream(dir / "work" / "note 1.txt") << "two";
  ASSERT_TRUE(platform::os::move_to_trash(dir / "work" / "note 1.txt", options));
  EXPECT_EQ(read_file(data / "Trash" / "files" / "note 1.txt"), "one");
  EXPECT_EQ(read_file(data / "Trash" / "files" / "note 1.txt.1"), "two");
  EXPECT_TRUE(fs::exists(data / "Trash" / "info" / "note 1.txt.1.trashinfo"));

  auto missing = platform::os::move_to_trash(dir / "work" / "missing", options);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, support::error::ErrorKind::NotFound);
  fs::remove_all(dir);
}

TEST(Trash, AnotherFileSystemUsesItsOwnTrash) {
  struct stat shm{};
  struct stat tmp{};
  // The test needs a writable place whose device number differs from the temp folder's, since a
  // rename can't cross file systems. Without one it is skipped.
  if (::stat("/dev/shm", &shm) != 0 || ::stat(fs::temp_directory_path().c_str(), &tmp) != 0 ||
      shm.st_dev == tmp.st_dev || ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second writable file system";
  }
  fs::path dir = temp_folder("trash-other");
  platform::os::TrashOptions options{.env = [&](std::string_view name) -> std::optional<std::string> {
    if (name == "XDG_DATA_HOME") return (dir / "data").string();
    return std::nullopt;
  }};
  const fs::path top_trash = fs::path("/dev/shm") / (".Trash-" + std::to_string(::getuid()));
  // Noted before the move, so that the cleanup deletes a whole trash folder only if this test
  // caused it to be made, and otherwise just its own two entries.
  const bool had_trash = fs::exists(top_trash);
  const std::string name = "orvandel-trash-" + std::to_string(::getpid());
  std::ofstream(fs::path("/dev/shm") / name) << "far";

  ASSERT_TRUE(platform::os::move_to_trash(fs::path("/dev/shm") / name, options));
  EXPECT_EQ(read_file(top_trash / "files" / name), "far");
  // The record holds the path from the top of that file system.
  EXPECT_NE(read_file(top_trash / "info" / (name + ".trashinfo")).find("\nPath=" + name + "\n"), std::string::npos);
  if (had_trash) {
    fs::remove(top_trash / "files" / name);
    fs::remove(top_trash / "info" / (name + ".trashinfo"));
  } else {
    fs::remove_all(top_trash);
  }
  fs::remove_all(dir);
}

TEST(Spawn, MissingProgramIsAnError) {
  EXPECT_TRUE(platform::os::spawn_detached({"true"}));
  // The program runs detached, yet a failure to start it must still reach the caller. An empty
  // command is refused as well.
  auto missing = platform::os::spawn_detached({"orvandel-no-such-program-here"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, support::error::ErrorKind::NotFound);
  EXPECT_FALSE(platform::os::spawn_detached({}));
}

TEST(KnownFolder, HomeFolder) {
  platform::known_folder::Sources sources;
  // No variable is set, so the home folder can come only from the user database; once that is
  // empty too, the lookup must fail.
  sources.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  sources.home_from_user_database = [] { return std::optional<std::string>("/home/db"); };
  EXPECT_EQ(platform::known_folder::home_folder(sources), fs::path("/home/db"));
  sources.home_from_user_database = [] { return std::optional<std::string>(); };
  auto none = platform::known_folder::home_folder(sources);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "Failed to get home directory");
}

}  // namespace
