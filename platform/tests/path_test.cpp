/*
 * Checks path functions that take the path as text and the style as an argument, so Windows and
 * POSIX rules are tested side by side on one system. Apart from the test that compares parsed
 * prefixes directly, each test is a table whose loop passes a row to the function and names the
 * failing path in the message. Rows mostly hold views of string literals, so they own no text.
 * Component lists are first flattened by picture(), which lets a row state a whole list as one
 * string. The tests share no mutable state and can run in any order.
 */
#include <platform/path/path.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace platform::path;

namespace path_test {

constexpr Style W = Style::Windows;
constexpr Style P = Style::Posix;

/// A compact picture of a component list: "P(C:) R N(a) .. C".
std::string picture(std::string_view path, Style style) {
  // An empty component list leaves this empty, which is what the rows for "" expect. As a worked
  // case, "C:\a" in the Windows style gives a prefix, a root and a name, so the result is "P(C:) R
  // N(a)".
  std::string out;
  for (const Component& c : components(path, style)) {
    if (!out.empty()) out += ' ';
    // There is no default branch: a kind without a case of its own would add just the separating
    // space. A new ComponentKind therefore needs a case here before a table can tell it apart.
    switch (c.kind) {
      // The text is a view, so it is copied into a string before the + joins the pieces. Prefix
      // and Normal show their text because it varies; the other kinds are fixed marks.
      case ComponentKind::Prefix: out += "P(" + std::string(c.text) + ")"; break;
      case ComponentKind::RootDir: out += "R"; break;
      case ComponentKind::CurDir: out += "C"; break;
      case ComponentKind::ParentDir: out += ".."; break;
      case ComponentKind::Normal: out += "N(" + std::string(c.text) + ")"; break;
    }
  }
  return out;
}

TEST(WindowsPrefix, RecognisesEachForm) {
  struct Case {
    std::string_view path;
    std::optional<PrefixKind> kind;
    // The part of the path the prefix covers, exactly as written: "//server/share" keeps its
    // forward slashes and "c:" its lower case.
    std::string_view text;
    std::string_view name;
    std::string_view share;
    // Upper case even where the text has a small letter, and 0 where the prefix has no drive of
    // its own. "\\?\C:x" also has 0, because there "C:x" is a plain verbatim name.
    char drive;
  };
  // An ordinary share needs both names, so "\\server" and "\\server\" are no prefix at all, while
  // "\\?\UNC\server" is accepted with an empty share. The drive in a verbatim path must be
  // followed by a backslash or the end; "\\?\C:/x" fails that, since "/" does not separate there,
  // and the whole rest becomes the name.
  const Case cases[] = {
      {"C:\\x", PrefixKind::Disk, "C:", "", "", 'C'},
      {"c:x", PrefixKind::Disk, "c:", "", "", 'C'},
      {"C:", PrefixKind::Disk, "C:", "", "", 'C'},
      {"\\\\server\\share\\x", PrefixKind::Unc, "\\\\server\\share", "server", "share", 0},
      {"//server/share", PrefixKind::Unc, "//server/share", "server", "share", 0},
      {"\\\\?\\C:\\x", PrefixKind::VerbatimDisk, "\\\\?\\C:", "", "", 'C'},
      {"\\\\?\\c:", PrefixKind::VerbatimDisk, "\\\\?\\c:", "", "", 'C'},
      // a verbatim path only knows an exact drive
      {"\\\\?\\C:x", PrefixKind::Verbatim, "\\\\?\\C:x", "C:x", "", 0},
      {"\\\\?\\C:/x", PrefixKind::Verbatim, "\\\\?\\C:/x", "C:/x", "", 0},
      {"\\\\?\\UNC\\server\\share\\x", PrefixKind::VerbatimUnc, "\\\\?\\UNC\\server\\share",
       "server", "share", 0},
      {"\\\\?\\UNC\\server", PrefixKind::VerbatimUnc, "\\\\?\\UNC\\server", "server", "", 0},
      {"\\\\?\\pictures\\x", PrefixKind::Verbatim, "\\\\?\\pictures", "pictures", "", 0},
      {"\\\\.\\COM1", PrefixKind::DeviceNs, "\\\\.\\COM1", "COM1", "", 0},
      {"//./pipe/x", PrefixKind::DeviceNs, "//./pipe", "pipe", "", 0},
      // not prefixes
      {"\\\\server", std::nullopt, "", "", "", 0},
      {"\\\\server\\", std::nullopt, "", "", "", 0},
      {"\\\\\\share", std::nullopt, "", "", "", 0},
      {"1:\\x", std::nullopt, "", "", "", 0},
      {"\\x", std::nullopt, "", "", "", 0},
      {"x", std::nullopt, "", "", "", 0},
      {"", std::nullopt, "", "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto p = parse_prefix(c.path, W);
    // Must be an ASSERT: the lines below dereference both optionals, and the continue is right
    // only when both are known to be empty together.
    ASSERT_EQ(p.has_value(), c.kind.has_value());
    if (!p) continue;
    EXPECT_EQ(p->kind, *c.kind);
    EXPECT_EQ(p->text, c.text);
    EXPECT_EQ(p->name, c.name);
    EXPECT_EQ(p->share, c.share);
    EXPECT_EQ(p->drive, c.drive);
  }
  EXPECT_FALSE(parse_prefix("C:\\x", P));
  EXPECT_FALSE(parse_prefix("//server/share", P));
}

TEST(WindowsPrefix, DriveLetterCaseDoesNotCountInComparison) {
  // The two texts differ in case, so equality cannot rest on the text; it goes by the drive
  // letter. The next checks show the limits: server names are compared with their case, and a
  // verbatim drive differs from a plain one because the kind counts.
  EXPECT_EQ(*parse_prefix("c:", W), *parse_prefix("C:\\", W));
  EXPECT_FALSE(*parse_prefix("\\\\SRV\\share", W) == *parse_prefix("\\\\srv\\share", W));
  EXPECT_FALSE(*parse_prefix("\\\\?\\C:", W) == *parse_prefix("C:", W));
}

TEST(PathRoots, HasRootAndIsAbsoluteInBothStyles) {
  struct Case {
    std::string_view path;
    Style style;
    bool root;
    bool absolute;
  };
  // In the Windows style a path is absolute when it has a prefix and a root: "\x" has a root but
  // no drive, and "C:x" a drive but no root. Shares, device names and verbatim prefixes count as
  // rooted even with nothing after them. In the POSIX rows both answers agree.
  const Case cases[] = {
      {"C:\\x", W, true, true},
      {"C:/x", W, true, true},
      {"C:\\", W, true, true},
      {"C:x", W, false, false},
      {"C:", W, false, false},
      {"\\x", W, true, false},
      {"/x", W, true, false},
      {"x\\y", W, false, false},
      {"", W, false, false},
      {"\\\\server\\share", W, true, true},
      {"\\\\server\\share\\x", W, true, true},
      {"\\\\?\\x", W, true, true},
      {"\\\\?\\C:", W, true, true},
      {"\\\\.\\COM1", W, true, true},
      {"/x", P, true, true},
      {"x/y", P, false, false},
      {"C:\\x", P, false, false},
      {"\\x", P, false, false},
      {"", P, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(has_root(c.path, c.style), c.root);
    EXPECT_EQ(is_absolute(c.path, c.style), c.absolute);
  }
}

TEST(PathComponents, SplitsOnTheStylesSeparators) {
  struct Case {
    std::string_view path;
    Style style;
    std::string_view picture;
  };
  // Repeated and trailing separators vanish, and "." survives only as the very first component, so
  // "C:.\a" loses it after the prefix. ".." is kept, not resolved against the name before it. A
  // bare share or device name shows its implied root as R, but the bare verbatim "\\?\pictures"
  // does not.
  const Case cases[] = {
      {"C:/Users\\Me//Projects/../Game/", W, "P(C:) R N(Users) N(Me) N(Projects) .. N(Game)"},
      {"C:\\a\\.\\b", W, "P(C:) R N(a) N(b)"},
      {"./a/./b", W, "C N(a) N(b)"},
      {".\\a", W, "C N(a)"},
      {"a/.", W, "N(a)"},
      {"..\\..", W, ".. .."},
      {".hidden", W, "N(.hidden)"},
      {"C:.\\a", W, "P(C:) N(a)"},
      {"\\\\server\\share\\x", W, "P(\\\\server\\share) R N(x)"},
      {"\\\\server\\share", W, "P(\\\\server\\share) R"},
      {"\\\\.\\COM1", W, "P(\\\\.\\COM1) R"},
      // inside a verbatim path only "\" separates and "." stays
      {"\\\\?\\C:\\a/b\\.\\..", W, "P(\\\\?\\C:) R N(a/b) C .."},
      {"\\\\?\\pictures", W, "P(\\\\?\\pictures)"},
      {"\\", W, "R"},
      {"", W, ""},
      {"/a//b/", P, "R N(a) N(b)"},
      {"a\\b/c", P, "N(a\\b) N(c)"},
      {"./a/..", P, "C N(a) .."},
      {"C:\\x", P, "N(C:\\x)"},
  };
  for (const Case& c : cases) EXPECT_EQ(picture(c.path, c.style), c.picture) << c.path;
}

TEST(PathJoin, JoinsAsTheStyleDoes) {
  struct Case {
    std::string_view base;
    std::string_view path;
    Style style;
    std::string_view joined;
  };
  // The added text is kept as written, so "a/b" keeps its slash, and a separator is inserted only
  // if the base lacks one. Joining "" therefore leaves a trailing separator. For a verbatim base
  // the added path is taken apart instead: in "a/../b\.\c" the ".." removes "a" and the "." is
  // dropped, leaving "b\c". Surplus ".." stops at the root.
  const Case cases[] = {
      {"C:\\root", "a\\b", W, "C:\\root\\a\\b"},
      {"C:\\root", "a/b", W, "C:\\root\\a/b"},
      {"C:\\root\\", "a", W, "C:\\root\\a"},
      {"C:\\root/", "a", W, "C:\\root/a"},
      {"C:\\root", "", W, "C:\\root\\"},
      {"", "a", W, "a"},
      // an absolute path replaces the base
      {"C:\\root", "D:\\x", W, "D:\\x"},
      {"C:\\root", "C:\\Projects\\demo\\package.json", W, "C:\\Projects\\demo\\package.json"},
      {"C:\\root", "\\\\srv\\sh\\x", W, "\\\\srv\\sh\\x"},
      {"C:\\root", "\\\\?\\C:\\x", W, "\\\\?\\C:\\x"},
      // a root without a drive keeps the base's drive or share
      {"C:\\root", "\\Packages", W, "C:\\Packages"},
      {"C:\\root", "/Packages", W, "C:/Packages"},
      {"\\\\srv\\sh\\root", "\\x", W, "\\\\srv\\sh\\x"},
      {"root", "\\x", W, "\\x"},
      // a drive without a root replaces the base; a bare drive takes no separator
      {"C:\\root", "C:name", W, "C:name"},
      {"C:\\root", "D:", W, "D:"},
      {"C:", "name", W, "C:name"},
      // verbatim bases resolve "." and ".." themselves
      {"\\\\?\\C:\\root", "a/../b\\.\\c", W, "\\\\?\\C:\\root\\b\\c"},
      {"\\\\?\\C:\\root", "..\\..\\..", W, "\\\\?\\C:\\"},
      {"\\\\?\\C:\\root", "\\x", W, "\\\\?\\C:\\x"},
      {"\\\\?\\pictures", "a", W, "\\\\?\\pictures\\a"},
      {"/root", "a/b", P, "/root/a/b"},
      {"/root/", "a", P, "/root/a"},
      {"/root", "/x", P, "/x"},
      {"/root", "C:\\x", P, "/root/C:\\x"},
      {"/root", "\\x", P, "/root/\\x"},
      {"", "a", P, "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(join(c.base, c.path, c.style), c.joined) << c.base << " + " << c.path;
  }
}

TEST(PathParent, TakesOffTheLastComponent) {
  struct Case {
    std::string_view path;
    Style style;
    // Empty text and no value mean different things: "settings.json" has the parent "", whereas
    // "C:\" and "" have none.
    std::optional<std::string_view> parent;
    std::optional<std::string_view> name;
  };
  // The parent is cut from the original text, so "C:/a/./b/." gives "C:/a" with its slash, the "."
  // parts going with the name. "a/.." has the parent "a" but no file name, because its last
  // component is not a normal one.
  const Case cases[] = {
      {"C:\\a\\b", W, "C:\\a", "b"},
      {"C:\\a\\b\\", W, "C:\\a", "b"},
      {"C:/a/./b/.", W, "C:/a", "b"},
      {"C:\\a", W, "C:\\", "a"},
      {"C:a", W, "C:", "a"},
      {"C:\\", W, std::nullopt, std::nullopt},
      {"C:", W, std::nullopt, std::nullopt},
      {"\\\\srv\\sh\\x", W, "\\\\srv\\sh\\", "x"},
      {"\\\\srv\\sh", W, std::nullopt, std::nullopt},
      {"\\\\srv\\sh\\", W, std::nullopt, std::nullopt},
      {"\\", W, std::nullopt, std::nullopt},
      {"settings.json", W, "", "settings.json"},
      {"a/..", W, "a", std::nullopt},
      {"./a", W, ".", "a"},
      {"", W, std::nullopt, std::nullopt},
      {"/a/b", P, "/a", "b"},
      {"/a", P, "/", "a"},
      {"/", P, std::nullopt, std::nullopt},
      {"a\\b", P, "", "a\\b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(parent(c.path, c.style), c.parent);
    EXPECT_EQ(file_name(c.path, c.style), c.name);
  }
}

TEST(PathEquality, ComparesComponents) {
  struct Case {
    std::string_view a;
    std::string_view b;
    Style style;
    bool equal;
  };
  // Separators, inner "." parts and the case of the drive letter do not count, and a bare share
  // equals one with a trailing backslash because its root is implied. Names keep their case, and
  // "C:\a\..\b" differs from "C:\b" since ".." is not resolved.
  const Case cases[] = {
      {"C:\\a\\b", "c:/a//b/", W, true},
      {"C:\\a\\.\\b", "C:\\a\\b", W, true},
      {"\\\\srv\\sh", "\\\\srv\\sh\\", W, true},
      {"C:\\Projects", "C:\\projects", W, false},
      {"C:\\a\\..\\b", "C:\\b", W, false},
      {"\\\\?\\C:\\a", "C:\\a", W, false},
      {"\\\\SRV\\sh", "\\\\srv\\sh", W, false},
      {"./a", "a", W, false},
      {"/a/b", "/a//b/", P, true},
      {"a\\b", "a/b", P, false},
  };
  for (const Case& c : cases) EXPECT_EQ(equal(c.a, c.b, c.style), c.equal) << c.a << " vs " << c.b;
}

}  // namespace path_test

namespace path_test {

TEST(PathRooted, InsertsTheRootThatATypedFolderLacks) {
  struct Case {
    std::string_view path;
    Style style;
    std::string_view rooted;
  };
  // Only a path that lacks a root is rebuilt, which also tidies it: "C:Projects/Unity//" becomes
  // "C:\Projects\Unity", but "C:/Work//x" is left alone. A leading "." is a component and survives
  // behind the new root. Empty input stays empty and does not turn into a bare root.
  const Case cases[] = {
      // a drive without a root gets it right after the drive
      {"C:", W, "C:\\"},
      {"C:Work", W, "C:\\Work"},
      {"C:Projects/Unity//", W, "C:\\Projects\\Unity"},
      {"c:Work", W, "c:\\Work"},
      // a relative path gets it in front, rebuilt from its components
      {"Work\\Unity", W, "\\Work\\Unity"},
      {"Work//Unity\\", W, "\\Work\\Unity"},
      {"Work/Unity", W, "\\Work\\Unity"},
      {".\\Work\\.\\Unity", W, "\\.\\Work\\Unity"},
      {"..\\Work\\..", W, "\\..\\Work\\.."},
      // rooted paths and prefixes with their own root stay as written
      {"D:\\Unity\\", W, "D:\\Unity\\"},
      {"C:/Work//x", W, "C:/Work//x"},
      {"\\Work", W, "\\Work"},
      {"\\\\server\\share", W, "\\\\server\\share"},
      {"\\\\server\\share\\Work\\", W, "\\\\server\\share\\Work\\"},
      {"\\\\.\\COM1", W, "\\\\.\\COM1"},
      {"\\\\?\\C:Work", W, "\\\\?\\C:Work"},
      {"\\\\?\\UNC\\server\\share", W, "\\\\?\\UNC\\server\\share"},
      {"", W, ""},
      // the POSIX style: a leading "/" is the root
      {"Work/Unity", P, "/Work/Unity"},
      {"Work//Unity/", P, "/Work/Unity"},
      {"./Work", P, "/./Work"},
      {"Work\\Unity", P, "/Work\\Unity"},
      {"/home/u/Unity/", P, "/home/u/Unity/"},
      {"", P, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rooted(c.path, c.style), c.rooted) << c.path;
  }
}

}  // namespace path_test
