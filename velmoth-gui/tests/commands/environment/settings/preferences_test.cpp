// The five preference setters: values stored exactly as passed, the file
// written also when the value is unchanged, failing saves; and the `zur`
// link registration on temporary XDG folders, one task after the other.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <orvandel/deep_link_support/zur_protocol.hpp>

#include "settings_fixture.hpp"

namespace preferences_test {

using namespace settings_fixture;
using orvandel::deep_link_support::zur_desktop_file_name;
using orvandel::testing::stored;
using support::log::Level;

// Registration is checked through the files it leaves: the desktop entry in the data folder and
// the handler line in `mimeapps.list` in the configuration folder. Both folders are redirected, so
// the desktop setup of the user running the tests is not touched.
class Preferences : public SettingsCommandsTest {
 protected:
  [[nodiscard]] fs::path desktop_entry() const { return xdg_data / "applications" / zur_desktop_file_name; }
  [[nodiscard]] std::string mimeapps() const { return read_file(xdg_config / "mimeapps.list"); }
  [[nodiscard]] bool registered() const {
    return fs::exists(desktop_entry()) &&
           mimeapps().find(fmt::format("x-scheme-handler/zur={}", zur_desktop_file_name)) != std::string::npos;
  }
  // Not the plain opposite of `registered()`: with only the entry or only the handler line
  // present, both functions are false. Tests that check both therefore also catch a half-done
  // change.
  [[nodiscard]] bool nothing_registered() const {
    return !fs::exists(desktop_entry()) && mimeapps().find(zur_desktop_file_name) == std::string::npos;
  }
  orvandel::shell::FakeAnswer set_zur(bool value) {
    return call("environment_set_use_pellix_for_zur_protocol", {{"usePellixForZurProtocol", json::Value(value)}});
  }

  TempDir xdg_data;
  TempDir xdg_config;
  // Declared below the folders because it needs their paths, and destroyed before them for the
  // same reason.
  ScopedEnv data_env{"XDG_DATA_HOME", xdg_data.path().string()};
  ScopedEnv config_env{"XDG_CONFIG_HOME", xdg_config.path().string()};
};

// An empty channel and the format `tarball-7` are stored like any other value, so the setters do
// not check against a list of known names. The other cases pass the value the file already holds.
TEST_F(Preferences, InterfaceSettersStoreTheValueAsPassedAndRewriteTheFileEvenWhenUnchanged) {
  struct Case {
    const char* command;
    const char* key;
    json::Value value;
    const char* before;  // the file's compact text before the call
  };
  const std::vector<Case> cases = {
      {"environment_set_release_channel", "releaseChannel", json::Value(""), R"({"releaseChannel":"beta"})"},
      {"environment_set_release_channel", "releaseChannel", json::Value("beta"), R"({"releaseChannel":"beta"})"},
      {"environment_set_backup_format", "backupFormat", json::Value("zip-best"), R"({"backupFormat":"zip-best"})"},
      {"environment_set_backup_format", "backupFormat", json::Value("tarball-7"), "{}"},
      {"environment_set_exclude_vpm_packages_from_backup", "excludeVpmPackagesFromBackup", json::Value(true),
       R"({"excludeVpmPackagesFromBackup":true})"},
      {"environment_set_use_pellix_for_zur_protocol", "usePellixForZurProtocol", json::Value(false),
       R"({"usePellixForZurProtocol":false})"},
  };
  manage();
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.command, json::to_compact(c.value)));
    // The text is compact on purpose. When the value is unchanged, reading the key back cannot
    // tell a rewritten file from an untouched one, but the text can, since the setter's own output
    // is laid out differently.
    write_file(root / "velmoth/gui-config.json", c.before);
    const auto answer = call(c.command, {{c.key, c.value}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    EXPECT_NE(config_text(), c.before);  // written whole, whatever it held
    EXPECT_EQ(stored(config_text(), c.key), json::to_compact(c.value));
  }
}

// This switch belongs to the shared settings, not to the interface configuration, and its argument
// is named `value` instead of the stored key. One save leaves three files behind: `settings.json`
// and the two below `velmoth`.
TEST_F(Preferences, ThePrereleaseSwitchWritesAllSettingsFilesEvenWhenUnchanged) {
  manage();
  write_settings(R"({"showPrereleasePackages":true})");
  const auto answer = call("environment_set_show_prerelease_packages", {{"value", json::Value(true)}});
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  EXPECT_EQ(settings_saves, 1);
  EXPECT_EQ(stored_setting("showPrereleasePackages"), "true");
  EXPECT_NE(settings_text(), R"({"showPrereleasePackages":true})");
  EXPECT_TRUE(fs::exists(root / "velmoth/settings.json"));
  EXPECT_TRUE(fs::exists(root / "velmoth/zur-settings-backup.json"));

  ASSERT_TRUE(call("environment_set_show_prerelease_packages", {{"value", json::Value(false)}}).ok);
  EXPECT_EQ(stored_setting("showPrereleasePackages"), "false");
}

