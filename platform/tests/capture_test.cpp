// Captured runs: both streams kept apart and whole, and a program that
// leaves a process behind holding its streams open.

#include <platform/process/capture.hpp>

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <support/testing/temp_dir.hpp>

namespace capture_test {

namespace fs = std::filesystem;
namespace process = platform::process;
using support::testing::read_file;
using support::testing::TempDir;
using support::testing::write_file;
using namespace std::chrono_literals;

TEST(CapturedRun, StreamsApartAndAProcessLeftBehind) {
  TempDir dir;
  const fs::path program = dir / "program";
  // The background sleep keeps both pipes open after the program has ended.
  write_file(program, "#!/bin/sh\nsleep 30 &\necho $! > \"$(dirname \"$0\")/left\"\n"
                      "printf 'out\\n'; printf 'err\\r\\n' >&2; printf '\\377' ; exit 4\n");
  fs::permissions(program, fs::perms::owner_all);
  auto child = process::spawn(process::captured({.program = program}));
  ASSERT_TRUE(child) << child.error().to_string();
  auto run = process::capture(*child, 60s);
  ::kill(std::stoi(read_file(dir / "left")), SIGKILL);
  // Checked only after the kill, so that a failed capture does not leave the sleep running.
  ASSERT_TRUE(run) << run.error().to_string();
  EXPECT_EQ(run->status, (process::ExitStatus{process::ExitStatus::Kind::Exited, 4}));
  // The lone byte FF is not valid UTF-8 and the other stream ends in "\r\n": both must come
  // through unchanged.
  EXPECT_EQ(run->out, "out\n\xFF");
  EXPECT_EQ(run->err, "err\r\n");
}

// HEAD, 33554432 times "x" and TAIL make 33554440 bytes, so the middle has to go while both ends
// stay.
TEST(CapturedRun, AHugeStreamKeepsItsHeadAndTail) {
  TempDir dir;
  const fs::path program = dir / "program";
  write_file(program,
             "#!/bin/sh\nprintf HEAD; head -c 33554432 /dev/zero | tr '\\0' x; printf TAIL\n"
             "printf 'small' >&2\n");
  fs::permissions(program, fs::perms::owner_all);
  auto child = process::spawn(process::captured({.program = program}));
  ASSERT_TRUE(child) << child.error().to_string();
  auto run = process::capture(*child, 120s);
  ASSERT_TRUE(run) << run.error().to_string();
  // The 64 bytes leave room for the note put in place of the middle; with an eight-digit number it
  // takes 35.
  EXPECT_LE(run->out.size(), process::MAX_CAPTURED_BYTES + 64);
  EXPECT_TRUE(run->out.starts_with("HEADxxx"));
  EXPECT_TRUE(run->out.ends_with("xxxTAIL"));
  // The number counts the program's own bytes only: the 33554440 written less the limit, with the
  // note itself not included.
  const std::string note =
      "\n[… " + std::to_string(33554432 + 8 - process::MAX_CAPTURED_BYTES) + " bytes left out …]\n";
  EXPECT_NE(run->out.find(note), std::string::npos);
  EXPECT_EQ(run->err, "small");
}

}  // namespace capture_test
