// The batch run of the editor on a project, on the fake shell with fake
// editor scripts: the editor's argument vector, its output as progress, the
// finished event, an editor that cannot start, a project that does not
// load, and a cancel.

#include <orvandel/commands/project/open_unity.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/config_text.hpp"
#include "../../support/temp_dir.hpp"

namespace unity_batch_test {

namespace fs = std::filesystem;
namespace json = support::json;
namespace shell = orvandel::shell;
using namespace std::chrono_literals;
using orvandel::testing::read_file;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using Strings = std::vector<std::string>;

// Runs the migration command with shell scripts in the editor's place and checks the events the
// page receives. The command answers as soon as the run has started, so a test first registers
// when_emitted(), then calls run(), and waits on the future for the end or for the first output.
// The scripts leave their arguments and process id in files under dir, which the tests read back.
// Ending the pools with join_tasks() is how a test makes sure that nothing more can arrive.
class UnityBatchTest : public ::testing::Test {
 protected:
  UnityBatchTest() : dispatcher(*workers) {
    fake.open_window("main");
    // The short grace keeps the cancel test quick, as its editor ignores the first signal and has
    // to sit the grace out.
    orvandel::commands::project::define_project_launch_arms(dispatcher, *blocking,
                                                            {.batch = {.terminate_grace = 20ms, .output_drain = 5s}});
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    // This file is what makes the folder load as a project; a folder without it is refused.
    write_file(project / "ProjectSettings/ProjectVersion.txt", "m_EditorVersion: 2022.3.22f1\n");
  }
  ~UnityBatchTest() override { join_tasks(); }

  // Resets the workers first and the blocking pool after them. A second call finds null pointers
  // and does nothing, so a test may call this before the destructor does. No command can be run
  // afterwards, as the dispatcher works on the pool that is gone.
  void join_tasks() {
    workers.reset();
    blocking.reset();
  }

  /// A fake editor running `body` after it has recorded its arguments.
  fs::path editor(std::string_view body) const {
    const fs::path path = dir / "Editor/Unity";
    // The shell writes one argument per line and truncates the file on each start, so it holds the
    // arguments of the latest run. The paths stand in single quotes and must not contain one.
    write_file(path, fmt::format("#!/bin/sh\nprintf '%s\\n' \"$@\" > '{}'\n{}", (dir / "args").string(), body));
    // Without the execute permission the script could not be started as a program.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  Strings editor_arguments() const {
    Strings lines;
    std::istringstream in(read_file(dir / "args"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  /// Waits until the program emits `name`.
  std::shared_future<void> when_emitted(const std::string& name) {
    // Shared with the listener, which lives on after this function returns. The flag is needed
    // because an event such as run:progress comes many times and setting a promise twice throws.
    // Register before run(), or a quick event is missed.
    auto promise = std::make_shared<std::promise<void>>();
    auto once = std::make_shared<std::once_flag>();
    fake.app()->listen(name, [promise, once](const shell::Event& e) {
      if (e.window.empty()) std::call_once(*once, [&] { promise->set_value(); });
    });
    return promise->get_future().share();
  }

  // The channel "run" is the prefix of the event names: run:progress, run:finished, run:cancel and
  // run:cancelled. The paths are encoded as JSON before they are put into the text, so quotes or
  // backslashes in them do no harm.
  shell::FakeAnswer run(const fs::path& unity, const fs::path& project_path) {
    return fake
        .call("project_call_unity_for_migration",
              orvandel::testing::j(fmt::format(R"({{"channel":"run","projectPath":{},"unityPath":{}}})",
                                               json::to_compact(json::Value(project_path.string())),
                                               json::to_compact(json::Value(unity.string())))))
        .wait();
  }

  /// The events the page received, as "name payload".
  Strings events() const {
    Strings out;
    for (const auto& e : fake.delivered("main")) out.push_back(e.name + " " + e.payload_json);
    return out;
  }

  TempDir dir;
  fs::path project = dir / "Project";
  support::log::CaptureSink log;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-worker", .max_threads = 8});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-blocking"});
  shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher;
};

TEST_F(UnityBatchTest, OutputThenTheExit) {
  // Many lines on standard output, so that the exit comes while they are
  // still being read; the finished event must follow all of them.
  const std::string output =
      "i=0; while [ $i -lt 500 ]; do echo \"line $i\"; i=$((i+1)); done\n"
      "printf '  padded  \\r\\n\\n'\n"
      "echo 'on stderr' >&2\n"
      "printf 'no line feed'\n";
  struct Case {
    std::string end;
    std::string value;
  };
  // In the last case the shell kills itself, so there is no exit code and the status names the
  // signal.
  const std::vector<Case> cases = {
      {"exit 0", R"({"type":"FinishedSuccessfully"})"},
      {"exit 1", R"({"type":"ExistsWithNonZero","status":"exit code: 1"})"},
      {"exit 255", R"({"type":"ExistsWithNonZero","status":"exit code: 255"})"},
      {"kill -KILL $$", R"({"type":"ExistsWithNonZero","status":"signal: 9"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.end);
    fake.clear_delivered();
    // Each round makes a new future. Listeners of earlier rounds may fire again, but their flags
    // are spent.
    auto finished = when_emitted("run:finished");
    const auto answer = run(editor(output + c.end + "\n"), project);
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, R"({"type":"Started"})");
    finished.wait();

    EXPECT_EQ(editor_arguments(), (Strings{"-quit", "-batchmode", "-ignorecompilererrors", "-logFile", "-",
                                           "-projectPath", project.string()}));
    Strings got = events();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), R"(run:finished {"type":"Success","value":)" + c.value + "}");
    got.pop_back();
    // Each line once, trimmed; the two streams interleave in any order.
    Strings expected;
    // 500 numbered lines and four special ones make 504 events. The padded printf yields two of
    // them: "padded" without its blanks and carriage return, and an empty text for the blank line.
    for (int i = 0; i < 500; ++i) expected.push_back(fmt::format(R"(run:progress "line {}")", i));
    expected.insert(expected.end(), {R"(run:progress "padded")", R"(run:progress "")", R"(run:progress "on stderr")",
                                     R"(run:progress "no line feed")"});
    // Sorting removes the order between the two streams but keeps duplicates, so a line sent twice
    // or lost still fails. That the exit came last was checked before.
    std::sort(got.begin(), got.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected);
  }
}