// Covers both stores: the interface configuration is blocked through the file system, the shared
// settings through the fixture's failing save.
TEST_F(Preferences, AFailingSaveAnswersItsErrorKeepsTheOldValueAndStartsNoRegistration) {
  manage(R"({"releaseChannel":"beta"})");
  // A file where the configuration's folder should be: nothing can be saved there.
  fs::remove_all(root / "velmoth");
  write_file(root / "velmoth", "not a folder");
  for (const char* command : {"environment_set_release_channel", "environment_set_backup_format"}) {
    SCOPED_TRACE(command);
    // The comparison needs the `string_view`; two plain `const char*` would be compared by
    // address.
    const auto answer = call(command, {{command == std::string_view("environment_set_release_channel") ? "releaseChannel"
                                                                                                        : "backupFormat",
                                        json::Value("zip-store")}});
    EXPECT_FALSE(answer.ok);
    // Only the start is compared, because the message after it depends on the file system's error.
    EXPECT_TRUE(answer.json.starts_with(R"({"type":"Unrecoverable")")) << answer.json;
  }
  // The value in memory must not run ahead of the file: after the refused `zip-store` the state
  // still says `beta`.
  EXPECT_EQ(config->get()->config.release_channel, "beta");

  EXPECT_FALSE(set_zur(true).ok);
  // Waiting first makes the next check mean something: a registration started in spite of the
  // failed save would have finished by now and left its files.
  registrations->wait_idle();
  EXPECT_TRUE(nothing_registered());
  EXPECT_FALSE(config->get()->config.use_pellix_for_zur_protocol);

  // Clears the blocked folder, so that the failure below comes from `fail_settings_save` alone and
  // its message is known exactly.
  fs::remove(root / "velmoth");
  fail_settings_save = true;
  write_settings(R"({"showPrereleasePackages":false})");
  const auto answer = call("environment_set_show_prerelease_packages", {{"value", json::Value(true)}});
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, R"({"type":"Unrecoverable","message":"disk refused"})");
  EXPECT_EQ(stored_setting("showPrereleasePackages"), "false");
}

TEST_F(Preferences, TurningZurLinksOnRegistersTheProgramAndOffTakesItBack) {
  manage();
  const auto on = set_zur(true);
  ASSERT_TRUE(on.ok) << on.json;
  EXPECT_EQ(on.json, "null");
  // The registration runs as a task on the workers, so its files may not be there yet when the
  // command has answered.
  registrations->wait_idle();
  EXPECT_TRUE(registered());
  // Checked before switching off, while the list should hold just this one message.
  EXPECT_EQ(log.messages(Level::Info), std::vector<std::string>{"setting use_pellix_for_zur_protocol to true"});

  ASSERT_TRUE(set_zur(false).ok);
  registrations->wait_idle();
  EXPECT_TRUE(nothing_registered());
  EXPECT_EQ(stored(config_text(), "usePellixForZurProtocol"), "false");
}

// The handler line names a different desktop file. Switching off may take back only this program's
// own registration, so the file has to stay the same to the last byte.
TEST_F(Preferences, TurningZurLinksOffKeepsAnotherProgramsHandler) {
  manage();
  const std::string other = "[Default Applications]\nx-scheme-handler/zur=creator-tool.desktop\n";
  write_file(xdg_config / "mimeapps.list", other);
  ASSERT_TRUE(set_zur(false).ok);
  registrations->wait_idle();
  EXPECT_EQ(mimeapps(), other);
}

// The setting itself was saved, so the page gets its normal reply. The uninstall fails later in
// the background, and the log is the only place where this test finds that failure.
TEST_F(Preferences, TurningZurLinksOffWithNothingRegisteredRepliesNullAndLogsTheFailure) {
  manage();
  const auto off = set_zur(false);
  ASSERT_TRUE(off.ok);
  EXPECT_EQ(off.json, "null");
  registrations->wait_idle();
  std::vector<std::string> failures;
  for (const auto& r : log.records()) {
    if (r.level == Level::Error && r.target == "orvandel::deep_link_support") failures.push_back(r.message);
  }
  ASSERT_EQ(failures.size(), 1u);
  // The text after the prefix is the cause, which depends on the system.
  EXPECT_TRUE(failures[0].starts_with("Failed to uninstall zur deep link: ")) << failures[0];
}

// There is no wait between the two calls, so the second request can arrive while the first is
// still queued or running. If they ran in the other order, the program would end up registered
// while the setting says off.
TEST_F(Preferences, QuickChangesEndWithTheLastValueRegistered) {
  manage();
  ASSERT_TRUE(set_zur(true).ok);
  ASSERT_TRUE(set_zur(false).ok);
  registrations->wait_idle();
  EXPECT_TRUE(nothing_registered());

  // Many requests queued at once still run in their order.
  for (int round = 0; round < 2; ++round) {
    // Round 0 ends registered and round 1 ends with nothing registered. The second round thus
    // starts from a real registration that has to be removed.
    const bool last = round == 0;
    // The loop alternates from true at 0 to false at 19. In round 0 the final true therefore
    // differs from the request just before it, and a dropped or reordered last request would show.
    // These requests go straight to the queue and leave the stored setting alone.
    for (int i = 0; i < 20; ++i) registrations->request(*workers, i % 2 == 0);
    registrations->request(*workers, last);
    registrations->wait_idle();
    EXPECT_EQ(registered(), last);
    EXPECT_EQ(nothing_registered(), !last);
  }
}

}  // namespace preferences_test
