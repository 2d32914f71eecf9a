/*
 * Runs ProjectRootIo on folder trees on disk and checks both what it answers and what the disk
 * holds afterwards. Paths given as text are tested first: absolute paths and parent components are
 * refused, and either separator is accepted. The later tests plant symbolic links and tell links
 * that stay inside the project from links that leave it. Each test builds its own Layout before
 * the ProjectRootIo, and refusals are checked again by looking at the files outside.
 */
#include <velmoth_vpm/io/project_root_io.hpp>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace fs = std::filesystem;
using support::error::ErrorKind;
using velmoth_vpm::io::ProjectRootIo;
using velmoth_vpm::testing::listing;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;

namespace project_root_io_test {

/// A project folder "project" beside a folder "outside" holding a file that
/// no operation of the project's file access may reach.
struct Layout {
  // Must stay the first member: members are initialised in declaration order, and the two paths
  // below are built from it.
  TempDir top;
  fs::path project = top / "project";
  fs::path outside = top / "outside";

  Layout() {
    write_file(project / "Packages" / "com.a" / "package.json", "{}");
    write_file(outside / "victim", "precious");
    write_file(outside / "dir" / "file", "precious");
  }
  // Compares contents, so an overwritten file counts as damage just like a removed one. It does
  // not notice files added to the outside folder, so a test that could create some has to look for
  // them by name.
  [[nodiscard]] bool outside_intact() const {
    return read_file(outside / "victim") == "precious" && read_file(outside / "dir" / "file") == "precious";
  }
};

TEST(ProjectRootIo, RefusesRootsPrefixesAndParentsInBothStyles) {
  const std::string absolute = "absolute path is not allowed";
  const std::string parent = "path with a parent folder component is not allowed";
  struct Case {
    std::string path;
    std::string message;
  };
  Layout l;
  // Windows forms are expected to fail with the same messages on whichever system runs the test.
  // "C:victim" has no slash after the drive and still counts as absolute. "Packages/com.a/.."
  // would end up inside the project, yet it is refused, because a parent component is rejected
  // wherever it stands and not resolved first.
  const Case cases[] = {
      {(l.outside / "victim").string(), absolute},
      {"/etc/passwd", absolute},
      {"\\Packages", absolute},
      {"/Packages", absolute},
      {"C:\\Windows", absolute},
      {"C:/Windows", absolute},
      {"C:victim", absolute},
      {"c:", absolute},
      {"\\\\server\\share\\victim", absolute},
      {"//server/share/victim", absolute},
      {"\\\\?\\C:\\victim", absolute},
      {"\\\\?\\UNC\\server\\share", absolute},
      {"\\\\.\\COM1", absolute},
      {"..", parent},
      {"../outside/victim", parent},
      {"..\\outside\\victim", parent},
      {"Packages/../../outside/victim", parent},
      {"Packages\\..\\..\\outside\\victim", parent},
      {"Packages/com.a/..", parent},
      {"./../outside", parent},
  };
  const ProjectRootIo io(l.project);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The braced list runs all five operations before the first result is checked.
    for (auto r : {io.remove_file(c.path), io.remove_dir_all(c.path), io.write(c.path, "x"),
                   io.write_atomically(c.path, "x"), io.create_dir_all(c.path)}) {
      // Has to be the fatal form, since the lines below read an error that a successful result
      // does not hold.
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, ErrorKind::InvalidInput);
      EXPECT_EQ(r.error().to_string(), c.message);
    }
    EXPECT_FALSE(io.open(c.path));
    EXPECT_FALSE(io.is_file(c.path));
    EXPECT_FALSE(io.is_dir(c.path));
  }
  EXPECT_TRUE(l.outside_intact());
  // On POSIX systems a name like "C:victim" or "\Packages" is an ordinary file name, so a missed
  // refusal could leave such an entry here and not outside.
  EXPECT_EQ(listing(l.project), "Packages");
}

