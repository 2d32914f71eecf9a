// Adopting a Blender copy into the versions folder: the name rules, the
// probe of the source, existing names, the whole tree copied with its
// modes and links, and a copy failing part-way leaving nothing behind.

#include <orvandel/commands/blender/adopt.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <orvandel/blender/names.hpp>
#include <orvandel/blender/tree.hpp>

#include "blender_fixture.hpp"

namespace blender_adopt_test {

namespace fs = std::filesystem;
using orvandel::testing::j;
using orvandel::testing::listing;
using orvandel::testing::read_file;
using orvandel::testing::write_blender_program;
using orvandel::testing::write_file;
using support::log::Level;
using Strings = std::vector<std::string>;

// Sends a source folder through the blender_adopt_install command and checks the answer, the
// copied tree and the log. adopt() issues the request and waits for it, and refusal() builds the
// exact error JSON a failure has to carry. Failing runs are followed by a look at the versions
// folder, since neither the requested name nor a working folder may remain there.
class BlenderAdopt : public orvandel::testing::BlenderCommandsFixture {
 protected:
  // The arguments are built as JSON values and not pasted into text, so names with unusual bytes
  // need no escaping by hand.
  orvandel::shell::FakeAnswer adopt(std::string_view version, const fs::path& source) {
    support::json::Object args;
    args.insert("version", support::json::Value(version));
    args.insert("sourcePath", support::json::Value(source.string()));
    return fake.call("blender_adopt_install", support::json::Value(std::move(args))).wait();
  }
  // Passes the text through the JSON library so that it has the same compact form as a real
  // answer. The message is inserted unescaped and must not contain quotes or backslashes.
  static std::string refusal(std::string_view message) {
    return support::json::to_compact(j(R"({"type":"Unrecoverable","message":")" + std::string(message) + "\"}"));
  }
};

TEST_F(BlenderAdopt, NamesAreSanitisedOrRefusedBeforeAnythingIsWritten) {
  write_blender_program(dir / "src");
  start();
  // A two-byte letter after the first character becomes a single dash, but the same letter in
  // front is refused, as is a leading blank, which isn't trimmed. That literal is split before the
  // 4 because a hex escape would otherwise swallow the digit.
  const struct {
    std::string version;
    std::string outcome;
  } cases[] = {
      {"4.2 LTS", "4.2-LTS"},
      {"4\xc3\xa9", "4-"},
      {" 4.2", refusal("Folder name must start with a letter or number")},
      {"4..2", refusal("Folder name must start with a letter or number")},
      {"_x", refusal("Folder name must start with a letter or number")},
      {"-x", refusal("Folder name must start with a letter or number")},
      {"\xc3\xa9"
       "4",
       refusal("Folder name must start with a letter or number")},
      {"", refusal("A folder name is required")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto answer = adopt(c.version, dir / "src");
    // The outcome is either error JSON or a folder name. A leading brace tells them apart, since a
    // valid name starts with a letter or number.
    if (c.outcome.starts_with('{')) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.json, c.outcome);
    } else {
      EXPECT_TRUE(answer.ok) << answer.json;
      EXPECT_TRUE(fs::exists(versions / c.outcome / "blender"));
    }
  }
  // Of the eight names only the two accepted ones left a folder.
  EXPECT_EQ(listing(versions), "4- 4.2-LTS");
}

