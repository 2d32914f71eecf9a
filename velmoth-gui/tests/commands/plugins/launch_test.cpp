// Starting a plugin's approved programs through real calls of the
// dispatcher, with copies of the launch recorder as the programs: the
// approval by final path (other spellings, links, deleted and unknown
// files), the argument rule as a table, the log line, what the child gets
// (its name, working folder, arguments, descriptors) and that it is reaped,
// and a program that cannot start.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <support/testing/launch_record.hpp>
#include <support/testing/scoped_env.hpp>

#include <orvandel/commands/plugins/access.hpp>
#include <orvandel/commands/plugins/launch.hpp>

#include "apps_fixture.hpp"

namespace plugins_launch_test {

using namespace plugins_apps_fixture;
namespace plugins = orvandel::commands::plugins;
using support::log::Level;
using support::testing::LaunchRecord;
using Strings = std::vector<std::string>;

constexpr std::string_view not_approved = "that program wasn't approved for this plugin";

/// Whether /proc still shows the process, as a zombie too.
bool process_listed(long pid) {
  std::error_code ec;
  return fs::exists(fs::path("/proc") / std::to_string(pid), ec);
}

class PluginLaunch : public PluginApps {
 protected:
  PluginLaunch() {
    fs::create_directories(bin);
    fs::copy_file(support::testing::launch_recorder(), recorder);
    fs::create_directories(picked / "sub");
    write_file(picked / "data.txt", "x");
    write_file(picked / "with space.txt", "x");
    write_file(tree / "outside.txt", "x");
    fs::create_symlink(tree / "outside.txt", picked / "out-link");
    EXPECT_EQ(approve(recorder.string()).json, "null");
    pick_folder(picked);
  }

  /// Launches and waits for the recorder's record (an empty one, and a
  /// failure, when the call failed or nothing was recorded).
  LaunchRecord launched(std::string_view exe, const Strings& args = {}) {
    fs::remove(record_file);
    const shell::FakeAnswer answer = launch(exe, args);
    EXPECT_EQ(answer.json, "null");
    if (!answer.ok) return {};
    std::optional<LaunchRecord> record;
    EXPECT_TRUE(eventually([&] { return (record = support::testing::read_launch_record(record_file)).has_value(); }))
        << "the recorder wrote nothing";
    return record.value_or(LaunchRecord{});
  }
  /// The message of a launch that must fail, with nothing started.
  std::string refused(std::string_view exe, const Strings& args = {}) {
    fs::remove(record_file);
    const shell::FakeAnswer answer = launch(exe, args);
    EXPECT_FALSE(answer.ok);
    EXPECT_FALSE(fs::exists(record_file)) << "a refused launch started the program";
    return message(answer);
  }

