// A version's portable settings moved around: the strict reader of a
// settings file (a table of accepted and refused texts), the templates file
// and its three commands, applying settings (with the extensions fake for
// the theme), and the import, copy and template apply commands.

#include <orvandel/commands/blender/settings_transfer.hpp>

#include <sys/stat.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <support/testing/scoped_env.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/commands/blender_templates/templates.hpp>
#include <orvandel/state/http_client.hpp>

#include "blender_fixture.hpp"
#include "extensions_host.hpp"

namespace orvandel::settings_transfer_test {

namespace {

namespace bl = orvandel::commands::blender;
namespace bt = orvandel::commands::blender_templates;
namespace fs = std::filesystem;
using orvandel::blender::BlenderVersionSettingsSnapshot;
using orvandel::testing::read_file;
using orvandel::testing::stored;
using orvandel::testing::write_file;
using support::testing::ArchiveEntry;
using Strings = std::vector<std::string>;

// Each row's text is read alone and must give either the exact snapshot or the exact error with
// its position. The object form ignores unknown fields and lets the theme and arguments be left
// out; the array form needs its three elements in the order theme, arguments, scripts.
TEST(BlenderSettingsFile, TheReaderAcceptsTheTwoFormsStrictly) {
  const BlenderVersionSettingsSnapshot full{.theme_id = "dark", .launch_args = "--fast", .startup_scripts = {"a.py"}};
  const BlenderVersionSettingsSnapshot bare{.theme_id = {}, .launch_args = {}, .startup_scripts = {"a.py"}};
  const struct {
    std::string text;
    // Set for an accepted text. Without a value the row expects a refusal, and `error` is compared
    // whole.
    std::optional<BlenderVersionSettingsSnapshot> read;
    // The column is part of the contract. `{"themeId":"dark"}` has 18 characters and the missing
    // field shows at the closing brace, hence column 18; the duplicate field is reported at column
    // 37, where the second key ends.
    std::string error;
  } cases[] = {
      {R"({"themeId":"dark","launchArgs":"--fast","startupScripts":["a.py"]})", full, ""},
      {R"({"startupScripts":["a.py"]})", bare, ""},
      {" \t\r\n{\"themeId\":null,\"launchArgs\":null,\"startupScripts\":[\"a.py\"]}\n", bare, ""},
      {R"({"themeId":"dark","launchArgs":"--fast","startupScripts":["a.py"],"extra":{"x":[1]}})", full, ""},
      {R"(["dark","--fast",["a.py"]])", full, ""},
      {R"({"themeId":"dark"})", std::nullopt, "missing field `startupScripts` at line 1 column 18"},
      {R"({"startupScripts":null})", std::nullopt, "invalid type: null, expected a sequence at line 1 column 22"},
      {R"({"startupScripts":"a.py"})", std::nullopt,
       "invalid type: string \"a.py\", expected a sequence at line 1 column 24"},
      {R"({"themeId":3,"startupScripts":[]})", std::nullopt,
       "invalid type: integer `3`, expected a string at line 1 column 12"},
      {R"({"startupScripts":[],"startupScripts":[]})", std::nullopt,
       "duplicate field `startupScripts` at line 1 column 37"},
      {R"(["dark","--fast"])", std::nullopt,
       "invalid length 2, expected struct BlenderVersionSettingsSnapshot with 3 elements at line 1 column 17"},
      {"", std::nullopt, "EOF while parsing a value at line 1 column 0"},
      {"  \n ", std::nullopt, "EOF while parsing a value at line 2 column 1"},
      {"\xEF\xBB\xBF{\"startupScripts\":[]}", std::nullopt, "expected value at line 1 column 1"},
      {R"({"startupScripts":[]} x)", std::nullopt, "trailing characters at line 1 column 23"},
  };
  for (const auto& c : cases) {
    auto read = orvandel::blender::read_settings_snapshot(c.text);
    if (c.read) {
      // An assertion and not an expectation, because the next line dereferences the result.
      ASSERT_TRUE(read.has_value()) << c.text << ": " << read.error().message_with_position();
      EXPECT_EQ(*read, *c.read) << c.text;
    } else {
      ASSERT_FALSE(read.has_value()) << c.text;
      EXPECT_EQ(read.error().message_with_position(), c.error) << c.text;
    }
  }
}

struct WithHost {
  testing::FakeExtensionsHost host;
  // Declared before `local_env`, which reads this folder's path while it is constructed.
  testing::TempDir local;
  // The listing's disk cache lives in this test's own folder.
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", local.path().string()};
};

// Joins the fake extensions host to the command fixture. `WithHost` comes first among the bases,
// so the changed LOCALAPPDATA is in place before the command fixture is built and lasts until
// after it is destroyed.
class BlenderSettingsTransfer : public WithHost, public testing::BlenderCommandsFixture {
 protected:
  // Starts the app, then points its HTTP client and its endpoints at the fake host, so a test
  // calls this before it runs a command. A failed assertion here returns from `begin` only and
  // does not stop the calling test.
  void begin(const std::string& config = "{}") {
    start(config);
    ASSERT_TRUE(fake.app()->state().manage(state::SharedHttpClient{host.client()}).has_value());
    ASSERT_TRUE(fake.app()->state().manage(orvandel::blender::BlenderEndpoints::at(host.origin())).has_value());
  }
  // Registers an archive that holds nothing but a manifest. The returned text is an entry for
  // `serve_listing`.
  std::string served(std::string_view id, std::string_view kind) {
    return host.archive(id, kind, id,
                        testing::zip_of({ArchiveEntry::file("blender_manifest.toml", testing::manifest_of(id))}));
  }
  [[nodiscard]] fs::path templates_file() const { return dir / "velmoth/blender-templates.json"; }
  [[nodiscard]] fs::path config_file() const { return dir / "velmoth/gui-config.json"; }
  // Looks for the manifest, so an extension folder without one does not count as installed.
  [[nodiscard]] bool present(std::string_view version, std::string_view id) const {
    return fs::is_regular_file(versions / std::string(version) / "extensions/user_default" / std::string(id) /
                               "blender_manifest.toml");
  }
  // Reads the file on disk and not the app's state, so a match shows that the change was really
  // saved.
  [[nodiscard]] std::string stored_key(std::string_view key) const {
    return stored(read_file(config_file()), key).value_or("absent");
  }
  // The messages of the activity events that reached the main window; events with other names are
  // skipped.
  [[nodiscard]] Strings activity_events() const {
    Strings out;
    for (const auto& e : fake.delivered("main")) {
      if (e.name == "blender-activity") {
        out.emplace_back(e.payload().if_object()->find("message")->if_string()->str());
      }
    }
    return out;
  }
  /// The version's launch arguments and scripts as saved, "absent" without an entry.
  [[nodiscard]] std::string meta(const std::string& version) const {
    // Taken from the app's state, unlike `stored_key`. Missing arguments print as "null", so an
    // entry with neither arguments nor scripts gives "[null] " with its trailing space, which
    // differs from "absent".
    const auto* config = fake.app()->try_state<state::GuiConfigState>();
    const auto& all = config->get()->config.blender_version_meta;
    auto it = all.find(version);
    if (it == all.end()) return "absent";
    return fmt::format("[{}] {}", it->second.launch_args.value_or("null"), fmt::join(it->second.startup_scripts, ","));
  }
  // Gives the JSON of a success, the message of an error, or the error's whole JSON when it has no
  // message text. The result does not tell success from failure, so tests that need `ok` use
  // `call` directly.
  static std::string text_of(const shell::FakeAnswer& a) {
    if (a.ok) return a.json;
    const auto v = a.value();
    const auto* o = v.if_object();
    const auto* message = o ? o->find("message") : nullptr;
    return message && message->if_string() ? std::string(message->if_string()->str()) : a.json;
  }
  std::string run(const std::string& command, std::string_view args) { return text_of(call(command, args)); }
  // For tests that call `apply_settings_snapshot` without going through a command. Each context
  // shares the one `cache`, so a listing fetched for one call can serve the next.
  bl::ExtensionInstallContext install_context() {
    return {.app = fake.app(),
            .environment_root = dir.path(),
            .blocking = blocking.get(),
            .client = host.client(),
            .service = host.origin(),
            .cache = cache};
  }
  std::shared_ptr<bl::ExtensionsMemoryCache> cache = std::make_shared<bl::ExtensionsMemoryCache>(clock.clock());
};

TEST_F(BlenderSettingsTransfer, TemplatesAreSavedListedAndDeleted) {
  // The configuration is keyed "Blender-4.2" while the commands below are given "Blender 4.2": the
  // space has to become a hyphen for the settings to be found.
  begin(R"({"blenderVersionThemes":[{"version":"Blender-4.2","theme_id":"dark"}],)"
        R"("blenderVersionMeta":{"Blender-4.2":{"launchArgs":"--fast","startupScripts":["a.py"]}}})");
  EXPECT_EQ(run("blender_templates_list", "{}"), "[]");
  // A name of spaces counts as empty. It is refused before anything is written, so the templates
  // file does not appear.
  EXPECT_EQ(run("blender_templates_save", R"({"folder":"Blender 4.2","name":"   "})"), "A template name is required");
  EXPECT_FALSE(fs::exists(templates_file()));

  fs::remove_all(dir / "velmoth/blender-templates.json");
  // The spaces around the name are dropped: the file below holds "Mine".
  const auto saved = call("blender_templates_save", R"({"folder":"Blender 4.2","name":"  Mine  "})");
  ASSERT_TRUE(saved.ok) << saved.json;
  const auto made = saved.value();
  const std::string id(made.if_object()->find("id")->if_string()->str());
  const std::int64_t at = made.if_object()->find("createdAt")->as_i64().value_or(0);
  // Asserted first, because the checks below index into the id at 12 and 16.
  ASSERT_EQ(id.size(), 32U);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
  // The id is a random UUID written without hyphens: digit 12 is the version, 4, and digit 16
  // carries the variant, so it is one of 8, 9, a and b.
  EXPECT_EQ(id[12], '4') << id;
  EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
  // The id and the time come from the answer, so this also proves that the answer and the stored
  // template agree.
  EXPECT_EQ(read_file(templates_file()),
            fmt::format("[\n  {{\n    \"id\": \"{}\",\n    \"name\": \"Mine\",\n    \"snapshot\": {{\n"
                        "      \"themeId\": \"dark\",\n      \"launchArgs\": \"--fast\",\n"
                        "      \"startupScripts\": [\n        \"a.py\"\n      ]\n    }},\n"
                        "    \"createdAt\": {}\n  }}\n]",
                        id, at));

  // Newest first; equal times keep the file's order.
  const std::string snapshot = R"({"themeId":null,"launchArgs":null,"startupScripts":[]})";
  write_file(templates_file(), fmt::format(R"([{{"id":"a","name":"A","snapshot":{0},"createdAt":5}},)"
                                           R"({{"id":"b","name":"B","snapshot":{0},"createdAt":9}},)"
                                           R"({{"id":"c","name":"C","snapshot":{0},"createdAt":5}}])",
                                           snapshot));
  // The times are 5, 9 and 5 for a, b and c, so the list must read b, a, c. The positions of the
  // ids in the answer's text show the order.
  const std::string listed = run("blender_templates_list", "{}");
  EXPECT_LT(listed.find(R"("id":"b")"), listed.find(R"("id":"a")"));
  EXPECT_LT(listed.find(R"("id":"a")"), listed.find(R"("id":"c")"));
  EXPECT_EQ(run("blender_templates_delete", R"({"id":"a"})"), "null");
  // The file is written back indented, so the key is looked for with a space after its colon.
  EXPECT_EQ(read_file(templates_file()).find(R"("id": "a")"), std::string::npos);

  // A file that does not read lists as none and is kept aside by the next save.
  for (const std::string& bad : {fmt::format(R"([{{"id":"a","name":"A","snapshot":{}}}])", snapshot),
                                 fmt::format(R"([{{"id":"a","name":"A","snapshot":{},"createdAt":1.5}}])", snapshot)}) {
    // Clears what the previous round set aside, so that `kept` can only come from this one. The
    // two texts fail on `createdAt`: the first lacks it, the second has the fraction 1.5.
    for (const auto& entry : fs::directory_iterator(dir / "velmoth")) {
      if (entry.path().filename().string().starts_with("blender-templates.json.broken-")) fs::remove(entry.path());
    }
    write_file(templates_file(), bad);
    EXPECT_EQ(run("blender_templates_list", "{}"), "[]") << bad;
    // "Other" has no settings in the configuration, and saving a template from it still succeeds.
    ASSERT_TRUE(call("blender_templates_save", R"({"folder":"Other","name":"N"})").ok);
    std::string kept;
    for (const auto& entry : fs::directory_iterator(dir / "velmoth")) {
      // Only the start of the set-aside file's name is fixed; the test leaves the rest open.
      if (entry.path().filename().string().starts_with("blender-templates.json.broken-"))
        kept = read_file(entry.path());
    }
    // The unreadable text is kept byte for byte, so nothing a user had in the file is lost.
    EXPECT_EQ(kept, bad);
  }

  // Deleting an unknown id rewrites the file, creating it when it is gone.
  fs::remove(templates_file());
  // An unknown id is no error: the answer is the same "null" as for a real deletion.
  EXPECT_EQ(run("blender_templates_delete", R"({"id":"none"})"), "null");
  EXPECT_EQ(read_file(templates_file()), "[]");
}

TEST_F(BlenderSettingsTransfer, ApplyingWritesTheThreeSettingsAndInstallsAMissingTheme) {
  // Gives the version a build. An install into a version without one is refused, so "night" could
  // not arrive below.
  testing::write_blender_program(versions / "Blender-4.2");
  fs::create_directories(versions / "Blender-4.2/extensions/user_default/dark");
  // An empty manifest is enough for "dark" to count as installed.
  write_file(versions / "Blender-4.2/extensions/user_default/dark/blender_manifest.toml", "");
  // "night" is the only theme on offer, which makes "ghost" an unknown one.
  host.serve_listing({served("night", "theme")});
  begin(R"({"blenderVersionThemes":[{"version":"Blender-4.2","theme_id":"old"},)"
        R"({"version":"Blender-4.2","theme_id":"second"}],)"
        R"("blenderVersionMeta":{"Blender-4.2":{"launchArgs":"--old","startupScripts":["x.py"]}}})");
  // Refers to the configuration inside the app, so the checks below see what each apply changed
  // without loading it again.
  auto& config = *fake.app()->try_state<state::GuiConfigState>();

  // No theme and no arguments: both cleared, the scripts replaced, the first record changed.
  ASSERT_TRUE(bl::apply_settings_snapshot({.theme_id = {}, .launch_args = {}, .startup_scripts = {"b.py", "b.py"}},
                                          "Blender-4.2", config, install_context()));
  // Only the first of the two records changes; the second keeps its theme although it names the
  // same version.
  EXPECT_EQ(stored_key("blenderVersionThemes"),
            R"([{"version":"Blender-4.2","theme_id":null},{"version":"Blender-4.2","theme_id":"second"}])");
  // Cleared arguments are stored as no value, not as an empty string. `at` throws if the entry
  // itself is gone.
  EXPECT_EQ(config.get()->config.blender_version_meta.at("Blender-4.2").launch_args, std::nullopt);
  // The list is taken as given: "b.py" stays in it twice.
  EXPECT_EQ(config.get()->config.blender_version_meta.at("Blender-4.2").startup_scripts, (Strings{"b.py", "b.py"}));
  // A version without a record gets one, also for no theme.
  ASSERT_TRUE(bl::apply_settings_snapshot({}, "Elsewhere", config, install_context()));
  // The new record goes to the end of the list, so the existing ones keep their places.
  EXPECT_EQ(config.get()->config.blender_version_themes.back().version, "Elsewhere");
  EXPECT_EQ(config.get()->config.blender_version_themes.back().theme_id, std::nullopt);

  // A theme already there: no request.
  ASSERT_TRUE(bl::apply_settings_snapshot({.theme_id = "dark"}, "Blender-4.2", config, install_context()));
  // The theme was found on disk, so the service has not been asked for its listing yet.
  EXPECT_EQ(host.listings(), 0U);
  // Not installed yet, so this call fetches the listing and unpacks the theme into the version's
  // folder.
  ASSERT_TRUE(bl::apply_settings_snapshot({.theme_id = "night"}, "Blender-4.2", config, install_context()));
  EXPECT_TRUE(present("Blender-4.2", "night"));
  // One the service does not know: saved, told, success.
  ASSERT_TRUE(bl::apply_settings_snapshot({.theme_id = "ghost"}, "Blender-4.2", config, install_context()));
  // The unknown theme stays in the configuration although it could not be installed.
  EXPECT_EQ(config.get()->config.blender_version_themes.front().theme_id, "ghost");
  // Exactly one event: neither "dark" nor "night" caused one. The text says "Blender Blender-4.2"
  // because the version's key already holds the word.
  EXPECT_EQ(activity_events(),
            Strings{"Settings applied to Blender Blender-4.2, but theme ghost couldn't be installed: "
                    "Unknown extension: ghost"});

  // A configuration that cannot be written: the error, no install.
  fs::remove(config_file());
  // A folder at the file's path makes the save fail whatever rights the test runs with.
  fs::create_directories(config_file());
  // The save comes before the install, so its failure ends the call and nothing is fetched for
  // "night2".
  EXPECT_FALSE(bl::apply_settings_snapshot({.theme_id = "night2"}, "Blender-4.2", config, install_context()));
  // The one request was made for "night". The lookup of "ghost" was answered from the shared
  // cache.
  EXPECT_EQ(host.listings(), 1U);
}

TEST_F(BlenderSettingsTransfer, ImportAsksBeforeItAppliesWhatRunsAndCopyAndApplyTakeTheUsersOwn) {
  testing::write_blender_program(versions / "Blender-4.2");
  testing::write_blender_program(versions / "Blender-4.3");
  fs::create_directories(versions / "Blender-4.2/extensions/user_default/dark");
  write_file(versions / "Blender-4.2/extensions/user_default/dark/blender_manifest.toml", "");
  // The service offers nothing, so a theme can only be one that is already on disk.
  host.serve_listing({});
  begin();
  auto& script = fake.script_dialogs();
  const fs::path theme_only = dir / "theme.json";
  // The arguments are left out and the scripts are empty: nothing in this file would run, so its
  // import needs no confirmation.
  write_file(theme_only, R"({"themeId":"dark","startupScripts":[]})");
  const fs::path running = dir / "running.json";
  // Arguments of three spaces and a script named twice, to show that an import asks about such
  // values and then stores them unchanged.
  write_file(running, R"({"themeId":null,"launchArgs":"   ","startupScripts":["/tmp/a.py","/tmp/a.py"]})");
  const fs::path broken = dir / "broken.json";
  write_file(broken, R"({"themeId":null})");

  // No dialog answer is scripted yet, which counts as a cancelled picker.
  EXPECT_EQ(run("blender_version_import_settings", R"({"folder":"Blender-4.2"})"), "false");
  script.answer({fs::path(broken)});
  // The reader's own message, position included, follows the command's introduction. The file is
  // 16 characters long and the missing field is noticed at its closing brace.
  EXPECT_EQ(run("blender_version_import_settings", R"({"folder":"Blender-4.2"})"),
            "That file isn't a Orvandel Blender settings export: missing field `startupScripts` at line 1 column 16");
  script.answer({fs::path(theme_only)});
  EXPECT_EQ(run("blender_version_import_settings", R"({"folder":"Blender-4.2"})"), "true");
  EXPECT_EQ(stored_key("blenderVersionThemes"), R"([{"version":"Blender-4.2","theme_id":"dark"}])");
  // Taken after the theme import, so the comparison below covers what the next import could
  // change.
  const std::string before = read_file(config_file());

  script.answer({fs::path(running)});
  // A file was picked but no confirmation is scripted, which counts as a refusal: the answer is
  // "false" and the configuration stays as it was.
  EXPECT_EQ(run("blender_version_import_settings", R"({"folder":"Blender-4.2"})"), "false");
  EXPECT_EQ(read_file(config_file()), before);
  script.answer({fs::path(running)});
  // Both answers are set before the command runs, as it asks for the file and the confirmation
  // within one call.
  script.answer_confirm(true);
  EXPECT_EQ(run("blender_version_import_settings", R"({"folder":"Blender-4.2"})"), "true");
  EXPECT_EQ(meta("Blender-4.2"), "[   ] /tmp/a.py,/tmp/a.py");
  Strings confirms;
  for (const auto& ask : script.asked()) {
    if (ask.kind == "confirm") confirms.push_back(ask.text);
  }
  // Two confirmations, one for each import of `running`. The imports of the theme and of the
  // broken file asked for none.
  ASSERT_EQ(confirms.size(), 2U);
  EXPECT_EQ(confirms[0],
            bl::import_confirmation_text(
                {.theme_id = {}, .launch_args = "   ", .startup_scripts = {"/tmp/a.py", "/tmp/a.py"}}, "Blender-4.2"));
  // The comparison above uses the same function that makes the text, so this checks on its own
  // that the user is shown the script's path.
  EXPECT_NE(confirms[0].find("/tmp/a.py"), std::string::npos);
  // Guards the `front` below, which is undefined on an empty list.
  ASSERT_FALSE(script.asked().empty());
  EXPECT_EQ(script.asked().front().options.filters.at(0).name, "JSON");

  // Onto a key without a build: saved, the install refused, still true.
  script.answer({fs::path(theme_only)});
  EXPECT_EQ(run("blender_version_import_settings", R"({"folder":"Nowhere"})"), "true");
  // The theme was recorded although there was no build to install it into.
  EXPECT_NE(stored_key("blenderVersionThemes").find(R"({"version":"Nowhere","theme_id":"dark"})"), std::string::npos);

  // Copying.
  EXPECT_EQ(run("blender_version_copy_settings", R"({"from":"Blender-4.2","to":"Blender 9"})"),
            "Blender Blender-9 isn't installed.");
  // The values once confirmed at import are copied as they are, and the copy asks for nothing
  // more.
  EXPECT_EQ(run("blender_version_copy_settings", R"({"from":"Blender-4.2","to":"Blender-4.3"})"), "null");
  EXPECT_EQ(meta("Blender-4.3"), "[   ] /tmp/a.py,/tmp/a.py");
  // A source without settings is copied too. It clears the target, which goes from two scripts to
  // "[null] ".
  EXPECT_EQ(run("blender_version_copy_settings", R"({"from":"Unknown","to":"Blender-4.3"})"), "null");
  EXPECT_EQ(meta("Blender-4.3"), "[null] ");
  // Reading the source leaves no entry for it behind.
  EXPECT_EQ(meta("Unknown"), "absent");
  EXPECT_NE(stored_key("blenderVersionThemes").find(R"({"version":"Blender-4.3","theme_id":null})"), std::string::npos);
  // Copying a version onto itself is accepted and answers like other copies.
  EXPECT_EQ(run("blender_version_copy_settings", R"({"from":"Blender-4.2","to":"Blender-4.2"})"), "null");

  // Templates applied by id; the file stays as it was.
  write_file(templates_file(), R"([{"id":"t1","name":"T","snapshot":["dark",null,[]],"createdAt":1}])");
  // The template's snapshot is in the array form. Comparing the text afterwards shows that
  // applying does not rewrite the file into the object form.
  const std::string file = read_file(templates_file());
  EXPECT_EQ(run("blender_templates_apply", R"({"id":"nope","folder":"Blender-4.3"})"), "Template not found");
  // "dark" is installed for 4.2 only and the service offers nothing, yet the call succeeds and the
  // theme is recorded for 4.3.
  EXPECT_EQ(run("blender_templates_apply", R"({"id":"t1","folder":"Blender-4.3"})"), "null");
  EXPECT_NE(stored_key("blenderVersionThemes").find(R"({"version":"Blender-4.3","theme_id":"dark"})"),
            std::string::npos);
  EXPECT_EQ(read_file(templates_file()), file);
}

// A theme id names a folder below the version's extensions: an import, a
// template or a copy refuses one the extension commands refuse, with the
// configuration file left byte for byte, and keeps a valid one.
TEST_F(BlenderSettingsTransfer, ImportTemplateAndCopyRefuseAThemeIdTheExtensionCommandsRefuse) {
  testing::write_blender_program(versions / "Blender-4.2");
  testing::write_blender_program(versions / "Blender-4.3");
  host.serve_listing({});
  // JSON string texts.
  const std::string refused[] = {
      R"("../../../../etc")", R"("..")", R"(".hidden")", R"("_private")", R"("a/b")",        R"("a\\b")",
      R"("dark..light")",     R"("")",   R"("   ")",     R"("da rk")",    R"("dark\u0000")", R"("\u00fcber")",
  };
  std::string themes;
  std::string templates;
  int n = 0;
  for (const std::string& id : refused) {
    // The id at index n becomes the theme of version "Source" n and of template "t" n, so one
    // number finds it for both the copy and the template. A comma goes before each element but the
    // first.
    themes += fmt::format(R"({}{{"version":"Source{}","theme_id":{}}})", n == 0 ? "" : ",", n, id);
    templates +=
        fmt::format(R"({}{{"id":"t{}","name":"T","snapshot":[{},null,[]],"createdAt":1}})", n == 0 ? "" : ",", n, id);
    ++n;
  }
  // The target starts with "--kept" as its arguments, so a partly applied refusal would show up in
  // `meta`.
  begin(fmt::format(R"({{"blenderVersionThemes":[{}],)"
                    R"("blenderVersionMeta":{{"Blender-4.3":{{"launchArgs":"--kept","startupScripts":[]}}}}}})",
                    themes));
  write_file(templates_file(), "[" + templates + "]");
  auto& script = fake.script_dialogs();
  const fs::path file = dir / "settings.json";

  n = 0;
  for (const std::string& id : refused) {
    // Names the id in a failure's output, since the expectations below are the same for each
    // round.
    SCOPED_TRACE(id);
    // Read again in each round, so a change is reported for the id that caused it.
    const std::string before = read_file(config_file());
    write_file(file, fmt::format(R"({{"themeId":{},"startupScripts":[]}})", id));
    script.answer({file});
    EXPECT_EQ(run("blender_version_import_settings", R"({"folder":"Blender-4.3"})"), "Invalid extension id");
    EXPECT_EQ(run("blender_templates_apply", fmt::format(R"({{"id":"t{}","folder":"Blender-4.3"}})", n)),
              "Invalid extension id");
    EXPECT_EQ(run("blender_version_copy_settings", fmt::format(R"({{"from":"Source{}","to":"Blender-4.3"}})", n)),
              "Invalid extension id");
    EXPECT_EQ(read_file(config_file()), before);
    // The file was compared above; this one checks that the app's state did not change either.
    EXPECT_EQ(meta("Blender-4.3"), "[--kept] ");
    ++n;
  }
  // Nothing was asked, nothing installed.
  for (const auto& ask : script.asked()) EXPECT_NE(ask.kind, "confirm");
  // No folder was created for a refused id, not even the parent of the theme folders.
  EXPECT_FALSE(fs::exists(versions / "Blender-4.3/extensions"));
  // The ids were refused before the service was contacted.
  EXPECT_EQ(host.listings(), 0U);

  // A valid id is stored as the extension commands take it.
  write_file(file, R"({"themeId":"  my-theme.v2_b  ","startupScripts":[]})");
  script.answer({file});
  // Answers "true" although the service does not offer this theme: a failed install does not fail
  // the import.
  EXPECT_EQ(run("blender_version_import_settings", R"({"folder":"Blender-4.3"})"), "true");
  // The surrounding spaces are gone, while the hyphen, dot, underscore and digits stay. A single
  // dot is accepted where the two in "dark..light" were not.
  EXPECT_NE(stored_key("blenderVersionThemes").find(R"({"version":"Blender-4.3","theme_id":"my-theme.v2_b"})"),
            std::string::npos);
}

}  // namespace
}  // namespace orvandel::settings_transfer_test
