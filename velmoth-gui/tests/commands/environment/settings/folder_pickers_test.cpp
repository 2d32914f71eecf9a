// The two folder pickers with scripted dialogs: cancelled, a path that is
// not UTF-8, chosen; where the dialog starts; and a settings writer that
// completes while a dialog is still open.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "settings_fixture.hpp"

namespace folder_pickers_test {

using namespace settings_fixture;
using orvandel::shell::DialogAsk;
using orvandel::shell::PickedEntry;

// Both commands run through the same cancelled and invalid cases below; they differ in the
// settings key they store and in their success reply.
constexpr const char* kBackup = "environment_pick_project_backup_path";
constexpr const char* kDefault = "environment_pick_project_default_path";

class FolderPickers : public SettingsCommandsTest {
 protected:
  // `fake` is a base class member, so it is already built when this reference binds to its script.
  FolderPickers() : script(fake.script_dialogs()) {}
  orvandel::shell::DialogScript& script;
};

// Cancelling and picking an unusable folder are both ordinary answers here: the call succeeds and
// the reply's `type` tells the page what happened.
TEST_F(FolderPickers, ACancelledOrInvalidChoiceStoresNothing) {
  manage();
  struct Case {
    const char* name;
    std::vector<PickedEntry> answer;
    const char* reply;
  };
  // An empty answer list means the dialog was cancelled. In the second case the byte 0xE9 would
  // open a three-byte UTF-8 sequence, but the string ends right after it, so the path cannot be
  // turned into JSON text.
  const std::vector<Case> cases = {
      {"cancelled", {}, R"({"type":"NoFolderSelected"})"},
      {"not UTF-8", {fs::path("/data/caf\xe9")}, R"({"type":"InvalidSelection"})"},
  };
  for (const char* command : {kBackup, kDefault}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{}, {}", command, c.name));
      // The answer has to be queued before the call, because `call` returns only once the command
      // has answered.
      script.answer(c.answer);
      const auto answer = call(command);
      ASSERT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(answer.json, c.reply);
      // Not even the default folder the dialog started from is stored.
      EXPECT_FALSE(fs::exists(root / "settings.json"));
      EXPECT_EQ(settings_saves, 0);
    }
  }
  // Two commands times two cases: each of the four calls really opened a dialog, so no reply came
  // from a shortcut before it.
  EXPECT_EQ(script.asked().size(), 4u);
}

// The file starts with an unrelated key, so a pick that wrote only its own key would be noticed.
// The settings are not reset between the cases: the second pick works on the file the first one
// left.
TEST_F(FolderPickers, AChosenFolderIsStoredAndOnlyTheDefaultFolderPickAnswersIt) {
  manage();
  write_settings(R"({"showPrereleasePackages":true})");
  const std::string chosen = (home / "Chosen Folder").string();
  struct Case {
    const char* command;
    const char* key;
    std::string reply;
  };
  // In the format string the doubled braces become single ones and `{}` takes the path, already
  // quoted and escaped by `to_compact`. The expected reply therefore stays valid JSON whatever
  // characters the temporary folder has.
  const std::vector<Case> cases = {
      {kBackup, "projectBackupPath", R"({"type":"Successful"})"},
      {kDefault, "defaultProjectPath", fmt::format(R"({{"type":"Successful","new_path":{}}})", json::to_compact(json::Value(chosen)))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    script.answer({fs::path(chosen)});
    const auto answer = call(c.command);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, c.reply);
    EXPECT_EQ(stored_setting(c.key), json::to_compact(json::Value(chosen)));
    EXPECT_EQ(stored_setting("showPrereleasePackages"), "true");
  }
  // One save for each pick, so storing a folder does not write the settings twice.
  EXPECT_EQ(settings_saves, 2);
}