  fs::path bin = tree / "bin";
  fs::path recorder = bin / "recorder";
  fs::path picked = tree / "picked";
  fs::path record_file = tree / "record.json";
  support::testing::ScopedEnv record_to{support::testing::launch_record_variable, record_file.string()};
};

TEST_F(PluginLaunch, AnApprovedProgramByAnySpellingRunsAsApproved) {
  const fs::path real = fs::canonical(recorder);
  fs::create_directory_symlink(bin, tree / "bin-link");
  fs::create_symlink(recorder, tree / "recorder-link");
  // A descriptor of this program without close-on-exec.
  const int leaky = ::open(recorder.c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);
  ASSERT_EQ(::dup2(leaky, 211), 211);
  ::close(leaky);

  const struct {
    std::string exe;
    fs::path cwd;
  } cases[] = {
      {recorder.string(), bin},
      {fs::relative(recorder).string(), bin},
      {(tree / "bin/../bin/./recorder").string(), bin},
      {(tree / "bin-link/recorder").string(), bin},
      {(tree / "recorder-link").string(), tree.path()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    log.clear();
    const LaunchRecord record = launched(c.exe, {"--out=a.b_c", "-v"});
    EXPECT_EQ(record.argv0, c.exe);
    EXPECT_EQ(record.exe, real.string());
    EXPECT_EQ(record.cwd, fs::canonical(c.cwd).string());
    EXPECT_EQ(record.args, (Strings{"--out=a.b_c", "-v"}));
    EXPECT_EQ(record.fds, (std::vector<int>{0, 1, 2}));
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1U);
    EXPECT_EQ(records[0].level, Level::Info);
    EXPECT_EQ(records[0].target, "orvandel::commands::plugins");
    EXPECT_EQ(records[0].message, "plugin demo launching " + c.exe + " --out=a.b_c -v");
    // Reaped once it ended: no zombie stays behind.
    EXPECT_TRUE(eventually([&] { return !process_listed(record.pid); })) << "left as a zombie";
  }
  ::close(211);

  // No arguments: none reach the program, and the line ends in a space.
  log.clear();
  const LaunchRecord bare = launched(recorder.string());
  EXPECT_EQ(bare.argv0, recorder.string());
  EXPECT_TRUE(bare.args.empty());
  EXPECT_EQ(log.messages(Level::Info), Strings{"plugin demo launching " + recorder.string() + " "});
}

TEST_F(PluginLaunch, OnlyAnExistingApprovedFileIsStarted) {
  const fs::path other = bin / "other";
  fs::copy_file(recorder, other);
  const fs::path gone = bin / "gone";
  fs::copy_file(recorder, gone);
  EXPECT_EQ(approve(gone.string()).json, "null");
  fs::remove(gone);
  for (const std::string& exe : {gone.string(), other.string(), (bin / "missing").string(), bin.string(), std::string(),
                                 recorder.string() + std::string(1, '\0')}) {
    SCOPED_TRACE(exe);
    log.clear();
    EXPECT_EQ(refused(exe), not_approved);
    EXPECT_EQ(log.messages(Level::Error), Strings{std::string(not_approved)});
    EXPECT_TRUE(log.messages(Level::Info).empty());
  }
  // A gone entry is passed over; the next one still approves.
  fs::copy_file(recorder, gone);
  fs::remove(recorder);
  EXPECT_EQ(refused(recorder.string()), not_approved);
  EXPECT_EQ(launched(gone.string()).argv0, gone.string());
  // Another plugin's approvals count for nothing.
  EXPECT_EQ(message(launch(gone.string(), {}, "nolaunch")), R"(plugin "nolaunch" was not granted "launch")");
}

TEST_F(PluginLaunch, EachArgumentIsAPlainFlagOrAFileInAPickedFolder) {
  const struct {
    std::string arg;
    bool passes;
  } cases[] = {
      {"--out=a.b_c", true},
      {"-v", true},
      {"--9-x.y=z_", true},
      {"-", false},
      {"--", false},
      {"---", false},
      {"--out=a:b", false},
      {"--a b", false},
      {"--a\\b", false},
      {"--a/b", false},
      {"--caf\xc3\xa9", false},
      {"-x\n", false},
      {"v", false},
      {"", false},
      {(picked / "data.txt").string(), true},
      {(picked / "with space.txt").string(), true},
      {(picked / "sub/../data.txt").string(), true},
      // Relative to the program's working folder, where the program looks.
      {"../picked/data.txt", true},
      {"data.txt", false},
      {(picked / "sub").string(), false},
      {picked.string(), false},
      {(tree / "outside.txt").string(), false},
      {"../outside.txt", false},
      {(picked / "../outside.txt").string(), false},
      {(picked / "out-link").string(), false},
      {(picked / "missing.txt").string(), false},
      {(picked / "data.txt").string() + std::string(1, '\0'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arg);
    if (c.passes) {
      EXPECT_EQ(launched(recorder.string(), {c.arg}).args, Strings{c.arg});
    } else {
      EXPECT_EQ(refused(recorder.string(), {c.arg}),
                "argument \"" + c.arg + "\" must be a flag or a file in a folder picked for this plugin");
    }
  }
  // The first argument that fails is named; nothing is started.
  EXPECT_EQ(refused(recorder.string(), {"-v", "--a:b", "v"}),
            "argument \"--a:b\" must be a flag or a file in a folder picked for this plugin");
  // Several arguments arrive as given, one each.
  const Strings args = {"--out=a.b_c", (picked / "with space.txt").string(), "-v"};
  EXPECT_EQ(launched(recorder.string(), args).args, args);
}

// A plugin's own texts reach the answer and the log cut, as its other texts
// do: a plugin looping failed launches of a huge argument logs little.
TEST_F(PluginLaunch, LongArgumentsAreCutInTheAnswerAndTheLog) {
  const std::string cut_arg = std::string(plugins::plugin_text_chars, 'x') + "\u2026";
  const std::string refusal =
      "argument \"" + cut_arg + "\" must be a flag or a file in a folder picked for this plugin";
  for (const std::string& arg : {std::string(1 << 20, 'x'), std::string(plugins::plugin_text_chars + 1, 'x')}) {
    SCOPED_TRACE(arg.size());
    log.clear();
    EXPECT_EQ(refused(recorder.string(), {"-v", arg}), refusal);
    EXPECT_EQ(log.messages(Level::Error), Strings{refusal});
  }
  // Exactly the most characters: quoted whole.
  const std::string most(plugins::plugin_text_chars, 'x');
  EXPECT_EQ(refused(recorder.string(), {most}),
            "argument \"" + most + "\" must be a flag or a file in a folder picked for this plugin");

  // A long flag passes whole to the program; the line of the start is cut.
  const std::string flag = "--" + std::string(5000, 'a');
  log.clear();
  EXPECT_EQ(launched(recorder.string(), {flag, "-v"}).args, (Strings{flag, "-v"}));
  const Strings started = log.messages(Level::Info);
  ASSERT_EQ(started.size(), 1U);
  EXPECT_EQ(started[0], "plugin demo launching " + recorder.string() + " --" +
                            std::string(plugins::plugin_text_chars - 2, 'a') + "\u2026");
}

TEST_F(PluginLaunch, AProgramThatCannotStartIsReported) {
  const fs::path plain = bin / "plain";
  write_file(plain, "#!/bin/sh\nexit 0\n");
  fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(approve(plain.string()).json, "null");
  log.clear();
  EXPECT_EQ(refused(plain.string(), {"-v"}), "couldn't start the program: Permission denied");
  // The line of the start was logged before it failed.
  EXPECT_EQ(log.messages(Level::Info), Strings{"plugin demo launching " + plain.string() + " -v"});
  EXPECT_EQ(log.messages(Level::Error), Strings{"couldn't start the program: Permission denied"});
}

TEST(PluginLaunchRules, FlagsAndFinalPaths) {
  for (const char* flag : {"-a", "--a", "---a-", "-A=1", "-_", "-.", "-="}) EXPECT_TRUE(plugins::is_plain_flag(flag));
  for (const char* text : {"", "a", "-", "--", "a-", "-a b", "-a\t", "-a,b", "-a+b", "-a~"}) {
    EXPECT_FALSE(plugins::is_plain_flag(text)) << text;
  }
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link");
  fs::create_symlink(dir / "folder", dir / "folder-link");
  const fs::path file = fs::canonical(dir / "file");
  EXPECT_EQ(plugins::final_file_path((dir / "link").string()), file);
  EXPECT_EQ(plugins::final_file_path((dir / "folder/../file").string()), file);
  EXPECT_EQ(plugins::final_file_path((dir / "folder").string()), std::nullopt);
  EXPECT_EQ(plugins::final_file_path((dir / "folder-link").string()), std::nullopt);
  EXPECT_EQ(plugins::final_file_path((dir / "file/").string()), std::nullopt);
  EXPECT_EQ(plugins::final_file_path((dir / "missing").string()), std::nullopt);
}

}  // namespace plugins_launch_test