TEST(ProjectRootIo, JoinsRelativePathsWithEitherSeparator) {
  Layout l;
  const ProjectRootIo io(l.project);
  // Backslashes, doubled slashes, "." components and a trailing slash all have to vanish. The last
  // form matters for is_file below: POSIX systems reject a regular file's name followed by a slash
  // if it is passed on as written.
  for (const char* path : {"Packages/com.a/package.json", "Packages\\com.a\\package.json",
                           "./Packages//com.a/./package.json", "Packages/com.a/package.json/"}) {
    SCOPED_TRACE(path);
    auto resolved = io.resolve(path, ProjectRootIo::Use::Follow);
    ASSERT_TRUE(resolved) << resolved.error().to_string();
    EXPECT_EQ(*resolved, l.project / "Packages/com.a/package.json");
    EXPECT_TRUE(io.is_file(path));
  }
  ASSERT_TRUE(io.write_atomically("Packages\\vpm-manifest.json", "{}"));
  EXPECT_EQ(read_file(l.project / "Packages" / "vpm-manifest.json"), "{}");
  ASSERT_TRUE(io.write_atomically("Temp/velmoth/x/install/file", "y"));  // missing parents made
  EXPECT_EQ(read_file(l.project / "Temp/velmoth/x/install/file"), "y");
}

