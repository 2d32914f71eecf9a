// Opening a Blender version: the splitting of its launch-argument text, the
// launch with a fake `blender` that records what it was given, and the
// running-time batch on a manual clock.

#include <orvandel/commands/blender/launch.hpp>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <support/url/percent_encoding.hpp>

#include <orvandel/state/feature_states.hpp>

#include "blender_fixture.hpp"

namespace orvandel::blender_launch_test {

namespace {

namespace fs = std::filesystem;
using orvandel::commands::blender::split_launch_args;
using orvandel::testing::j;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using support::log::Level;
using Strings = std::vector<std::string>;

TEST(BlenderLaunchArgs, SplitTable) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"only white space", " \t \n\r\v\f\xc2\xa0\xe3\x80\x80 ", {}},
      {"several blanks and tabs", "  --a \t\t  -b\t", {"--a", "-b"}},
      {"Unicode white space separates",
       "a\xe2\x80\x83"
       "b\xc2\x85"
       "c",
       {"a", "b", "c"}},
      {"double quotes keep blanks", "--title \"two  words\" x", {"--title", "two  words", "x"}},
      {"a double quote inside single quotes", "'say \"hi\"'", {"say \"hi\""}},
      {"a single quote inside double quotes", "\"it's\" ok", {"it's", "ok"}},
      {"an empty pair of quotes", "a \"\" b ''", {"a", "", "b", ""}},
      {"an unclosed quote runs to the end", "a 'b c  d", {"a", "b c  d"}},
      {"an unclosed quote right at the end", "a \"", {"a", ""}},
      {"a backslash is kept", "C:\\Blender\\x \\\"q\\\"", {"C:\\Blender\\x", "\\q\\"}},
      {"a quoted part in the middle of a word", "--py=\"my file\".py next", {"--py=my file.py", "next"}},
      {"quotes joining two quoted parts", "'a b'\"c d\"", {"a bc d"}},
      {"non-ASCII kept", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xae", {"\xc3\xa9t\xc3\xa9", "\xf0\x9f\x8e\xae"}},
      {"bytes that are not UTF-8 kept", "\xff\xa0 x", {"\xff\xa0", "x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(split_launch_args(c.text), c.expected);
  }
}

class BlenderLaunch : public orvandel::testing::BlenderCommandsFixture {
 protected:
  BlenderLaunch() {
    EXPECT_TRUE(fake.app()->state().manage_shared(running).has_value());
    options.launch.clock = clock.clock();
    options.launch.theme_limit = std::chrono::seconds(20);
  }

  /// The version's program: it records its arguments and the variables of
  /// the extensions and the theme, then runs `behaviour`.
  void write_fake(const std::string& version, const std::string& behaviour) {
    fs::create_directories(versions / version);
    const fs::path program = versions / version / "blender";
    write_file(program, "#!/bin/sh\nrec='" + (dir / version).string() +
                            "'\n"
                            "for a; do printf '%s\\n' \"$a\"; done > \"$rec.args\"\n"
                            "printf '%s\\n%s\\n' \"$BLENDER_USER_EXTENSIONS\" \"${BLENDER_THEME_XML-unset}\" > "
                            "\"$rec.env\"\n" +
                            behaviour + "\n");
    fs::permissions(program, fs::perms(0755));
  }

  /// Waits for the kept process of `version` to end, which reaps it.
  void wait_for_end(const std::string& version) {
    std::lock_guard lock(running->mutex);
    auto it = running->running.find(version);
    ASSERT_NE(it, running->running.end());
    ASSERT_TRUE(it->second.child.wait().has_value());
  }

  /// Kills the kept process of `version` and waits for its end.
  void end(const std::string& version) {
    {
      std::lock_guard lock(running->mutex);
      ASSERT_TRUE(running->running.at(version).child.kill().has_value());
    }
    wait_for_end(version);
  }

  std::size_t kept() {
    std::lock_guard lock(running->mutex);
    return running->running.size();
  }

  Strings activity() {
    Strings out;
    for (const auto& e : fake.delivered("main")) {
      if (e.name == "blender-activity") out.push_back(e.payload().if_object()->find("message")->if_string()->str());
    }
    return out;
  }

  config::BlenderVersionMeta meta(const std::string& version) {
    const auto snapshot = fake.app()->try_state<state::GuiConfigState>()->get();
    auto it = snapshot->config.blender_version_meta.find(version);
    return it == snapshot->config.blender_version_meta.end() ? config::BlenderVersionMeta{} : it->second;
  }

  std::string config_file() { return read_file(dir / "velmoth/gui-config.json"); }

  std::shared_ptr<state::RunningBlenderState> running = std::make_shared<state::RunningBlenderState>();
};

TEST_F(BlenderLaunch, ArgumentsEnvironmentAndRecords) {
  const fs::path first = dir / "scripts/first.py";
  const fs::path second = dir / "scripts/second.py";
  write_file(first, "");
  write_file(second, "");
  fs::create_directories(dir / "scripts/folder.py");
  const std::string missing = (dir / "scripts/missing.py").string();
  const std::string folder = (dir / "scripts/folder.py").string();
  start(
      R"({"blenderVersionMeta": {"4.2": {"launchArgs": " --factory-startup  -p 0 0 '1920 1080'", "startupScripts": [")" +
      first.string() + R"(", ")" + missing + R"(", ")" + folder + R"(", ")" + second.string() +
      R"("], "usageSeconds": 7}}, "blenderVersionThemes": [{"version": "4.3", "theme_id": null}]})");
  write_fake("4.2", "");
  write_fake("4.3", "");

  const auto before =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  auto answer = call("blender_version_launch", R"({"folder": "4.2"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "null");
  wait_for_end("4.2");
  EXPECT_EQ(read_file(dir / "4.2.args"), "--factory-startup\n-p\n0\n0\n1920 1080\n--python\n" + first.string() +
                                             "\n--python\n" + second.string() + "\n");
  EXPECT_EQ(read_file(dir / "4.2.env"), (versions / "4.2/extensions").string() + "\nunset\n");
  EXPECT_EQ(activity(), (Strings{"Startup script missing, skipped: " + missing,
                                 "Startup script missing, skipped: " + folder, "Launching Blender 4.2\u2026"}));
  EXPECT_EQ(log.messages(Level::Warn),
            (Strings{"Startup script for Blender 4.2 no longer exists, skipping: " + missing,
                     "Startup script for Blender 4.2 no longer exists, skipping: " + folder}));
  EXPECT_EQ(log.messages(Level::Info), Strings{"Blender 4.2 launch command issued"});
  const auto launched = meta("4.2").last_launched;
  ASSERT_TRUE(launched.has_value());
  EXPECT_GE(launched.value_or(0), before);
  EXPECT_EQ(meta("4.2").usage_seconds, 7U);
  EXPECT_EQ(meta("4.2").startup_scripts.size(), 4U);

  // No record (and a theme record without a theme): no extras, no theme
  // run, then a record with defaults and the launch time.
  fake.clear_delivered();
  answer = call("blender_version_launch", R"({"folder": "4.3"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  wait_for_end("4.3");
  EXPECT_EQ(read_file(dir / "4.3.args"), "");
  EXPECT_EQ(activity(), Strings{"Launching Blender 4.3\u2026"});
  config::BlenderVersionMeta expected;
  expected.last_launched = meta("4.3").last_launched;
  EXPECT_TRUE(expected.last_launched.has_value());
  EXPECT_EQ(meta("4.3"), expected);
  EXPECT_EQ(kept(), 2U);

  // No program, and a program that cannot be started: the registry and the
  // configuration untouched.
  const std::string stored_text = config_file();
  fake.clear_delivered();
  answer = call("blender_version_launch", R"({"folder": "5.0"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value(), j(R"({"type": "Unrecoverable", "message": "Blender 5.0 isn't installed."})"));
  write_fake("4.4", "");
  write_file(versions / "4.4/blender", "#!/nonexistent/sh\n");
  answer = call("blender_version_launch", R"({"folder": "4.4"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.value().if_object()->find("message")->if_string()->str().starts_with(
      "Failed to launch Blender: failed to start " + (versions / "4.4/blender").string()))
      << answer.json;
  EXPECT_EQ(kept(), 2U);
  EXPECT_EQ(config_file(), stored_text);
  EXPECT_EQ(activity(), Strings{});

  // A configuration that cannot be saved fails the launch after the start:
  // the new process stays kept.
  fs::remove_all(dir / "velmoth");
  write_file(dir / "velmoth", "not a folder");
  answer = call("blender_version_launch", R"({"folder": "4.2"})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(activity(), (Strings{"Startup script missing, skipped: " + missing,
                                 "Startup script missing, skipped: " + folder, "Launching Blender 4.2\u2026"}));
  EXPECT_EQ(kept(), 2U);
  wait_for_end("4.2");
  EXPECT_EQ(meta("4.2").last_launched, launched);
}