// The program may lie one folder below the chosen source, as in "release", and the copy keeps that
// nesting. In "deep" it lies two folders down and isn't found.
TEST_F(BlenderAdopt, TheWholeSourceIsCopiedWithModesAndLinksAndLogged) {
  write_blender_program(dir / "release/blender-4.2.0-linux-x64");
  write_file(dir / "release/blender-4.2.0-linux-x64/lib/libx.so.1", "lib");
  fs::create_symlink("libx.so.1", dir / "release/blender-4.2.0-linux-x64/lib/libx.so");
  write_file(dir / "release/readme.txt", "hello");
  write_blender_program(dir / "deep/a/b");
  // Gives the configuration some content, so that a change made by the adoption would show in the
  // comparison below.
  start(R"({"blenderVersionSizeCache": {"x": 1}})");
  const std::string config_before = read_file(dir / "velmoth/gui-config.json");
  ASSERT_FALSE(fs::exists(versions)) << "made by the adoption";

  auto answer = adopt("4.2", dir / "release");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(read_file(versions / "4.2/readme.txt"), "hello");
  struct stat st {};
  ASSERT_EQ(::stat((versions / "4.2/blender-4.2.0-linux-x64/blender").c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0755U);
  // The link has to stay a link with its relative target, so that it points at the library inside
  // the copy and not back to the source.
  EXPECT_EQ(fs::read_symlink(versions / "4.2/blender-4.2.0-linux-x64/lib/libx.so"), fs::path("libx.so.1"));
  EXPECT_EQ(listing(versions), "4.2") << "no working folder left";
  EXPECT_EQ(listing(dir / "release"), "blender-4.2.0-linux-x64 readme.txt") << "the source stays";
  EXPECT_EQ(read_file(dir / "velmoth/gui-config.json"), config_before);
  std::vector<support::log::Record> infos;
  // Whole records are gathered, not just messages, because the log target is checked as well.
  for (const auto& r : log.records()) {
    if (r.level == Level::Info) infos.push_back(r);
  }
  ASSERT_EQ(infos.size(), 1U);
  EXPECT_EQ(infos[0].target, orvandel::blender::blender_database_target);
  EXPECT_EQ(infos[0].message,
            "Adopted system Blender 4.2 into the Orvandel folder (" + (versions / "4.2").string() + ")");

  // The error list below is compared exactly, so earlier lines must be gone.
  log.clear();
  auto deep = adopt("4.3", dir / "deep");
  EXPECT_EQ(deep.json, refusal("No Blender found at that path"));
  EXPECT_EQ(adopt("4.3", dir / "missing").json, refusal("No Blender found at that path"));
  EXPECT_EQ(log.messages(Level::Error), (Strings{"No Blender found at that path", "No Blender found at that path"}));
  EXPECT_FALSE(fs::exists(versions / "4.3"));
}

// A folder and a plain file both count as taking the name.
TEST_F(BlenderAdopt, AnExistingNameIsRefusedAndUntouched) {
  write_blender_program(dir / "src");
  write_file(versions / "4.2/mine.txt", "mine");
  write_file(versions / "3.6", "a file");
  start();
  EXPECT_EQ(adopt("4.2", dir / "src").json, refusal("Blender 4.2 is already in the Orvandel folder"));
  EXPECT_EQ(adopt("3.6", dir / "src").json, refusal("Blender 3.6 is already in the Orvandel folder"));
  EXPECT_EQ(listing(versions / "4.2"), "mine.txt");
  EXPECT_EQ(read_file(versions / "3.6"), "a file");
  EXPECT_EQ(listing(versions), "3.6 4.2");
}

TEST_F(BlenderAdopt, ACopyFailingPartWayLeavesNoFolder) {
  write_blender_program(dir / "src");
  write_file(dir / "src/data/a", "a");
  // A working folder left by a crash is cleared first.
  write_file(versions / ".adopting-4.2/stale", "x");
  // Writes one file and then reports an error, so there is something half made to clear away. The
  // error's text must reach the caller unchanged.
  options.copy_tree = [](const fs::path& from, const fs::path& to) -> std::expected<void, support::error::IoError> {
    write_file(to / "blender", read_file(from / "blender"));
    return std::unexpected(support::error::IoError(support::error::ErrorKind::WriteZero, "copying: disk full"));
  };
  start();
  EXPECT_EQ(adopt("4.2", dir / "src").json, refusal("copying: disk full"));
  EXPECT_EQ(listing(versions), "") << "neither the name nor the working folder";

  // A task that ends abnormally is a failed copy too.
  options = {};
  // The app was started with the copy function above, so a second dispatcher with a throwing one
  // takes over the command handler.
  orvandel::commands::Dispatcher other(*workers);
  orvandel::commands::blender::define_adopt_arms(
      other, *blocking, [](const fs::path&, const fs::path& to) -> std::expected<void, support::error::IoError> {
        // Something is on disk before the exception, so the clean-up is tested on this path too.
        fs::create_directories(to / "half");
        throw std::runtime_error("boom");
      });
  orvandel::commands::install_command_handler(*fake.app(), other);
  // The exception doesn't escape the worker: its text comes back as an ordinary refusal behind a
  // fixed prefix.
  EXPECT_EQ(adopt("4.2", dir / "src").json, refusal("copy failed: task panicked: boom"));
  EXPECT_EQ(listing(versions), "");
}

}  // namespace blender_adopt_test
