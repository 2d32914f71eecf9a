/*
 * Checks how a known folder is found from an ordered list of environment variables, then from the
 * home folder. The fake() helper builds a source object from a map, so the machine's own settings
 * play no part in the table test, which compares the first usable path, or in the error test,
 * which checks the text when nothing is usable. The last test goes through the real process
 * environment instead.
 */
#include <platform/known_folder/known_folder.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

using platform::known_folder::KnownFolder;
using platform::known_folder::Sources;

namespace known_folder_test {

// A name absent from the map gives nullopt, while one mapped to "" gives an empty string, so a
// case can tell unset from set but empty. The callbacks own their data and outlive the arguments.
Sources fake(std::map<std::string, std::string> vars, std::optional<std::string> db_home = {}) {
  Sources s;
  s.env = [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    const auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
  s.home_from_user_database = [db_home] { return db_home; };
  return s;
}

TEST(KnownFolder, TakesTheFirstUsableSource) {
  struct Case {
    KnownFolder folder;
    std::map<std::string, std::string> vars;
    std::optional<std::string> db_home;
    std::string expected;
  };
  // Empty and relative values are passed over: with both variables "rel" and HOME "/h", the answer
  // is "/h/.local/share". The user database counts only when HOME is missing or empty.
  const Case cases[] = {
      {KnownFolder::LocalAppData, {{"LOCALAPPDATA", "/l"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}},
       {}, "/l"},
      {KnownFolder::LocalAppData, {{"LOCALAPPDATA", ""}, {"XDG_DATA_HOME", "/x"}}, {}, "/x"},
      {KnownFolder::LocalAppData, {{"LOCALAPPDATA", "rel"}, {"XDG_DATA_HOME", "rel"}, {"HOME", "/h"}},
       {}, "/h/.local/share"},
      {KnownFolder::LocalAppData, {{"APPDATA", "/a"}, {"XDG_CONFIG_HOME", "/c"}}, "/db",
       "/db/.local/share"},
      {KnownFolder::AppData, {{"APPDATA", "/a"}, {"LOCALAPPDATA", "/l"}}, {}, "/a"},
      {KnownFolder::AppData, {{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/x"}}, {}, "/c"},
      {KnownFolder::AppData, {{"HOME", "/h"}}, "/db", "/h/.config"},
      {KnownFolder::AppData, {{"HOME", ""}}, "/db", "/db/.config"},
      {KnownFolder::ProgramFiles, {{"PROGRAMFILES", "/p"}, {"ProgramFiles", "/q"}, {"HOME", "/h"}}, {}, "/p"},
      {KnownFolder::ProgramFiles, {{"PROGRAMFILES", "rel"}, {"ProgramFiles", "/q"}}, {}, "/q"},
      {KnownFolder::ProgramFiles, {{"HOME", "/h"}}, "/db", "/h"},
      {KnownFolder::ProgramFiles, {}, "/db", "/db"},
      {KnownFolder::AllUsersProfile, {{"ALLUSERSPROFILE", "/all"}}, {}, "/all"},
      {KnownFolder::AllUsersProfile, {{"ALLUSERSPROFILE", ""}, {"HOME", "/h"}}, {}, "/etc"},
  };
  for (const Case& c : cases) {
    const auto found = platform::known_folder::find(c.folder, fake(c.vars, c.db_home));
    ASSERT_TRUE(found) << c.expected;
    EXPECT_EQ(found->string(), c.expected);
  }
}

TEST(KnownFolder, NoSourceIsANotFoundError) {
  // The relative HOME is unusable and the database gives nothing, so no source is left.
  const auto local = platform::known_folder::find(KnownFolder::LocalAppData, fake({{"HOME", "x"}}));
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().kind, support::error::ErrorKind::NotFound);
  EXPECT_EQ(local.error().to_string(), "LocalAppData not found");
  const auto roaming = platform::known_folder::find(KnownFolder::AppData, fake({}));
  ASSERT_FALSE(roaming);
  EXPECT_EQ(roaming.error().to_string(), "AppData not found");
  const auto programs = platform::known_folder::find(KnownFolder::ProgramFiles, fake({}));
  ASSERT_FALSE(programs);
  EXPECT_EQ(programs.error().to_string(), "ProgramFiles not found");
}

TEST(KnownFolder, SystemSourcesReadTheProcessEnvironment) {
  ASSERT_EQ(setenv("LOCALAPPDATA", "/tmp/orvandel-known-folder", 1), 0);
  const auto found = platform::known_folder::local_app_data();
  // Removed before the ASSERT, which would leave the test early on failure.
  unsetenv("LOCALAPPDATA");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->string(), "/tmp/orvandel-known-folder");
}

}  // namespace known_folder_test
