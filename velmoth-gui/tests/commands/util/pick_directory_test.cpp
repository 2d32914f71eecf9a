// The folder picker: where the dialog starts, and what each answer gives.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util_fixture.hpp"

namespace util_pick_directory_test {

namespace json = support::json;

namespace fs = std::filesystem;
using orvandel::testing::j;
using orvandel::testing::write_file;

class UtilPickDirectory : public util_fixture::UtilCommands {
 protected:
  // `script` is a reference into the fake shell, so answers queued through it are the ones the
  // next dialog gives.
  UtilPickDirectory() : script(fake.script_dialogs()) {}

  orvandel::shell::FakeAnswer pick(std::string_view current) {
    return call("util_pick_directory", fmt::format(R"({{"current":{}}})", quoted(current)));
  }
  /// The start folder of the last dialog.
  std::optional<fs::path> last_start() const {
    auto asked = script.asked();
    // The made-up path keeps two cases apart: no dialog was shown at all, or one was shown without
    // a start folder, which gives an empty optional.
    if (asked.empty()) return fs::path("(no dialog)");
    return asked.back().options.start_folder;
  }

  orvandel::shell::DialogScript& script;
};

// No answer is scripted here, so each dialog returns without a choice, and the test can look at
// how it was asked.
TEST_F(UtilPickDirectory, TheDialogStartsInTheNearestExistingFolder) {
  fs::create_directories(dir / "projects");
  write_file(dir / "projects" / "file.txt", "x");
  struct Case {
    std::string current;
    fs::path start;
  };
  // From `projects/deleted/deeper` the search climbs two levels to `projects`. A file gives the
  // folder that holds it. An empty path, or a relative one with no existing part, falls back to
  // the home folder.
  const std::vector<Case> cases = {
      {"", home},
      {(dir / "projects").string(), dir / "projects"},
      {(dir / "projects" / "deleted" / "deeper").string(), dir / "projects"},
      {(dir / "projects" / "file.txt").string(), dir / "projects"},
      {"missing-root-here/child", home},  // nothing of it exists
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick(c.current).value(), j(R"({"type":"NoFolderSelected"})")) << c.current;
    EXPECT_EQ(last_start(), std::optional<fs::path>(c.start)) << c.current;
    const auto asked = script.asked();
    EXPECT_EQ(asked.back().kind, "pick_folder");
    EXPECT_EQ(asked.back().window, "main");
    EXPECT_TRUE(asked.back().options.title.empty());
    EXPECT_TRUE(asked.back().options.filters.empty());
  }
}

TEST_F(UtilPickDirectory, Answers) {
  // A chosen folder exactly as the dialog wrote it (trailing separator kept,
  // nothing checked).
  script.answer({fs::path("/data/My Projects/")});
  EXPECT_EQ(pick("").value(), j(R"({"type":"Successful","new_path":"/data/My Projects/"})"));
  script.answer({fs::path("/data/caf\xc3\xa9")});
  // The two bytes C3 A9 are the UTF-8 form of é, so a valid name outside ASCII comes back
  // unchanged.
  EXPECT_EQ(pick("").value(), j(R"({"type":"Successful","new_path":"/data/café"})"));
  // A name that is not UTF-8.
  script.answer({fs::path("/data/bad\xff name")});
  // The byte FF cannot occur in UTF-8, so the name has no faithful form in a JSON string. It gets
  // an answer type of its own instead of a path with replaced characters.
  EXPECT_EQ(pick("").value(), j(R"({"type":"InvalidSelection"})"));
  // Cancelled.
  script.answer({});
  // An empty list stands for a cancelled dialog and gives the same answer as having no script.
  EXPECT_EQ(pick("").value(), j(R"({"type":"NoFolderSelected"})"));
  // The argument is required.
  auto refused = call("util_pick_directory", "{}");
  EXPECT_FALSE(refused.ok);
  // An empty `current` is accepted above, but leaving the key out is an argument error.
  EXPECT_EQ(failure_text(refused).rfind("invalid args `current` for command `util_pick_directory`", 0), 0u);
}

}  // namespace util_pick_directory_test
