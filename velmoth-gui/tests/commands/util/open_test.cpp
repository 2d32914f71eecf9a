// Opening paths and links: the `ifNotExists` forms, what reaches the opener
// for existing, missing and program files, the URL schemes let through, a
// failing launcher's text, and the host-name answer.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <platform/os/opener.hpp>

#include <orvandel/commands/util/open.hpp>

#include "util_fixture.hpp"

namespace util_open_test {

namespace fs = std::filesystem;
namespace json = support::json;
using orvandel::commands::util::OpenIfNotExists;
using orvandel::testing::write_file;
using Strings = std::vector<std::string>;

// Each test runs commands through the fixture's `call` and then reads the fake `opener`, whose log
// holds "open:" or "reveal:" plus the text it was handed. `taken()` empties that log as it returns
// it, so each comparison covers only the calls since the previous one, and an unexpected extra
// call shows up as a longer list.
class UtilOpen : public util_fixture::UtilCommands {
 protected:
  // The path is quoted into a JSON string, but `if_not_exists` is pasted in as raw JSON. That is
  // why the default carries its own quotation marks and why a test can pass an object instead.
  orvandel::shell::FakeAnswer open(const fs::path& path, std::string_view if_not_exists = R"("ErrorIfNotExists")") {
    return call("util_open", fmt::format(R"({{"path":{},"ifNotExists":{}}})", quoted(path.string()), if_not_exists));
  }
};

// Two shapes are accepted: the bare variant name, or an object with that single name mapped to
// null. A payload other than null, no key, two keys, different letter case or another JSON type is
// refused.
TEST(UtilOpenDecoding, IfNotExistsForms) {
  struct Case {
    std::string json;
    std::optional<OpenIfNotExists> expected;  // none: refused
  };
  const std::vector<Case> cases = {
      {R"("ErrorIfNotExists")", OpenIfNotExists::ErrorIfNotExists},
      {R"("CreateFolderIfNotExists")", OpenIfNotExists::CreateFolderIfNotExists},
      {R"("OpenParentIfNotExists")", OpenIfNotExists::OpenParentIfNotExists},
      {R"({"CreateFolderIfNotExists":null})", OpenIfNotExists::CreateFolderIfNotExists},
      {R"({"CreateFolderIfNotExists":true})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"ErrorIfNotExists":null,"OpenParentIfNotExists":null})", std::nullopt},
      {R"("createFolderIfNotExists")", std::nullopt},
      {R"("OPENPARENTIFNOTEXISTS")", std::nullopt},
      {R"(1)", std::nullopt},
      {R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    auto read = orvandel::commands::util::read_open_if_not_exists(orvandel::testing::j(c.json));
    // This asks whether a value is expected, not which one, so an enumerator equal to zero would
    // still take this branch. The ASSERT inside comes before `*read`, which must not be
    // dereferenced on a refusal.
    if (c.expected) {
      ASSERT_TRUE(read.has_value()) << c.json << ": " << read.error().message();
      EXPECT_EQ(*read, *c.expected) << c.json;
    } else {
      EXPECT_FALSE(read.has_value()) << c.json;
    }
  }
}

// The file exists and would open under any valid variant, so the bad argument is the sole reason
// for refusal. The empty opener log at the end shows that decoding comes before any action.
TEST_F(UtilOpen, ArgumentsAreCheckedBeforeAnythingHappens) {
  const fs::path file = dir / "a.txt";
  write_file(file, "x");
  auto missing = call("util_open", fmt::format(R"({{"path":{}}})", quoted(file.string())));
  EXPECT_FALSE(missing.ok);
  // `rfind(prefix, 0) == 0` is a starts-with test: the search may match only at position 0. The
  // reason after the colon is left open, and the whole answer is printed on failure.
  EXPECT_EQ(failure_text(missing).rfind("invalid args `ifNotExists` for command `util_open`: ", 0), 0u) << missing.json;
  auto wrong = open(file, R"({"OpenParentIfNotExists":true})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_EQ(failure_text(wrong).rfind("invalid args `ifNotExists` for command `util_open`: ", 0), 0u) << wrong.json;
  EXPECT_TRUE(opener->taken().empty());
}

TEST_F(UtilOpen, ExistingFilesAndFoldersAreOpenedAsGiven) {
  const fs::path file = dir / "notes (1).txt";
  write_file(file, "x");
  for (const std::string variant : {R"("ErrorIfNotExists")", R"("CreateFolderIfNotExists")", R"({"OpenParentIfNotExists":null})"}) {
    EXPECT_TRUE(open(file, variant).ok);
    EXPECT_TRUE(open(dir.path(), variant).ok);
    // The list is the same for each variant, because `ifNotExists` has no effect on a path that
    // exists. It also fixes the order: the file first, then the folder.
    EXPECT_EQ(opener->taken(), (Strings{"open:" + file.string(), "open:" + dir.path().string()})) << variant;
  }
  // A link to a folder is followed; the text handed over is the link's.
  fs::create_directory_symlink(dir.path(), dir / "link");
  EXPECT_TRUE(open(dir / "link").ok);
  EXPECT_EQ(opener->taken(), (Strings{"open:" + (dir / "link").string()}));
}

TEST_F(UtilOpen, MissingPaths) {
  // Error: nothing opened.
  auto refused = open(dir / "gone");
  EXPECT_FALSE(refused.ok);
  // This failure is compared as a whole object, so an additional field in the error would fail the
  // test as well.
  EXPECT_EQ(refused.value(), orvandel::testing::j(R"({"type":"Unrecoverable","message":"Path does not exist"})"));
  auto empty = call("util_open", R"({"path":"","ifNotExists":"ErrorIfNotExists"})");
  EXPECT_EQ(failure_text(empty), "Path does not exist");
  EXPECT_TRUE(opener->taken().empty());

  // Create: every missing level, then the path itself is opened.
  const fs::path deep = dir / "a" / "b c" / "d";
  // None of `a`, `a/b c` and `a/b c/d` exists beforehand, so creating just the last level would
  // fail. The space in the middle name also has to survive on the way to the opener.
  EXPECT_TRUE(open(deep, R"("CreateFolderIfNotExists")").ok);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(opener->taken(), (Strings{"open:" + deep.string()}));

  // Parent: the deepest existing folder; a file on the way is skipped.
  fs::create_directories(dir / "x" / "y");
  write_file(dir / "x" / "y" / "file", "");
  // The climb goes from `r` to `q` to `p`, all missing, and stops at `x/y`. In the next call
  // `file` does exist but is no folder, so the climb passes it and ends at `x/y` too.
  EXPECT_TRUE(open(dir / "x" / "y" / "p" / "q" / "r", R"("OpenParentIfNotExists")").ok);
  EXPECT_TRUE(open(dir / "x" / "y" / "file" / "inner", R"("OpenParentIfNotExists")").ok);
  EXPECT_EQ(opener->taken(), (Strings{"open:" + (dir / "x" / "y").string(), "open:" + (dir / "x" / "y").string()}));
  // The parent variant only looks upwards; it must not create the missing levels it passed.
  EXPECT_FALSE(fs::exists(dir / "x" / "y" / "p"));

  // Parent with no existing folder at all (a relative path whose first
  // level is missing), and the empty path: the home folder.
  EXPECT_TRUE(open("no-such-top-level-folder-here/below", R"("OpenParentIfNotExists")").ok);
  EXPECT_TRUE(call("util_open", R"({"path":"","ifNotExists":"OpenParentIfNotExists"})").ok);
  // A relative path runs out of parents without naming a folder. The answer is then the home
  // folder, not the process's working directory.
  EXPECT_EQ(opener->taken(), (Strings{"open:" + home.string(), "open:" + home.string()}));
}

// The parent of `sub` is a regular file, so creating the folder fails whatever rights the user
// running the test has.
TEST_F(UtilOpen, AFolderThatCannotBeCreatedIsTheLocalizableError) {
  write_file(dir / "plain", "");
  auto answer = open(dir / "plain" / "sub", R"("CreateFolderIfNotExists")");
  EXPECT_FALSE(answer.ok);
  const auto v = answer.value();
  // The lines below dereference `if_object()`, so a non-object answer has to end the test here.
  ASSERT_TRUE(v.is_object()) << answer.json;
  EXPECT_EQ(*v.if_object()->find("type"), json::Value("Localizable"));
  EXPECT_EQ(*v.if_object()->find("id"), json::Value("general:error:failed to create dir"));
  EXPECT_TRUE(opener->taken().empty());
}

TEST_F(UtilOpen, ProgramsAreRevealedNotOpened) {
  const fs::path launcher = dir / "tool.desktop";
  const fs::path upper = dir / "Tool.DESKTOP";
  const fs::path script = dir / "run.sh";
  const fs::path group_exec = dir / "group-exec";
  const fs::path plain = dir / "readme.sh";
  // All five files get the same text, so only name and mode can tell them apart. `readme.sh` gets
  // no execute bit and is opened further down: neither the `.sh` ending nor the `#!` line makes a
  // file a program.
  for (const auto& f : {launcher, upper, script, group_exec, plain}) write_file(f, "#!/bin/sh\n");
  fs::permissions(script, fs::perms::owner_all);
  // The owner may read but not execute this file, and only the group bit is set. Checking the
  // owner's bit, or whether the current user can run it, could miss it.
  fs::permissions(group_exec, fs::perms::owner_read | fs::perms::group_exec);
  fs::create_symlink(script, dir / "link-to-script");
  fs::create_directories(dir / "folder.desktop");
  ::chmod((dir / "folder.desktop").c_str(), 0755);

  // Plainly named: a link to a launcher (directly or through another link),
  // and a launcher by its content alone.
  fs::create_symlink(launcher, dir / "notes.txt");
  // `readme` leads to `notes.txt`, which leads to `tool.desktop`. That target has no execute bit
  // and no launcher content, so its name is the only clue, and it appears only when the links are
  // followed.
  fs::create_symlink(dir / "notes.txt", dir / "readme");
  const fs::path sniffed = dir / "manual.txt";
  // The `[Desktop Entry]` header comes after a comment and a blank line, so looking at the first
  // line alone would not find it.
  write_file(sniffed, "# settings\n\n[Desktop Entry]\nType=Application\nExec=/bin/true\n");

  for (const auto& f :
       {launcher, upper, script, group_exec, dir / "link-to-script", dir / "notes.txt", dir / "readme", sniffed}) {
    EXPECT_TRUE(open(f).ok);
    // The text revealed is the path as given, not the link's target: `readme` is logged as
    // `readme`, not as `tool.desktop`.
    EXPECT_EQ(opener->taken(), (Strings{"reveal:" + f.string()}));
  }
  // A plain file and a folder (whatever its name or bits) are opened; a
  // link named "*.desktop" is not, whatever it leads to.
  fs::create_symlink(plain, dir / "plain.desktop");
  // The same file is opened here under its own name and revealed below through `plain.desktop`, so
  // the link's name alone makes the difference.
  EXPECT_TRUE(open(plain).ok);
  EXPECT_TRUE(open(dir / "folder.desktop").ok);
  EXPECT_EQ(opener->taken(), (Strings{"open:" + plain.string(), "open:" + (dir / "folder.desktop").string()}));
  EXPECT_TRUE(open(dir / "plain.desktop").ok);
  EXPECT_EQ(opener->taken(), (Strings{"reveal:" + (dir / "plain.desktop").string()}));
}

TEST_F(UtilOpen, ALauncherFailureIsTheCommandsError) {
  const fs::path script = dir / "fails";
  write_file(script, "#!/bin/sh\nexit 4\n");
  fs::permissions(script, fs::perms::owner_all);
  // The fake now runs a real launcher process for each item, so the exit code and message come
  // from `open_with_launcher`. The lambda holds `script` by reference and must not be called after
  // this test body ends.
  opener->open_result = [&](std::string_view item) { return platform::os::open_with_launcher({script.string()}, item); };
  auto answer = open(dir.path());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(failure_text(answer), fmt::format("Launcher {} {} failed with exit code: 4", script.string(), dir.path().string()));
  // The URL command reports the launcher's failure in the same words, with the URL in place of the
  // path.
  auto url = call("util_open_url", R"({"url":"https://example.com/"})");
  EXPECT_EQ(failure_text(url), fmt::format("Launcher {} https://example.com/ failed with exit code: 4", script.string()));
}

// `http` and `https` pass both commands in any letter case, and `unityhub` passes only the
// `nocheck` one. That command still has a list of its own: `mailto`, `file`, `javascript`, text
// without a scheme and a host with a space are refused by both.
TEST_F(UtilOpen, UrlSchemes) {
  struct Case {
    std::string url;
    bool checked;    // util_open_url lets it through
    bool unchecked;  // util_open_url_nocheck lets it through
  };
  const std::vector<Case> cases = {
      {"https://orvandel.app/download", true, true},
      {"HTTP://Example.COM/A%20B?x=1#F", true, true},
      {"HTTPS://EXAMPLE.COM", true, true},
      {"unityhub://2022.3.22f1/abcdef", false, true},
      {"mailto:someone@example.com", false, false},
      {"file:///etc/passwd", false, false},
      {"example.com", false, false},
      {"//example.com/x", false, false},
      {"", false, false},
      {"javascript:alert(1)", false, false},
      {"https://exa mple.com/", false, false},
  };
  for (const auto& c : cases) {
    for (const auto& [command, allowed] : {std::pair{"util_open_url", c.checked}, std::pair{"util_open_url_nocheck", c.unchecked}}) {
      auto answer = call(command, fmt::format(R"({{"url":{}}})", quoted(c.url)));
      EXPECT_EQ(answer.ok, allowed) << command << " " << c.url;
      if (allowed) {
        EXPECT_EQ(opener->taken(), (Strings{"open:" + c.url})) << command << " " << c.url;  // exactly as received
      } else {
        EXPECT_EQ(answer.value(), orvandel::testing::j(R"({"type":"Unrecoverable","message":"Bad URL or bad scheme"})"));
        EXPECT_TRUE(opener->taken().empty()) << command << " " << c.url;
      }
    }
  }
}

TEST_F(UtilOpen, RevealAndHostName) {
  EXPECT_TRUE(call("util_reveal_in_explorer", fmt::format(R"({{"path":{}}})", quoted(dir.path().string()))).ok);
  EXPECT_EQ(opener->taken(), (Strings{"reveal:" + dir.path().string()}));
  // The answer depends on the machine running the test, so only its type is checked.
  auto host = call("util_is_bad_hostname");
  ASSERT_TRUE(host.ok) << host.json;
  EXPECT_TRUE(host.value().is_bool());
}

// A second shell gets the same dispatcher but no opener. The URL is a valid one, so the refusal
// comes from the missing state and not from the scheme check.
TEST_F(UtilOpen, WithoutAnOpenerTheCallIsRefused) {
  orvandel::shell::FakeShell bare;
  bare.open_window("main");
  orvandel::commands::install_command_handler(*bare.app(), dispatcher);
  auto answer = bare.call("util_open_url", orvandel::testing::j(R"({"url":"https://example.com"})")).wait();
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(failure_text(answer).find("state not managed for field `opener` on command `util_open_url`"), std::string::npos)
      << answer.json;
}

}  // namespace util_open_test
