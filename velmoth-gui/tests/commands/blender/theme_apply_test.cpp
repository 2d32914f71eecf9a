// Applying a theme through a background Blender run, with fake `blender`
// scripts: how a run is judged, the time limit, the theme file handed over,
// and the private script folder that goes after every run.

#include <orvandel/commands/blender/theme_apply.hpp>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "blender_fixture.hpp"

namespace orvandel::blender_theme_apply_test {

namespace {

namespace fs = std::filesystem;
using orvandel::testing::read_file;
using orvandel::testing::write_file;
using support::log::Level;
using Strings = std::vector<std::string>;

// The tests drive a fake `blender` shell script that copies what it was handed into files beside
// `record`. They then compare those files, the activity events, the log and the temporary folder
// with what a run should leave. TMPDIR belongs to the whole process, so the constructor replaces
// it and the destructor has to put it back.
class BlenderThemeApply : public orvandel::testing::BlenderCommandsFixture {
 protected:
  // The system's temporary folder is the test's own while it runs.
  BlenderThemeApply() {
    // Copied into a string at once, because the setenv below may invalidate the pointer getenv
    // returned.
    if (const char* old = ::getenv("TMPDIR")) old_tmpdir = old;
    fs::create_directories(tmp);
    ::setenv("TMPDIR", tmp.c_str(), 1);
  }
  ~BlenderThemeApply() override {
    // The optional tells a variable that was unset from one that was set but empty, so each comes
    // back as it was.
    if (old_tmpdir) {
      ::setenv("TMPDIR", old_tmpdir->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  /// The version's program: it records its arguments, the theme variables,
  /// the script folder's mode and the script, then runs `behaviour`.
  void write_fake(const std::string& behaviour) {
    fs::create_directories(versions / "4.2");
    const fs::path program = versions / "4.2/blender";
    // The records are written before `behaviour`, so an `exit 1` or `exec` there cannot skip them.
    // The arguments are `--background --python <script>`, which makes `$3` the script. `$$` stays
    // the same across an `exec`, so the recorded pid is also that of a `sleep` that replaces the
    // shell.
    write_file(program, "#!/bin/sh\nrec='" + record.string() +
                            "'\n"
                            "printf '%s\\n' \"$@\" > \"$rec.args\"\n"
                            "printf '%s\\n%s\\n' \"$BLENDER_THEME_XML\" \"$BLENDER_USER_EXTENSIONS\" > \"$rec.env\"\n"
                            "stat -c %a \"$(dirname \"$3\")\" > \"$rec.mode\"\n"
                            "cp \"$3\" \"$rec.py\"\n"
                            "echo $$ > \"$rec.pid\"\n" +
                            behaviour + "\n");
    fs::permissions(program, fs::perms(0755));
  }

  // The 20 seconds are only a ceiling for runs that should end by themselves; the timeout case
  // passes its own limit.
  std::expected<void, commands::CommandError> apply(const std::string& theme,
                                                    platform::process::Duration limit = std::chrono::seconds(20)) {
    return commands::blender::apply_theme(*fake.app(), *blocking, "4.2", theme, limit);
  }

  // Messages come in the order of delivery, and events of other names are passed over, so a test
  // can compare the whole sequence.
  Strings activity() {
    Strings out;
    for (const auto& e : fake.delivered("main")) {
      if (e.name == "blender-activity") out.push_back(e.payload().if_object()->find("message")->if_string()->str());
    }
    return out;
  }

  /// Removes what the last run recorded.
  void clear_record() {
    // A leftover file would make a run that never started look like one that did. Removing a file
    // that does not exist is no error, so this also works before the first run.
    for (const char* suffix : {".args", ".env", ".mode", ".py", ".pid"}) fs::remove(record.string() + suffix);
    fake.clear_delivered();
    log.clear();
  }

  std::optional<std::string> old_tmpdir;
  // Member initialisers run before the constructor's body, so `tmp` already has its value when the
  // body creates the folder.
  fs::path tmp = dir / "tmp";
  // A prefix and not a file: the script appends `.args`, `.env`, `.mode`, `.py` and `.pid` to it.
  fs::path record = dir / "record";
  fs::path library = dir / "data/BlenderThemes";
  fs::path installed = versions / "4.2/extensions/user_default";
};

TEST_F(BlenderThemeApply, RunsJudgedByExitCodeAndMarker) {
  write_file(library / "sky/sky.xml", "<theme/>");
  // 204800 bytes are 200 * 1024, more than a Linux pipe holds by default. A runner that waited for
  // the exit before reading, or drained one stream and then the other, would block until the
  // limit.
  const std::string kib200 = "head -c 204800 /dev/zero | tr '\\0' a; ";
  const std::string failed = "Blender couldn't apply the theme. Enable it manually in Blender's Extensions tab.";
  const std::string timed_out = "Timed out applying the theme. Enable it manually in Blender's Extensions tab.";
  // No `error` means the run must succeed; `last_event` is the activity line that follows the
  // opening one.
  struct Case {
    const char* what;
    std::string behaviour;
    std::chrono::milliseconds limit;
    std::optional<std::string> error;
    std::string last_event;
  };
  // Success needs both exit code 0 and the marker. The `\377` case prints the marker and exits
  // with 0, yet fails because byte 0xFF cannot occur in UTF-8. In the 200 KiB case the bare `echo`
  // ends the long line of `a`, so the marker starts a line of its own.
  const std::vector<Case> cases = {
      {"the marker and 0", "echo 'ORVANDEL_THEME_OK sky.xml'", std::chrono::seconds(20), std::nullopt,
       "Theme sky applied to Blender 4.2"},
      {"0 without the marker", "echo saved; echo oops >&2", std::chrono::seconds(20), failed,
       "Theme sky didn't apply. Enable it manually in Blender's Extensions tab"},
      {"the marker with 1", "echo ORVANDEL_THEME_OK; exit 1", std::chrono::seconds(20), failed,
       "Theme sky didn't apply. Enable it manually in Blender's Extensions tab"},
      {"output that is not UTF-8", "printf 'ORVANDEL_THEME_OK \\377\\n'", std::chrono::seconds(20), failed,
       "Theme sky didn't apply. Enable it manually in Blender's Extensions tab"},
      {"200 KiB on both streams before the marker", kib200 + "(" + kib200 + ") >&2; echo; echo ORVANDEL_THEME_OK",
       std::chrono::seconds(20), std::nullopt, "Theme sky applied to Blender 4.2"},
      {"still running at the limit", "exec sleep 30", std::chrono::milliseconds(400), timed_out,
       "Timed out applying the theme"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear_record();
    write_fake(c.behaviour);
    auto applied = apply("sky", c.limit);
    if (c.error) {
      ASSERT_FALSE(applied.has_value());
      EXPECT_EQ(applied.error().text(), *c.error);
    } else {
      EXPECT_TRUE(applied.has_value()) << applied.error().text();
    }
    EXPECT_EQ(activity(), (Strings{"Applying theme sky to Blender 4.2\u2026", c.last_event}));
    // The private folder goes whatever the run did.
    EXPECT_EQ(orvandel::testing::listing(tmp), "");
    // A run stopped at the limit on a busy machine may not have got as far
    // as its records (the pid comes last): there is then nothing more to see.
    const fs::path pid_file = record.string() + ".pid";
    // The shell creates the file before `echo` fills it, so the closing newline is what shows that
    // the pid is complete.
    if (c.error == timed_out && !(fs::exists(pid_file) && read_file(pid_file).ends_with('\n'))) continue;
    // The first line is the theme file, the second the version's `extensions` folder, not the
    // `user_default` inside it.
    EXPECT_EQ(read_file(record.string() + ".env"),
              (library / "sky/sky.xml").string() + "\n" + (versions / "4.2/extensions").string() + "\n");
    // The script lay alone in a private folder, which is gone with it.
    const std::string recorded = read_file(record.string() + ".args");
    ASSERT_TRUE(recorded.starts_with("--background\n--python\n")) << recorded;
    // The prefix is 13 + 9 = 22 characters and the last newline is cut off too. A further argument
    // would stay in the remainder and make the file name check below fail.
    const fs::path script = recorded.substr(std::string("--background\n--python\n").size(),
                                            recorded.size() - std::string("--background\n--python\n").size() - 1);
    EXPECT_EQ(script.filename(), "orvandel-apply-theme-4.2.py");
    EXPECT_TRUE(script.parent_path().filename().string().starts_with("orvandel-theme-"));
    // The mode was taken by the fake while it ran, as the folder no longer exists here. 700 gives
    // access to the owner alone.
    EXPECT_EQ(read_file(record.string() + ".mode"), "700\n");
    EXPECT_EQ(read_file(record.string() + ".py"), commands::blender::theme_script);
    EXPECT_EQ(script.parent_path().parent_path(), tmp);
    // The run has ended: reaped, or killed and reaped at the limit.
    const pid_t pid = std::stoi(read_file(record.string() + ".pid"));
    // Signal 0 delivers nothing and only asks whether the process exists. A zombie would still be
    // found, so ESRCH shows that it was reaped as well.
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    // The three kinds of failed run share one user text, so the exit status is looked for in the
    // single warning. Only its beginning is compared, since the code differs between the cases.
    if (c.error == failed) {
      ASSERT_EQ(log.messages(Level::Warn).size(), 1U);
      EXPECT_TRUE(log.messages(Level::Warn)[0].starts_with("Couldn't apply Blender theme sky to Blender 4.2: exit "))
          << log.messages(Level::Warn)[0];
    }
    if (!c.error) {
      EXPECT_EQ(log.messages(Level::Info), Strings{"Applied Blender theme sky to Blender 4.2"});
    }
  }
  // The comparison in the loop only shows that the file equals the constant. This pins the
  // constant's length, so an edit of the script has to be matched here.
  EXPECT_EQ(commands::blender::theme_script.size(), 243U);
}

TEST_F(BlenderThemeApply, TheThemeFileHandedToBlender) {
  write_fake("echo ORVANDEL_THEME_OK");
  write_file(library / "sky/sky.xml", "<theme/>");
  // Named differently from the library's file, so a wrong choice would show in the recorded path.
  write_file(installed / "sky/other.xml", "<theme/>");
  write_file(installed / "dusk/b.xml", "<theme/>");
  // The extension counts in capitals too, and `A` (0x41) sorts before `b` (0x62), so this file is
  // chosen although it was written second.
  write_file(installed / "dusk/A.XML", "<theme/>");
  write_file(installed / "deep/sub/theme.xml", "<theme/>");
  struct Case {
    const char* what;
    const char* theme;
    // Empty when the theme must be refused before Blender is started.
    std::optional<fs::path> xml;
  };
  const std::vector<Case> cases = {
      {"the library's copy wins over the version's", "sky", library / "sky/sky.xml"},
      {"only in the version's user_default, the first by bytes", "dusk", installed / "dusk/A.XML"},
      {"the only XML in a subfolder", "deep", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    clear_record();
    auto applied = apply(c.theme);
    if (!c.xml) {
      ASSERT_FALSE(applied.has_value());
      EXPECT_EQ(applied.error().text(), "No theme XML found in deep; this extension may not be a theme.");
      // The fake writes `.env` on every start, so its absence shows that no program ran; no
      // activity line was sent either.
      EXPECT_FALSE(fs::exists(record.string() + ".env"));
      EXPECT_EQ(activity(), Strings{});
      continue;
    }
    EXPECT_TRUE(applied.has_value()) << applied.error().text();
    EXPECT_EQ(read_file(record.string() + ".env"),
              c.xml->string() + "\n" + (versions / "4.2/extensions").string() + "\n");
  }

  // A program that cannot be started.
  clear_record();
  // The interpreter in the first line does not exist, so the start itself fails although the
  // program file is there.
  write_file(versions / "4.2/blender", "#!/nonexistent/sh\n");
  auto refused = apply("sky");
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error().text().starts_with("Failed to run Blender to apply the theme: failed to start "))
      << refused.error().text();
  const Strings events = activity();
  // The opening line is sent before the start is tried, so a failed start still gives two events.
  // The activity text and the returned error are worded differently but carry the same reason.
  ASSERT_EQ(events.size(), 2U);
  EXPECT_TRUE(events[1].starts_with("Couldn't run Blender to apply the theme: failed to start ")) << events[1];
  EXPECT_EQ(orvandel::testing::listing(tmp), "");

  // Names that are refused, and a version without its program.
  EXPECT_EQ(commands::blender::apply_theme(*fake.app(), *blocking, "", "sky").error().text(),
            "A folder name is required");
  // An id with a parent step could lead out of the theme folders, so it is refused as a name and
  // not looked up.
  EXPECT_EQ(apply("../x").error().text(), "Invalid extension id");
  EXPECT_EQ(commands::blender::apply_theme(*fake.app(), *blocking, "5.0", "sky").error().text(),
            "Blender 5.0 isn't installed.");
}

}  // namespace

}  // namespace orvandel::blender_theme_apply_test
