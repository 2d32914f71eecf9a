/*
 * Runs normalize_path over tables of input and expected text, one for Windows rules and one for
 * POSIX rules. The style is passed as an argument, so the string tables do not depend on the
 * system running them.
 */
#include <velmoth_vpm/unity_project/normalize_path.hpp>

#include <gtest/gtest.h>

using platform::path::Style;
using velmoth_vpm::unity_project::normalize_path;

namespace normalize_path_test {

struct Case {
  std::string_view input;
  std::string_view expected;
};

TEST(NormalizePath, WindowsStyle) {
  const Case cases[] = {
      {"C:/Users/Me/Projects/../Game/", "C:\\Users\\Me\\Game"},
      {"C:\\a\\.\\b", "C:\\a\\b"},
      {"C:/a//b", "C:\\a\\b"},
      {"C:\\..\\a", "C:\\a"},
      {"C:\\a\\..\\..\\..\\b", "C:\\b"},
      {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
      {"\\\\server\\share\\..\\..", "\\\\server\\share\\"},
      {"C:\\Projects", "C:\\Projects"},
      {"C:\\projects", "C:\\projects"},
      {"c:\\a\\", "c:\\a"},
      {"C:a\\..\\b", "C:b"},
      {"C:..\\a", "C:a"},
      {"\\a\\b", "\\a\\b"},
      {"./a/./b/", "a\\b"},
      {"a\\..\\..\\b", "b"},
      {"\\\\?\\C:\\a\\.\\b", "\\\\?\\C:\\a\\b"},
      {"\\\\?\\C:\\a/b", "\\\\?\\C:\\a/b"},
      {"\\\\.\\COM1\\x", "\\\\.\\COM1\\x"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_path(c.input, Style::Windows), c.expected) << c.input;
}

TEST(NormalizePath, PosixStyle) {
  // Here a backslash is an ordinary character, and so are extra dots in names such as ..b and ...
  // in the last rows.
  const Case cases[] = {
      {"/home/me/Projects/../Game/", "/home/me/Game"},
      {"/a/./b", "/a/b"},
      {"//a///b//", "/a/b"},
      {"/../a", "/a"},
      {"a/../../b", "b"},
      {"./a", "a"},
      {"C:\\a", "C:\\a"},
      {"/Projects", "/Projects"},
      {"/", "/"},
      // A path normal already is answered as it is; one name off is not.
      {"/home/me/Avatar Project 0001", "/home/me/Avatar Project 0001"},
      {"/a/", "/a"},
      {"/a/.", "/a"},
      {"/a/..", "/"},
      {"/a//b", "/a/b"},
      {"/./a", "/a"},
      {"/.hidden/..b/.../c.", "/.hidden/..b/.../c."},
      {"/a\\b", "/a\\b"},
      {"a/b", "a/b"},
      {"", ""},
  };
  // Starts non-empty and is reused for each row, so normalize_path_into has to replace the old
  // content, not append to it.
  std::string reused = "left from before";
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_path(c.input, Style::Posix), c.expected) << c.input;
    velmoth_vpm::unity_project::normalize_path_into(c.input, Style::Posix, reused);
    EXPECT_EQ(reused, c.expected) << c.input;
  }
  EXPECT_EQ(normalize_path(std::filesystem::path("/x/y/../z/")), std::filesystem::path("/x/z"));
}

}  // namespace normalize_path_test
