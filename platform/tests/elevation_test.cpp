// Elevated runs: the Windows shell request, the installers' parameter text,
// the deletion's encoded PowerShell command decoded back, the system's error
// description, and the runs and deletions this system does as the user.

#include <platform/elevation/elevation.hpp>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <support/testing/temp_dir.hpp>
#include <support/text/utf8.hpp>

namespace elevation_test {

namespace fs = std::filesystem;
namespace elevation = platform::elevation;
using elevation::Show;
using support::testing::read_file;
using support::testing::TempDir;
using support::testing::write_file;

// Collects 6 bits per character and gives out a byte once 8 are there. "YQA=" holds 18 bits: the
// bytes 61 and 00, with 2 bits left over and dropped. Older bits may run off the top of `bits`, as
// only the newest ones are read.
std::string base64_decode(std::string_view text) {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::size_t v = alphabet.find(c);
    EXPECT_NE(v, std::string_view::npos) << "not Base64: " << c;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

/// UTF-16LE bytes as UTF-8 (pairs joined).
std::string utf8_of_utf16le(std::string_view bytes) {
  EXPECT_EQ(bytes.size() % 2, 0u);
  std::string out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t u = static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    // A high half is joined with the unit after it, which is then skipped: the bytes 3C D8 AE DF
    // give U+1F3AE.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
      const char32_t low = static_cast<unsigned char>(bytes[i + 2]) | (static_cast<unsigned char>(bytes[i + 3]) << 8);
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    support::text::append_utf8(out, u);
  }
  return out;
}

// Undoes `utf16le_base64`, so the tests below can compare readable text.
std::string decoded(std::string_view base64) { return utf8_of_utf16le(base64_decode(base64)); }

TEST(ElevationRequest, ShellFieldsAndInstallerParameter) {
  const elevation::ShellRequest r =
      elevation::shell_request("C:\\Temp\\orvandel-unity-hub-7.exe", "/D=C:\\Program Files\\Unity Hub", Show::Normal);
  EXPECT_EQ(r.cb_size, 112u);
  EXPECT_EQ(r.mask, 0x40u);
  EXPECT_FALSE(r.has_owner_window);
  EXPECT_FALSE(r.has_directory);
  // The length is given because a string built from the bare literal would stop before the NUL:
  // five letters and the NUL make 6.
  EXPECT_EQ(r.verb, std::u16string(u"runas", 6));  // with its NUL
  EXPECT_EQ(r.file, std::u16string(u"C:\\Temp\\orvandel-unity-hub-7.exe", 33));
  EXPECT_EQ(r.parameters.back(), u'\0');
  EXPECT_EQ(r.show, 1);
  EXPECT_EQ(elevation::shell_request("powershell.exe", "-NoProfile", Show::Hidden).show, 0);
  // A character above U+FFFF as a surrogate pair; an invalid byte as U+FFFD.
  EXPECT_EQ(elevation::wide_with_nul("a\xF0\x9F\x8E\xAE\xFF"), std::u16string(u"a\xD83C\xDFAE\xFFFD", 5));

  struct Case {
    std::string_view folder;
    std::string_view parameters;
  };
  // The folder follows "/D=" exactly as given: spaces and quotes are neither escaped nor wrapped
  // in further quotes.
  for (const Case& c : {Case{"C:\\Program Files\\Unity Hub", "/D=C:\\Program Files\\Unity Hub"},
                        Case{"D:\\Editors\\It's \"here\"", "/D=D:\\Editors\\It's \"here\""},
                        Case{"", "/D="}}) {
    EXPECT_EQ(elevation::installer_parameters(c.folder), c.parameters);
  }
}

TEST(ElevationRequest, TheDeletionCarriesThePathOnlyAsBase64) {
  // The script for an empty path shows the fixed text. Cutting between its two quotes leaves the
  // opening one at the end of `before` and the closing one at the start of `after`.
  const std::string empty_script = elevation::deletion_script("");
  const std::size_t hole = empty_script.find("''");
  ASSERT_NE(hole, std::string::npos);
  const std::string before = empty_script.substr(0, hole + 1);
  const std::string after = empty_script.substr(hole + 1);
  EXPECT_NE(after.find("-LiteralPath $p"), std::string::npos);

  // Each path holds something that could upset a quoted PowerShell string: plain or typographic
  // single quotes, which PowerShell treats alike, a double quote, "$(" or a backtick, or a
  // character outside the 16-bit range. One literal is split because a hex escape takes in every
  // hex digit after it, and "b" and "c" are such digits.
  for (const std::string_view path :
       {"C:\\Users\\O'Neil\\Unity\\2022.3.22f1", "C:\\Users\\Bob\xE2\x80\x99s Unity", "C:\\a\xE2\x80\x9A" "b\xE2\x80\x9B" "c\xE2\x80\x98",
        "C:\\Editors\\\xF0\x9F\x8E\xAE\\6000.0.67f1", "C:\\x'; Remove-Item x; '", "C:\\\"$(Stop-Computer)\"`"}) {
    SCOPED_TRACE(path);
    const std::string parameters = elevation::deletion_parameters(path);
    const std::string_view lead = "-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand ";
    ASSERT_TRUE(parameters.starts_with(lead));
    // The first layer: the command line carries the whole script as Base64 of UTF-16LE.
    const std::string script = decoded(std::string_view(parameters).substr(lead.size()));
    EXPECT_EQ(script, elevation::deletion_script(path));
    // Fixed text around Base64 characters, and the Base64 decodes to the path.
    ASSERT_TRUE(script.starts_with(before) && script.ends_with(after)) << script;
    const std::string inner = script.substr(before.size(), script.size() - before.size() - after.size());
    // None of these characters is a quote, so no path can end the string it stands in.
    EXPECT_EQ(inner.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // The second layer: within the script the path is encoded once more in the same way.
    EXPECT_EQ(decoded(inner), path);
  }
}

TEST(ElevationRequest, Utf16leBase64) {
  struct Case {
    std::string_view text;
    std::string_view base64;
  };
  // One, two and three letters are 2, 4 and 6 bytes in UTF-16, which covers one "=", two and none.
  // The last case is a single character stored as a pair, so 4 bytes again.
  for (const Case& c : {Case{"", ""}, Case{"a", "YQA="}, Case{"ab", "YQBiAA=="}, Case{"abc", "YQBiAGMA"},
                        Case{"\xF0\x9F\x8E\xAE", "PNiu3w=="}}) {
    EXPECT_EQ(elevation::utf16le_base64(c.text), c.base64) << c.text;
  }
}

TEST(ElevationRequest, ErrorDescription) {
  struct Case {
    std::string_view message;
    std::uint32_t code;
    std::string_view text;
  };
  // The low 16 bits are put under 0x8007: 1223 is 0x4C7 and gives 0x800704C7, while 0x12340002
  // loses its upper half. A code with the top bit set stays as it is, and so does 0.
  for (const Case& c : {Case{"The operation was canceled by the user.", 1223,
                             "The operation was canceled by the user. (0x800704C7)"},
                        Case{"Access is denied.", 5, "Access is denied. (0x80070005)"},
                        Case{"High bits dropped.", 0x12340002, "High bits dropped. (0x80070002)"},
                        Case{"Already an HRESULT.", 0x80004005, "Already an HRESULT. (0x80004005)"},
                        Case{"Done.", 0, "Done. (0x00000000)"}}) {
    EXPECT_EQ(elevation::error_description(c.message, c.code), c.text);
  }
}

TEST(ElevationRun, RunsAsTheUserAndAnswersTheExitCode) {
  TempDir dir;
  const fs::path installer = dir / "installer";
  // The script records how many arguments it got and the first of them, which shows that a
  // parameter text with a space arrives as one argument.
  write_file(installer, "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"$(dirname \"$0\")/args\"\nexit 2\n");
  fs::permissions(installer, fs::perms::owner_all);
  auto code = elevation::run_and_wait(installer.string(), "/D=/home/u/Unity Editors/x", Show::Normal);
  ASSERT_TRUE(code) << code.error().description;
  EXPECT_EQ(*code, 2u);  // a value, not a failure
  EXPECT_EQ(read_file(dir / "args"), "1|/D=/home/u/Unity Editors/x");

  auto missing = elevation::run_and_wait((dir / "missing").string(), "", Show::Hidden);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, elevation::Failure::Kind::NotLaunched);
  EXPECT_NE(missing.error().description.find("No such file or directory"), std::string::npos);

  const fs::path killed = dir / "killed";
  // The script kills itself with a signal, so it did start but has no exit code: a different
  // failure from not being launched.
  write_file(killed, "#!/bin/sh\nkill -9 $$\n");
  fs::permissions(killed, fs::perms::owner_all);
  auto no_code = elevation::run_and_wait(killed.string(), "", Show::Hidden);
  ASSERT_FALSE(no_code);
  EXPECT_EQ(no_code.error().kind, elevation::Failure::Kind::ExitCodeUnknown);
}

TEST(ElevationDelete, TreesFilesAndLinksNeverFollowed) {
  TempDir dir;
  write_file(dir / "outside/keep.txt", "keep");
  write_file(dir / "editor/Editor/Data/a.txt", "a");
  fs::create_directory_symlink(dir / "outside", dir / "editor/Editor/link");
  fs::create_symlink(dir / "outside/keep.txt", dir / "editor/file-link");
  // The tree holds a link to a folder and one to a file, both pointing outside. The file read
  // afterwards shows that the links went and their targets stayed.
  ASSERT_TRUE(elevation::delete_tree(dir / "editor"));
  // `symlink_status` looks at the entry itself; a plain `exists` would follow a link and miss one
  // whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "editor")));
  EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");

  // A link given itself goes as a link.
  fs::create_directory_symlink(dir / "outside", dir / "top-link");
  ASSERT_TRUE(elevation::delete_tree(dir / "top-link"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top-link")));
  EXPECT_EQ(read_file(dir / "outside/keep.txt"), "keep");

  write_file(dir / "module.po", "x");
  ASSERT_TRUE(elevation::delete_tree(dir / "module.po"));
  EXPECT_FALSE(fs::exists(dir / "module.po"));
  // A path that does not exist counts as deleted, not as an error.
  EXPECT_TRUE(elevation::delete_tree(dir / "never-there"));
}

TEST(ElevationDelete, APathThatCannotBeDeleted) {
  // Below a file: nothing there can be read or deleted, for any user.
  TempDir dir;
  write_file(dir / "file.txt", "x");
  // With a file in the place of a folder the system answers "Not a directory" instead of "No such
  // file or directory", so this must not pass as already deleted.
  auto deleted = elevation::delete_tree(dir / "file.txt/editor");
  ASSERT_FALSE(deleted);
  EXPECT_NE(deleted.error().to_string().find("Not a directory"), std::string::npos) << deleted.error().to_string();
  EXPECT_EQ(read_file(dir / "file.txt"), "x");
}

/// Runs `body` as a user without special rights (as root, in a child that
/// becomes "nobody" after `tree` is given to it); whether it succeeded.
bool as_plain_user(const fs::path& tree, const std::function<bool()>& body) {
  // Root is not held back by permission bits, so run as root the body would succeed without
  // showing anything.
  if (::geteuid() != 0) return body();
  constexpr uid_t nobody = 65534;
  (void)::chown(tree.c_str(), nobody, nobody);
  // `lchown` changes a link itself, not the file it points to.
  for (const auto& e : fs::recursive_directory_iterator(tree)) (void)::lchown(e.path().c_str(), nobody, nobody);
  // The child has its own copy of memory: a failed expectation in `body` would not reach the
  // parent, so `body` must tell its result by what it returns.
  const pid_t child = ::fork();
  if (child < 0) return false;
  if (child == 0) {
    // The group goes first, because after `setuid` the right to change it is gone. `_exit` ends
    // the child without running the parent's cleanup, such as that of the test framework, a second
    // time.
    if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
    ::_exit(body() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child that was killed or could not change its user counts as a failure too.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ElevationDelete, ReadOnlyFoldersAreDeletedToo) {
  TempDir dir;
  write_file(dir / "editor/Editor/Data/a.txt", "a");
  write_file(dir / "editor/Editor/Locked/Deeper/b.txt", "b");
  // Set from the inside out: once an outer folder is closed, a plain user can no longer reach
  // those below it. "Locked" cannot even be listed until its rights are changed.
  fs::permissions(dir / "editor/Editor/Locked/Deeper", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(dir / "editor/Editor/Locked", fs::perms::none);
  fs::permissions(dir / "editor/Editor", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_TRUE(as_plain_user(dir.path(), [&] { return elevation::delete_tree(dir / "editor").has_value(); }));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "editor")));
}

TEST(ElevationDelete, AFileSystemMountedBelowIsLeftAlone) {
  TempDir dir;
  write_file(dir / "editor/Editor/a.txt", "a");
  fs::create_directories(dir / "editor/Editor/mounted");
  // Mounting needs special rights, so without them the test is skipped, not failed.
  if (::mount("tmpfs", (dir / "editor/Editor/mounted").c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "no rights to mount a file system here";
  }
  write_file(dir / "editor/Editor/mounted/other.txt", "other");
  auto deleted = elevation::delete_tree(dir / "editor");
  // Looked up while still mounted, as afterwards the path shows the empty folder underneath. The
  // unmounting comes before the assertions, so a failed one does not leave the mount behind.
  const bool other_kept = fs::exists(dir / "editor/Editor/mounted/other.txt");
  ::umount2((dir / "editor/Editor/mounted").c_str(), MNT_DETACH);
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().to_string(),
            "did not delete " + (dir / "editor/Editor/mounted").string() + ": it is on another file system");
  EXPECT_TRUE(other_kept);
  // Only the mounted folder is spared: the file beside it is deleted even though the call reports
  // an error.
  EXPECT_FALSE(fs::exists(dir / "editor/Editor/a.txt"));
}

}  // namespace elevation_test
