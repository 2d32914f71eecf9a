// Child processes, run on small scripts and the launch recorder that record
// what they were given: arguments and streams, the name and working folder a
// child is given, exit statuses, time limits, ending a group, detached starts
// and programs that cannot be started.

#include <platform/process/process.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <support/testing/launch_record.hpp>
#include <support/testing/temp_dir.hpp>

namespace process_test {

namespace fs = std::filesystem;
namespace process = platform::process;
using process::Command;
using process::ExitStatus;
using process::Stdio;
using support::error::ErrorKind;
using support::testing::launch_recorder;
using support::testing::read_file;
using support::testing::TempDir;
using support::testing::write_file;
using namespace std::chrono_literals;

/// Writes an executable script.
fs::path script(const fs::path& path, std::string_view body) {
  // The "#!" line has to come first, as it is what lets the kernel run the file through /bin/sh.
  write_file(path, std::string("#!/bin/sh\n") + std::string(body));
  // Replaces the whole mode. The owner's execute bit is the part spawn() needs; the test for
  // programs that cannot start leaves this step out on purpose to get a refusal.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  return path;
}

// The line reaches sh as a single argument, so quoting and expansion in it are the shell's work.
// Callers may still change the streams or the environment of the returned command.
Command shell(std::string line) { return Command{.program = "/bin/sh", .args = {"-c", std::move(line)}}; }

/// Reads the descriptor to its end and closes it.
std::string drain(int fd) {
  std::string out;
  char buffer[512];
  // read() gives 0 once all copies of the write end are closed, so this blocks as long as the
  // child, or a process it started, holds the pipe. An error ends the loop the same way.
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

/// The state letter of a process ('R', 'S', 'Z', ...), or none once it is gone.
std::optional<char> process_state(pid_t pid) {
  // Read by hand: the file may vanish while it is read.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[512];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  // A process that goes away between the open and the read leaves nothing to read, which counts as
  // gone too.
  if (n <= 0) return std::nullopt;
  const std::string_view stat(buffer, static_cast<std::size_t>(n));
  // The name stands in parentheses and may itself contain spaces or ")", so the last ")" is the
  // one that closes it. In "7 (sh) S 1" that is index 5, and the state is two further on, at index
  // 7.
  const auto close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return std::nullopt;
  return stat[close + 2];
}

/// Whether the process is gone or a zombie that someone else has to reap.
bool ended(pid_t pid) {
  // Read once, so both halves of the test below judge the same moment.
  const auto state = process_state(pid);
  return !state || *state == 'Z';
}

/// Waits until `done` holds; the bound is on a lost signal or reap, not a measure.
template <class Done>
bool eventually(Done done) {
  // 2000 rounds of 5 ms give at least ten seconds before giving up. The condition is tried before
  // the first sleep, so one that already holds costs no delay.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

/// Whether the process disappears: it was reaped.
bool disappears(pid_t pid) {
  // Stricter than ended(): a zombie still has its /proc entry and so does not pass.
  return eventually([pid] { return !process_state(pid).has_value(); });
}

TEST(ProcessSpawn, ArgumentsAndStreamsArriveUnchanged) {
  TempDir dir;
  const fs::path out = dir / "args";
  // The first argument names the output file and is shifted away before the rest is recorded. Each
  // argument is ended with a NUL, the one byte an argument cannot contain, so empty ones and those
  // with line feeds stay distinct.
  const fs::path recorder = script(dir / "recorder",
                                   "out=$1; shift\n"
                                   "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out\"\n"
                                   "readlink /proc/$$/fd/0 > \"$out.stdin\"\n"
                                   "if [ -e /proc/$$/fd/200 ]; then echo leaked; else echo closed; fi > \"$out.fd\"\n");
  // A descriptor of the program without close-on-exec, as a lock file may be.
  const int leaky = ::open(recorder.c_str(), O_RDONLY);
  ASSERT_GE(leaky, 0);
  // The copy made by dup2() does not have close-on-exec set, so a plain exec would pass it on. The
  // fixed number 200 is what the script looks for in its own descriptor folder.
  ASSERT_EQ(::dup2(leaky, 200), 200);
  ::close(leaky);

  // Each entry would be changed by some form of re-quoting, expansion, splitting or re-encoding on
  // the way. The empty one must arrive as an argument of its own, not disappear.
  const std::vector<std::string> args = {
      "two words",
      "\"quoted\"",
      "50%",
      "%PATH%",
      "-projectPath",
      "--",
      "",
      "$HOME `id` ;|&",
      "back\\slash\\",
      "line\nfeed",
      std::string("\xff\xfe not UTF-8 \xc3"),
      "\xf0\x9f\x8e\xae",
  };
  Command command{.program = recorder, .args = {out.string()}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  auto child = process::spawn(command);
  ::close(200);
  // Checked only after descriptor 200 is closed, so a failed start does not leave it open for
  // later tests. It had to be open during spawn() for the leak check to mean anything.
  ASSERT_TRUE(child.has_value()) << child.error().to_string();
  EXPECT_EQ(child->wait(), (ExitStatus{ExitStatus::Kind::Exited, 0}));

  std::string expected;
  // Adding the character '\0' appends a real NUL byte, matching the one the script prints after
  // each argument.
  for (const auto& a : args) expected += a + '\0';
  EXPECT_EQ(read_file(out), expected);
  EXPECT_EQ(read_file(dir / "args.stdin"), "/dev/null\n");
  EXPECT_EQ(read_file(dir / "args.fd"), "closed\n");
}

TEST(ProcessSpawn, EnvironmentAdditions) {
  // The program's own variable, which an addition replaces in the child only.
  ASSERT_EQ(::setenv("ORVANDEL_PROCESS_TEST_OWN", "own", 1), 0);
  ASSERT_EQ(::setenv("ORVANDEL_PROCESS_TEST_KEPT", "kept", 1), 0);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> env;
    const char* expected;
  };
  // The closing number counts the defined variables that share the test's name prefix. With no
  // additions there are two. Replacing one with an empty value still gives two, and "[]" instead
  // of "[unset]" in the second place shows that it is defined but empty.
  const std::vector<Case> cases = {
      {"none", {}, "[] [own] [kept] 2"},
      {"a new variable", {{"ORVANDEL_PROCESS_TEST_NEW", "a b=c"}}, "[a b=c] [own] [kept] 3"},
      {"the program's own replaced", {{"ORVANDEL_PROCESS_TEST_OWN", ""}}, "[] [] [kept] 2"},
      {"the same name twice keeps the last",
       {{"ORVANDEL_PROCESS_TEST_NEW", "first"}, {"ORVANDEL_PROCESS_TEST_NEW", "last"}},
       "[last] [own] [kept] 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Command command = shell(
        "printf '[%s] [%s] [%s] %s' \"$ORVANDEL_PROCESS_TEST_NEW\" \"${ORVANDEL_PROCESS_TEST_OWN-unset}\" "
        "\"$ORVANDEL_PROCESS_TEST_KEPT\" \"$(env | grep -c '^ORVANDEL_PROCESS_TEST_')\"");
    command.out = Stdio::Pipe;
    command.env = c.env;
    auto child = process::spawn(command);
    ASSERT_TRUE(child.has_value()) << child.error().to_string();
    // The pipe is emptied before the wait, so the child cannot get stuck writing to a full pipe
    // while the test waits for it to exit.
    const std::string out = drain(child->take_stdout());
    EXPECT_TRUE(child->wait().value().success());
    // The count of the test's variables: a replaced name is defined once.
    EXPECT_EQ(out, c.expected);
  }
  EXPECT_STREQ(::getenv("ORVANDEL_PROCESS_TEST_OWN"), "own");
  ::unsetenv("ORVANDEL_PROCESS_TEST_OWN");
  ::unsetenv("ORVANDEL_PROCESS_TEST_KEPT");
}

TEST(ProcessSpawn, TheNameAndWorkingFolderTheChildIsGiven) {
  TempDir dir;
  const fs::path record = dir / "record.json";
  const fs::path work = dir / "work folder";
  fs::create_directories(work);
  // The recorder named relative to this program's folder: the child's own
  // folder change must not make it name another file.
  const fs::path relative = fs::relative(launch_recorder());
  // Without a relative path the last case below would pass without testing anything.
  ASSERT_TRUE(relative.is_relative());
  struct Case {
    const char* what;
    Command command;
    std::string argv0;
    std::string cwd;
  };
  const std::vector<Case> cases = {
      {"neither",
       {.program = launch_recorder(), .args = {"a b"}},
       launch_recorder().string(),
       fs::current_path().string()},
      {"another name",
       {.program = launch_recorder(), .args = {"a b"}, .arg0 = "../not/the/file"},
       "../not/the/file",
       fs::current_path().string()},
      {"a working folder",
       {.program = launch_recorder(), .args = {"a b"}, .working_folder = work},
       launch_recorder().string(),
       work.string()},
      {"a relative program with a working folder",
       {.program = relative, .args = {"a b"}, .working_folder = work, .arg0 = "tool"},
       "tool",
       work.string()},
  };
  // Taken by value because the loop adds the record variable to the command, while the table is
  // const.
  for (Case c : cases) {
    SCOPED_TRACE(c.what);
    // Removes the previous case's record, so a child that writes nothing cannot pass on old data.
    fs::remove(record);
    c.command.env = {{support::testing::launch_record_variable, record.string()}};
    auto child = process::spawn(c.command);
    ASSERT_TRUE(child.has_value()) << child.error().to_string();
    EXPECT_EQ(child->program(), c.command.program.string());
    ASSERT_EQ(child->wait(), (ExitStatus{ExitStatus::Kind::Exited, 0}));
    const auto read = support::testing::read_launch_record(record);
    ASSERT_TRUE(read.has_value()) << read_file(record);
    const support::testing::LaunchRecord got = read.value_or(support::testing::LaunchRecord{});
    EXPECT_EQ(got.argv0, c.argv0);
    EXPECT_EQ(got.exe, fs::canonical(launch_recorder()).string());  // `program` ran, whatever its name
    EXPECT_EQ(got.args, std::vector<std::string>{"a b"});
    EXPECT_EQ(got.cwd, c.cwd);
    // Just the three standard streams: the child inherits no other descriptor, including any that
    // spawn() itself uses.
    EXPECT_EQ(got.fds, (std::vector<int>{0, 1, 2}));
  }

  // A working folder that is not there, or not a folder, starts nothing.
  fs::remove(record);
  write_file(dir / "file", "x");
  const std::vector<std::pair<std::string, std::string>> env = {
      {support::testing::launch_record_variable, record.string()}};
  // Both starts must fail in the parent, with the message naming the program and the cause holding
  // the underlying error.
  for (const fs::path& folder : {dir / "missing", dir / "file"}) {
    SCOPED_TRACE(folder.string());
    auto child = process::spawn(Command{.program = launch_recorder(), .env = env, .working_folder = folder});
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error().message, "failed to start " + launch_recorder().string());
    EXPECT_NE(child.error().cause, nullptr);
  }
  // As a C string this folder would end at the NUL and name the existing work folder, so the start
  // would succeed in a place the caller did not ask for. It has to be refused as invalid input.
  auto nul =
      process::spawn(Command{.program = launch_recorder(), .env = env, .working_folder = work.string() + '\0' + "x"});
  ASSERT_FALSE(nul.has_value());
  EXPECT_EQ(nul.error().kind, ErrorKind::InvalidInput);
  // Covers all three refused starts: the old record was removed before them, so a file here would
  // mean that the recorder ran after all.
  EXPECT_FALSE(fs::exists(record));
}

TEST(ProcessSpawn, PipesCarryOutputAndInput) {
  auto child = process::spawn(Command{.program = "/bin/sh",
                                      .args = {"-c", "read line; echo \"out $line\"; echo err >&2"},
                                      .in = Stdio::Pipe,
                                      .out = Stdio::Pipe,
                                      .err = Stdio::Pipe});
  ASSERT_TRUE(child.has_value()) << child.error().to_string();
  // Taking a stream hands its descriptor to the caller, who has to close it; drain() does so for
  // the two outputs.
  const int in = child->take_stdin();
  const int out = child->take_stdout();
  const int err = child->take_stderr();
  ASSERT_GE(in, 0);
  EXPECT_EQ(child->take_stdout(), -1);  // taken once
  // The shell waits in "read line" until this arrives, so no output is expected before it.
  ASSERT_EQ(::write(in, "hello\n", 6), 6);
  ::close(in);
  // Reading one pipe to its end before the other works because the few bytes on the error stream
  // fit in its pipe; a child that filled it would block here.
  EXPECT_EQ(drain(out), "out hello\n");
  EXPECT_EQ(drain(err), "err\n");
  EXPECT_TRUE(child->wait()->success());
}

TEST(ProcessSpawn, ExitStatuses) {
  struct Case {
    std::string line;
    ExitStatus status;
    std::string text;
  };
  // "$$" is the shell's own process, so it dies from the signal itself and the status carries the
  // signal number, not an exit code derived from it.
  const std::vector<Case> cases = {
      {"exit 0", {ExitStatus::Kind::Exited, 0}, "exit code: 0"},
      {"exit 1", {ExitStatus::Kind::Exited, 1}, "exit code: 1"},
      {"exit 255", {ExitStatus::Kind::Exited, 255}, "exit code: 255"},
      {"kill -KILL $$", {ExitStatus::Kind::Signalled, SIGKILL}, "signal: 9"},
      {"kill -SEGV $$", {ExitStatus::Kind::Signalled, SIGSEGV}, "signal: 11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto child = process::spawn(shell(c.line));
    ASSERT_TRUE(child.has_value());
    auto status = child->wait();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, c.status);
    EXPECT_EQ(status->to_string(), c.text);
    EXPECT_EQ(status->success(), c.line == "exit 0");
    EXPECT_EQ(child->wait(), status);  // reaped once; the status stays
  }
}

TEST(ProcessExitCodeText, DecimalOrHexadecimal) {
  // The switch to hexadecimal comes at 2 to the power of 31: 2147483647 is still decimal, and the
  // next code prints as 0x80000000. From there on the text has eight lower-case digits.
  const std::vector<std::pair<std::uint32_t, std::string>> cases = {
      {0, "exit code: 0"},
      {1, "exit code: 1"},
      {255, "exit code: 255"},
      {2147483647, "exit code: 2147483647"},
      {2147483648u, "exit code: 0x80000000"},
      {3221225477u, "exit code: 0xc0000005"},
      {4294967295u, "exit code: 0xffffffff"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(process::exit_code_text(code), text) << code;
}

TEST(ProcessWait, ATimeLimitKillsTheChild) {
  auto child = process::spawn(Command{.program = "/bin/sleep", .args = {"30"}});
  ASSERT_TRUE(child.has_value());
  const pid_t pid = child->pid();
  auto waited = child->wait_with_limit(30ms);
  ASSERT_FALSE(waited.has_value());
  EXPECT_EQ(waited.error().to_string(), "/bin/sleep did not exit within 30ms; it was killed");
  // Looked at once, without polling: the child must already be reaped when wait_with_limit()
  // returns.
  EXPECT_FALSE(process_state(pid).has_value());  // killed and reaped

  // A child that ends in time gives its status.
  auto quick = process::spawn(shell("exit 4"));
  ASSERT_TRUE(quick.has_value());
  // The limit is an upper bound, so the call returns as soon as the shell exits and does not take
  // the sixty seconds.
  EXPECT_EQ(quick->wait_with_limit(60s), (ExitStatus{ExitStatus::Kind::Exited, 4}));
}

TEST(ProcessWait, AStopRequestEndsTheWaitButNotTheChild) {
  auto child = process::spawn(Command{.program = "/bin/sleep", .args = {"30"}});
  ASSERT_TRUE(child.has_value());
  std::stop_source stop;
  // Three layers: the outer optional shows that the waiter stored a result, the expected whether
  // the wait failed, and the inner optional is empty when the wait ended while the child was still
  // running.
  std::optional<std::expected<std::optional<ExitStatus>, support::error::IoError>> waited;
  std::thread waiter([&] { waited = child->wait_for(std::nullopt, stop.get_token()); });
  // This may come before the waiter has begun to wait or after it, and both must end the wait.
  // With no time limit given, the stop request is the one thing that can end it before the child
  // exits.
  stop.request_stop();
  waiter.join();
  ASSERT_TRUE(waited && waited->has_value());
  EXPECT_FALSE(waited->value().has_value());
  EXPECT_FALSE(ended(child->pid()));

  // Running out of time here is an empty result, not an error, and the child lives on, unlike with
  // wait_with_limit(), which kills it.
  auto limited = child->wait_for(10ms);
  ASSERT_TRUE(limited.has_value());
  EXPECT_FALSE(limited->has_value());
  // Ended politely: sleep does not ignore SIGTERM.
  EXPECT_EQ(child->end(60s), (ExitStatus{ExitStatus::Kind::Signalled, SIGTERM}));
}

TEST(ProcessWait, EndingAGroupLeaderEndsItsGroup) {
  // The shell and its background child ignore SIGTERM, so only the kill
  // after the grace ends them; the child runs in the shell's group.
  auto child = process::spawn(Command{.program = "/bin/sh",
                                      .args = {"-c", "trap '' TERM; /bin/sleep 30 & echo $!; wait"},
                                      .out = Stdio::Pipe,
                                      .session = process::Session::OwnGroup});
  ASSERT_TRUE(child.has_value());
  const int out = child->take_stdout();
  // Read byte by byte up to the line feed: the background sleep holds the write end too, so
  // reading to the end would block. The shell prints the line after setting its trap, so once it
  // is here SIGTERM is already ignored.
  std::string line;
  char c = 0;
  while (::read(out, &c, 1) == 1 && c != '\n') line += c;
  const pid_t grandchild = std::stoi(line);
  // The group's id is the pid of its leader, the shell, and this shows that the sleep is in the
  // group that end() has to reach.
  EXPECT_EQ(::getpgid(grandchild), child->pid());
  EXPECT_EQ(child->end(20ms), (ExitStatus{ExitStatus::Kind::Signalled, SIGKILL}));
  // The grandchild is not this program's to reap, so being a zombie is enough. It is polled
  // because end() reports on the shell, not on the rest of the group.
  EXPECT_TRUE(eventually([grandchild] { return ended(grandchild); }));
  EXPECT_EQ(drain(out), "");  // nobody holds the pipe any more
}

TEST(ProcessDetached, OutlivesTheCallInItsOwnSessionAndIsReaped) {
  auto pid =
      process::spawn_detached(Command{.program = "/bin/sleep", .args = {"30"}, .session = process::Session::New});
  ASSERT_TRUE(pid.has_value()) << pid.error().to_string();
  ASSERT_FALSE(ended(*pid));
  // A session's id is the pid of its leader, so the match shows that the child started a session
  // of its own.
  EXPECT_EQ(::getsid(*pid), *pid);
  ASSERT_EQ(::kill(*pid, SIGTERM), 0);
  // The test holds no handle and does not wait for the child, so the entry goes away only if the
  // library does the reaping.
  EXPECT_TRUE(disappears(*pid)) << "left as a zombie";

  // A handle dropped before its child ends: reaped all the same.
  pid_t dropped = -1;
  {
    auto child = process::spawn(shell("exit 3"));
    ASSERT_TRUE(child.has_value());
    // The pid is copied out because the handle is destroyed at the end of this block, possibly
    // while the shell still runs.
    dropped = child->pid();
  }
  EXPECT_TRUE(disappears(dropped)) << "left as a zombie";

  // A detached start returns just a pid, so there would be no way to hand over the pipe; asking
  // for one is refused.
  auto piped = process::spawn_detached(Command{.program = "/bin/true", .out = Stdio::Pipe});
  ASSERT_FALSE(piped.has_value());
  EXPECT_EQ(piped.error().kind, ErrorKind::InvalidInput);
}

TEST(ProcessSpawn, ProgramsThatCannotStart) {
  TempDir dir;
  write_file(dir / "plain", "#!/bin/sh\nexit 0\n");  // no execute permission
  fs::create_directories(dir / "folder");
  struct Case {
    Command command;
    ErrorKind kind;
    std::string message;
  };
  // The kind tells the causes apart, while the message repeats the program as the caller gave it,
  // even for a name that was searched for. A folder is refused like a file without execute
  // permission, and an empty name has a message of its own.
  const std::vector<Case> cases = {
      {{.program = dir / "missing"}, ErrorKind::NotFound, "failed to start " + (dir / "missing").string()},
      {{.program = "orvandel-no-such-program", .search_path = true},
       ErrorKind::NotFound,
       "failed to start orvandel-no-such-program"},
      {{.program = dir / "plain"}, ErrorKind::PermissionDenied, "failed to start " + (dir / "plain").string()},
      {{.program = dir / "folder"}, ErrorKind::PermissionDenied, "failed to start " + (dir / "folder").string()},
      {{.program = ""}, ErrorKind::InvalidInput, "no program to start"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command.program.string());
    auto child = process::spawn(c.command);
    ASSERT_FALSE(child.has_value());
    EXPECT_EQ(child.error().kind, c.kind);
    EXPECT_EQ(child.error().message, c.message);
  }
  // The counterpart to the failed search above: a bare name is found when search_path is set.
  auto found = process::spawn(Command{.program = "true", .search_path = true});
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->wait()->success());
}

}  // namespace process_test
