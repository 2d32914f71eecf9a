// Saving whole files through a temporary sibling: the mode of what is saved,
// links at the path, what is refused, and what a failure leaves behind.

#include <support/fs/atomic_write.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <optional>

#include <support/testing/temp_dir.hpp>

namespace fs_atomic_write_test {

namespace fs = std::filesystem;
using support::error::ErrorKind;
using support::fs::AtomicWriteOptions;
using support::fs::write_atomically;
using support::testing::listing;
using support::testing::read_file;
using support::testing::TempDir;
using support::testing::write_file;

::mode_t mode_of(const fs::path& p) {
  struct stat st {};
  // stat follows links, so for a link this gives the mode of the file it leads to.
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the
  // file type that st_mode also carries.
  return st.st_mode & 07777;
}

/// Sets the umask for one test and puts the old one back.
class Umask {
 public:
  // umask returns the old mask in the same call that sets the new one. The mask belongs to the
  // whole process, so it holds for files made by other threads too while this object lives.
  explicit Umask(::mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }

 private:
  ::mode_t saved_;
};

TEST(AtomicWrite, NewFilesTakeTheirModeLessTheUmaskAndExistingOnesKeepTheirs) {
  // Only the write bit for others is masked: 0666 becomes 0664, while 0644 does not have that bit
  // and stays as it is.
  const Umask umask(002);
  struct Case {
    const char* name;
    // Without a value there is no file at the path before the save.
    std::optional<::mode_t> existing;
    AtomicWriteOptions options;
    ::mode_t expected;
  };
  const Case cases[] = {
      {"new, default mode", std::nullopt, {}, 0644},
      {"new, the caller's mode", std::nullopt, {.new_file_mode = 0666}, 0664},
      {"existing owner-only", 0600, {}, 0600},
      {"existing group-writable", 0660, {}, 0660},
      {"existing read-only", 0444, {.new_file_mode = 0666}, 0444},
      {"secret, new", std::nullopt, {.new_file_mode = 0666, .owner_only = true}, 0600},
      {"secret, existing world-readable is tightened", 0644, {.owner_only = true}, 0600},
      {"secret, existing group-writable is tightened", 0660, {.owner_only = true}, 0600},
      {"secret, existing owner read-only stays so", 0400, {.owner_only = true}, 0400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.existing) {
      write_file(dir / "settings.json", "old");
      // Set after the content is written, since a mode such as 0444 would bar an ordinary user
      // from opening the file for writing. The umask does not cut a mode set this way.
      fs::permissions(dir / "settings.json", static_cast<fs::perms>(*c.existing));
    }
    auto r = write_atomically(dir / "settings.json", "new", c.options);
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(read_file(dir / "settings.json"), "new");
    EXPECT_EQ(mode_of(dir / "settings.json"), c.expected);
    // A single name in the folder also shows that no temporary sibling outlived the save.
    EXPECT_EQ(listing(dir.path()), "settings.json");
  }
}

TEST(AtomicWrite, ALinkStaysALinkAndTheFileItLeadsToIsReplacedInItsOwnFolder) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // link (in "data") -> its text
    std::string real;                                        // what the save replaces, under the test folder
    bool real_exists;
  };
  const Case cases[] = {
      {"absolute link", {{"zur.liteDb", "@/store/zur.liteDb"}}, "store/zur.liteDb", true},
      {"relative link", {{"zur.liteDb", "../store/zur.liteDb"}}, "store/zur.liteDb", true},
      {"chain of links", {{"zur.liteDb", "second"}, {"second", "../store/zur.liteDb"}}, "store/zur.liteDb", true},
      {"dangling link", {{"zur.liteDb", "../store/new.liteDb"}}, "store/new.liteDb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "data");
    fs::create_directories(dir / "store");
    if (c.real_exists) {
      write_file(dir / c.real, "old");
      fs::permissions(dir / c.real, fs::perms::owner_read | fs::perms::owner_write);
    }
    for (const auto& [link, text] : c.links) {
      // A leading @ stands for the test folder, whose path is known only at run time. The other
      // texts are relative and are resolved from the folder of the link, data.
      const std::string target = text.starts_with("@") ? (dir.path().string() + text.substr(1)) : text;
      fs::create_symlink(target, dir / "data" / link);
    }
    auto r = write_atomically(dir / "data" / "zur.liteDb", "new");
    ASSERT_TRUE(r) << r.error().to_string();
    // is_symlink looks at the link itself. A rename onto the path of the link would have put a
    // regular file in its place.
    EXPECT_TRUE(fs::is_symlink(dir / "data" / "zur.liteDb"));
    EXPECT_EQ(read_file(dir / c.real), "new");
    EXPECT_EQ(read_file(dir / "data" / "zur.liteDb"), "new");
    if (c.real_exists) {
      // The 0600 set above is not the default of 0644 for new files, so the mode was taken from
      // the file behind the link.
      EXPECT_EQ(mode_of(dir / c.real), 0600u);
    }
    // the temporary file went to the real file's folder and is gone
    EXPECT_EQ(listing(dir / "store"), fs::path(c.real).filename().string());
    // The links themselves remain in this folder, so it is searched for a temporary name instead
    // of being compared whole.
    EXPECT_EQ(listing(dir / "data").find(".temp."), std::string::npos);
  }
}

