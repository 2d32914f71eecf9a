// The attribute setters and the banner picker through the dispatcher.

#include <orvandel/commands/collections/attributes.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "collections_fixture.hpp"

namespace collections_attributes_test {

using namespace collections_fixture;

// Gives the setter and picture tests a suite name of their own; they add no state to the fixture
// they inherit.
class CollectionsAttributes : public CollectionsFixture {};

// Builds a record in which each field that a setter can change already holds a value. A clearing
// setter then leaves a visible difference, and a setter that touches a neighbouring field breaks
// the comparison of whole records.
Collection described() {
  Collection c = record("a", "Alpha", 3);
  c.status = "draft";
  c.tags = {"Old"};
  c.category = "Cat";
  c.cover_path = "/c.png";
  c.banner_path = "/b.png";
  // Lies between the limits 0 and 100, so each focus case below really changes the stored number.
  c.banner_focus_y = 40;
  return c;
}

// Calls clean_tags directly, without a command. The first spelling of a tag wins and keeps its own
// case and place: "  Avatar ", "avatar", "", "Shader", "AVATAR", "  " come down to Avatar and
// Shader.
TEST(CleanTags, TrimsDropsEmptyAndFoldsByFullLowerCase) {
  struct Case {
    std::vector<std::string> given;
    std::vector<std::string> kept;
  };
  // The escapes are UTF-8 bytes, so folding and trimming are checked beyond ASCII as well: the
  // bytes \xC2\xA0 and \xE3\x80\x80 around a word fall away like plain spaces. A space inside a
  // tag counts, which keeps "shader pack" apart from "shaderpack".
  const std::vector<Case> cases = {
      {{"  Avatar ", "avatar", "", "Shader", "AVATAR", "  "}, {"Avatar", "Shader"}},
      {{"\xC3\x84rger", "\xC3\xA4rger"}, {"\xC3\x84rger"}},
      // A final capital sigma lowers to the final small sigma: both spellings are one tag.
      {{"\xCE\x9F\xCE\xA3", "\xCE\xBF\xCF\x82"}, {"\xCE\x9F\xCE\xA3"}},
      {{"\xCE\xA3\xCE\x91", "\xCF\x83\xCE\xB1"}, {"\xCE\xA3\xCE\x91"}},
      {{"shader pack", "shaderpack"}, {"shader pack", "shaderpack"}},
      {{"\xC2\xA0Worlds\xC2\xA0", "\xE3\x80\x80worlds"}, {"Worlds"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(collections::clean_tags(c.given), c.kept) << ::testing::PrintToString(c.given);
  }
}

// Sends each setter through the dispatcher and compares the complete stored list, so a change to
// the wrong field, to the wrong record or to the order of the records fails as well as a missing
// one.
TEST_F(CollectionsAttributes, SettersChangeTheirOwnFieldAndStamp) {
  struct Case {
    std::string what;
    std::string command;
    json::Value arguments;
    std::function<void(Collection&)> change;  // what the first record becomes, besides the stamp
  };
  // The setters treat text differently. A category is trimmed, and one with nothing left becomes
  // no value. Status, cover and banner are stored exactly as sent, so an empty status stays an
  // empty text, while null or a missing key clears the field. A focus from 101 to 255 is accepted
  // and stored as 100.
  const std::vector<Case> cases = {
      {"tags cleaned", "collections_set_tags",
       args({{"id", "a"}, {"tags", texts({"  Avatar ", "avatar", "", "Shader", "AVATAR", "  "})}}),
       [](Collection& c) {
         c.tags = {"Avatar", "Shader"};
       }},
      {"an empty tag list", "collections_set_tags", args({{"id", "a"}, {"tags", texts({})}}),
       [](Collection& c) { c.tags.clear(); }},
      {"a framed category is trimmed", "collections_set_category", args({{"id", "a"}, {"category", "  Worlds  "}}),
       [](Collection& c) { c.category = "Worlds"; }},
      {"an empty category clears", "collections_set_category", args({{"id", "a"}, {"category", ""}}),
       [](Collection& c) { c.category.reset(); }},
      {"a blank category clears", "collections_set_category", args({{"id", "a"}, {"category", " \xE3\x80\x80 "}}),
       [](Collection& c) { c.category.reset(); }},
      {"a null category clears", "collections_set_category", args({{"id", "a"}, {"category", nullptr}}),
       [](Collection& c) { c.category.reset(); }},
      {"a missing category clears", "collections_set_category", args({{"id", "a"}}),
       [](Collection& c) { c.category.reset(); }},
      {"an empty status is kept", "collections_set_status", args({{"id", "a"}, {"status", ""}}),
       [](Collection& c) { c.status = ""; }},
      {"a framed status keeps its spaces", "collections_set_status", args({{"id", "a"}, {"status", " done "}}),
       [](Collection& c) { c.status = " done "; }},
      {"a missing status clears", "collections_set_status", args({{"id", "a"}}),
       [](Collection& c) { c.status.reset(); }},
      {"a cover as sent", "collections_set_cover", args({{"id", "a"}, {"coverPath", " /new.png"}}),
       [](Collection& c) { c.cover_path = " /new.png"; }},
      {"a null cover clears", "collections_set_cover", args({{"id", "a"}, {"coverPath", nullptr}}),
       [](Collection& c) { c.cover_path.reset(); }},
      {"a banner as sent keeps the focus", "collections_set_banner", args({{"id", "a"}, {"bannerPath", ""}}),
       [](Collection& c) { c.banner_path = ""; }},
      {"a null banner keeps the focus", "collections_set_banner", args({{"id", "a"}, {"bannerPath", nullptr}}),
       [](Collection& c) { c.banner_path.reset(); }},
      {"focus 0", "collections_set_banner_focus", args({{"id", "a"}, {"focusY", 0}}),
       [](Collection& c) { c.banner_focus_y = 0; }},
      {"focus 100", "collections_set_banner_focus", args({{"id", "a"}, {"focusY", 100}}),
       [](Collection& c) { c.banner_focus_y = 100; }},
      {"focus 101 is stored as 100", "collections_set_banner_focus", args({{"id", "a"}, {"focusY", 101}}),
       [](Collection& c) { c.banner_focus_y = 100; }},
      {"focus 255 is stored as 100", "collections_set_banner_focus", args({{"id", "a"}, {"focusY", 255}}),
       [](Collection& c) { c.banner_focus_y = 100; }},
      {"a null focus clears", "collections_set_banner_focus", args({{"id", "a"}, {"focusY", nullptr}}),
       [](Collection& c) { c.banner_focus_y.reset(); }},
  };
  for (const Case& c : cases) {
    // Two records share the id: the first alone changes.
    const std::vector<Collection> before = {described(), described(), record("b", "Beta")};
    // Writes the file anew for each case, so no case sees what the one before it changed.
    seed(before);
    // A setter that succeeds answers null; its effect shows in the stored file alone.
    EXPECT_EQ(ok(c.command, c.arguments), json::Value()) << c.what;
    std::vector<Collection> expected = before;
    // The second described() record and Beta keep their old values and stamps, since expected
    // starts as a copy of before and just its first element is changed.
    c.change(expected[0]);
    expected[0].updated_at = start_millis;
    EXPECT_EQ(stored(), expected) << c.what;
  }
}

// Ids are compared exactly: "A", " a" and "a " do not find the record "a". Tags differ from the
// other fields in that null and a missing key are refused instead of clearing the list.
TEST_F(CollectionsAttributes, RefusalsAndUnknownIdsLeaveTheFileUntouched) {
  seed({described()});
  // Taken as raw text, so even a rewrite that stores equal records in another layout would show.
  const std::string text = file_text();
  struct Case {
    std::string command;
    json::Value arguments;
    std::string message;
  };
  // The focus must first fit a u8 and is cut to 100 after that: 255 passes and is stored as 100 in
  // the test above, while 256, -1 and 12.5 are refused here with an error.
  const std::vector<Case> cases = {
      {"collections_set_status", args({{"id", "A"}, {"status", "x"}}), "collection not found"},
      {"collections_set_tags", args({{"id", " a"}, {"tags", texts({"x"})}}), "collection not found"},
      {"collections_set_category", args({{"id", "a "}}), "collection not found"},
      {"collections_set_banner_focus", args({{"id", "A"}, {"focusY", 1}}), "collection not found"},
      {"collections_set_tags", args({{"id", "a"}, {"tags", nullptr}}),
       "invalid args `tags` for command `collections_set_tags`: invalid type: null, expected a sequence"},
      {"collections_set_tags", args({{"id", "a"}}),
       "invalid args `tags` for command `collections_set_tags`: command collections_set_tags missing required key "
       "tags"},
      {"collections_set_banner_focus", args({{"id", "a"}, {"focusY", 256}}),
       "invalid args `focusY` for command `collections_set_banner_focus`: invalid value: integer `256`, expected u8"},
      {"collections_set_banner_focus", args({{"id", "a"}, {"focusY", -1}}),
       "invalid args `focusY` for command `collections_set_banner_focus`: invalid value: integer `-1`, expected u8"},
      {"collections_set_banner_focus", args({{"id", "a"}, {"focusY", 12.5}}),
       "invalid args `focusY` for command `collections_set_banner_focus`: invalid type: floating point `12.5`, "
       "expected u8"},
      {"collections_set_status", args({{"id", "a"}, {"status", 3}}),
       "invalid args `status` for command `collections_set_status`: invalid type: integer `3`, expected a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure(c.command, c.arguments), c.message) << c.command;
    EXPECT_EQ(file_text(), text) << c.command;
  }
}

// Starts two commands that change the same record before waiting for either. If one wrote back a
// list it had read before the other saved, the tag or the member path of that round would be
// missing.
TEST_F(CollectionsAttributes, ASetterAndAMemberAddStartedTogetherBothLand) {
  seed({record("a", "Alpha")});
  // Repeats the pair because the two commands may meet in a different order each time.
  for (int round = 0; round < 10; ++round) {
    auto tags = fake.call("collections_set_tags", args({{"id", "a"}, {"tags", texts({std::to_string(round)})}}));
    auto member =
        fake.call("collections_add_project", args({{"id", "a"}, {"projectPath", "/p/" + std::to_string(round)}}));
    EXPECT_TRUE(tags.wait().ok);
    EXPECT_TRUE(member.wait().ok);
    EXPECT_EQ(stored()[0].tags, std::vector<std::string>{std::to_string(round)});
    // Paths add up over the rounds while tags are replaced: after round 0 there is one path, after
    // round 9 there are ten, and the tags hold just the text of the latest round.
    EXPECT_EQ(stored()[0].project_paths.size(), static_cast<std::size_t>(round + 1));
  }
}

// The command answers true when a record stores the path and the look at it shows that no regular
// file is there. In doubt, or for a path that no record stores, it answers false.
TEST_F(CollectionsAttributes, APictureIsGoneOnlyWhenItsStoredFileCannotBeThere) {
  const fs::path pictures = root / "pictures";
  // A folder that carries a picture's name, to show that existing under the name is not enough.
  fs::create_directories(pictures / "folder.png");
  orvandel::testing::write_file(pictures / "Cover.Png", "png");
  orvandel::testing::write_file(pictures / "plain", "not a folder");
  fs::create_symlink(pictures / "Cover.Png", pictures / "link.png");
  fs::create_symlink(pictures / "removed-target.png", pictures / "dangling.png");
  // Two links that point at each other. Following them fails with an error other than "not found",
  // so the picture may not be called gone.
  fs::create_symlink(pictures / "loop-b.png", pictures / "loop-a.png");
  fs::create_symlink(pictures / "loop-a.png", pictures / "loop-b.png");
  const std::string at = pictures.string() + "/";

  struct Case {
    std::string what;
    std::string path;  // stored as a group's cover when `stored`
    bool stored;
    // The expected answer of the command.
    bool gone;
  };
  const std::vector<Case> cases = {
      {"a regular file with a mixed-case extension", at + "Cover.Png", true, false},
      {"a link to a regular file", at + "link.png", true, false},
      {"a removed file", at + "removed.png", true, true},
      {"a removed folder on the way", at + "removed/x.png", true, true},
      {"a file used as a folder", at + "plain/x.png", true, true},
      {"a folder", at + "folder.png", true, true},
      {"a dangling link", at + "dangling.png", true, true},
      // A look that fails for another reason confirms nothing.
      {"a loop of links", at + "loop-a.png", true, false},
      {"a relative path", "pictures/removed.png", true, true},
      // Nothing the user did not pick is looked at.
      {"a removed file no record stores", at + "other.png", false, false},
      {"the empty text", "", false, false},
  };
  for (const Case& c : cases) {
    Collection group = record("g", "Group");
    // Without this line's assignment the path is unknown to the collections, and the answer has to
    // be false even though the file is missing.
    if (c.stored) group.cover_path = c.path;
    seed({group});
    // The question must not write: the file is compared byte for byte after the answer.
    const std::string text = file_text();
    EXPECT_EQ(ok("collections_picture_gone", args({{"path", c.path}})), json::Value(c.gone)) << c.what;
    EXPECT_EQ(file_text(), text) << c.what;
  }

  // A group's banner and a collection's cover are looked at too.
  Collection with_banner = record("g", "Group");
  with_banner.banner_path = at + "removed-banner.png";
  seed({with_banner});
  EXPECT_EQ(ok("collections_picture_gone", args({{"path", at + "removed-banner.png"}})), json::Value(true));
  (void)ok("parent_collections_save",
           args({{"name", "Box"}, {"coverPath", at + "removed-box.png"}, {"isFavorites", false}}));
  EXPECT_EQ(ok("collections_picture_gone", args({{"path", at + "removed-box.png"}})), json::Value(true));

  // A missing or wrongly typed path is an error of the call, not an answer of false.
  EXPECT_EQ(failure("collections_picture_gone", args({})),
            "invalid args `path` for command `collections_picture_gone`: command collections_picture_gone missing "
            "required key path");
  EXPECT_EQ(failure("collections_picture_gone", args({{"path", 3}})),
            "invalid args `path` for command `collections_picture_gone`: invalid type: integer `3`, expected a string");
}

// Puts a fake file dialog into the application's state. It notes what the command asked for and
// answers from a list that the test sets.
class BannerPicker : public CollectionsFixture {
 public:
  BannerPicker() {
    orvandel::shell::Dialogs dialogs;
    // The lambda keeps a pointer to this fixture, so it must not be called after the fixture is
    // gone.
    dialogs.pick_files = [this](std::string_view window, const orvandel::shell::FileDialogOptions& options) {
      windows.emplace_back(window);
      seen.push_back(options);
      // An empty list stands for a dialog closed without a choice, which the command turns into
      // null. Otherwise just the first of the answers is handed out.
      return answers.empty() ? std::vector<fs::path>{} : std::vector<fs::path>{answers.front()};
    };
    (void)fake.app()->state().manage(std::move(dialogs));
  }
  // Set before a call; empty by default, which means that nothing is picked.
  std::vector<fs::path> answers;
  std::vector<std::string> windows;
  std::vector<orvandel::shell::FileDialogOptions> seen;
};

TEST_F(BannerPicker, AnswersThePickedPathOrNull) {
  EXPECT_EQ(ok("collections_pick_banner"), json::Value());
  answers = {"/pictures/banner.png"};
  EXPECT_EQ(ok("collections_pick_banner"), json::Value("/pictures/banner.png"));
  // JSON text is Unicode, and the byte 0xFF can't occur in UTF-8. The command replaces that byte
  // with the replacement character, three bytes long, instead of failing.
  answers = {fs::path(std::string("/pictures/b\xFFx.png"))};
  EXPECT_EQ(ok("collections_pick_banner"), json::Value("/pictures/b\xEF\xBF\xBDx.png"));

  // One record for each of the three calls above; the accesses by index below need this to hold.
  ASSERT_EQ(seen.size(), 3U);
  EXPECT_EQ(windows[0], "main");
  const orvandel::shell::FileDialogOptions& options = seen[0];
  EXPECT_FALSE(options.multiple);
  EXPECT_EQ(options.title, "");
  EXPECT_EQ(options.start_folder, std::nullopt);
  ASSERT_EQ(options.filters.size(), 1U);
  EXPECT_EQ(options.filters[0].name, "Images");
  // The bracket pairs make a pattern match in either case: "*.[pP][nN][gG]" takes banner.png as
  // well as BANNER.PNG.
  EXPECT_EQ(options.filters[0].patterns,
            (std::vector<std::string>{"*.[pP][nN][gG]", "*.[jJ][pP][gG]", "*.[jJ][pP][eE][gG]", "*.[wW][eE][bB][pP]",
                                      "*.[gG][iI][fF]", "*.[bB][mM][pP]"}));
  // Nothing of the collections is read or written.
  EXPECT_FALSE(fs::exists(env_root));
}

TEST_F(BannerPicker, OpensWithoutTheCollectionsLock) {
  answers = {"/pictures/banner.png"};
  // Held by the test during the whole call. A command that took the collections lock before
  // showing the dialog would wait for this guard and never answer.
  const collections::CollectionsGuard guard = collections::lock_collections();
  EXPECT_EQ(ok("collections_pick_banner"), json::Value("/pictures/banner.png"));
}

}  // namespace collections_attributes_test
