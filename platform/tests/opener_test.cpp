// Handing an item to a launcher: one argument whatever it holds, the
// launcher's failure status in the error text, a launcher that is missing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <support/testing/temp_dir.hpp>

#include <platform/os/opener.hpp>

namespace opener_test {

namespace fs = std::filesystem;
using support::testing::read_file;
using support::testing::TempDir;
using support::testing::write_file;

/// A launcher script: `<script> <record> <status> <item>` writes the item to
/// the record file and exits with the status.
struct FakeLauncher {
  TempDir dir;
  fs::path script = dir / "launch";
  fs::path record = dir / "record";
  FakeLauncher() {
    write_file(script, "#!/bin/sh\nprintf '%s' \"$3\" > \"$1\"\nexit \"$2\"\n");
    fs::permissions(script, fs::perms::owner_all);
  }
  std::vector<std::string> with_status(int status) const { return {script.string(), record.string(), std::to_string(status)}; }
};

TEST(Opener, HandsTheItemOverAsOneArgumentWithoutAShell) {
  FakeLauncher launcher;
  for (const std::string item : {"/tmp/a b/c.txt", "https://example.com/?q=1&x=$(touch pwned)", "\"quoted\" 'single' `tick`",
                                 "-starts-with-dash", ""}) {
    fs::remove(launcher.record);
    ASSERT_TRUE(platform::os::open_with_launcher(launcher.with_status(0), item).has_value()) << item;
    EXPECT_EQ(read_file(launcher.record), item);
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST(Opener, AFailureStatusAndAMissingLauncherAreErrors) {
  FakeLauncher launcher;
  auto failed = platform::os::open_with_launcher(launcher.with_status(4), "/srv/x");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), fmt::format("Launcher {} {} 4 /srv/x failed with exit code: 4", launcher.script.string(),
                                                    launcher.record.string()));

  auto missing = platform::os::open_with_launcher({(launcher.dir / "no-such-launcher").string()}, "/srv/x");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().to_string().find("no-such-launcher"), std::string::npos) << missing.error().to_string();
}

}  // namespace opener_test
