// Custom database listings and repository probes against fake servers on
// 127.0.0.1, and the label of a repository address.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/scoped_env.hpp>
#include <support/testing/test_authority.hpp>

#include <orvandel/commands/environment/catalog/custom_listing.hpp>
#include <orvandel/state/http_client.hpp>

#include "../../../../../support/tests/fake_http_server.hpp"

namespace custom_listing_test {

using namespace std::chrono_literals;
namespace catalog = orvandel::commands::environment::catalog;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::string_view kSecret = "s3cret-value";
constexpr std::string_view kListing =
    R"({"packages":{"com.example.a":{"versions":{"1.0.0":{"name":"com.example.a","version":"1.0.0"}}},)"
    R"("com.example.b":{"versions":{"2.0.0":{"name":"com.example.b","version":"2.0.0"}}}}})";

std::shared_ptr<const support::http::Client> client() { return orvandel::state::new_http_client()->client; }

TEST(RepositoryLabel, TakesTheLastSegmentOrTheHost) {
  struct Case {
    std::string_view url, label;
  };
  const Case cases[] = {
      {"https://example.com/repos/tools.json", "tools"},
      {"https://example.com/index.json", "index.json"},
      {"https://example.com/listing.JSON", "listing.JSON"},
      {"https://example.com/a/vpm/", "vpm"},
      {"https://example.com", "example.com"},
      {"https://example.com:8443/", "example.com:8443"},
      {"https://example.com/.json", "example.com"},
      {"https://example.com/tools.json?key=a/b.json#frag/x", "tools"},
      {"https://example.com/x#y?z", "x"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(catalog::repository_label_from_url(c.url), c.label) << c.url;
}

class CustomListingFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    other.server.Get("/elsewhere", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kListing), "application/json");
    });
    other.start();
    server.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string& p = req.path;
      if (p == "/ok") res.set_content(std::string(kListing), "application/json");
      if (p == "/bom") res.set_content("\xEF\xBB\xBF" + std::string(kListing), "application/json");
      if (p == "/401") res.status = 401;
      if (p == "/403") res.status = 403;
      if (p == "/404") res.status = 404;
      if (p == "/599") res.status = 599;
      if (p == "/204") res.status = 204;
      if (p == "/html") res.set_content("<html><body>hi</body></html>", "text/html");
      if (p == "/object") res.set_content(R"({"name":"x"})", "application/json");
      if (p == "/big") res.set_content(std::string((std::size_t{1} << 20) + 1, ' '), "application/json");
      if (p == "/slow") {
        std::this_thread::sleep_for(1500ms);
        res.set_content(std::string(kListing), "application/json");
      }
      if (p == "/moved") res.set_redirect(other.url("/elsewhere"));
    });
    server.start();
  }

  orvandel::config::CustomDatabase database(const std::string& path, bool with_header = false) const {
    orvandel::config::CustomDatabase db{.id = "id-1", .name = "My DB", .url = server.url(path), .kind = "custom"};
    if (with_header) db.headers.insert_or_assign("X-Api-Key", std::string(kSecret));
    return db;
  }

  support::testing::FakeHttpServer server;
  support::testing::FakeHttpServer other;
  support::tasks::Pool blocking{support::tasks::PoolOptions{.name = "test-blocking"}};
  support::log::CaptureSink logs;
};

TEST_F(CustomListingFetch, ReadsTheListingWithItsHeaders) {
  auto plain = catalog::fetch_custom_listing(*client(), blocking, database("/ok"));
  ASSERT_TRUE(plain) << plain.error().text();
  auto with_header = catalog::fetch_custom_listing(*client(), blocking, database("/bom", true));
  ASSERT_TRUE(with_header) << with_header.error().text();
  for (const auto* listing : {&*plain, &*with_header}) {
    ASSERT_EQ(listing->packages.size(), 2u);
    EXPECT_EQ(listing->packages[0].sources, std::vector<std::string>{"custom:id-1"});
    EXPECT_THAT(listing->repository.package_ids, ::testing::UnorderedElementsAre("com.example.a", "com.example.b"));
    EXPECT_EQ(listing->repository.name, "My DB");
    EXPECT_EQ(listing->repository.title, "My DB");
  }
  EXPECT_EQ(plain->repository.url, server.url("/ok"));
  const auto seen = server.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_FALSE(seen[0].has_header("X-Api-Key"));
  EXPECT_EQ(seen[1].header("X-Api-Key"), kSecret);
  EXPECT_TRUE(logs.records().empty());
}

