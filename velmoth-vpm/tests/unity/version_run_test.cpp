// The editor's version run, with fake editor scripts that record their
// arguments and print what an editor might.

#include <velmoth_vpm/unity/version_run.hpp>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"

namespace version_run_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using support::error::ErrorKind;
using velmoth_vpm::testing::read_file;
using velmoth_vpm::testing::TempDir;
using velmoth_vpm::testing::write_file;
using velmoth_vpm::unity::call_unity_for_version;
using Strings = std::vector<std::string>;

// Every test gets a fresh fixture and so its own `dir`, which holds both the fake editor and the
// record of its arguments.
class VersionRun : public ::testing::Test {
 protected:
  /// A fake editor that records its arguments, one a line, then runs `body`.
  fs::path editor(std::string_view body) const {
    const fs::path path = dir / "Editor/Unity";
    // The arguments are recorded before `body` runs, so the record is there even when the body
    // fails or is killed. `>` empties the file first, so a second run replaces the first one's
    // record.
    write_file(path, fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{}'\n{}\n", (dir / "args").string(), body));
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  Strings arguments() const {
    Strings lines;
    std::istringstream in(read_file(dir / "args"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  /// The version's text, or the error's.
  static std::string outcome(const fs::path& unity, std::chrono::nanoseconds limit = 20s) {
    auto version = call_unity_for_version(unity, {.limit = limit});
    // The prefix keeps a failure from ever comparing equal to a version.
    return version ? version->to_string() : "error: " + version.error().to_string();
  }

  TempDir dir;
};

TEST_F(VersionRun, ArgumentsAndAFreshProjectPath) {
  const fs::path unity = editor("printf '2022.3.22f1\\n'");
  EXPECT_EQ(outcome(unity), "2022.3.22f1");
  // Copied now, because the second run below overwrites the record.
  const Strings first = arguments();
  // Fatal, since `first[6]` is read below and would be out of range in a shorter list.
  ASSERT_EQ(first.size(), 8u);
  // The project path differs from run to run, so it is compared with itself here and checked by
  // its form next.
  EXPECT_EQ(first, (Strings{"-version", "-batchmode", "-quit", "-noUpm", "-nographics", "-projectPath", first[6],
                            "-logfile"}));
  // The form of a random (version 4) UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(std::regex_match(first[6], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << first[6];
  EXPECT_FALSE(fs::exists(first[6]));

  EXPECT_EQ(outcome(unity), "2022.3.22f1");
  EXPECT_NE(arguments()[6], first[6]);
}

TEST_F(VersionRun, Output) {
  struct Case {
    std::string_view body;
    std::string_view expected;
  };
  // A message quotes a bounded, escaped start of the output.
  const std::string long_word = "error: invalid version: " + std::string(256, 'x') + "…";
  // Only the text before the first space counts, so ` 2022.3.22f1` leaves nothing to parse while a
  // leading tab is trimmed. Bytes that are not UTF-8 do harm only in that first part. Standard
  // error is no part of the answer, and a non-zero exit or a signal outweighs a good version
  // already printed.
  const Case cases[] = {
      {"head -c 4000000 /dev/zero | tr '\\0' x", long_word},
      {"printf 'a\\033[2J\\r\\n'", "error: invalid version: a\\u{1b}[2J"},
      {"printf '6000.0.67f1 (a1b2c3)\\n'", "6000.0.67f1"},
      {"printf '\\t2019.4.31f1c1\\r\\n'", "2019.4.31f1c1"},
      {"printf '2022.3.22f1'; echo 'Error: licence' >&2", "2022.3.22f1"},
      {"printf ' 2022.3.22f1\\n'", "error: invalid version: "},
      {"true", "error: invalid version: "},
      {"printf 'hello\\n'", "error: invalid version: hello"},
      {"printf '\\377\\376 2022.3.22f1'", "error: invalid version"},
      {"printf '2022.3.22f1 \\377'", "2022.3.22f1"},
      {"printf '2022.3.22f1\\n'; exit 1", "error: Unity exists with non zero value: exit code: 1"},
      {"exit 3", "error: Unity exists with non zero value: exit code: 3"},
      {"kill -KILL $$", "error: Unity exists with non zero value: signal: 9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(editor(c.body)), c.expected) << c.body;
  }
  auto failed = call_unity_for_version(editor("exit 3"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, ErrorKind::InvalidInput);
}

TEST_F(VersionRun, MuchOutputOnBothStreams) {
  // More than a pipe holds on each stream: both must be read while it runs.
  const std::string body =
      "printf '2022.3.22f1 '; i=0; while [ $i -lt 20000 ]; do echo \"out line $i\"; echo \"err line $i\" >&2; "
      "i=$((i+1)); done";
  // Each stream gets roughly 290 kB. Reading one to its end before the other would leave the
  // script blocked on the full pipe. The space after the version keeps the filler out of the
  // parsed part.
  EXPECT_EQ(outcome(editor(body)), "2022.3.22f1");
}

TEST_F(VersionRun, AProgramThatNeverExitsIsKilledAtTheLimit) {
  // `exec` puts sleep in the shell's own process, so the process killed is the one that hangs.
  const fs::path unity = editor("printf '2022.3.22f1'; exec sleep 30");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(outcome(unity, 300ms), fmt::format("error: {} did not exit within 300ms; it was killed", unity.string()));
  // Well under the 30 seconds of the sleep, so the run was cut off and not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST_F(VersionRun, AProcessLeftBehindDoesNotHoldTheAnswer) {
  // The editor ends, but a process it started keeps its output open for
  // longer than the limit.
  EXPECT_EQ(outcome(editor("sleep 6 & printf '2022.3.22f1\\n'"), 2s), "2022.3.22f1");
}

TEST_F(VersionRun, ProgramsThatCannotStart) {
  write_file(dir / "not-a-program", "plain text");
  EXPECT_FALSE(call_unity_for_version(dir / "not-a-program").has_value());
  auto missing = call_unity_for_version(dir / "missing");
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().to_string().find("failed to start"), std::string::npos) << missing.error().to_string();
}

}  // namespace version_run_test
