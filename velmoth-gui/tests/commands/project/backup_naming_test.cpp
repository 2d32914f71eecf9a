// Backup archive names, stamps and formats.

#include <gtest/gtest.h>

#include <cstdlib>

#include <orvandel/commands/project/backup_naming.hpp>

namespace backup_naming_test {

namespace fs = std::filesystem;
namespace naming = orvandel::commands::project::backup_naming;
using orvandel::compressor::Method;
using Tag = orvandel::compressor::ZipDeflateOption::Tag;

// An unknown or empty text gives the same method and option as "default", so `known` is the only
// field that tells a fallback from a real choice.
TEST(BackupNaming, FormatsByTheirLowerCasedText) {
  struct Case {
    const char* text;
    Method method;
    Tag tag;
    bool known;
  };
  const Case cases[] = {
      {"zip-store", Method::Stored, Tag::Fast, true}, {"ZIP-Store", Method::Stored, Tag::Fast, true},
      {"ZIP-BEST", Method::Deflate, Tag::Maximum, true}, {"zip-fast", Method::Deflate, Tag::Fast, true},
      {"default", Method::Deflate, Tag::Fast, true},     {"Default", Method::Deflate, Tag::Fast, true},
      {"7z", Method::Deflate, Tag::Fast, false},         {"", Method::Deflate, Tag::Fast, false},
  };
  for (const auto& c : cases) {
    const auto format = naming::backup_format(c.text);
    EXPECT_EQ(format.method, c.method) << c.text;
    EXPECT_EQ(format.option.tag, c.tag) << c.text;
    EXPECT_EQ(format.known, c.known) << c.text;
  }
}

// TZ belongs to the whole process, so it is removed again after the check and `tzset` is called
// each time to apply the change.
TEST(BackupNaming, StampIsTheLocalTime) {
  ::setenv("TZ", "Asia/Tokyo", 1);
  ::tzset();
  // 2025-01-31 05:05:09 UTC is 14:05:09 in Tokyo.
  EXPECT_EQ(naming::backup_stamp(std::chrono::system_clock::time_point(std::chrono::seconds(1738299909))),
            "2025-01-31T14-05-09");
  ::unsetenv("TZ");
  ::tzset();
}

TEST(BackupNaming, ProjectFolderNames) {
  EXPECT_EQ(naming::project_folder_name("/home/u/My.Project"), "My.Project");
  // The literal is split because "d" is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(naming::project_folder_name(fs::path("/home/u/b\xff" "d")), "b\xef\xbf\xbd" "d");
  // A trailing slash leaves an empty last component, and ".." names no folder of its own, so both
  // give no name.
  for (const char* none : {"/", "/home/u/..", "/home/u/", ""}) {
    EXPECT_EQ(naming::project_folder_name(none), std::nullopt) << none;
  }
}

// The limit counts characters: 120 two-byte letters are cut to 100, which is 200 bytes. Dots and
// spaces are trimmed only at the end, so " lead" keeps its space, and a name with nothing left
// becomes nullopt.
TEST(BackupNaming, CleansCustomNames) {
  std::string accented;
  for (int i = 0; i < 120; ++i) accented += "\xc3\xa9";  // é, two bytes each
  std::string hundred;
  for (int i = 0; i < 100; ++i) hundred += "\xc3\xa9";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"before update", "before update"},
      {"a\"b*c/d:e<f>g?h\\i|j", "abcdefghij"},
      {std::string("x\x01y\x1f") + "\x7f" + "z\xc2\x80\xc2\x9f!", "xyz!"},
      {"\xc2\xa0kept", "\xc2\xa0kept"},  // U+00A0 is past the control range
      {accented, hundred},
      {"name. . ..", "name"},
      {"v1.2", "v1.2"},
      {" lead", " lead"},
      {"", std::nullopt},
      {"???", std::nullopt},
      {" . .", std::nullopt},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(naming::clean_custom_name(input), expected) << input;
}

}  // namespace backup_naming_test