TEST_F(CustomListingFetch, FailuresNameTheDatabaseAndAreLoggedOnce) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(support::testing::refused_port()) + "/x";
  struct Case {
    std::string path;  // empty: the refused address
    std::string text;
    catalog::CustomListingLimits limits = {};
  };
  const std::vector<Case> cases = {
      {"/401", R"("My DB": the server rejected the credentials (401 Unauthorized). Check the API key or header.)"},
      {"/403", R"("My DB": the server rejected the credentials (403 Forbidden). Check the API key or header.)"},
      {"/404", R"("My DB": the listing returned 404 Not Found)"},
      {"/599", R"("My DB": the listing returned 599 <unknown status code>)"},
      {"/204", R"("My DB": this doesn't look like a VPM listing (no `packages` list): )"},
      {"/html", R"("My DB": this doesn't look like a VPM listing (no `packages` list): )"},
      {"/object", R"("My DB": this doesn't look like a VPM listing (no `packages` list): )"},
      {"", "\"My DB\": could not reach " + refused + ": "},
      {"/slow", "\"My DB\": could not reach " + server.url("/slow") + ": ", {.total_timeout = 300ms}},
      {"/big", R"("My DB": reading the listing failed: the body is larger than 1 MiB)", {.max_body = 1u << 20}},
  };
  for (const Case& c : cases) {
    logs.clear();
    auto db = database(c.path, true);
    if (c.path.empty()) db.url = refused;
    auto got = catalog::fetch_custom_listing(*client(), blocking, db, c.limits);
    ASSERT_FALSE(got) << c.path;
    EXPECT_THAT(got.error().text(), HasSubstr(c.text)) << c.path;
    EXPECT_THAT(got.error().text(), Not(HasSubstr(kSecret)));
    const auto records = logs.records();
    ASSERT_EQ(records.size(), 1u) << c.path;
    EXPECT_EQ(records[0].level, support::log::Level::Error);
    EXPECT_EQ(records[0].target, "orvandel::commands");
    EXPECT_EQ(records[0].message, std::string(got.error().text()));
  }
}

TEST(ListingAddress, ThePasswordIsMasked) {
  const struct {
    std::string_view url, shown;
  } cases[] = {
      {"https://user:pa55@example.com/x.json", "https://user:***@example.com/x.json"},
      {"https://user:p@ss:w@example.com:8443/x?user:q@r", "https://user:***@example.com:8443/x?user:q@r"},
      {"https://:pa55@example.com", "https://:***@example.com"},
      {"https://user@example.com/x", "https://user@example.com/x"},
      {"https://user:@example.com/x", "https://user:@example.com/x"},
      {"https://example.com/a:b@c", "https://example.com/a:b@c"},
      {"not a url", "not a url"},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog::masked_listing_url(c.url), c.shown) << c.url;
}

TEST_F(CustomListingFetch, AnUnreachableListingShowsItsPasswordMasked) {
  const std::string port = std::to_string(support::testing::refused_port());
  auto db = database("/x");
  db.url = "http://lister:hunter2@127.0.0.1:" + port + "/listing.json";
  auto got = catalog::fetch_custom_listing(*client(), blocking, db);
  ASSERT_FALSE(got);
  const std::string shown = "\"My DB\": could not reach http://lister:***@127.0.0.1:" + port + "/listing.json: ";
  EXPECT_THAT(got.error().text(), ::testing::StartsWith(shown));
  EXPECT_THAT(got.error().text(), Not(HasSubstr("hunter2")));
  // The toast shows the error's text; the log its record.
  const auto records = logs.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, std::string(got.error().text()));
  db.url = "http://lister:hunter2@[bad/listing.json";
  auto invalid = catalog::fetch_custom_listing(*client(), blocking, db);
  ASSERT_FALSE(invalid);
  EXPECT_THAT(invalid.error().text(), Not(HasSubstr("hunter2")));
  for (const auto& r : logs.records()) EXPECT_THAT(r.message, Not(HasSubstr("hunter2")));
}

