// Each version's theme and the global add-ons against the extensions fake:
// setting a theme (present, installed, unknown to the service, null, an id
// with blanks, a folder without a build, a failed save), filling in the
// default theme, switching a global add-on over every installed version
// (one download for the walk, a failing version, removals everywhere), the
// one-version install, and deleting an extension with its settings.

#include <orvandel/commands/blender/addons.hpp>

#include <sys/stat.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <support/error/error.hpp>
#include <support/fs/remove_tree.hpp>
#include <support/testing/scoped_env.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/state/http_client.hpp>

#include "blender_fixture.hpp"
#include "extensions_host.hpp"

namespace orvandel::addons_test {

namespace {

namespace bl = orvandel::commands::blender;
namespace fs = std::filesystem;
using orvandel::testing::read_file;
using orvandel::testing::stored;
using orvandel::testing::write_file;
using support::testing::ArchiveEntry;
using Strings = std::vector<std::string>;

// Runs the theme and add-on commands against a temporary versions folder and a fake extensions
// service, then checks the JSON answers, the folders on disk, the saved configuration, the log and
// the activity events. The host and the redirected LOCALAPPDATA sit in a base class of their own,
// so they are built before the command fixture and outlive it. A test usually lays out version
// folders and registers archives, calls begin() to start the app and point it at the fake host,
// and only then issues commands.
struct WithHost {
  testing::FakeExtensionsHost host;
  // Declared before local_env, whose initialiser reads this path: members are built in the order
  // they are declared.
  testing::TempDir local;
  // The listing's disk cache lives in this test's own folder.
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", local.path().string()};
};

// WithHost has to stay the first base. LOCALAPPDATA is then already redirected when the command
// fixture is constructed, and the host is destroyed after the app that was given its client.
class BlenderCustomisation : public WithHost, public testing::BlenderCommandsFixture {
 protected:
  // Starts the app on the given configuration, then gives it the host's HTTP client and endpoints
  // as managed state, so commands called before begin() would have neither. The fatal asserts only
  // leave this function; they don't stop the calling test by themselves.
  void begin(const std::string& config = "{}") {
    start(config);
    ASSERT_TRUE(fake.app()->state().manage(state::SharedHttpClient{host.client()}).has_value());
    ASSERT_TRUE(fake.app()->state().manage(orvandel::blender::BlenderEndpoints::at(host.origin())).has_value());
  }
  /// Serves an archive of the extension and answers its listing item.
  std::string served(std::string_view id, std::string_view kind) {
    // The archive holds one manifest at its root. Once installed it has to turn up in a folder
    // named after the id, which is where present() looks.
    return host.archive(id, kind, id,
                        testing::zip_of({ArchiveEntry::file("blender_manifest.toml", testing::manifest_of(id))}));
  }
  // Takes the folder name as it is on disk and doesn't sanitise it: pass "Blender-4.3" here even
  // where the command was given "Blender 4.3".
  [[nodiscard]] fs::path repo(std::string_view version) const {
    return versions / std::string(version) / "extensions/user_default";
  }
  // Asks for the manifest file, so a bare folder left by an unfinished install doesn't count as
  // present.
  [[nodiscard]] bool present(std::string_view version, std::string_view id) const {
    return fs::is_regular_file(repo(version) / std::string(id) / "blender_manifest.toml");
  }
  [[nodiscard]] fs::path config_file() const { return dir / "velmoth/gui-config.json"; }
  /// The messages of the "blender-activity" events so far.
  [[nodiscard]] Strings activity_events() const {
    Strings out;
    for (const auto& e : fake.delivered("main")) {
      if (e.name != "blender-activity") continue;
      // Relies on each "blender-activity" payload being an object with a string "message"; the
      // lookups are dereferenced without a check.
      out.emplace_back(e.payload().if_object()->find("message")->if_string()->str());
    }
    return out;
  }
  // The expectation isn't fatal: after an unexpected failure the error JSON is returned, and the
  // caller's own comparison then fails as well.
  std::string answer(const std::string& command, std::string_view args) {
    const auto a = call(command, args);
    EXPECT_TRUE(a.ok) << command << " " << args << ": " << a.json;
    return a.json;
  }
  // Returns only the message text, so callers compare plain sentences and not the whole error
  // object.
  std::string refusal(const std::string& command, std::string_view args) {
    const auto a = call(command, args);
    EXPECT_FALSE(a.ok) << command << " " << args;
    return text_of(a);
  }
  /// The answer's JSON on success, else its error message.
  static std::string text_of(const shell::FakeAnswer& a) {
    if (a.ok) return a.json;
    const auto v = a.value();
    const auto* o = v.if_object();
    const auto* message = o ? o->find("message") : nullptr;
    // Falls back to the raw JSON when the failure has no string message, so an unexpected shape
    // shows up in the comparison.
    return message && message->if_string() ? std::string(message->if_string()->str()) : a.json;
  }
};

// The service lists only "night". "dark" is already on disk for 4.2 and needs no service, while
// "ghost" is neither installed nor listed: its choice is saved all the same, the call succeeds,
// and the failure appears only in the activity message.
TEST_F(BlenderCustomisation, SettingAThemeSavesFirstAndInstallsOnlyWhatIsMissing) {
  for (const char* v : {"Blender-4.2", "Blender-4.3", "Blender-4.4"}) testing::write_blender_program(versions / v);
  // A folder without a program in it, which the table below expects to be refused just like a
  // folder that doesn't exist.
  fs::create_directories(versions / "Empty");
  fs::create_directories(repo("Blender-4.2") / "dark");
  write_file(repo("Blender-4.2") / "dark/blender_manifest.toml", "");
  host.serve_listing({served("night", "theme")});
  begin();

  EXPECT_EQ(answer("blender_version_theme_set", R"({"versionFolder":"Blender-4.2","themeId":"dark"})"),
            R"([{"version":"Blender-4.2","theme_id":"dark"}])");
  // The theme was found on disk, so the listing was not fetched at all.
  EXPECT_EQ(host.listings(), 0U);
  // "Blender 4.3" is sanitised first, and the record carries the resulting folder name
  // "Blender-4.3".
  EXPECT_EQ(answer("blender_version_theme_set", R"({"versionFolder":"Blender 4.3","themeId":"night"})"),
            R"([{"version":"Blender-4.2","theme_id":"dark"},{"version":"Blender-4.3","theme_id":"night"}])");
  EXPECT_TRUE(present("Blender-4.3", "night"));
  EXPECT_EQ(host.requests("/dl/night.zip"), 1U);
  // Setting a theme again replaces the version's record in place; a second entry for 4.3 would
  // change this answer.
  EXPECT_EQ(answer("blender_version_theme_set", R"({"versionFolder":"Blender-4.3","themeId":"ghost"})"),
            R"([{"version":"Blender-4.2","theme_id":"dark"},{"version":"Blender-4.3","theme_id":"ghost"}])");
  // A call without a theme id stores an explicit null. It also sends no activity event: the five
  // successful calls in this test lead to four messages.
  EXPECT_EQ(answer("blender_version_theme_set", R"({"versionFolder":"Blender-4.4"})"),
            R"([{"version":"Blender-4.2","theme_id":"dark"},{"version":"Blender-4.3","theme_id":"ghost"},)"
            R"({"version":"Blender-4.4","theme_id":null}])");
  // The blanks around the id are trimmed before it is stored and looked up, and the null record
  // for 4.4 is overwritten.
  EXPECT_EQ(answer("blender_version_theme_set", R"({"versionFolder":"Blender-4.4","themeId":" night "})"),
            R"([{"version":"Blender-4.2","theme_id":"dark"},{"version":"Blender-4.3","theme_id":"ghost"},)"
            R"({"version":"Blender-4.4","theme_id":"night"}])");
  EXPECT_TRUE(present("Blender-4.4", "night"));
  EXPECT_EQ(activity_events(), (Strings{"Theme dark set for Blender Blender-4.2, applies when you open it",
                                        "Theme night set for Blender Blender-4.3, applies when you open it",
                                        "Theme ghost saved for Blender Blender-4.3, but it couldn't be installed: "
                                        "Unknown extension: ghost",
                                        "Theme night set for Blender Blender-4.4, applies when you open it"}));

  // The version is checked after sanitising, which is why "Blender 9" is reported as "Blender-9".
  // The last row uses an installed version, so only the id can be the reason for the refusal.
  const struct {
    std::string args;
    std::string error;
  } refused[] = {
      {R"({"versionFolder":"Empty","themeId":"dark"})", "Blender Empty isn't installed."},
      {R"({"versionFolder":"Blender 9","themeId":"dark"})", "Blender Blender-9 isn't installed."},
      {R"({"versionFolder":"","themeId":"dark"})", "A folder name is required"},
      {R"({"versionFolder":"Blender-4.2","themeId":"a..b"})", "Invalid extension id"},
  };
  for (const auto& c : refused) EXPECT_EQ(refusal("blender_version_theme_set", c.args), c.error) << c.args;

  // A configuration that cannot be written: nothing is installed, no event.
  const std::size_t events = activity_events().size();
  fs::remove(config_file());
  // A folder at the file's own path makes the save fail without relying on permissions, which the
  // root user would bypass.
  fs::create_directories(config_file());
  // "night" is listed and missing from 4.2, so installing before saving would leave it on disk and
  // break the next check.
  EXPECT_FALSE(call("blender_version_theme_set", R"({"versionFolder":"Blender-4.2","themeId":"night"})").ok);
  EXPECT_FALSE(present("Blender-4.2", "night"));
  EXPECT_EQ(activity_events().size(), events);
}

// B has a record whose theme is null. That is a choice too, so the default must not replace it;
// only A and C, which have no record, receive "dark".
TEST_F(BlenderCustomisation, TheDefaultThemeFillsInVersionsWithoutARecord) {
  for (const char* v : {"A", "B", "C"}) testing::write_blender_program(versions / v);
  begin(R"({"blenderThemeId":"dark","blenderVersionThemes":[{"version":"B","theme_id":null}]})");
  // The order of A and C depends on the directory listing, so the test compares the total length
  // and the fixed first entry. The two appended entries are equally long, and either order gives
  // the same size.
  const std::string all = R"([{"version":"B","theme_id":null},{"version":"A","theme_id":"dark"},)"
                          R"({"version":"C","theme_id":"dark"}])";
  const std::string first = answer("blender_version_themes_get", "{}");
  // Versions come in the folder's listing order.
  EXPECT_EQ(first.size(), all.size()) << first;
  EXPECT_TRUE(first.starts_with(R"([{"version":"B","theme_id":null},)")) << first;
  // The same length check for the stored copy. If the key is missing, value_or("") turns that into
  // a size mismatch.
  EXPECT_EQ(
      stored(read_file(config_file()), "blenderVersionThemes").value_or("").size(),
      std::string(
          R"([{"version":"B","theme_id":null},{"version":"A","theme_id":"dark"},{"version":"C","theme_id":"dark"}])")
          .size());
  // The second call appends nothing but still saves.
  fs::remove(config_file());
  // The file is gone at this point, so the answer comes from the state held by the app, and the
  // file reappearing shows that a save took place.
  EXPECT_EQ(answer("blender_version_themes_get", "{}"), first);
  EXPECT_TRUE(fs::exists(config_file()));
}

// With no default there is nothing to fill in: A stays without a record, and B's record is kept
// although no folder B exists.
TEST_F(BlenderCustomisation, WithoutADefaultThemeTheFileIsNeverWritten) {
  testing::write_blender_program(versions / "A");
  begin(R"({"blenderVersionThemes":[{"version":"B","theme_id":"x"}]})");
  const std::string before = read_file(config_file());
  // Equal content wouldn't reveal a rewrite with the same bytes. Replacing the file would normally
  // change its inode, and writing in place its modification time, so both are compared.
  struct stat old_stat {};
  ASSERT_EQ(::stat(config_file().c_str(), &old_stat), 0);
  EXPECT_EQ(answer("blender_version_themes_get", "{}"), R"([{"version":"B","theme_id":"x"}])");
  struct stat new_stat {};
  ASSERT_EQ(::stat(config_file().c_str(), &new_stat), 0);
  EXPECT_EQ(read_file(config_file()), before);
  EXPECT_EQ(new_stat.st_ino, old_stat.st_ino);
  EXPECT_EQ(new_stat.st_mtim.tv_nsec, old_stat.st_mtim.tv_nsec);
}

// The steps share one saved list, so each expected answer also holds the ids enabled before it.
TEST_F(BlenderCustomisation, GlobalAddOnsWalkEveryVersionWithOneDownload) {
  host.serve_listing({served("tool", "add-on"), served("other", "add-on"), served("broken", "add-on")});
  begin();
  // No version yet: the list is saved and the count is 0.
  EXPECT_EQ(answer("blender_addon_set", R"({"extensionId":"tool","enabled":true})"), R"(["tool"])");
  EXPECT_EQ(log.messages(support::log::Level::Info).back(), "Global add-on tool now enabled in 0 Blender version(s)");

  testing::write_blender_program(versions / "Blender-4.2");
  testing::write_blender_program(versions / "Blender-4.3");
  // Enabling an id that is already on the list adds no second entry but still walks the versions,
  // which is how versions added later get the add-on. The blanks around the id are trimmed.
  EXPECT_EQ(answer("blender_addon_set", R"({"extensionId":" tool ","enabled":true})"), R"(["tool"])");
  EXPECT_TRUE(present("Blender-4.2", "tool"));
  EXPECT_TRUE(present("Blender-4.3", "tool"));
  // Two versions were filled from one request: the archive fetched for the first is used again for
  // the second.
  EXPECT_EQ(host.requests("/dl/tool.zip"), 1U);
  // The walk's archive is gone afterwards.
  EXPECT_FALSE(fs::exists(repo("Blender-4.2") / ".download-tool.zip"));
  EXPECT_FALSE(fs::exists(repo("Blender-4.3") / ".download-tool.zip"));

  // A version that has it already is passed over.
  fs::create_directories(repo("Blender-4.2") / "other");
  // The content marks this copy; a reinstall would replace it with the served manifest.
  write_file(repo("Blender-4.2") / "other/blender_manifest.toml", "mine");
  EXPECT_EQ(answer("blender_addon_set", R"({"extensionId":"other","enabled":true})"), R"(["tool","other"])");
  EXPECT_EQ(read_file(repo("Blender-4.2") / "other/blender_manifest.toml"), "mine");
  EXPECT_TRUE(present("Blender-4.3", "other"));
  EXPECT_EQ(host.requests("/dl/other.zip"), 1U);

  // One version that cannot take it is named; the command still succeeds.
  fs::remove_all(versions / "Blender-4.3/extensions");
  // A plain file where the extensions folder belongs makes the install fail in 4.3 alone.
  write_file(versions / "Blender-4.3/extensions", "in the way");
  EXPECT_EQ(answer("blender_addon_set", R"({"extensionId":"broken","enabled":true})"), R"(["tool","other","broken"])");
  EXPECT_TRUE(present("Blender-4.2", "broken"));
  const Strings warnings = log.messages(support::log::Level::Warn);
  // Fatal, because the next check indexes the second entry from the end.
  ASSERT_GE(warnings.size(), 2U);
  // The failing version's own warning comes first and the summary naming the failed versions last.
  EXPECT_TRUE(warnings[warnings.size() - 2].starts_with("Failed to install add-on broken for Blender Blender-4.3: "))
      << warnings[warnings.size() - 2];
  EXPECT_EQ(warnings.back(), "Global add-on broken may not actually be enabled for: Blender-4.3");
  // The count is of versions walked, not of successes: it is 2 although 4.3 failed.
  EXPECT_EQ(log.messages(support::log::Level::Info).back(), "Global add-on broken now enabled in 2 Blender version(s)");
  // Must go before the next step, which creates folders beneath this path.
  fs::remove(versions / "Blender-4.3/extensions");

  // Disabling an id never enabled still removes it everywhere.
  fs::create_directories(repo("Blender-4.2") / "stray");
  fs::create_directories(repo("Blender-4.3") / "stray");
  // A second place inside a version where an extension may lie; the removal has to reach it as
  // well.
  fs::create_directories(versions / "Blender-4.3/extensions/.user/user_default/stray");
  EXPECT_EQ(answer("blender_addon_set", R"({"extensionId":"stray","enabled":false})"), R"(["tool","other","broken"])");
  EXPECT_FALSE(fs::exists(repo("Blender-4.2") / "stray"));
  EXPECT_FALSE(fs::exists(repo("Blender-4.3") / "stray"));
  EXPECT_FALSE(fs::exists(versions / "Blender-4.3/extensions/.user/user_default/stray"));
  EXPECT_EQ(log.messages(support::log::Level::Info).back(), "Global add-on stray now disabled in 2 Blender version(s)");
  // Only 4.2 is checked for the removal, because 4.3 lost its copy when its extensions folder was
  // wiped above. That also leaves 4.3 without the add-on for the installs below.
  EXPECT_EQ(answer("blender_addon_set", R"({"extensionId":"tool","enabled":false})"), R"(["other","broken"])");
  EXPECT_FALSE(present("Blender-4.2", "tool"));

  // The one-version install answers the install's own errors.
  const struct {
    std::string args;
    // Holds "null" for a success and the bare message for a failure, since text_of() turns both
    // into one string.
    std::string answer;
  } installs[] = {
      {R"({"extensionId":"tool","versionFolder":"Blender 4.3"})", "null"},
      {R"({"extensionId":"nope","versionFolder":"Blender-4.3"})", "Unknown extension: nope"},
      {R"({"extensionId":"tool","versionFolder":"Blender 9"})",
       "Blender Blender-9 isn't installed. Download it from the Blender Projects page first."},
  };
  for (const auto& c : installs) {
    // An unknown id fails this command outright, whereas setting an unknown theme still succeeds
    // and only reports it.
    EXPECT_EQ(text_of(call("blender_extensions_install", c.args)), c.answer) << c.args;
  }
  // The install works although "tool" was taken off the global list above.
  EXPECT_TRUE(present("Blender-4.3", "tool"));
}

// "dark" appears in the add-on list and in the theme records of A and B. Those entries must go,
// while "x" and the record for C, a version with no folder here, must stay.
TEST_F(BlenderCustomisation, DeletingAnExtensionForgetsEverySettingThatNamesIt) {
  for (const char* v : {"A", "B"}) {
    testing::write_blender_program(versions / v);
    // A bare folder without a manifest is enough here; the deletion works on the folder name.
    fs::create_directories(repo(v) / "dark");
  }
  fs::create_directories(dir / "data/BlenderThemes/dark");
  fs::create_directories(dir / "data/BlenderAddons/dark");
  // Makes the removal fail for B only and sends every other path to the real function. One stuck
  // folder must neither stop the remaining removals nor fail the command.
  options.remove_tree = [this](const fs::path& p) -> std::expected<void, support::error::IoError> {
    if (p == repo("B") / "dark")
      return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "busy"));
    return support::fs::remove_tree(p);
  };
  begin(R"({"blenderAddonIds":["dark","x"],"blenderVersionThemes":[{"version":"A","theme_id":"dark"},)"
        R"({"version":"C","theme_id":"other"},{"version":"B","theme_id":"dark"}]})");
  EXPECT_EQ(answer("blender_extension_delete", R"({"extensionId":"dark"})"), "null");
  EXPECT_FALSE(fs::exists(repo("A") / "dark"));
  EXPECT_TRUE(fs::exists(repo("B") / "dark"));
  EXPECT_FALSE(fs::exists(dir / "data/BlenderThemes/dark"));
  EXPECT_FALSE(fs::exists(dir / "data/BlenderAddons/dark"));
  const std::string file = read_file(config_file());
  EXPECT_EQ(stored(file, "blenderAddonIds"), R"(["x"])");
  // B's record is dropped too, even though its folder could not be removed.
  EXPECT_EQ(stored(file, "blenderVersionThemes"), R"([{"version":"C","theme_id":"other"}])");
  EXPECT_EQ(log.messages(support::log::Level::Info).back(),
            "Deleted Blender extension dark from the library and every installed version");

  // The three commands refuse a bad id with the same words. The doubled braces are fmt's escape
  // for the literal braces of the JSON.
  for (const char* id : {"a..b", ".x", "_x"}) {
    EXPECT_EQ(refusal("blender_addon_set", fmt::format(R"({{"extensionId":"{}","enabled":true}})", id)),
              "Invalid extension id");
    EXPECT_EQ(refusal("blender_extensions_install", fmt::format(R"({{"extensionId":"{}","versionFolder":"A"}})", id)),
              "Invalid extension id");
    EXPECT_EQ(refusal("blender_extension_delete", fmt::format(R"({{"extensionId":"{}"}})", id)),
              "Invalid extension id");
  }
  // The refused calls asked to enable the ids, so a check made after saving would show up in this
  // list.
  EXPECT_EQ(stored(read_file(config_file()), "blenderAddonIds"), R"(["x"])");
}

}  // namespace
}  // namespace orvandel::addons_test
