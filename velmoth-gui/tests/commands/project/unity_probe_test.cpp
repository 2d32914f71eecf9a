// The Unity lock probe against locks held by other processes, and the
// output forwarder over real pipes: the events the page receives and the
// records that pass the logger's filter.

#include <orvandel/commands/project/unity_probe.hpp>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <support/json/value.hpp>
#include <support/log/log.hpp>

#include <orvandel/os/os.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../support/temp_dir.hpp"

namespace unity_probe_test {

namespace fs = std::filesystem;
namespace project = orvandel::commands::project;
using orvandel::testing::TempDir;
using orvandel::testing::write_file;
using support::log::Level;

enum class LockKind { Flock, Fcntl };

// A child process that holds a lock on `file` until it is let go.
class LockHolder {
 public:
  LockHolder(const fs::path& file, LockKind kind) {
    int ready[2];
    int release[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(release), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(file.c_str(), O_RDWR);
      bool ok = fd >= 0;
      if (ok && kind == LockKind::Flock) ok = ::flock(fd, LOCK_EX) == 0;
      if (ok && kind == LockKind::Fcntl) {
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        ok = ::fcntl(fd, F_SETLK, &fl) == 0;
      }
      char c = ok ? 'y' : 'n';
      (void)!::write(ready[1], &c, 1);
      (void)!::read(release[0], &c, 1);  // until the parent closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    EXPECT_EQ(c, 'y');
    ::close(ready[0]);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;
  ~LockHolder() {
    ::close(release_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

TEST(UnityLockProbe, CountsOnlyLocksOfOtherHolders) {
  TempDir project_dir;
  const fs::path project_path = project_dir.path();
  const fs::path lock_file = project_path / orvandel::os::unity_lockfile;

  // No Temp folder: not running, with the reason the probe logs.
  EXPECT_FALSE(project::is_unity_running(project_path));
  const auto missing = project::probe_unity_lock(project_path);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(missing.error().starts_with("is_unity_running: couldn't check lock file at " + lock_file.string() + ": "))
      << missing.error();

  // A lock file that nobody holds, as the editor leaves it after a crash.
  write_file(lock_file, "");
  EXPECT_FALSE(project::is_unity_running(project_path));
  EXPECT_EQ(project::probe_unity_lock(project_path), false);

  for (const LockKind kind : {LockKind::Flock, LockKind::Fcntl}) {
    SCOPED_TRACE(kind == LockKind::Flock ? "flock" : "fcntl");
    {
      const LockHolder holder(lock_file, kind);
      EXPECT_TRUE(project::is_unity_running(project_path));
    }
    EXPECT_FALSE(project::is_unity_running(project_path));
  }
}

class UnityOutput : public ::testing::Test {
 protected:
  UnityOutput() { fake.open_window("main"); }

  /// Forwards `output`, written whole into a pipe and ended, to the event.
  void forward(std::string_view output) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ASSERT_LT(output.size(), 65536u);  // fits the pipe without a reader
    ASSERT_EQ(::write(fds[1], output.data(), output.size()), static_cast<ssize_t>(output.size()));
    ::close(fds[1]);
    project::forward_unity_output(fds[0], fake.app(), std::string(kEvent));
    // The forwarder closed its end: the descriptor number is free again.
    EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);
  }

  /// The payloads of the events the page received.
  std::vector<std::string> payloads() const {
    std::vector<std::string> out;
    for (const auto& e : fake.delivered("main")) {
      EXPECT_EQ(e.name, kEvent);
      const support::json::Value payload = e.payload();
      out.push_back(payload.is_string() ? payload.if_string()->str() : "(not a text)");
    }
    return out;
  }

  /// The messages of `level` on `target` that passed the filter.
  std::vector<std::string> logged(Level level, std::string_view target) const {
    std::vector<std::string> out;
    for (const auto& r : log.records()) {
      if (r.level == level && r.target == target) out.push_back(r.message);
    }
    return out;
  }

  static constexpr std::string_view kEvent = "migrate-1:progress";
  support::log::CaptureSink log;
  orvandel::shell::FakeShell fake;
};

TEST_F(UnityOutput, EachLineIsLoggedAsReadAndSentTrimmed) {
  const std::string x(8191, 'x');
  const std::string long_line = x + "\xc3\xa9" + std::string(20000, 'y');  // é across the buffer's end
  struct Case {
    const char* what;
    std::string output;
    std::vector<std::string> debug;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"CR LF and surrounding spaces",
       "Compiling...\r\n   done  \n",
       {"Compiling...", "   done  "},
       {"Compiling...", "done"}},
      {"a blank line", "a\n\nb\n", {"a", "", "b"}, {"a", "", "b"}},
      {"last line without a line feed", "a\nlast", {"a", "last"}, {"a", "last"}},
      {"a carriage return without line feed stays", "a\rb\nend\r", {"a\rb", "end\r"}, {"a\rb", "end"}},
      {"white space of any kind trimmed", "\t\xe3\x80\x80ok\xc2\xa0\n", {"\t\xe3\x80\x80ok\xc2\xa0"}, {"ok"}},
      {"a line longer than the buffer", long_line + "\nafter\n", {long_line, "after"}, {long_line, "after"}},
      {"nothing", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake.clear_delivered();
    log.clear();
    forward(c.output);
    EXPECT_EQ(logged(Level::Debug, project::unity_output_target), c.debug);
    EXPECT_EQ(payloads(), c.events);
    EXPECT_TRUE(logged(Level::Error, project::project_target).empty());
  }
}

TEST_F(UnityOutput, InvalidUtf8EndsTheForwarding) {
  forward("ok\nbad \xff line\nlater\n");
  EXPECT_EQ(payloads(), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(logged(Level::Debug, project::unity_output_target), (std::vector<std::string>{"ok"}));
  EXPECT_EQ(logged(Level::Error, project::project_target),
            (std::vector<std::string>{"error reading unity output: stream did not contain valid UTF-8"}));
}

TEST_F(UnityOutput, FailedSendLosesOnlyThatLine) {
  // The first line makes deliveries fail, the second makes them work again.
  (void)fake.app()->listen(std::string(kEvent), [&](const orvandel::shell::Event& e) {
    if (e.payload_json == "\"one\"") fake.fail_deliveries("main", true);
    if (e.payload_json == "\"two\"") fake.fail_deliveries("main", false);
  });
  forward("one\ntwo\nthree\n");
  EXPECT_EQ(payloads(), (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(logged(Level::Debug, project::unity_output_target), (std::vector<std::string>{"one", "two", "three"}));
  const auto errors = logged(Level::Error, project::project_target);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("error sending stdout: ")) << errors[0];
}

}  // namespace unity_probe_test