TEST(AtomicWrite, RefusesWhatIsNotARegularFileAndCreatesNothing) {
  struct Case {
    const char* name;
    // Puts the obstacle at the target path. A plain function pointer takes lambdas without
    // captures only, so whatever else they make is placed relative to the target.
    void (*make)(const fs::path& target);
    ErrorKind kind;
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& t) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); }, ErrorKind::InvalidInput},
      {"link to a FIFO",
       [](const fs::path& t) {
         ASSERT_EQ(::mkfifo((t.parent_path() / "fifo").c_str(), 0600), 0);
         // The link text is relative, so it leads to the FIFO made beside the link.
         fs::create_symlink("fifo", t);
       },
       ErrorKind::InvalidInput},
      {"folder", [](const fs::path& t) { fs::create_directories(t / "inside"); }, ErrorKind::IsADirectory},
      {"link loop", [](const fs::path& t) { fs::create_symlink(t.filename(), t); }, ErrorKind::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir / "zur.liteDb");
    const std::string before = listing(dir.path());
    auto r = write_atomically(dir / "zur.liteDb", "new");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().to_string();
    EXPECT_EQ(listing(dir.path()), before);
  }
  TempDir dir;
  // A listing of names would not show a FIFO replaced by a regular file of the same name, so the
  // type is checked as well.
  ASSERT_EQ(::mkfifo((dir / "zur.liteDb").c_str(), 0600), 0);
  ASSERT_FALSE(write_atomically(dir / "zur.liteDb", "new"));
  EXPECT_TRUE(fs::is_fifo(dir / "zur.liteDb"));  // still the FIFO
}

TEST(AtomicWrite, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  write_file(dir / "settings.json", "old");
  // the system refuses to grow any file past 16 bytes while the limit holds
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered. An unprivileged process may raise it again up to the hard
  // limit, which the restoring call below relies on.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // With SIGXFSZ ignored, a write past the limit comes back as an error instead of ending the
  // process, so the save fails partway through its 1000 bytes.
  auto r = write_atomically(dir / "settings.json", std::string(1000, 'x'));
  // The limit holds for the whole process, so it is lifted before the result is checked: a failed
  // assertion leaves the test at once.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(read_file(dir / "settings.json"), "old");
  EXPECT_EQ(listing(dir.path()), "settings.json");

  // The length of 18 is 13 for settings.json, one for the zero byte and 4 for .bak. A C call would
  // stop at the zero byte and take the path for settings.json itself, which must stay untouched.
  auto cut = write_atomically(dir / std::string("settings.json\0.bak", 18), "x");
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind, ErrorKind::InvalidInput);
  EXPECT_EQ(listing(dir.path()), "settings.json");
}

TEST(AtomicWrite, TheLastLookComesWithTheNewFileWholeOnDiskAndItsRefusalReplacesNothing) {
  TempDir dir;
  write_file(dir / "settings.json", "old");
  std::string seen;
  const auto refuse = [&]() -> std::expected<void, support::error::IoError> {
    // Runs within the save, after the temporary file is written and before the rename, so the new
    // and the old content can be read side by side.
    seen = read_file(dir / "settings.json.temp.0") + " beside " + read_file(dir / "settings.json");
    return std::unexpected(support::error::IoError(ErrorKind::Other, "changed by another"));
  };
  auto r = write_atomically(dir / "settings.json", "new", AtomicWriteOptions{.before_rename = refuse});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "changed by another");
  EXPECT_EQ(seen, "new beside old");
  EXPECT_EQ(read_file(dir / "settings.json"), "old");
  EXPECT_EQ(listing(dir.path()), "settings.json");
  ASSERT_TRUE(write_atomically(dir / "settings.json", "new", AtomicWriteOptions{.before_rename = [] {
                                 // A default-constructed expected<void> means success, so this
                                 // save goes on to its rename.
                                 return std::expected<void, support::error::IoError>();
                               }}));
  EXPECT_EQ(read_file(dir / "settings.json"), "new");
}

TEST(AtomicWrite, MakesAMissingFolderOnlyWhenAsked) {
  TempDir dir;
  auto refused = write_atomically(dir / "velmoth" / "settings.json", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::NotFound);
  EXPECT_FALSE(fs::exists(dir / "velmoth"));

  // Two levels are missing here, so the whole chain of parents has to be made.
  ASSERT_TRUE(write_atomically(dir / "velmoth" / "deep" / "settings.json", "x", {.create_parent = true}));
  EXPECT_EQ(read_file(dir / "velmoth" / "deep" / "settings.json"), "x");
  EXPECT_EQ(listing(dir / "velmoth" / "deep"), "settings.json");
}

TEST(AtomicWrite, ALeftoverTemporaryFileIsLeftAlone) {
  TempDir dir;
  // This takes the name a save would use first, so the save has to pick another one.
  write_file(dir / "settings.json.temp.0", "leftover");
  ASSERT_TRUE(write_atomically(dir / "settings.json", "new"));
  EXPECT_EQ(read_file(dir / "settings.json"), "new");
  EXPECT_EQ(read_file(dir / "settings.json.temp.0"), "leftover");
  EXPECT_EQ(listing(dir.path()), "settings.json settings.json.temp.0");
}

TEST(OpenRegularFile, NeverWaitsOnAFifoAndRefusesAllButRegularFiles) {
  TempDir dir;
  write_file(dir / "file", "content");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  struct Case {
    const char* name;
    std::optional<ErrorKind> error;
  };
  const Case cases[] = {
      {"file", std::nullopt},
      {"fifo", ErrorKind::InvalidInput},  // no writer: a blocking open would wait for ever
      {"folder", ErrorKind::IsADirectory},
      {"missing", ErrorKind::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto fd = support::fs::open_regular_file(dir / c.name);
    ASSERT_EQ(fd.has_value(), !c.error);
    if (c.error) {
      EXPECT_EQ(fd.error().kind, *c.error);
      continue;
    }
    char buffer[16];
    // The buffer is larger than the seven bytes of "content", so the count shows that the file
    // holds nothing more or less.
    EXPECT_EQ(::read(*fd, buffer, sizeof buffer), 7);
    ::close(*fd);
  }
}

}  // namespace fs_atomic_write_test