TEST_F(BlenderLaunch, AFailingThemeRunOnlyWarns) {
  write_file(dir / "data/BlenderThemes/sky/sky.xml", "<theme/>");
  start(R"({"blenderVersionThemes": [{"version": "4.2", "theme_id": "sky"}, {"version": "4.2", "theme_id": "x"}]})");
  // The theme run (in the background) ends without the marker.
  write_fake("4.2", R"(if [ "$1" = --background ]; then cp "$rec.args" "$rec.theme"; exit 1; fi)");
  auto answer = call("blender_version_launch", R"({"folder": "4.2"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  wait_for_end("4.2");
  EXPECT_TRUE(read_file(dir / "4.2.theme").starts_with("--background\n--python\n"));
  EXPECT_EQ(read_file(dir / "4.2.args"), "");
  EXPECT_EQ(read_file(dir / "4.2.env"), (versions / "4.2/extensions").string() + "\nunset\n");
  EXPECT_EQ(activity(), (Strings{"Applying theme sky to Blender 4.2\u2026",
                                 "Theme sky didn't apply. Enable it manually in Blender's Extensions tab",
                                 "Theme sky didn't apply. Blender will open with its default look",
                                 "Launching Blender 4.2\u2026"}));
  const Strings warnings = log.messages(Level::Warn);
  ASSERT_EQ(warnings.size(), 2U);
  EXPECT_EQ(warnings[1],
            "Couldn't apply theme sky before launch: Unrecoverable { message: \"Blender couldn't apply the theme. "
            "Enable it manually in Blender's Extensions tab.\" }");
  EXPECT_EQ(log.messages(Level::Info),
            (Strings{"Applying theme sky to Blender 4.2 before opening", "Blender 4.2 launch command issued"}));
}

TEST_F(BlenderLaunch, RunningBatchCountsWholeSecondsOnce) {
  start();
  write_fake("4.2", "exec sleep 60");
  const std::string initial = config_file();
  auto answer = call("blender_versions_running_batch");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, "{}");
  EXPECT_EQ(config_file(), initial);

  // Running, then ended: false once with its whole seconds, then gone.
  ASSERT_TRUE(call("blender_version_launch", R"({"folder": "4.2"})").ok);
  clock.advance(std::chrono::milliseconds(5700));
  EXPECT_EQ(call("blender_versions_running_batch").value(), j(R"({"4.2": true})"));
  end("4.2");
  EXPECT_EQ(call("blender_versions_running_batch").value(), j(R"({"4.2": false})"));
  EXPECT_EQ(meta("4.2").usage_seconds, 5U);
  const std::string counted = config_file();
  EXPECT_EQ(call("blender_versions_running_batch").value(), j("{}"));
  EXPECT_EQ(config_file(), counted);

  // A second launch while the first runs replaces its entry: the first
  // process's time is never counted, and it is reaped once it ends.
  ASSERT_TRUE(call("blender_version_launch", R"({"folder": "4.2"})").ok);
  pid_t first = 0;
  {
    std::lock_guard lock(running->mutex);
    first = running->running.at("4.2").child.pid();
  }
  clock.advance(std::chrono::seconds(100));
  ASSERT_TRUE(call("blender_version_launch", R"({"folder": "4.2"})").ok);
  EXPECT_EQ(kept(), 1U);
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (fs::exists("/proc/" + std::to_string(first)) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(first))) << "left as a zombie";
  clock.advance(std::chrono::seconds(3));
  EXPECT_EQ(call("blender_versions_running_batch").value(), j(R"({"4.2": true})"));
  end("4.2");
  EXPECT_EQ(call("blender_versions_running_batch").value(), j(R"({"4.2": false})"));
  EXPECT_EQ(meta("4.2").usage_seconds, 8U);

  // A failed save is the batch's error; the ended entry is gone all the same.
  ASSERT_TRUE(call("blender_version_launch", R"({"folder": "4.2"})").ok);
  fs::remove_all(dir / "velmoth");
  write_file(dir / "velmoth", "not a folder");
  end("4.2");
  EXPECT_FALSE(call("blender_versions_running_batch").ok);
  EXPECT_EQ(kept(), 0U);
  EXPECT_EQ(meta("4.2").usage_seconds, 8U);
}

