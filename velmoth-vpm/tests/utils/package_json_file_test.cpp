/*
 * Checks how a JSON file is loaded and how failures are described. load_json_file has three
 * outcomes: an error, an empty optional for an absent file, or the parsed manifest. decode_json is
 * tested directly with a reader callback, to show how the file's path and the parser's text are
 * layered in the error.
 */
#include <velmoth_vpm/utils/json_file.hpp>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

using velmoth_vpm::io::DefaultEnvironmentIo;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;

TEST(PackageJsonFile, MissingAndBlankFilesAreAbsentOthersAreRead) {
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // none: no file
    // A bare "error" accepts whatever text the failure has; its kind is still checked.
    std::string outcome;               // "absent", "name@version" or the error text
  };
  const Case cases[] = {
      {"missing", std::nullopt, "absent"},
      {"empty", std::string(), "absent"},
      {"spaces and NUL bytes", std::string("  \0 \0", 5), "absent"},
      {"only a line feed is parsed", std::string("\n"),
       "syntax error loading pkg/package.json: EOF while parsing a value at line 2 column 0"},
      {"manifest", std::string(R"({"name": "com.example.tool", "version": "1.2.3"})"), "com.example.tool@1.2.3"},
      {"bad name", std::string(R"({"name": "a/b", "version": "1.2.3"})"), "error"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.bytes) write_file(dir / "pkg/package.json", *c.bytes);
    const DefaultEnvironmentIo io(dir.path());
    auto loaded = velmoth_vpm::utils::load_json_file(io, "pkg/package.json");
    std::string got;
    // The outer result tells failure from success and the inner optional tells absent from read,
    // so they have to be tested in this order.
    if (!loaded) {
      got = c.outcome == "error" ? "error" : loaded.error().to_string();
      EXPECT_EQ(loaded.error().kind, support::error::ErrorKind::InvalidData) << c.name;
    } else if (!*loaded) {
      got = "absent";
    } else {
      got = (*loaded)->name + "@" + (*loaded)->version.to_string();
    }
    EXPECT_EQ(got, c.outcome) << c.name;
  }
}

TEST(PackageJsonFile, ReadFailureOtherThanMissingIsReturned) {
  TempDir dir;
  // The path exists but cannot be read as a file, so the failure must not be mistaken for a
  // missing file, which would count as absent.
  std::filesystem::create_directories(dir / "pkg/package.json");  // a folder where the file should be
  const DefaultEnvironmentIo io(dir.path());
  auto loaded = velmoth_vpm::utils::load_json_file(io, "pkg/package.json");
  ASSERT_FALSE(loaded.has_value());
  EXPECT_NE(loaded.error().kind, support::error::ErrorKind::NotFound);
}

TEST(JsonFileDecode, FailureKeepsTheReadersTextAsItsCause) {
  // The "2" at column 10 stands where a comma or bracket is due. The outer error names the file,
  // its cause carries the key "a" and the position, and to_string joins the two with a colon.
  auto decoded = velmoth_vpm::utils::decode_json("{\"a\": [1 2]}", "dir/settings.json", [](support::json::Reader& r) {
    return r.read_value();
  });
  ASSERT_FALSE(decoded);
  const auto& e = decoded.error();
  EXPECT_EQ(e.kind, support::error::ErrorKind::InvalidData);
  EXPECT_EQ(e.message, "syntax error loading dir/settings.json");
  ASSERT_TRUE(e.cause);
  EXPECT_EQ(e.cause->kind, support::error::ErrorKind::InvalidData);
  EXPECT_EQ(e.cause->message, "a: expected `,` or `]` at line 1 column 10");
  EXPECT_EQ(e.to_string(), "syntax error loading dir/settings.json: a: expected `,` or `]` at line 1 column 10");
}