TEST(ProjectRootIo, ASaveKeepsALinkInsideTheProjectAndTheModeOfTheFile) {
  Layout l;
  write_file(l.project / "Shared" / "vpm-manifest.json", "{}");
  // Narrower than the usual mode of a new file, so a save that puts a fresh file in place without
  // copying the mode would show.
  fs::permissions(l.project / "Shared" / "vpm-manifest.json", fs::perms::owner_read | fs::perms::owner_write);
  // The link target has a parent component, which is refused only in paths handed to
  // ProjectRootIo. Read from Packages, it leads to Shared inside the project.
  fs::create_symlink("../Shared/vpm-manifest.json", l.project / "Packages" / "vpm-manifest.json");
  const ProjectRootIo io(l.project);
  ASSERT_TRUE(io.write_atomically("Packages/vpm-manifest.json", "{\"locked\":{}}"));
  // Renaming a temporary file over the link would turn it into a regular file and leave the one in
  // Shared stale.
  EXPECT_TRUE(fs::is_symlink(l.project / "Packages" / "vpm-manifest.json"));
  EXPECT_EQ(read_file(l.project / "Shared" / "vpm-manifest.json"), "{\"locked\":{}}");
  EXPECT_EQ(fs::status(l.project / "Shared" / "vpm-manifest.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST(ProjectRootIo, RenameChecksBothPathsBeforeMoving) {
  Layout l;
  const ProjectRootIo io(l.project);
  // The source is valid here and only the destination is bad; the next call swaps the roles. Each
  // side therefore has to be checked on its own.
  auto to_outside = io.rename("Packages/com.a", (l.outside / "moved").string());
  ASSERT_FALSE(to_outside);
  EXPECT_EQ(to_outside.error().to_string(), "absolute path is not allowed");
  auto from_outside = io.rename("../outside/victim", "Packages/victim");
  ASSERT_FALSE(from_outside);
  EXPECT_EQ(from_outside.error().kind, ErrorKind::InvalidInput);
  // Still present after the refusal with a valid source, so nothing was moved before the
  // destination was checked.
  EXPECT_TRUE(fs::exists(l.project / "Packages" / "com.a"));
  EXPECT_TRUE(l.outside_intact());
  ASSERT_TRUE(io.rename("Packages/com.a", "Packages/com.b"));
  EXPECT_TRUE(fs::exists(l.project / "Packages" / "com.b" / "package.json"));
}

TEST(ProjectRootIo, NeverRemovesOrMovesTheProjectFolderItself) {
  Layout l;
  const ProjectRootIo io(l.project);
  // The first four spellings name the project folder once "." and separators are dropped.
  // "Packages/.." would name it too, but already contains a parent component.
  for (const char* path : {"", ".", "./", ".\\", "Packages/.."}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(io.remove_dir_all(path));
    EXPECT_FALSE(io.remove_dir(path));
    EXPECT_FALSE(io.rename(path, "elsewhere"));
    EXPECT_FALSE(io.write(path, "x"));
  }
  EXPECT_TRUE(fs::exists(l.project / "Packages" / "com.a" / "package.json"));
  // looking at the project folder itself is fine
  EXPECT_TRUE(io.is_dir(""));
  EXPECT_TRUE(io.read_dir("."));
}

TEST(ProjectRootIo, DoesNotFollowLinksOutOfTheProject) {
  Layout l;
  fs::create_directory_symlink(l.outside, l.project / "Assets-out");
  // Resolved from Packages, this climbs to the project and then to the top folder, reaching the
  // same outside folder as the absolute link above.
  fs::create_directory_symlink("../../outside", l.project / "Packages" / "relative-out");
  fs::create_symlink(l.outside / "victim", l.project / "victim-link");
  // The target does not exist, so a check that looks only at existing files would miss it, and a
  // write would create the file outside.
  fs::create_symlink(l.outside / "not-yet", l.project / "dangling-out");
  const ProjectRootIo io(l.project);
  const std::string escape = "path leads outside the project folder";

  // A fatal assertion returns only from this lambda, so after one failed expectation the remaining
  // operations are still tried.
  const auto expect_refused = [&](const std::string& what, velmoth_vpm::io::IoResult<void> r) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), escape);
  };
  expect_refused("remove through a link", io.remove_file("Assets-out/victim"));
  expect_refused("remove all through a link", io.remove_dir_all("Assets-out/dir"));
  expect_refused("relative link", io.remove_dir_all("Packages/relative-out/dir"));
  expect_refused("write through a link", io.write("Assets-out/new", "x"));
  expect_refused("write into a linked file", io.write("victim-link", "x"));
  expect_refused("create through a dangling link", io.write("dangling-out", "x"));
  expect_refused("save into a linked folder", io.write_atomically("Assets-out/new", "x"));
  expect_refused("save into a linked file", io.write_atomically("victim-link", "x"));
  expect_refused("save through a dangling link", io.write_atomically("dangling-out", "x"));
  expect_refused("make folders through a link", io.create_dir_all("Assets-out/made"));
  EXPECT_FALSE(io.open("victim-link"));
  EXPECT_FALSE(io.read_dir("Assets-out"));
  EXPECT_FALSE(io.is_file("Assets-out/victim"));
  EXPECT_TRUE(l.outside_intact());
  // These three names are the ones the refused calls would have created; outside_intact cannot see
  // them.
  EXPECT_FALSE(fs::exists(l.outside / "not-yet"));
  EXPECT_FALSE(fs::exists(l.outside / "new"));
  EXPECT_FALSE(fs::exists(l.outside / "made"));

  // the links themselves are entries of the project: removing them is fine
  ASSERT_TRUE(io.remove_file("victim-link"));
  // A link as the last component is removed as an entry and not entered. "Assets-out/dir" was
  // refused above because there the link had to be followed.
  ASSERT_TRUE(io.remove_dir_all("Assets-out"));
  ASSERT_TRUE(io.rename("Packages/relative-out", "Packages/renamed"));
  EXPECT_TRUE(l.outside_intact());
}

TEST(ProjectRootIo, FollowsLinksThatStayInside) {
  Layout l;
  fs::create_directory_symlink("Packages/com.a", l.project / "inner");
  // the project folder itself may be reached through a link
  fs::create_directory_symlink(l.project, l.top / "project-link");
  // The root itself is named through a link, while "inner" resolves to the real project folder.
  // Comparing resolved paths with the root as spelled would wrongly take this for an escape.
  const ProjectRootIo io(l.top / "project-link");
  EXPECT_TRUE(io.is_file("inner/package.json"));
  ASSERT_TRUE(io.write("inner/extra.json", "{}"));
  EXPECT_EQ(read_file(l.project / "Packages" / "com.a" / "extra.json"), "{}");
  ASSERT_TRUE(io.remove_dir_all("Packages/com.a"));
  EXPECT_TRUE(l.outside_intact());
}

}  // namespace project_root_io_test