TEST_F(CustomListingFetch, ARedirectToAnotherOriginArrivesWithoutTheHeader) {
  auto got = catalog::fetch_custom_listing(*client(), blocking, database("/moved", true));
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_FALSE(other.requests()[0].has_header("X-Api-Key"));
  EXPECT_EQ(server.requests()[0].header("X-Api-Key"), kSecret);
}

// ---- probes ----

class RepositoryProbes : public ::testing::Test {
 protected:
  void SetUp() override {
    server.server.Get(".*", [](const httplib::Request& req, httplib::Response& res) {
      const std::string& p = req.path;
      if (p == "/empty-name") res.set_content(R"({"name":"","displayName":"Shown"})", "application/json");
      if (p == "/display") res.set_content(R"({"displayName":"Shown","packages":[]})", "application/json");
      if (p == "/array") res.set_content(R"([{"name":"x"}])", "application/json");
      if (p == "/ordered") {
        res.set_content(
            "\xEF\xBB\xBF"
            R"({"name":"Repo","packages":{"z.pkg":{},"a.pkg":{},"m.pkg":{}}})",
            "application/json");
      }
      if (p == "/exact") res.set_content(R"({"name":"Big"})" + std::string(4'194'304 - 14, ' '), "application/json");
      if (p == "/over") res.set_content(R"({"name":"Big"})" + std::string(4'194'305 - 14, ' '), "application/json");
      if (p == "/text") res.set_content("not json", "text/plain");
      if (p == "/missing") res.status = 404;
    });
    server.start();
  }

  /// Runs a probe whose pauses never end: a probe that would retry hangs
  /// until the guard below gives up.
  std::optional<catalog::RepositoryProbe> probe_once(const std::string& url) {
    auto running = std::async(std::launch::async,
                              [&] { return catalog::probe_repository_listing(*http, url, clock.clock(), true); });
    if (running.wait_for(60s) != std::future_status::ready) {
      ADD_FAILURE() << url << " was tried again";
      clock.advance(10s);
    }
    return running.get();
  }

  support::testing::FakeHttpServer server;
  std::shared_ptr<const support::http::Client> http = client();
  support::tasks::ManualClock clock;
};

