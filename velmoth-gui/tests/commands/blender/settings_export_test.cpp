// A version's settings exported through a scripted save dialog (the exact
// file, the suggested names, a cancel, a failed write leaving the old file)
// and the startup-script picker.

#include <orvandel/commands/blender/settings_export.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <orvandel/blender/settings_snapshot.hpp>
#include <orvandel/shell/dialogs.hpp>

#include "blender_fixture.hpp"

namespace blender_settings_export_test {

namespace fs = std::filesystem;
using orvandel::testing::listing;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using Strings = std::vector<std::string>;

// Fixture whose dialogs are scripted. Each ask is recorded in `asked` as one line of text, and the
// answer comes from `save_answer` or `pick_answer`. The lambdas read both through `this`, so a
// test can change an answer between two calls.
class BlenderSettingsExport : public orvandel::testing::BlenderCommandsFixture {
 protected:
  void start_with_dialogs(const std::string& config_text = "{}") {
    orvandel::shell::Dialogs dialogs;
    dialogs.save_file = [this](std::string_view window, const orvandel::shell::FileDialogOptions& o) {
      asked.push_back(
          fmt::format("save {} {} {}:{}", window, o.file_name, o.filters.at(0).name, o.filters.at(0).patterns.at(0)));
      return save_answer;
    };
    dialogs.pick_files = [this](std::string_view window, const orvandel::shell::FileDialogOptions& o) {
      asked.push_back(fmt::format("pick {} multiple={} {}:{}", window, o.multiple, o.filters.at(0).name,
                                  o.filters.at(0).patterns.at(0)));
      return pick_answer;
    };
    (void)fake.app()->state().manage(std::move(dialogs));
    start(config_text);
  }

  // Left empty, it stands for a cancelled save dialog.
  std::optional<fs::path> save_answer;
  std::vector<fs::path> pick_answer;
  Strings asked;
  // Only the path is set here. The tests that write or list below it create the folder themselves.
  fs::path out = dir / "out";
};

TEST_F(BlenderSettingsExport, TheFileHoldsTheSnapshotUnderTheCheckedName) {
  fs::create_directories(out);
  // The version has two theme records, and the export below must take the first, "dark".
  start_with_dialogs(R"({"blenderVersionMeta": {"4.2-LTS": {"launchArgs": "--factory-startup",
                                                            "startupScripts": ["/s/a.py", "/s/b.py"]}},
                         "blenderVersionThemes": [{"version": "4.2-LTS", "theme_id": "dark"},
                                                  {"version": "4.2-LTS", "theme_id": "light"}]})");
  save_answer = out / "plain.json";
  // "4.2" has no entry in the configuration, so its export holds nulls and an empty list instead
  // of failing.
  auto plain = call("blender_version_export_settings", R"({"folder":"4.2"})");
  EXPECT_EQ(plain.json, "true");
  EXPECT_EQ(read_file(out / "plain.json"),
            "{\n  \"themeId\": null,\n  \"launchArgs\": null,\n  \"startupScripts\": []\n}");

  save_answer = out / "lts.json";
  // The folder "4.2 LTS" becomes the key "4.2-LTS", which both finds the settings and forms the
  // suggested file name.
  EXPECT_EQ(call("blender_version_export_settings", R"({"folder":"4.2 LTS"})").json, "true");
  EXPECT_EQ(read_file(out / "lts.json"),
            "{\n  \"themeId\": \"dark\",\n  \"launchArgs\": \"--factory-startup\",\n  \"startupScripts\": [\n"
            "    \"/s/a.py\",\n    \"/s/b.py\"\n  ]\n}");
  EXPECT_EQ(asked, (Strings{"save main 4.2-settings.json JSON:*.json", "save main 4.2-LTS-settings.json JSON:*.json"}));

  // The empty name is refused before a dialog opens, so `asked` still holds two lines.
  auto refused = call("blender_version_export_settings", R"({"folder":""})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"({"type":"Unrecoverable","message":"A folder name is required"})");
  EXPECT_EQ(asked.size(), 2u);
}

TEST_F(BlenderSettingsExport, ACancelWritesNothingAndAFailedWriteKeepsTheOldFile) {
  fs::create_directories(out);
  start_with_dialogs();
  // `save_answer` is still empty here. A cancel is a successful call that answers "false", not an
  // error.
  EXPECT_EQ(call("blender_version_export_settings", R"({"folder":"4.2"})").json, "false");
  EXPECT_EQ(listing(out), "");

  // A file size limit below the new content: the write fails part-way.
  write_file(out / "settings.json", "old");
  save_answer = out / "settings.json";
  struct rlimit old_limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns an
  // error instead, whose text is "File too large".
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // The export's text passes 16 bytes within its second line. Only the soft limit is lowered, so
  // the old value can be put back without privileges.
  small.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  auto failed = call("blender_version_export_settings", R"({"folder":"4.2"})");
  // The limit holds for the whole process, so it is restored before the expectations run and
  // before anything else is written.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old_limit), 0);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(failed.ok);
  EXPECT_NE(failed.json.find("File too large"), std::string::npos) << failed.json;
  EXPECT_EQ(read_file(out / "settings.json"), "old");
  // The old file is also the only entry: the failed write leaves no partial file beside it.
  EXPECT_EQ(listing(out), "settings.json");
}

TEST_F(BlenderSettingsExport, ThePickerAnswersThePathOrNull) {
  start_with_dialogs();
  EXPECT_EQ(call("blender_version_pick_startup_script").json, "null");
  pick_answer = {dir / "scripts/setup.py"};
  // The expected text goes through the JSON writer, so special characters in the temporary path
  // are escaped alike.
  EXPECT_EQ(call("blender_version_pick_startup_script").json,
            support::json::to_compact(support::json::Value((dir / "scripts/setup.py").string())));
  EXPECT_EQ(asked,
            (Strings{"pick main multiple=false Python script:*.py", "pick main multiple=false Python script:*.py"}));
  // The picked path never existed. The command just reports it and creates nothing.
  EXPECT_FALSE(fs::exists(dir / "scripts"));
}

}  // namespace blender_settings_export_test