TEST_F(FolderPickers, TheDialogStartsAtTheFolderInUseOrItsNearestExistingAncestorElseHome) {
  manage();
  fs::create_directories(root / "kept/in-use");
  struct Case {
    const char* name;
    const char* command;
    std::string settings;
    fs::path start;
  };
  // Builds a settings text with a single key; the folder goes through the JSON writer so that its
  // quotes and escapes are right.
  const auto with = [](const char* key, const fs::path& folder) {
    return fmt::format(R"({{"{}":{}}})", key, json::to_compact(json::Value(folder.string())));
  };
  // For `kept/gone/deeper` both `deeper` and `gone` are missing, so the search climbs to `kept`.
  // The relative path of the third case has nothing existing above it, which leaves the home
  // folder.
  const std::vector<Case> cases = {
      {"an existing stored folder", kBackup, with("projectBackupPath", root / "kept/in-use"), root / "kept/in-use"},
      {"a stored folder that is gone", kBackup, with("projectBackupPath", root / "kept/gone/deeper"), root / "kept"},
      {"a stored folder without any existing ancestor", kDefault, with("defaultProjectPath", "no-such-folder/inner"),
       home.path()},
      // Below the run's own LocalAppData, which exists.
      {"the default folder, not made yet", kDefault, "{}", local.path()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_settings(c.settings);
    // The script's list of asked dialogs grows over all the cases, so each case compares with the
    // count it started from.
    const std::size_t before = script.asked().size();
    const auto answer = call(c.command);
    ASSERT_TRUE(answer.ok) << answer.json;
    const std::vector<DialogAsk> asked = script.asked();
    ASSERT_EQ(asked.size(), before + 1);
    EXPECT_EQ(asked.back().kind, "pick_folder");
    EXPECT_EQ(asked.back().window, "main");
    EXPECT_EQ(asked.back().options.title, "");
    // Compared as an optional, so a dialog opened without a start folder fails the check too.
    EXPECT_EQ(asked.back().options.start_folder, std::optional<fs::path>(c.start));
  }
}

// The start folder comes from the settings, so they must be read before the dialog opens; the text
// `{` is cut off and cannot be parsed. An error after the dialog would have thrown away the user's
// choice.
TEST_F(FolderPickers, UnreadableSettingsFailBeforeAnyDialog) {
  manage();
  write_settings("{");
  const auto answer = call(kBackup);
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(script.asked().empty());
}

// Dialogs of the test's own: the folder dialog stays open until the test
// answers it.
class OpenDialog : public SettingsCommandsTest {
 protected:
  OpenDialog() {
    orvandel::shell::Dialogs dialogs;
    // `shown` can be set only once, since a second `set_value` on a promise throws, so each test
    // may open just one dialog. The callback then blocks its thread until `choice` is set.
    dialogs.pick_folder = [this](std::string_view, const orvandel::shell::FileDialogOptions&) {
      shown.set_value();
      return choice_future.get();
    };
    EXPECT_TRUE(fake.app()->state().manage(std::move(dialogs)).has_value());
  }
  ~OpenDialog() override {
    // A failed check must not leave the dialog open for ever.
    if (!answered) choice.set_value(std::nullopt);
  }

  std::promise<void> shown;
  std::promise<std::optional<fs::path>> choice;
  // Must stay below `choice`, because members are initialised in declaration order and this one
  // takes its future from it.
  std::shared_future<std::optional<fs::path>> choice_future = choice.get_future().share();
  // Tells the destructor whether `choice` was already set; setting it again would throw out of a
  // destructor and end the program.
  bool answered = false;
};

TEST_F(OpenDialog, ASettingsWriterCompletesWhileTheDialogIsOpenAndItsChangeIsKept) {
  manage();
  write_settings(R"({"showPrereleasePackages":false})");
  // Uses the shell's own call instead of the fixture's `call`, which would wait for an answer that
  // cannot come before the dialog closes.
  auto pick = fake.call(kBackup, json::Value(json::Object{}));
  // From here on the dialog is certainly open, so the writer below really overlaps with it.
  shown.get_future().wait();

  auto writer = std::async(std::launch::async, [this] {
    return call("environment_set_show_prerelease_packages", {{"value", json::Value(true)}});
  });
  // Bounded only so that a writer kept waiting fails instead of hanging.
  ASSERT_EQ(writer.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "the writer waited for the dialog";
  EXPECT_TRUE(writer.get().ok);
  // The pick is still unanswered after the writer has finished, which shows the two did not simply
  // run one after the other.
  EXPECT_FALSE(pick.answer_if_any().has_value());

  const std::string chosen = (home / "Backups").string();
  // Set before the promise, so that the destructor leaves it alone even if a check below ends the
  // test early.
  answered = true;
  choice.set_value(fs::path(chosen));
  const auto answer = pick.wait();
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"type":"Successful"})");
  // The pick stored its folder on the settings as the writer left them.
  EXPECT_EQ(stored_setting("projectBackupPath"), json::to_compact(json::Value(chosen)));
  // A pick that saved the copy it had read before opening the dialog would have put `false` back
  // here.
  EXPECT_EQ(stored_setting("showPrereleasePackages"), "true");
}

}  // namespace folder_pickers_test
