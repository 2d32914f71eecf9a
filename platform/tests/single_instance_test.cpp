// The single-instance hand-over: the message form, the private folder, a
// hand-over between two real processes, and the peers the listener refuses.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <platform/single_instance/single_instance.hpp>

namespace single_instance_test {

namespace fs = std::filesystem;
namespace si = platform::single_instance;

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "orvandel-si-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

// Collects what the listener receives.
struct Received {
  std::mutex m;
  std::condition_variable cv;
  std::vector<si::HandOver> messages;
  si::Handler handler() {
    return [this](si::HandOver h) {
      std::lock_guard l(m);
      messages.push_back(std::move(h));
      cv.notify_all();
    };
  }
  si::HandOver wait_one() {
    std::unique_lock l(m);
    cv.wait(l, [&] { return !messages.empty(); });
    return messages.front();
  }
};

// Connects to the socket and sends raw bytes; whether a receipt came back.
bool send_raw(const fs::path& socket, std::string_view bytes) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return false;
  }
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  char receipt = 0;
  const bool got = ::recv(fd, &receipt, 1, 0) == 1 && receipt == 1;
  ::close(fd);
  return got;
}

TEST(SingleInstanceMessage, RoundTripAndMalformedForms) {
  const si::HandOver h{{"/usr/bin/orvandel", "link", "zur://vpm/addRepo?url=x", std::string("\xff\x00z", 3), ""},
                       "/home/u/My Folder"};
  EXPECT_EQ(si::decode(si::encode(h)), h);
  const si::HandOver none{{}, ""};
  EXPECT_EQ(si::decode(si::encode(none)), none);

  const std::string good = si::encode(h);
  const std::string bad[] = {
      "",
      "ORVH",
      good.substr(0, good.size() - 1),                   // cut short
      good + "x",                                        // trailing bytes
      "XXXX" + good.substr(4),                           // wrong magic
      std::string("ORVH\0\0\0\0", 8),                    // no working directory
      std::string("ORVH\xff\xff\xff\xff\0\0\0\0", 12),  // a count the bytes cannot hold
      std::string("ORVH\0\0\0\1\0\0\0\x09z", 13),        // a length past the end
  };
  for (const auto& b : bad) EXPECT_FALSE(si::decode(b).has_value()) << testing::PrintToString(b);
}

TEST(SingleInstanceFolder, PrivateFolderOfThisUserOnly) {
  Folder runtime;
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved_value = saved ? saved : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);

  auto made = si::runtime_folder("com.example.app");
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_EQ(*made, runtime.path / "com.example.app");
  struct stat st {};
  ASSERT_EQ(::stat(made->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(si::runtime_folder("com.example.app"));  // again: the same folder

  ::chmod(made->c_str(), 0755);
  EXPECT_FALSE(si::runtime_folder("com.example.app"));
  fs::create_directory(runtime.path / "elsewhere");
  fs::create_directory_symlink(runtime.path / "elsewhere", runtime.path / "linked");
  EXPECT_FALSE(si::runtime_folder("linked"));

  if (saved) {
    ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
  } else {
    ::unsetenv("XDG_RUNTIME_DIR");
  }
}

// Run as the second copy by the hand-over test (skipped otherwise).
TEST(SingleInstanceChild, SecondStart) {
  const char* folder = std::getenv("ORVANDEL_TEST_HANDOVER_FOLDER");
  if (!folder) GTEST_SKIP() << "only run as the second copy";
  auto r = si::start(folder, {{"/usr/bin/orvandel", "./relative.orvandel-template"}, "/home/u/elsewhere"}, {});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(std::holds_alternative<si::HandedOver>(*r));
}

TEST(SingleInstance, HandOverBetweenTwoProcesses) {
  Folder folder;
  Received received;
  auto first = si::start(folder.path, {{"/usr/bin/orvandel"}, "/"}, received.handler());
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_TRUE(std::holds_alternative<si::Primary>(*first));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("ORVANDEL_TEST_HANDOVER_FOLDER", folder.path.c_str(), 1);
    ::execl("/proc/self/exe", "single_instance_child", "--gtest_filter=SingleInstanceChild.SecondStart", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto got = received.wait_one();
  EXPECT_EQ(got, (si::HandOver{{"/usr/bin/orvandel", "./relative.orvandel-template"}, "/home/u/elsewhere"}));

  // Once the first copy is gone, the next start is the first again.
  std::get<si::Primary>(*first).listener.reset();
  EXPECT_FALSE(fs::exists(folder.path / "instance.sock"));
  auto next = si::start(folder.path, {{"x"}, "/"}, {});
  ASSERT_TRUE(next);
  EXPECT_TRUE(std::holds_alternative<si::Primary>(*next));
}

TEST(SingleInstance, RefusesOversizedAndMalformedMessages) {
  Folder folder;
  Received received;
  auto first = si::start(folder.path, {{"a"}, "/"}, received.handler());
  ASSERT_TRUE(first);
  auto& listener = *std::get<si::Primary>(*first).listener;
  EXPECT_FALSE(send_raw(listener.socket_path(), std::string(si::max_message_bytes + 1, 'x')));
  EXPECT_FALSE(send_raw(listener.socket_path(), "ORVH garbage"));
  EXPECT_TRUE(send_raw(listener.socket_path(), si::encode({{"ok"}, "/"})));
  EXPECT_EQ(received.wait_one().args, std::vector<std::string>{"ok"});
  EXPECT_EQ(listener.refused(), 2u);
  EXPECT_EQ(received.messages.size(), 1u);
}

TEST(SingleInstance, RefusesAPeerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  Folder folder;
  Received received;
  auto first = si::start(folder.path, {{"a"}, "/"}, received.handler());
  ASSERT_TRUE(first);
  auto& listener = *std::get<si::Primary>(*first).listener;
  // Open the way to the socket so that only the peer check stands.
  ::chmod(folder.path.c_str(), 0755);
  ::chmod(listener.socket_path().c_str(), 0666);
  const std::string bytes = si::encode({{"intruder"}, "/"});
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(send_raw(listener.socket_path(), bytes) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // no receipt
  EXPECT_EQ(listener.refused(), 1u);
  EXPECT_TRUE(send_raw(listener.socket_path(), si::encode({{"owner"}, "/"})));
  EXPECT_EQ(received.wait_one().args, std::vector<std::string>{"owner"});
  EXPECT_EQ(received.messages.size(), 1u);
}

}  // namespace