TEST_F(RepositoryProbes, ReadsTitleAndPackageNamesOrGivesUp) {
  using P = catalog::RepositoryProbe;
  struct Case {
    std::string path;
    std::optional<P> expected;
  };
  const std::vector<Case> cases = {
      {"/empty-name", P{"", {}}}, {"/display", P{"Shown", {}}},
      {"/array", P{"", {}}},      {"/ordered", P{"Repo", {"z.pkg", "a.pkg", "m.pkg"}}},
      {"/exact", P{"Big", {}}},   {"/over", std::nullopt},
      {"/text", std::nullopt},    {"/missing", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::size_t before = server.requests().size();
    EXPECT_EQ(probe_once(server.url(c.path)), c.expected) << c.path;
    EXPECT_EQ(server.requests().size(), before + 1) << c.path;
  }
  EXPECT_EQ(probe_once("ftp://127.0.0.1:" + std::to_string(server.port()) + "/display"), std::nullopt);
  EXPECT_EQ(clock.now().time_since_epoch(), 0ns);
}

/// Accepts connections on 127.0.0.1 and resets each at once, counting them.
class DroppingListener {
 public:
  DroppingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        const linger reset{1, 0};
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(c);
        ++accepted;
      }
    });
  }
  DroppingListener(const DroppingListener&) = delete;
  DroppingListener& operator=(const DroppingListener&) = delete;
  ~DroppingListener() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/index.json"; }
  void wait_for(int n) const {
    while (accepted.load() < n) std::this_thread::yield();
  }

  std::atomic<int> accepted{0};

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST_F(RepositoryProbes, AFailedSendIsTriedThreeTimesWithGrowingPauses) {
  DroppingListener dropping;
  auto running = std::async(std::launch::async, [&] {
    return catalog::probe_repository_listing(*http, dropping.url(), clock.clock(), true);
  });
  dropping.wait_for(1);
  clock.wait_for_sleepers(1);
  clock.advance(499ms);
  EXPECT_EQ(dropping.accepted.load(), 1);
  clock.advance(1ms);
  dropping.wait_for(2);
  clock.wait_for_sleepers(1);
  clock.advance(999ms);
  EXPECT_EQ(dropping.accepted.load(), 2);
  clock.advance(1ms);
  ASSERT_EQ(running.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(running.get(), std::nullopt);
  EXPECT_EQ(dropping.accepted.load(), 3);
}

TEST_F(RepositoryProbes, ARefusedPortGivesNothingAfterBothPauses) {
  const std::string url = "http://127.0.0.1:" + std::to_string(support::testing::refused_port()) + "/index.json";
  auto running = std::async(std::launch::async,
                            [&] { return catalog::probe_repository_listing(*http, url, clock.clock(), true); });
  // The clock moves on until the probe gives up; it cannot have done so before both pauses passed.
  for (int step = 0; step < 60'000 && running.wait_for(1ms) != std::future_status::ready; ++step) clock.advance(1ms);
  ASSERT_EQ(running.wait_for(0s), std::future_status::ready);
  EXPECT_EQ(running.get(), std::nullopt);
  EXPECT_GE(clock.now().time_since_epoch(), 1500ms);
}

TEST_F(RepositoryProbes, AnUntrustedCertificateIsTriedOnce) {
  support::testing::TestAuthority authority;
  httplib::SSLServer tls(authority.server.get(), authority.server_key.get());
  tls.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"name":"x"})", "application/json");
  });
  const int port = tls.bind_to_any_port("127.0.0.1");
  std::thread loop([&] { tls.listen_after_bind(); });
  while (!tls.is_running()) std::this_thread::yield();
  EXPECT_EQ(probe_once("https://127.0.0.1:" + std::to_string(port) + "/index.json"), std::nullopt);
  tls.stop();
  loop.join();
}

TEST(RepositoryProbeRule, NoPrivateAddressIsAskedBehindAPublicOne) {
  // The private side: every request it gets is a fault.
  support::testing::FakeHttpServer target;
  target.server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"name":"Private","packages":{"com.private":{}}})", "application/json");
  });
  target.start();
  const std::string port = std::to_string(target.port());
  // A public name reached through a proxy that answers for it with a
  // redirect to the address its path names.
  support::testing::FakeHttpServer proxy;
  std::mutex asked_mutex;
  std::vector<std::string> asked;
  const std::map<std::string, std::string> leads = {
      {"/loopback", "http://127.0.0.1:" + port + "/index.json"},
      {"/localhost", "http://localhost:" + port + "/index.json"},
      {"/ipv6", "http://[::1]:" + port + "/index.json"},
      {"/mapped", "http://[::ffff:127.0.0.1]:" + port + "/index.json"},
      {"/private", "http://10.1.2.3/index.json"},
      {"/link-local", "http://169.254.169.254/latest/meta-data"},
      {"/decimal", "http://2130706433:" + port + "/index.json"},
  };
  proxy.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(asked_mutex);
      asked.push_back(req.target);
    }
    for (const auto& [suffix, to] : leads) {
      if (req.target.ends_with(suffix)) return res.set_redirect(to);
    }
    res.status = 404;
  });
  proxy.start();
  support::testing::ScopedEnv http_proxy{"http_proxy", proxy.url("")};
  auto http = client();
  const support::tasks::Clock clock;

  for (const auto& [suffix, to] : leads) {
    SCOPED_TRACE(suffix);
    EXPECT_EQ(catalog::probe_repository_listing(*http, "http://repos.example" + suffix, clock), std::nullopt);
  }
  for (const std::string& first : {"http://127.0.0.1:" + port + "/index.json", "http://localhost:" + port + "/x",
                                   std::string("http://10.0.0.1/index.json"), std::string("http://169.254.169.254/"),
                                   "http://[::1]:" + port + "/index.json"}) {
    SCOPED_TRACE(first);
    EXPECT_EQ(catalog::probe_repository_listing(*http, first, clock), std::nullopt);
  }
  EXPECT_TRUE(target.requests().empty()) << "the private side was never asked";
  {
    std::lock_guard lock(asked_mutex);
    EXPECT_EQ(asked.size(), leads.size()) << "one request each, no second attempt";
  }

  // With the switch on (local servers), the same redirect is followed.
  auto followed = catalog::probe_repository_listing(*http, "http://repos.example/loopback", clock, true);
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed ? followed->title : std::string(), "Private");
  EXPECT_EQ(target.requests().size(), 1u);
}

