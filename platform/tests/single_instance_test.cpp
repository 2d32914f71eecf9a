// The single-instance hand-over: the message form, the private folder, a
// hand-over between two real processes, and the peers the listener refuses.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include <platform/single_instance/single_instance.hpp>

namespace single_instance_test {

namespace fs = std::filesystem;
namespace si = platform::single_instance;

// Exercises the hand-over of a second start's arguments and working directory to the copy already
// running, through a socket in a folder. Most tests make a temporary folder, start a first copy in
// it with a collecting handler, and then reach its listener through si::send, a raw connection or
// a forked process. A sender learns the result from a receipt byte, the listener counts what it
// turned away, and the tests compare both with the collected messages. The folder and the
// collector are declared before the listener, so they outlive it. The folder test instead plants
// things at the preferred place and checks which folder is chosen.
struct Folder {
  Folder() {
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string;
    // afterwards it holds the real name of a new folder with mode 0700.
    std::string pattern = (fs::temp_directory_path() / "orvandel-si-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path = pattern;
  }
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

// Collects what the listener receives.
struct Received {
  // Guards messages between the handler, which the listener calls, and wait_one in the test.
  std::mutex m;
  std::condition_variable cv;
  std::vector<si::HandOver> messages;
  // The returned handler keeps a pointer to this object, so a Received must outlive the listener
  // it is given to.
  si::Handler handler() {
    return [this](si::HandOver h) {
      std::lock_guard l(m);
      messages.push_back(std::move(h));
      cv.notify_all();
    };
  }
  // Returns a copy of the oldest message and leaves it in the list, so a later check of
  // messages.size() still counts it. There is no time limit, so call it once a send is known to
  // have succeeded.
  si::HandOver wait_one() {
    std::unique_lock l(m);
    // The condition makes this return at once when the handler ran before the wait began, and
    // sends a spurious wake-up back to sleep.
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
  // A stream socket may take only part of the bytes. If 10 are left and send takes 4, the view
  // shrinks to the last 6 for the next round.
  while (!bytes.empty()) {
    // The listener may hang up in the middle of a message; without MSG_NOSIGNAL the resulting
    // SIGPIPE would end the whole test process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // A failed send is not reported here: the missing receipt below turns it into false.
    if (n <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  ::shutdown(fd, SHUT_WR);
  // Starts at 0 so that only a received byte of value 1 counts. A closed connection (recv gives 0)
  // and a reset one (-1) both end as false.
  char receipt = 0;
  const bool got = ::recv(fd, &receipt, 1, 0) == 1 && receipt == 1;
  ::close(fd);
  return got;
}

TEST(SingleInstanceMessage, RoundTripAndMalformedForms) {
  // The arguments include a byte that is not UTF-8, an inner NUL and an empty string. The explicit
  // length 3 keeps what follows the NUL; a message form that ended strings at NUL or dropped empty
  // ones would fail the round trip.
  const si::HandOver h{{"/usr/bin/orvandel", "link", "zur://vpm/addRepo?url=x", std::string("\xff\x00z", 3), ""},
                       "/home/u/My Folder"};
  EXPECT_EQ(si::decode(si::encode(h)), h);
  // No arguments and an empty directory are still a valid message: decode must give a value here,
  // not nullopt.
  const si::HandOver none{{}, ""};
  EXPECT_EQ(si::decode(si::encode(none)), none);

  const std::string good = si::encode(h);
  // Strings with NULs need their length spelled out, or they would end at "ORVH". In the last one
  // the count bytes 0 0 0 1 announce one string and 0 0 0 9 its nine bytes, but only "z" follows.
  // The ff count announces 4294967295 strings with four bytes left, so a decoder must check the
  // count before it reserves room by it.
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

// Each case clears both preferred places and the cache, plants something at the preferred place,
// and then checks whether runtime_folder kept that place or went to the cache.
TEST(SingleInstanceFolder, APrivateFolderOfThisUserElseOneInTheCache) {
  Folder base;
  // The process id keeps runs at the same time apart, since shared_tmp lies in the real /tmp and
  // not below base.
  const std::string app = "orvandel-si-test-" + std::to_string(::getpid());
  const fs::path runtime = base.path / "runtime";
  // For process 4242 and user 1000 this is /tmp/orvandel-si-test-4242-1000.
  const fs::path shared_tmp = fs::path("/tmp") / (app + "-" + std::to_string(::geteuid()));
  fs::create_directory(runtime);
  // The target of the planted links. It is a 0700 folder of this user, so a link to it can be
  // refused only for being a link.
  fs::create_directory(base.path / "elsewhere");
  ::chmod((base.path / "elsewhere").c_str(), 0700);
  fs::path cache = base.path / "cache";
  // Answers in place of the real environment: XDG_RUNTIME_DIR appears unset, which leads to the
  // /tmp cases. The lambda refers to cache, which must stay alive as long as the options are used.
  si::FolderOptions options{.env = [&](std::string_view key) -> std::optional<std::string> {
    if (key == "XDG_CACHE_HOME") return cache.string();
    return std::nullopt;
  }};
  // Answers for the runtime folder and passes other keys on to options.env, so both sets share one
  // cache folder.
  const si::FolderOptions with_runtime{.env = [&](std::string_view key) -> std::optional<std::string> {
    if (key == "XDG_RUNTIME_DIR") return runtime.string();
    return options.env(key);
  }};

  struct Case {
    const char* what;
    const si::FolderOptions* options;
    std::function<void(const fs::path& first)> plant;
    bool falls_back;
    bool needs_root = false;
  };
  // Modes are set with chmod after the folder is made, because the umask would take bits away from
  // the mode given at creation.
  const Case cases[] = {
      {"in the runtime folder", &with_runtime, [](const fs::path&) {}, false},
      {"readable by others is fine", &with_runtime, [](const fs::path& f) { fs::create_directory(f), ::chmod(f.c_str(), 0755); }, false},
      {"writable by the group", &with_runtime, [](const fs::path& f) { fs::create_directory(f), ::chmod(f.c_str(), 0775); }, true},
      {"a link to a private folder", &with_runtime,
       [&](const fs::path& f) { fs::create_directory_symlink(base.path / "elsewhere", f); }, true},
      {"in /tmp", &options, [](const fs::path&) {}, false},
      {"planted in /tmp, open to all", &options, [](const fs::path& f) { fs::create_directory(f), ::chmod(f.c_str(), 01777); }, true},
      {"planted in /tmp as a file", &options, [](const fs::path& f) { std::ofstream(f) << "x"; }, true},
      {"planted in /tmp as a link", &options,
       [&](const fs::path& f) { fs::create_directory_symlink(base.path / "elsewhere", f); }, true},
      {"planted in /tmp by another user", &options,
       [](const fs::path& f) {
         // The mode is 0700, so the owner is the only thing wrong with this folder.
         fs::create_directory(f);
         ::chmod(f.c_str(), 0700);
         // ASSERT_EQ returns from this lambda only, not from the test, and needs a lambda that
         // returns void.
         ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
       },
       true, true},
  };
  for (const Case& c : cases) {
    if (c.needs_root && ::geteuid() != 0) continue;  // only root can give a folder away
    SCOPED_TRACE(c.what);
    // The address of the options tells the two groups of cases apart.
    const fs::path first = c.options == &with_runtime ? runtime / app : shared_tmp;
    // remove_all deletes a planted link itself and does not follow it, so "elsewhere" survives for
    // the next link case.
    fs::remove_all(runtime / app);
    fs::remove_all(shared_tmp);
    fs::remove_all(cache);
    c.plant(first);

    auto folder = si::runtime_folder(app, *c.options);
    ASSERT_TRUE(folder) << folder.error().to_string();
    if (c.falls_back) {
      EXPECT_EQ(folder->parent_path(), cache);
      EXPECT_TRUE(folder->filename().string().starts_with(app + "-instance-")) << *folder;
    } else {
      EXPECT_EQ(*folder, first);
    }
    struct stat st {};
    // lstat, because stat would describe a link's target and the folder check below would pass for
    // a link.
    ASSERT_EQ(::lstat(folder->c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    // 022 selects the write bits of group and others: 0755 & 022 is 0 and passes, 0775 & 022 is
    // 020 and does not.
    EXPECT_EQ(st.st_mode & 022, 0u);
    // Every later start makes the same choice.
    EXPECT_EQ(si::runtime_folder(app, *c.options), folder);
  }

  // Nowhere to go: an error, not a folder somebody else could reach.
  fs::remove_all(shared_tmp);
  // Both ways are shut: the /tmp folder is open to all, and below it the cache is a plain file, in
  // which no folder can be made.
  fs::create_directory(shared_tmp);
  ::chmod(shared_tmp.c_str(), 0777);
  fs::remove_all(cache);
  std::ofstream(cache) << "not a folder";
  EXPECT_FALSE(si::runtime_folder(app, options));
  // This one lies outside base, so the destructor of Folder does not reach it.
  fs::remove_all(shared_tmp);
}

// Run as the second copy by the hand-over test (skipped otherwise).
TEST(SingleInstanceChild, SecondStart) {
  // The parent test sets this variable just before the exec, so an ordinary run of all tests skips
  // this one.
  const char* folder = std::getenv("ORVANDEL_TEST_HANDOVER_FOLDER");
  if (!folder) GTEST_SKIP() << "only run as the second copy";
  // The handler is empty because this start is expected to hand over and not to listen. If it
  // became the first copy, the check below would fail and the parent would see a nonzero exit
  // status.
  auto r = si::start(folder, {{"/usr/bin/orvandel", "./relative.orvandel-template"}, "/home/u/elsewhere"}, {});
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_TRUE(std::holds_alternative<si::HandedOver>(*r));
}

TEST(SingleInstance, HandOverBetweenTwoProcesses) {
  Folder folder;
  Received received;
  // The first copy has to be listening before the fork, or the child would become the first
  // itself.
  auto first = si::start(folder.path, {{"/usr/bin/orvandel"}, "/"}, received.handler());
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_TRUE(std::holds_alternative<si::Primary>(*first));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::setenv("ORVANDEL_TEST_HANDOVER_FOLDER", folder.path.c_str(), 1);
    // The child runs its one test, whichever shard this process is.
    ::unsetenv("GTEST_TOTAL_SHARDS");
    ::unsetenv("GTEST_SHARD_INDEX");
    ::execl("/proc/self/exe", "single_instance_child", "--gtest_filter=SingleInstanceChild.SecondStart", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // A failed exec shows up here as 127, a failed check in the child as another nonzero status.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto got = received.wait_one();
  // The relative path arrives unchanged, together with the directory it is relative to.
  EXPECT_EQ(got, (si::HandOver{{"/usr/bin/orvandel", "./relative.orvandel-template"}, "/home/u/elsewhere"}));

  // Once the first copy is gone, the next start is the first again.
  std::get<si::Primary>(*first).listener.reset();
  // The socket file goes with the listener, so the start below finds nobody to hand over to.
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
  // One byte above the limit, the smallest message that is too big.
  EXPECT_FALSE(send_raw(listener.socket_path(), std::string(si::max_message_bytes + 1, 'x')));
  // The magic is right, so the body must cause the refusal: " gar" read as a count asks for over
  // 500 million strings.
  EXPECT_FALSE(send_raw(listener.socket_path(), "ORVH garbage"));
  // Sent last on purpose: a receipt here shows that the listener still serves after two refusals.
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
    // The group goes first, because after setuid the process no longer has the right to change it.
    // Status 2 keeps a failure here apart from 1, which means a receipt came.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(send_raw(listener.socket_path(), bytes) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);  // no receipt
  EXPECT_EQ(listener.refused(), 1u);
  // Same socket and same permissions, only the user differs, so the refusal above was about the
  // peer and not the message or the path.
  EXPECT_TRUE(send_raw(listener.socket_path(), si::encode({{"owner"}, "/"})));
  EXPECT_EQ(received.wait_one().args, std::vector<std::string>{"owner"});
  EXPECT_EQ(received.messages.size(), 1u);
}

/// A connection to the listener that sends what the test says when it says it.
class Peer {
 public:
  explicit Peer(const fs::path& socket) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    // On a Unix stream socket connect succeeds once the connection is queued, so connected() does
    // not mean that the listener has accepted it.
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Peer() { ::close(fd_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  [[nodiscard]] bool connected() const { return connected_; }
  bool send(std::string_view bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }
  /// Whether the listener closed the connection within `wait`.
  bool closed_within(std::chrono::milliseconds wait) {
    pollfd p{fd_, POLLIN, 0};
    // 0 means the time ran out with nothing to read, so the connection is still open. A wait of 0
    // ms only looks and does not block.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
    char c = 0;
    // poll also wakes for data, so the read decides: 0 is the end of the stream and a byte means
    // the connection is open.
    return ::recv(fd_, &c, 1, MSG_DONTWAIT) <= 0;
  }

 private:
  int fd_;
  bool connected_ = false;
};

TEST(SingleInstance, OneDeadlineForTheWholeMessage) {
  Folder folder;
  Received received;
  auto first = si::start(folder.path, {{"a"}, "/"}, received.handler(), {.message_deadline = std::chrono::milliseconds(300)});
  ASSERT_TRUE(first);
  auto& listener = *std::get<si::Primary>(*first).listener;

  // A byte now and then: each read is quick, the message never completes.
  const std::string message = si::encode({{std::string(1000, 'x')}, "/"});
  Peer slow(listener.socket_path());
  ASSERT_TRUE(slow.connected());
  bool closed = false;
  // With a 300 ms deadline and 100 ms per round, the connection should end after about three
  // rounds. A deadline renewed by each byte would last all 100 rounds, and those bytes still do
  // not complete a message of over 1000.
  for (std::size_t i = 0; i < 100 && !closed; ++i) {
    // A byte the socket no longer takes means the listener has hung up too:
    // it may close between a wait that saw nothing and the next byte.
    closed = !slow.send(message.substr(i, 1)) || slow.closed_within(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(closed) << "the listener kept a peer that sent a byte every 100 ms for 10 s";
  EXPECT_EQ(listener.refused(), 1u);
  EXPECT_TRUE(received.messages.empty());
}

TEST(SingleInstance, IdlePeersDoNotHoldUpAHandOver) {
  Folder folder;
  Received received;
  // The deadline is far longer than the test should take, so the hand-over cannot succeed by
  // outwaiting the idle peers.
  auto first = si::start(folder.path, {{"a"}, "/"}, received.handler(), {.message_deadline = std::chrono::seconds(60)});
  ASSERT_TRUE(first);
  auto& listener = *std::get<si::Primary>(*first).listener;
  std::vector<std::unique_ptr<Peer>> idle;
  for (int i = 0; i < 20; ++i) {
    idle.push_back(std::make_unique<Peer>(listener.socket_path()));
    ASSERT_TRUE(idle.back()->connected());
  }
  auto sent = si::send(listener.socket_path(), {{"second", "start"}, "/home"});
  ASSERT_TRUE(sent) << sent.error().to_string();
  EXPECT_EQ(received.wait_one(), (si::HandOver{{"second", "start"}, "/home"}));
  // Served while every idle peer still waits, none of them timed out.
  EXPECT_EQ(listener.refused(), 0u);
  for (auto& peer : idle) EXPECT_FALSE(peer->closed_within(std::chrono::milliseconds(0)));
}

TEST(SingleInstance, PeersBeyondTheLimitWaitTheirTurn) {
  Folder folder;
  Received received;
  auto first = si::start(folder.path, {{"a"}, "/"}, received.handler(),
                         {.message_deadline = std::chrono::milliseconds(200), .max_connections = 2});
  ASSERT_TRUE(first);
  auto& listener = *std::get<si::Primary>(*first).listener;
  std::vector<std::unique_ptr<Peer>> idle;
  // Two of the four fill the slots and two stay queued. Taken in order, the first pair gives way
  // after about 200 ms and the second after about 400 ms, which lets the late message in.
  for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<Peer>(listener.socket_path()));
  // Queued behind the idle ones, which give way at their deadlines.
  auto sent = si::send(listener.socket_path(), {{"late"}, "/"});
  ASSERT_TRUE(sent) << sent.error().to_string();
  EXPECT_EQ(received.wait_one().args, std::vector<std::string>{"late"});
  // The late peer takes the first slot that frees, so the last idle peer may
  // still be waiting for its deadline when the message arrives.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Waits up to 10 s for the fourth refusal; the exact count is checked afterwards, so running out
  // of time fails the test instead of hanging it.
  while (listener.refused() < 4u && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(listener.refused(), 4u);
}

}  // namespace