TEST_F(BlenderLaunch, AVersionRemovedWhileItRunsLeavesNoRecordForTheNextFolder) {
  start();
  write_fake("same", "exec sleep 60");
  ASSERT_TRUE(call("blender_version_launch", R"({"folder": "same"})").ok);
  pid_t pid = 0;
  {
    std::lock_guard lock(running->mutex);
    pid = running->running.at("same").child.pid();
  }
  clock.advance(std::chrono::seconds(2));
  ASSERT_TRUE(call("blender_versions_remove", R"({"version": "same"})").ok);
  EXPECT_EQ(kept(), 0U) << "the removal drops the running entry";
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  EXPECT_EQ(call("blender_versions_running_batch").value(), j("{}"));
  EXPECT_FALSE(fake.app()->try_state<state::GuiConfigState>()->get()->config.blender_version_meta.contains("same"));

  // The next new folder lists uncustomised.
  orvandel::testing::write_blender_program(versions / "4.1-adopted");
  const auto answer = call("blender_installed_versions_detailed");
  ASSERT_TRUE(answer.ok) << answer.json;
  const auto list = answer.value();
  bool seen = false;
  for (const auto& r : *list.if_array()) {
    const auto& o = *r.if_object();
    if (o.find("folder")->if_string()->view() != "4.1-adopted") continue;
    seen = true;
    EXPECT_EQ(o.find("usageSeconds")->as_u64(), 0U);
    EXPECT_TRUE(o.find("lastLaunched")->is_null());
  }
  EXPECT_TRUE(seen);

  // A folder deleted outside the program while its build runs: its time is
  // not counted for a folder that is gone.
  write_fake("gone", "exec sleep 60");
  ASSERT_TRUE(call("blender_version_launch", R"({"folder": "gone"})").ok);
  clock.advance(std::chrono::seconds(3));
  fs::remove_all(versions / "gone");
  end("gone");
  EXPECT_EQ(call("blender_versions_running_batch").value(), j(R"({"gone": false})"));
  EXPECT_EQ(meta("gone").usage_seconds, 0U);
}