// With a proxy set, a listing's host name is resolved here before each hop
// (the proxy would find it on the company network), and a name on the
// no-proxy list, connected to directly, has its connected address checked:
// either way a name that stands for this machine, a private network or the
// shared address space never reaches the private server.
TEST(RepositoryProbeRule, BehindAProxyNoNameReachesAPrivateAddress) {
  support::testing::FakeHttpServer target;
  target.server.Get(".*", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"name":"Private","packages":{"com.private":{}}})", "application/json");
  });
  target.start();
  const std::string port = std::to_string(target.port());
  // The proxy reaches every name on its network: here, the private server.
  // "/to/{name}" on any host answers with a redirect to that name.
  support::testing::FakeHttpServer proxy;
  proxy.server.Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
    if (const auto at = req.target.find("/to/"); at != std::string::npos) {
      return res.set_redirect("http://" + req.target.substr(at + 4) + ":" + port + "/index.json");
    }
    httplib::Client forward("127.0.0.1", target.port());
    if (auto answer = forward.Get("/index.json")) res.set_content(answer->body, "application/json");
  });
  proxy.start();
  support::testing::ScopedEnv http_proxy{"http_proxy", proxy.url("")};
  const std::vector<std::pair<std::string, std::string>> pinned = {
      {"loopback.test", "127.0.0.1"},    {"loopback6.test", "::1"},          {"private.test", "10.1.2.3"},
      {"home.test", "192.168.1.20"},     {"shared.test", "100.64.1.2"},      {"overlay.test", "100.100.100.100"},
      {"nat64.test", "64:ff9b::7f00:1"}, {"compatible.test", "::127.0.0.1"},
  };
  std::string listed;
  for (const auto& [name, address] : pinned) listed += (listed.empty() ? "" : ",") + name;
  const support::tasks::Clock clock;

  for (const bool no_proxy : {false, true}) {
    std::optional<support::testing::ScopedEnv> no_proxy_env;
    if (no_proxy) no_proxy_env.emplace("no_proxy", listed);
    auto made = orvandel::state::new_http_client({.pinned_hosts = pinned});
    ASSERT_TRUE(made);
    const support::http::Client& http = *made->client;
    for (const auto& [name, address] : pinned) {
      for (const bool redirected : {false, true}) {
        SCOPED_TRACE(::testing::Message() << name << " (" << address << ")" << (redirected ? " behind a redirect" : "")
                                          << (no_proxy ? ", on the no-proxy list" : ", through the proxy"));
        const std::size_t proxied_before = proxy.requests().size();
        const std::string url =
            redirected ? "http://repos.example/to/" + name : "http://" + name + ":" + port + "/index.json";
        EXPECT_EQ(catalog::probe_repository_listing(http, url, clock), std::nullopt);
        EXPECT_EQ(proxy.requests().size() - proxied_before, redirected ? 1U : 0U)
            << "only the public first hop goes out, once";
      }
    }
  }
  EXPECT_TRUE(target.requests().empty()) << "the private server was never asked";

  // The same name with private hosts allowed (local servers) reaches it, both ways.
  for (const bool no_proxy : {false, true}) {
    std::optional<support::testing::ScopedEnv> no_proxy_env;
    if (no_proxy) no_proxy_env.emplace("no_proxy", "loopback.test");
    auto made = orvandel::state::new_http_client({.pinned_hosts = {{"loopback.test", "127.0.0.1"}}});
    ASSERT_TRUE(made);
    auto reached =
        catalog::probe_repository_listing(*made->client, "http://loopback.test:" + port + "/index.json", clock, true);
    ASSERT_TRUE(reached);
    EXPECT_EQ(reached ? reached->title : std::string(), "Private");
  }
  EXPECT_EQ(target.requests().size(), 2U);
}

}  // namespace custom_listing_test