// The command still answers Started; the failed start is reported by the finished event alone,
// with no progress before it.
TEST_F(UnityBatchTest, AnEditorThatCannotStartFailsTheRun) {
  auto finished = when_emitted("run:finished");
  const fs::path missing = dir / "Editor/Missing";
  const auto answer = run(missing, project);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"({"type":"Started"})");
  finished.wait();
  EXPECT_EQ(events(),
            (Strings{R"(run:finished {"type":"Failed","value":{"type":"Unrecoverable","message":"failed to start )" +
                     missing.string() + R"(: No such file or directory"}})"}));
}

TEST_F(UnityBatchTest, AProjectThatDoesNotLoadStartsNothing) {
  const fs::path editor_path = editor("exit 0\n");
  const auto answer = run(editor_path, dir / "NotAProject");
  ASSERT_FALSE(answer.ok);
  EXPECT_TRUE(answer.json.starts_with(R"({"type":"Unrecoverable","message":"Error opening ProjectVersion.txt)"))
      << answer.json;
  // Joined first, so that an event or an editor started late could not slip past the two checks.
  join_tasks();
  EXPECT_EQ(events(), Strings{});
  EXPECT_FALSE(fs::exists(dir / "args"));
}

TEST_F(UnityBatchTest, CancelEndsTheEditorAndItsOutput) {
  // An editor that ignores SIGTERM (as its children do) and never stops
  // writing: only the kill after the grace ends it.
  const fs::path editor_path =
      editor(fmt::format("echo $$ > '{}'\ntrap '' TERM\nwhile :; do echo tick; done\n", (dir / "pid").string()));
  auto ticking = when_emitted("run:progress");
  const auto answer = run(editor_path, project);
  ASSERT_TRUE(answer.ok) << answer.json;
  // The script writes its process id and sets the trap before its first tick, so after this wait
  // both are in place.
  ticking.wait();
  ASSERT_TRUE(fake.page_emit("main", "run:cancel", json::Value()).has_value());
  join_tasks();  // the run, the editor and the forwarders have ended

  const pid_t pid = std::stoi(read_file(dir / "pid"));
  // Signal 0 only asks whether the process exists. One that has ended but was not waited for would
  // still count, so -1 also shows that it was reaped.
  EXPECT_EQ(::kill(pid, 0), -1);  // ended and reaped
  const Strings got = events();
  const auto cancelled = std::find(got.begin(), got.end(), "run:cancelled null");
  ASSERT_NE(cancelled, got.end());
  EXPECT_NE(cancelled, got.begin());  // ticks came first
  // The message reads the element after the cancel, which is there whenever this check fails; on
  // success it is not evaluated.
  EXPECT_EQ(cancelled + 1, got.end()) << "after the cancel: " << *(cancelled + 1);
  for (auto it = got.begin(); it != cancelled; ++it) EXPECT_EQ(*it, R"(run:progress "tick")");
}

}  // namespace unity_batch_test
