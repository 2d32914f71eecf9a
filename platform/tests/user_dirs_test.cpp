// The user folders of `user-dirs.dirs`: the lines the desktop writes and the
// ones that are passed over, and where the file is looked for.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <platform/known_folder/known_folder.hpp>
#include <support/testing/temp_dir.hpp>

namespace user_dirs_test {

namespace fs = std::filesystem;
using platform::known_folder::parse_user_dirs;

// The sample mixes accepted and rejected lines. Leading spaces, an escaped quote, `$HOME` on its
// own and a last line without a newline are accepted; a relative, unquoted or unclosed value, a
// foreign key and `$HOMEWORK` are not.
TEST(UserDirs, ReadsTheDesktopsLinesAndPassesOverTheRest) {
  const std::string text =
      "# This file is written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "  XDG_DOCUMENTS_DIR=\"/data/My Documents\"\n"
      "XDG_MUSIC_DIR=\"$HOME/with \\\"quote\\\"\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME\"\n"
      "XDG_VIDEOS_DIR=\"relative/videos\"\n"
      "XDG_PICTURES_DIR=$HOME/unquoted\n"
      "XDG_TEMPLATES_DIR=\"$HOME/unclosed\n"
      "OTHER_VALUE=\"/not/a/dir\"\n"
      "XDG_DOWNLOAD_DIR=\"$HOMEWORK/x\"\n"
      "XDG_LAST_DIR=\"/no/line/end\"";
  EXPECT_EQ(parse_user_dirs(text, "/home/u"),
            (std::vector<fs::path>{"/home/u/Desktop", "/data/My Documents", "/home/u/with \"quote\"", "/home/u",
                                   "/no/line/end"}));
  // With no home folder, a line that needs `$HOME` is dropped, while an absolute one still counts.
  EXPECT_EQ(parse_user_dirs("XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_X_DIR=\"/x\"\n", ""), (std::vector<fs::path>{"/x"}));
}

TEST(UserDirs, TheFileComesFromTheConfigurationFolder) {
  support::testing::TempDir dir;
  fs::create_directories(dir / "config");
  fs::create_directories(dir / "home/.config");
  std::ofstream(dir / "config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/FromConfig\"\n";
  std::ofstream(dir / "home/.config/user-dirs.dirs") << "XDG_DESKTOP_DIR=\"$HOME/FromHome\"\n";
  // Builds sources whose environment holds just these two variables, so the real one of the test
  // run has no influence.
  const auto sources = [&](std::optional<std::string> config_home) {
    platform::known_folder::Sources s;
    s.env = [home = (dir / "home").string(), config_home](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home;
      if (name == "XDG_CONFIG_HOME") return config_home;
      return std::nullopt;
    };
    return s;
  };
  EXPECT_EQ(platform::known_folder::user_folders(sources((dir / "config").string())),
            std::vector<fs::path>{dir / "home/FromConfig"});
  // Without XDG_CONFIG_HOME the file is looked for in `.config` below the home folder.
  EXPECT_EQ(platform::known_folder::user_folders(sources(std::nullopt)), std::vector<fs::path>{dir / "home/FromHome"});
  // A relative XDG_CONFIG_HOME is treated as if it were unset.
  EXPECT_EQ(platform::known_folder::user_folders(sources("relative")), std::vector<fs::path>{dir / "home/FromHome"});
  // An absolute folder without the file gives an empty list; the file below the home folder is not
  // used instead.
  EXPECT_TRUE(platform::known_folder::user_folders(sources((dir / "missing").string())).empty());
}

}  // namespace user_dirs_test
