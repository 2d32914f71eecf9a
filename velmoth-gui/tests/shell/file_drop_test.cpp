#include <orvandel/shell/file_drop.hpp>

#include <gtest/gtest.h>

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

namespace file_drop_test {

namespace shell = orvandel::shell;
namespace json = support::json;

using Paths = std::vector<std::string>;

TEST(UriList, LocalPathsOnly) {
  struct Case {
    std::string_view list;
    Paths paths;
  };
  const Case cases[] = {
      {"file:///home/u/Kit.unitypackage\r\n", {"/home/u/Kit.unitypackage"}},
      // Several lines, LF alone, no final line break, blank and comment lines.
      {"# dragged from a file manager\r\nfile:///a/One.txt\n\nfile:///b/Two.txt", {"/a/One.txt", "/b/Two.txt"}},
      // Percent escapes decoded, UTF-8 included; "+" is no space in a path.
      {"file:///home/u/My%20Kit%20%231+2.unitypackage", {"/home/u/My Kit #1+2.unitypackage"}},
      {"file:///tmp/%C3%A9t%C3%A9.unitypackage", {"/tmp/été.unitypackage"}},
      // The host of this machine, in any case, and the short form without one.
      {"file://localhost/x/y\r\nFILE://LocalHost/z\r\nfile:/w", {"/x/y", "/z", "/w"}},
      // Query and fragment are not part of the name.
      {"file:///x/y.txt?z=1#top", {"/x/y.txt"}},
      // Other schemes and other machines are not local files.
      {"https://example.com/Kit.unitypackage\r\nfile://server/share/Kit.unitypackage\r\nsmb://s/x", {}},
      // Not absolute, or nothing after the host.
      {"file:relative/x\r\nfile://localhost\r\nfile:", {}},
      // A zero byte or bytes that are no UTF-8 cannot name the file back.
      {"file:///x%00y\r\nfile:///x%FFy\r\nfile:///ok", {"/ok"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::local_paths_of_uri_list(c.list), c.paths) << c.list;
}

TEST(FileDrop, JsonFormGoesBothWays) {
  const shell::FileDrop drop{{"/a/Kit.unitypackage", "/b/notes.txt"}, shell::DropPosition{120, 48.5}};
  const json::Value value = drop.to_json();
  std::string text;
  json::Writer(text).value(value);
  EXPECT_EQ(text, R"({"paths":["/a/Kit.unitypackage","/b/notes.txt"],"position":{"x":120.0,"y":48.5}})");
  EXPECT_EQ(shell::FileDrop::from_json(value), drop);
  // Whole numbers as a sender writes them.
  EXPECT_EQ(shell::FileDrop::from_json(*json::parse(R"({"paths":["/a"],"position":{"x":3,"y":4}})")),
            (shell::FileDrop{{"/a"}, shell::DropPosition{3, 4}}));

  const shell::FileDrop nowhere{{"/a"}, std::nullopt};
  EXPECT_EQ(shell::FileDrop::from_json(nowhere.to_json()), nowhere);
  EXPECT_EQ(shell::FileDrop::from_json(*json::parse(R"({"paths":[]})")), (shell::FileDrop{}));
}

TEST(FileDrop, RefusesOtherShapes) {
  for (const char* text :
       {R"([])", R"({})", R"({"paths":"/a"})", R"({"paths":[1]})", R"({"paths":["/a"],"position":{"x":1}})",
        R"({"paths":["/a"],"position":{"x":"1","y":2}})", R"({"paths":["/a"],"position":[1,2]})"}) {
    auto value = json::parse(text);
    ASSERT_TRUE(value) << text;
    EXPECT_FALSE(shell::FileDrop::from_json(*value)) << text;
  }
}

}  // namespace file_drop_test