TEST_F(BlenderLaunch, AListedFolderIsItsOwnKeyForEveryCommand) {
  start();
  const std::string not_utf8 = "4.2-\xff";
  const Strings names = {"4.2 LTS", "Blender 4.2", "\u00fcber-4.2", "-x", not_utf8};
  for (const std::string& name : names) {
    write_fake(name, "exit 0");
    write_file(versions / name / "extensions/user_default/my_addon/blender_manifest.toml", "id = \"my_addon\"\n");
  }
  const auto record_of = [&](const std::string& folder) -> support::json::Object {
    const auto list = call("blender_installed_versions_detailed").value();
    for (const auto& r : *list.if_array()) {
      if (r.if_object()->find("folder")->if_string()->view() == folder) return *r.if_object();
    }
    ADD_FAILURE() << folder << " not listed";
    return {};
  };
  const auto text = [](const support::json::Object& o, std::string_view key) {
    const auto* v = o.find(key);
    return v != nullptr && v->is_string() ? std::string(v->if_string()->view()) : std::string("(none)");
  };
  const auto with = [](const std::string& folder, std::string_view args) {
    support::json::Value v = j(args);
    v.if_object()->get_or_insert("folder") = support::json::Value(folder);
    return support::json::to_compact(v);
  };
  // A listed target of the templates, and a template of settings that
  // differ from every name's.
  write_fake("4.1.1", "exit 0");
  write_file(versions / "4.1.1/extensions/user_default/my_addon/blender_manifest.toml", "id = \"my_addon\"\n");
  ASSERT_TRUE(call("blender_version_set_launch_args", R"({"folder":"4.1.1","launchArgs":"--old"})").ok);
  ASSERT_TRUE(call("blender_version_add_startup_script", R"({"folder":"4.1.1","path":"/old.py"})").ok);
  const auto old_saved = call("blender_templates_save", R"({"folder":"4.1.1","name":"Old"})");
  ASSERT_TRUE(old_saved.ok) << old_saved.json;
  const std::string old_id(old_saved.value().if_object()->find("id")->if_string()->view());
  const auto settings_of = [&](const std::string& folder) {
    const auto o = record_of(folder);
    std::string scripts;
    for (const auto& s : *o.find("startupScripts")->if_array()) scripts += std::string(s.if_string()->view()) + ";";
    const auto themes = call("blender_version_themes_get").value();
    std::string theme = "(none)";
    for (const auto& t : *themes.if_array()) {
      const auto& entry = *t.if_object();
      if (entry.find("version")->if_string()->view() == folder && entry.find("theme_id")->is_string()) {
        theme = std::string(entry.find("theme_id")->if_string()->view());
      }
    }
    return text(o, "launchArgs") + " | " + scripts + " | " + theme;
  };
  const auto templates_call = [&](std::string_view command, const std::string& folder, std::string_view args) {
    support::json::Value v = j(args);
    v.if_object()->get_or_insert("folder") = support::json::Value(folder);
    return call(std::string(command), support::json::to_compact(v));
  };
  for (const std::string& name : names) {
    if (name == not_utf8) continue;
    SCOPED_TRACE(name);
    // A template saved from the folder captures its own settings, and
    // applied elsewhere and back they replace the target's whole.
    {
      const std::string own_args = "--debug-" + std::to_string(name.size());
      ASSERT_TRUE(
          templates_call("blender_version_set_launch_args", name, R"({"launchArgs":")" + own_args + R"("})").ok);
      ASSERT_TRUE(templates_call("blender_version_add_startup_script", name, R"({"path":"/a.py"})").ok);
      ASSERT_TRUE(templates_call("blender_version_add_startup_script", name, R"({"path":"/b.py"})").ok);
      support::json::Value theme = j(R"({"themeId":"my_addon"})");
      theme.if_object()->get_or_insert("versionFolder") = support::json::Value(name);
      ASSERT_TRUE(call("blender_version_theme_set", support::json::to_compact(theme)).ok);
      const std::string own = own_args + " | /a.py;/b.py; | my_addon";
      ASSERT_EQ(settings_of(name), own);

      const auto saved = templates_call("blender_templates_save", name, R"({"name":"Mine"})");
      ASSERT_TRUE(saved.ok) << saved.json;
      const support::json::Value made_value = saved.value();
      const auto& made = *made_value.if_object();
      EXPECT_EQ(support::json::to_compact(*made.find("snapshot")),
                R"({"themeId":"my_addon","launchArgs":")" + own_args + R"(","startupScripts":["/a.py","/b.py"]})");
      const std::string id(made.find("id")->if_string()->view());

      ASSERT_TRUE(templates_call("blender_templates_apply", name, R"({"id":")" + old_id + R"("})").ok);
      EXPECT_EQ(settings_of(name), "--old | /old.py; | (none)") << "the old settings, whole";
      ASSERT_TRUE(templates_call("blender_templates_apply", "4.1.1", R"({"id":")" + id + R"("})").ok);
      EXPECT_EQ(settings_of("4.1.1"), own);
      ASSERT_TRUE(templates_call("blender_templates_apply", name, R"({"id":")" + id + R"("})").ok);
      EXPECT_EQ(settings_of(name), own);
      ASSERT_TRUE(templates_call("blender_templates_apply", "4.1.1", R"({"id":")" + old_id + R"("})").ok);
      EXPECT_EQ(settings_of("4.1.1"), "--old | /old.py; | (none)");
    }
    for (const auto& [command, args] : {
             std::pair{"blender_version_channel_set", R"({"channel":"Daily"})"},
             std::pair{"blender_version_branch_set", R"({"branch":"main"})"},
             std::pair{"blender_version_set_subtitle", R"({"subtitle":"sub"})"},
             std::pair{"blender_version_set_icon", R"({"iconPath":"/i.png"})"},
             std::pair{"blender_version_favorite_set", R"({"favorite":true})"},
             std::pair{"blender_version_meta_set", R"({"name":"Mine","category":"Worlds"})"},
             std::pair{"blender_set_project_status", R"({"status":"wip"})"},
         }) {
      const auto answer = call(command, with(name, args));
      EXPECT_TRUE(answer.ok) << command << " " << answer.json;
    }
    const auto o = record_of(name);
    EXPECT_EQ(text(o, "channel"), "Daily");
    EXPECT_EQ(text(o, "branch"), "main");
    EXPECT_EQ(text(o, "subtitle"), "sub");
    EXPECT_EQ(text(o, "iconPath"), "/i.png");
    EXPECT_EQ(text(o, "name"), "Mine");
    EXPECT_EQ(text(o, "category"), "Worlds");
    EXPECT_EQ(o.find("favorite")->as_bool(), true);
    EXPECT_EQ(o.find("unusable"), nullptr);
    const auto statuses = call("blender_project_status_overrides").value();
    EXPECT_EQ(text(*statuses.if_object(), name), "wip");

    const auto launched = call("blender_version_launch", with(name, "{}"));
    EXPECT_TRUE(launched.ok) << launched.json;
    wait_for_end(name);
    EXPECT_TRUE(fs::exists(dir / (name + ".env"))) << "the folder's own program ran";
    EXPECT_TRUE(record_of(name).find("lastLaunched")->as_i64().has_value());

    EXPECT_EQ(
        call("blender_extensions_installed", support::json::to_compact(j(R"({"versionFolder":")" + name + R"("})")))
            .json,
        R"(["my_addon"])");
    support::json::Value dup = j(R"({"newFolderName":"copy"})");
    dup.if_object()->get_or_insert("folder") = support::json::Value(name);
    const auto copied = call("blender_version_duplicate", support::json::to_compact(dup));
    EXPECT_TRUE(copied.ok) << copied.json;
    EXPECT_EQ(text(record_of("copy"), "name"), "Mine") << "the copy carries the settings";
    ASSERT_TRUE(call("blender_versions_remove", R"({"version":"copy"})").ok);

    support::json::Value removal = j("{}");
    removal.if_object()->get_or_insert("version") = support::json::Value(name);
    EXPECT_TRUE(call("blender_versions_remove", support::json::to_compact(removal)).ok);
    EXPECT_FALSE(fs::exists(versions / name));
    const auto left = fake.app()->try_state<state::GuiConfigState>()->get();
    EXPECT_FALSE(left->config.blender_version_meta.contains(name)) << "the removal drops the version's records";
    EXPECT_FALSE(left->config.blender_project_status_overrides.contains(name));
  }
  // A name that is not UTF-8 is listed with the reason, and moves nothing.
  const auto o = record_of(support::url::utf8_lossy(not_utf8));
  EXPECT_NE(text(o, "unusable"), "(none)");
  EXPECT_TRUE(fs::exists(versions / not_utf8 / "blender"));
}

}  // namespace

}  // namespace orvandel::blender_launch_test
