// The text checks of the Blender area on their case tables: folder names,
// extension ids, version numbers in names, version prefixes, and the keys
// of versions named by an absolute path.

#include <orvandel/blender/names.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include <support/log/log.hpp>

#include <orvandel/blender/folders.hpp>
#include <orvandel/blender/versions_dir.hpp>

#include "../support/temp_dir.hpp"
#include "versions_override.hpp"

namespace blender_names_test {

namespace blender = orvandel::blender;
using blender::VersionTriple;

/// The answer of a check: the accepted text, or "error: " and the message.
template <class Result>
std::string outcome(const Result& result) {
  return result ? *result : "error: " + std::string(result.error().text());
}

// The first character is checked before any replacement: " name" is refused instead of becoming
// "-name". Later characters outside the accepted set turn into one dash each, so the two bytes of
// the last case give a single dash. A double dot is refused, not replaced.
TEST(BlenderNames, SanitizeFolderName) {
  // The sink has to exist before the loop to catch its messages. Five of the nine names are
  // refused, which is the count expected at the end.
  support::log::CaptureSink log;
  const struct {
    std::string_view name;
    std::string_view expected;
  } cases[] = {
      {"My Blender 4.2", "My-Blender-4.2"},
      {"4.2 LTS", "4.2-LTS"},
      {" name", "error: Folder name must start with a letter or number"},
      {"\xc3\xbc"
       "ber",
       "error: Folder name must start with a letter or number"},
      {".hidden", "error: Folder name must start with a letter or number"},
      {"a..b", "error: Folder name must start with a letter or number"},
      {"", "error: A folder name is required"},
      {"a.b_c-d", "a.b_c-d"},
      {"4\xc3\xa9", "4-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(blender::sanitize_folder_name(c.name)), c.expected);
  }
  // Each refusal is logged once as an error.
  EXPECT_EQ(log.messages(support::log::Level::Error).size(), 5U);
}

// Each replaced character gives one dash whatever its length in bytes, and the stray byte 0xff
// counts as one character. No rule on the first character applies here: "-ber" and an empty result
// are both fine.
TEST(BlenderNames, FolderSafeNameCountsCharactersNotBytes) {
  const struct {
    // The literals are split after the escapes because a hex escape takes in every hex digit that
    // follows: "\xbcber" would read b and e as part of the number.
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"\xc3\xbc"
       "ber",
       "-ber"},
      {"\xe2\x82\xac"
       "1",
       "-1"},
      {"\xf0\x9f\x98\x80", "-"},
      {"a b-c", "a-b-c"},
      {"x\xff"
       "y",
       "x-y"},
      {"_.9Z", "_.9Z"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(blender::folder_safe_name(c.text), c.expected);
  }
}

// Outer white space is trimmed first, the three-byte ideographic space included. What is left is
// accepted unchanged or refused; nothing is replaced as in folder names, so "a b" is an error
// here.
TEST(BlenderNames, ValidateExtensionId) {
  const struct {
    std::string_view id;
    std::string_view expected;
  } cases[] = {
      {"  my_addon  ", "my_addon"},
      {"\xe3\x80\x80my_addon\t", "my_addon"},
      {"my-theme.v2", "my-theme.v2"},
      {"_x", "error: Invalid extension id"},
      {".x", "error: Invalid extension id"},
      {"a..b", "error: Invalid extension id"},
      {"a b", "error: Invalid extension id"},
      {"a/b", "error: Invalid extension id"},
      {"a\\b", "error: Invalid extension id"},
      {"\xc3\xbc", "error: Invalid extension id"},
      {"", "error: Invalid extension id"},
      {"   ", "error: Invalid extension id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(outcome(blender::validate_extension_id(c.id)), c.expected);
  }
}

// A number run that ends in a dot is passed over, so "x 3. y 2.9" yields 2.9. Within a run an
// empty part counts as 0 ("1..2" gives 1, 0, 2), and so does a part above 4294967295. Missing
// parts are 0, a fourth is dropped, and text without a usable run gives all zeros.
TEST(BlenderNames, ParseVersionInText) {
  const struct {
    std::string_view text;
    VersionTriple expected;
  } cases[] = {
      {"blender-4.2.1-windows-x64", {4, 2, 1}},
      {"Blender 4.2", {4, 2, 0}},
      {"v1.2.3.4", {1, 2, 3}},
      {"2.79b", {2, 79, 0}},
      {"4.2.", {0, 0, 0}},
      {"x 3. y 2.9", {2, 9, 0}},
      {"1..2", {1, 0, 2}},
      {"4294967296.1", {0, 1, 0}},
      {"4294967295.1", {4294967295U, 1, 0}},
      {"4.10.0", {4, 10, 0}},
      {"4.2..", {0, 0, 0}},
      {"my-build", {0, 0, 0}},
      {"", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const VersionTriple got = blender::parse_version_in_text(c.text);
    EXPECT_EQ(got.major, c.expected.major);
    EXPECT_EQ(got.minor, c.expected.minor);
    EXPECT_EQ(got.patch, c.expected.patch);
  }
  // Parts compare as numbers: 10 is above 2, although "4.10.0" sorts before "4.2.1" as text.
  EXPECT_LT(blender::parse_version_in_text("4.2.1"), blender::parse_version_in_text("4.10.0"));
  EXPECT_LT(blender::parse_version_in_text("3.99.99"), blender::parse_version_in_text("4.0"));
}

// The leading digits and dots are kept and a trailing dot is cut. When that leaves no number, as
// for "..." or "Blender 4.2", the whole text comes back. Unlike the triple, a fourth part
// survives.
TEST(BlenderNames, VersionNumberPrefix) {
  const struct {
    std::string_view text;
    std::string_view expected;
  } cases[] = {
      {"4.2.1-stable", "4.2.1"},
      {"4.2.", "4.2"},
      {"4.2.1.5", "4.2.1.5"},
      {"daily", "daily"},
      {"...", "..."},
      {"", ""},
      {"Blender 4.2", "Blender 4.2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(blender::version_number_prefix(c.text), c.expected);
  }
}

TEST(BlenderNames, ExtensionsFolderKeys) {
  // The guard must live through all the calls below, since the folders are built on this override.
  const orvandel::testing::ScopedVersionsDir versions("/data/Blender");
  // "C:\\Blender" is absolute and becomes a hashed key. "C:Blender" has no separator after the
  // drive, so it is used as a plain name.
  const struct {
    std::string_view version;
    std::string_view folder;
  } cases[] = {
      {"blender-4.2.0", "/data/Blender/blender-4.2.0/extensions"},
      {"C:\\Blender", "/data/Blender/external-a00d3e26dfde907b/extensions"},
      {"C:Blender", "/data/Blender/C:Blender/extensions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto folder = blender::version_extensions_dir(c.version);
    ASSERT_TRUE(folder.has_value());
    EXPECT_EQ(folder->string(), c.folder);
  }
  // One folder written two ways gets two keys.
  EXPECT_NE(blender::version_key("c:\\Blender"), blender::version_key("C:\\Blender"));
  EXPECT_TRUE(blender::version_key("\\\\server\\share\\b").starts_with("external-"));
  // A POSIX absolute path is hashed as well, never joined as a path.
  const std::string key = blender::version_key("/opt/blender-4.2");
  EXPECT_TRUE(key.starts_with("external-")) << key;
  // The hash part has a fixed 16 characters, which makes the key 9 + 16 = 25 long.
  EXPECT_EQ(key.size(), std::string_view("external-").size() + 16);
  // Joining an absolute path with the filesystem operator drops the left side, so without the hash
  // the folder would fall outside /data/Blender.
  EXPECT_EQ(blender::version_extensions_dir("/opt/blender-4.2")->string(), "/data/Blender/" + key + "/extensions");
  EXPECT_EQ(blender::user_default_extensions_dir("4.2")->string(), "/data/Blender/4.2/extensions/user_default");
}

// Bit 0 stands for A, so 0b1100 sets bits 2 and 3 and gives C and D. Bit 25 is Z; bits 26 and 31
// have no letter and are ignored.
TEST(BlenderNames, DriveLettersOfAMask) {
  EXPECT_EQ(blender::logical_drive_roots(0b1100), (std::vector<char>{'C', 'D'}));
  EXPECT_EQ(blender::logical_drive_roots(0), std::vector<char>{});
  EXPECT_EQ(blender::logical_drive_roots(1U | (1U << 25) | (1U << 26) | (1U << 31)), (std::vector<char>{'A', 'Z'}));
}

}  // namespace blender_names_test
