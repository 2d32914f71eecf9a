// The catalog's five sources side by side: the catalog index with its retries
// and progress, the VPMM index, the repository list with its probes, and the
// repository key, against fake servers on 127.0.0.1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/tar/gzip.hpp>
#include <support/tasks/clock.hpp>
#include <support/testing/scoped_env.hpp>

#include <orvandel/commands/environment/catalog/sources.hpp>
#include <orvandel/commands/environment/vpmm/client.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/http_client.hpp>

#include "../../../../../support/tests/scripted_http_server.hpp"
#include "../../../support/temp_dir.hpp"
#include "vpmm_fixture.hpp"

namespace catalog_sources_test {

namespace catalog = orvandel::commands::environment::catalog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Texts = std::vector<std::string>;

// One package with one version, small enough that a test can set the body's length by padding it.
// It serves as the body of both the catalog index and the VPMM index.
constexpr std::string_view kIndex =
    R"({"packages":{"com.a":{"versions":{"1.0.0":{"name":"com.a","displayName":"A"}}}}})";

/// A repository index with this title and these package names.
std::string repository_index(std::string_view title, const Texts& names = {"com.x"}) {
  // The title and names go into the JSON unescaped, so they must hold no quotes or backslashes.
  // The title "beta" with b1 and b2 gives
  // {"name":"beta","packages":{"b1":{"versions":{}},"b2":{"versions":{}}}}.
  std::string packages;
  for (const auto& n : names) packages += fmt::format("{}\"{}\":{{\"versions\":{{}}}}", packages.empty() ? "" : ",", n);
  return fmt::format(R"({{"name":"{}","packages":{{{}}}}})", title, packages);
}

// Holds what a fetch borrows: HTTP client, two pools, a clock moved by hand and a fake shell.
// Tests take a context() for a server's address, run a fetch, then read back events() and
// warnings().
class CatalogSources : public ::testing::Test {
 protected:
  // events() reads what was delivered to "main", so the window is opened before a test sends
  // progress.
  CatalogSources() { fake.open_window("main"); }

  // The result points into the fixture's own client and pools, so it must not outlive the test.
  // Every endpoint starts from the one origin, and tests that need another address overwrite that
  // endpoint afterwards. Private hosts are allowed because the fake servers sit on 127.0.0.1.
  [[nodiscard]] catalog::CatalogSourcesContext context(std::string origin) {
    catalog::CatalogSourcesContext c;
    c.http = http.client.get();
    auto vpmm = orvandel::commands::environment::vpmm::vpmm_client();
    c.vpmm = vpmm ? vpmm->get() : nullptr;
    c.endpoints = catalog::CatalogEndpoints::at(origin);
    c.endpoints.allow_private_hosts = true;
    c.workers = &workers;
    c.blocking = &blocking;
    // With this clock a retry pause ends only when the test advances it, so pauses cost no real
    // time and can be checked to the millisecond.
    c.clock = manual.clock();
    return c;
  }

  /// The progress payloads sent since the last call.
  Texts events() {
    Texts out;
    const auto delivered = fake.delivered("main");
    for (std::size_t i = seen_; i < delivered.size(); ++i) out.push_back(delivered[i].payload_json);
    // Moving the mark makes each call return only new payloads, which lets a table of cases share
    // one shell without seeing each other's events.
    seen_ = delivered.size();
    return out;
  }

  // Counts from the start of the test and is never reset, unlike events().
  [[nodiscard]] Texts warnings() const { return logs.messages(support::log::Level::Warn); }

  // Renders each repository as title=ids, such as "beta=b1,b2". One without packages becomes
  // "listing-name=", so the order, titles and ids can be compared in one go.
  static Texts titles(const std::vector<orvandel::commands::CatalogRepo>& repos) {
    Texts out;
    for (const auto& r : repos) out.push_back(r.title + "=" + fmt::format("{}", fmt::join(r.package_ids, ",")));
    return out;
  }

  // Declared before local_env, whose initializer reads the path, and therefore destroyed after the
  // variable has been restored.
  orvandel::testing::TempDir dir;
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", (dir.path() / "local").string()};
  support::log::CaptureSink logs;
  orvandel::state::SharedHttpClient http = *orvandel::state::new_http_client();
  support::tasks::Pool workers{{.name = "test-worker"}};
  support::tasks::Pool blocking{{.name = "test-blocking"}};
  support::tasks::ManualClock manual;
  orvandel::shell::FakeShell fake;
  std::size_t seen_ = 0;
};

TEST_F(CatalogSources, TheIndexIsAskedThreeTimesAfterConnectionFailures) {
  // Nothing listens on this port, so each attempt fails while connecting and never gets an HTTP
  // status.
  const int port = support::testing::refused_port();
  catalog::CatalogSyncProgress progress(*fake.app());
  const auto c = context(fmt::format("http://127.0.0.1:{}", port));
  // The fetch blocks in its retry pauses, so it runs on a thread of its own while the test thread
  // moves the clock.
  auto result = std::async(std::launch::async, [&] { return catalog::fetch_catalog_index(c, progress); });
  // Advancing before the fetch has begun its pause would move the time too early and leave the
  // pause waiting for time that never comes.
  manual.wait_for_sleepers(1);
  EXPECT_EQ(warnings().size(), 1U);
  // One millisecond short of the pause: the sleeper must still be there, and no second warning may
  // have been logged.
  manual.advance(std::chrono::milliseconds(499));
  manual.wait_for_sleepers(1);
  EXPECT_EQ(warnings().size(), 1U) << "the first pause is 500 ms";
  manual.advance(std::chrono::milliseconds(1));
  while (warnings().size() < 2) std::this_thread::yield();
  // The second warning is logged after the first pause has ended, so the sleeper found here
  // belongs to the second pause and not to the first one still waking up.
  manual.wait_for_sleepers(1);
  manual.advance(std::chrono::milliseconds(999));
  manual.wait_for_sleepers(1);
  EXPECT_EQ(warnings().size(), 2U) << "the second pause is 1000 ms";
  manual.advance(std::chrono::milliseconds(1));
  auto got = result.get();
  ASSERT_FALSE(got);
  const Texts w = warnings();
  // Three attempts give two warnings: the last failure is not followed by a retry and comes back
  // as the error instead.
  ASSERT_EQ(w.size(), 2U);
  EXPECT_THAT(w[0], HasSubstr("catalog: fetching index failed (attempt 1/3), retrying: "));
  EXPECT_THAT(w[1], HasSubstr("catalog: fetching index failed (attempt 2/3), retrying: "));
  const std::string message(got.error().text());
  EXPECT_THAT(message, HasSubstr("catalog: fetching index: "));
  // The hint names the host alone, without the port.
  EXPECT_THAT(message, HasSubstr(". Check your internet connection, and that no VPN, proxy, firewall, or ad-blocking "
                                 "software (e.g. AdGuard) is blocking access to 127.0.0.1."));
  EXPECT_TRUE(events().empty()) << "no report before an answer";
}

TEST_F(CatalogSources, ARefusedFirstAttemptIsFollowedByASecond) {
  const int port = support::testing::refused_port();
  catalog::CatalogSyncProgress progress(*fake.app());
  const auto c = context(fmt::format("http://127.0.0.1:{}", port));
  auto result = std::async(std::launch::async, [&] { return catalog::fetch_catalog_index(c, progress); });
  // The first attempt has failed by now and the fetch is in its pause, so the port can be taken by
  // a real server before the second attempt.
  manual.wait_for_sleepers(1);
  httplib::Server late;
  // Closes the connection after one answer, so that stop() and join() below need not wait for an
  // idle one.
  late.set_keep_alive_max_count(1);
  late.Get("/index.json", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(kIndex), "application/json");
  });
  ASSERT_TRUE(late.bind_to_port("127.0.0.1", port));
  // listen_after_bind() blocks until stop(), hence the thread. The clock moves only once the
  // server is running, or the second attempt could be refused as well.
  std::thread serving([&] { late.listen_after_bind(); });
  while (!late.is_running()) std::this_thread::yield();
  manual.advance(std::chrono::milliseconds(500));
  auto got = result.get();
  // Must follow result.get(), since the second attempt needs the server, and precede join(), which
  // would otherwise wait forever.
  late.stop();
  serving.join();
  ASSERT_TRUE(got) << got.error().text();
  ASSERT_EQ(got->size(), 1U);
  EXPECT_EQ(got->front().id, "com.a");
  EXPECT_EQ(warnings().size(), 1U);
}

// A 404 is an answer and not a connection failure, so there is no retry: one request, no warning,
// and the clock never has to move. The error carries the standard phrase for the code, "Not
// Found", and not the server's own "Nope".
TEST_F(CatalogSources, ABadStatusFailsAtOnce) {
  support::testing::ScriptedHttpServer server(
      [](const support::testing::ScriptedRequest&) { return support::testing::answer({"HTTP/1.1 404 Nope"}); });
  catalog::CatalogSyncProgress progress(*fake.app());
  auto got = catalog::fetch_catalog_index(context(server.url("")), progress);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "catalog: index returned 404 Not Found");
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST_F(CatalogSources, TheIndexReportsItsDownloadInTwoPercentSteps) {
  catalog::CatalogIndexSteps steps(1000);
  std::vector<float> fractions;
  // Each chunk is 1% of the 1000 bytes, so every second one completes a 2% step and 100 chunks
  // give 50 reports. The download fills 0.9 of the whole: 20 bytes give 0.02 * 0.9 = 0.018, and
  // 1000 bytes give 0.9.
  for (int i = 0; i < 100; ++i) {
    if (auto f = steps.on_chunk(10)) fractions.push_back(*f);
  }
  ASSERT_EQ(fractions.size(), 50U);
  EXPECT_FLOAT_EQ(fractions.front(), 0.018F);
  EXPECT_FLOAT_EQ(fractions[1], 0.036F);
  EXPECT_FLOAT_EQ(fractions.back(), 0.9F);
  EXPECT_EQ(steps.on_chunk(10), std::nullopt) << "past the announced length the ratio stays at 1";
  // Without a total there is no ratio, so chunks report nothing.
  EXPECT_EQ(catalog::CatalogIndexSteps(std::nullopt).on_chunk(500), std::nullopt);

  // Blanks after a JSON value are legal, so the padding changes the length of the body but not
  // what is parsed from it.
  const std::string padded = std::string(kIndex) + std::string(100, ' ');
  const std::string longer = padded + std::string(60, ' ');
  const std::vector<std::byte> gzipped =
      support::tar::gzip_bytes(std::as_bytes(std::span(padded.data(), padded.size())));
  const std::string compressed(reinterpret_cast<const char*>(gzipped.data()), gzipped.size());
  // The reports left when no ratio can be worked out. The index owns the first 25 percent of the
  // sync, and the end of the download is 0.9 of that, 22.5.
  const std::string fixed_three = R"([{"percent":0.0,"message":"Downloading the VPM catalog"},)"
                                  R"({"percent":22.5,"message":"Reading the VPM catalog"},)"
                                  R"({"percent":25.0,"message":"VPM catalog ready"}])";
  // Only the second case has a usable length and so gets a download report at 22.5; the 60 bytes
  // beyond it add no further one. With gzip the announced length counts compressed bytes, which
  // say nothing about the unpacked size, so the fixed reports remain.
  const struct {
    const char* name;
    support::testing::ScriptedAnswer answer;
    std::string expected;
  } cases[] = {
      {"no known length",
       [&] {
         auto a = support::testing::answer({"HTTP/1.1 200 OK"}, padded);
         a.chunked = true;
         return a;
       }(),
       fixed_three},
      {"longer than announced",
       support::testing::answer({"HTTP/1.1 200 OK", fmt::format("Content-Length: {}", padded.size())}, longer),
       R"([{"percent":0.0,"message":"Downloading the VPM catalog"},)"
       R"({"percent":22.5,"message":"Downloading the VPM catalog"},)"
       R"({"percent":22.5,"message":"Reading the VPM catalog"},)"
       R"({"percent":25.0,"message":"VPM catalog ready"}])"},
      {"compressed",
       support::testing::answer(
           {"HTTP/1.1 200 OK", "Content-Encoding: gzip", fmt::format("Content-Length: {}", compressed.size())},
           compressed),
       fixed_three},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    support::testing::ScriptedHttpServer server([&](const support::testing::ScriptedRequest&) { return c.answer; });
    catalog::CatalogSyncProgress progress(*fake.app());
    auto got = catalog::fetch_catalog_index(context(server.url("")), progress);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(fmt::format("[{}]", fmt::join(events(), ",")), c.expected);
  }
}

// The listing's share ends at 10 percent. Payloads are compared as text, so 0.50000006 pins the
// float rounding too: reordering the arithmetic can break this test although the percent is
// practically the same.
TEST_F(CatalogSources, TheVpmmIndexReportsThreeSteps) {
  vpmm_fixture::FakeVpmm service;
  service.index_body = std::string(kIndex);
  catalog::CatalogSyncProgress progress(*fake.app());
  auto got = catalog::fetch_vpmm_index(context(service.base()), progress);
  ASSERT_TRUE(got) << got.error().text();
  EXPECT_EQ(got->front().sources, Texts{"vpmm"});
  EXPECT_THAT(events(), ElementsAre(R"({"percent":0.50000006,"message":"Downloading the VPMM listing"})",
                                    R"({"percent":7.0,"message":"Reading the VPMM listing"})",
                                    R"({"percent":10.0,"message":"VPMM listing ready"})"));
}

/// A server of repository lists and repository indexes by path.
class RepositoryServer {
 public:
  RepositoryServer() {
    // Well above the limit of 24 probes checked below, so the peak measured there is set by the
    // client and not by a lack of server threads.
    server.server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    // A connection kept open would hold the server's stop for the keep-alive time.
    server.server.set_keep_alive_max_count(1);
    server.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      const int now = ++in_flight;
      // Raises the peak to now without a lock. A failed exchange reloads seen, and the loop ends
      // once this thread has stored its value or another has stored one at least as high.
      for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {}
      if (auto d = delays.find(req.path); d != delays.end()) std::this_thread::sleep_for(d->second);
      // Counted off before the answer is sent. Otherwise a probe started on receipt of that answer
      // could overlap with this one in the count and push the peak over the limit.
      --in_flight;
      auto found = bodies.find(req.path);
      if (found == bodies.end()) {
        res.status = 404;
        res.set_content("<html>missing</html>", "text/html");
        return;
      }
      res.set_content(found->second, "application/json");
    });
    // Comes last, so the thread pool, keep-alive limit and handler are in place before the first
    // connection.
    server.start();
  }
  [[nodiscard]] std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server.requests()) out.push_back(r.path);
    return out;
  }

  // Handlers read this map and delays without a lock, so tests change them only while no request
  // is running.
  std::map<std::string, std::string> bodies;
  std::map<std::string, std::chrono::milliseconds> delays;
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  // Declared last and so destroyed first: its handlers use the maps and counters above.
  support::testing::FakeHttpServer server;
};

TEST_F(CatalogSources, TheRepositoryListIsReadProbedAndSorted) {
  RepositoryServer repos;
  const auto at = [&](const char* path) { return repos.server.url(path); };
  repos.bodies = {
      {"/beta.json", repository_index("beta", {"b1", "b2"})},
      {"/alpha.json", repository_index("Alpha")},
      {"/alpha2.json", repository_index("alpha2")},
      {"/same-upper.json", repository_index("Same")},
      {"/same-lower.json", repository_index("same")},
      {"/umlaut.json", repository_index("\xC3\x84pfel")},
      {"/zed.json", repository_index("Zed")},
      {"/empty-title.json", repository_index("")},
  };
  // Titles sort without regard to ASCII case, so Alpha, alpha2, beta; equal ones such as "same"
  // and "Same" keep the order of the list. A failed probe keeps its entry, titled by the file name
  // without its extension, while an empty title that was read stays empty.
  const struct {
    const char* name;
    std::string list;
    Texts expected;  // title=ids; a first entry "error ..." for a failure
    // Requests expected besides the one for the list itself.
    std::size_t probes;
  } cases[] = {
      {"comments, blanks and a carriage return",
       fmt::format("# comment\n\n   {}  \r\n{}\n", at("/beta.json"), at("/alpha.json")),
       {"Alpha=com.x", "beta=b1,b2"},
       2},
      {"an empty list", "", {}, 0},
      {"comments only", "# one\n  # two\n", {}, 0},
      {"a probe giving nothing", at("/gone/listing-name.json"), {"listing-name="}, 1},
      {"an empty title sorts first",
       fmt::format("{}\n{}", at("/zed.json"), at("/empty-title.json")),
       {"=com.x", "Zed=com.x"},
       2},
      {"beta, Alpha, alpha2",
       fmt::format("{}\n{}\n{}", at("/beta.json"), at("/alpha.json"), at("/alpha2.json")),
       {"Alpha=com.x", "alpha2=com.x", "beta=b1,b2"},
       3},
      {"alpha2, beta, Alpha",
       fmt::format("{}\n{}\n{}", at("/alpha2.json"), at("/beta.json"), at("/alpha.json")),
       {"Alpha=com.x", "alpha2=com.x", "beta=b1,b2"},
       3},
      {"letter case alone keeps the order",
       fmt::format("{}\n{}", at("/same-lower.json"), at("/same-upper.json")),
       {"same=com.x", "Same=com.x"},
       2},
      {"the other way round",
       fmt::format("{}\n{}", at("/same-upper.json"), at("/same-lower.json")),
       {"Same=com.x", "same=com.x"},
       2},
      {"a letter beyond ASCII after every ASCII one",
       fmt::format("{}\n{}", at("/umlaut.json"), at("/zed.json")),
       {"Zed=com.x", "\xC3\x84pfel=com.x"},
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    repos.bodies["/list.txt"] = c.list;
    // The server is shared by all cases and its request log keeps growing, so each case counts
    // from here.
    const std::size_t before = repos.server.requests().size();
    auto ctx = context(repos.server.url(""));
    ctx.endpoints.repository_list_url = at("/list.txt");
    catalog::CatalogSyncProgress progress([](const auto&) {});
    auto got = catalog::check_catalog_repositories(ctx, progress, {});
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(titles(*got), c.expected);
    EXPECT_EQ(repos.server.requests().size() - before, 1 + c.probes);
  }
  // The addresses are kept as the trimmed lines, the names are the labels.
  repos.bodies["/list.txt"] = fmt::format("  {}\r\n", at("/beta.json"));
  auto ctx = context(repos.server.url(""));
  ctx.endpoints.repository_list_url = at("/list.txt");
  catalog::CatalogSyncProgress progress([](const auto&) {});
  auto got = catalog::check_catalog_repositories(ctx, progress, {});
  ASSERT_TRUE(got && got->size() == 1);
  EXPECT_EQ(got->front().url, at("/beta.json"));
  EXPECT_EQ(got->front().name, "beta");

  // An error page is no list.
  ctx.endpoints.repository_list_url = at("/no-list.txt");
  // A 404 for the list fails the whole check, whereas a 404 for a single probe above only left an
  // entry without packages.
  auto failed = catalog::check_catalog_repositories(ctx, progress, {});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "catalog: repo dir returned 404 Not Found");
}

TEST_F(CatalogSources, RepositoryCheckingReportsEachResult) {
  RepositoryServer repos;
  const auto at = [&](const char* path) { return repos.server.url(path); };
  repos.bodies = {{"/one.json", repository_index("One")},
                  {"/two.json", repository_index("Two")},
                  {"/three.json", repository_index("Three")}};
  // The first probe finishes last.
  repos.delays = {{"/one.json", std::chrono::milliseconds(300)}, {"/two.json", std::chrono::milliseconds(150)}};
  auto ctx = context(repos.server.url(""));
  ctx.endpoints.repository_list_url = at("/list.txt");
  const struct {
    const char* name;
    std::string list;
    // Keyed by repository_key(), so the listed "/TWO.json/" finds the entry stored for
    // "/two.json". A match takes the stored title and ids, "Stored one=s1", in place of a probe.
    catalog::KnownRepositories known;
    // This stage spans 30 percent, so one of three done gives 10. Known entries count as done from
    // the start, hence 2/2 at once, and an empty list shows a total of 1. The counter follows
    // completions, not list positions, so the delays leave these texts unchanged.
    Texts events;
    Texts result;
  } cases[] = {
      {"no entries",
       "",
       {},
       {R"({"percent":0.6,"message":"Checking repositories"})",
        R"x({"percent":0.0,"message":"Checking repositories (0/1)"})x"},
       {}},
      {"every entry known",
       fmt::format("{}\n{}", at("/one.json"), at("/TWO.json/")),
       {{catalog::repository_key(at("/one.json")), {"u", "n", "Stored one", {"s1"}}},
        {catalog::repository_key(at("/two.json")), {"u", "n", "Stored two", {}}}},
       {R"({"percent":0.6,"message":"Checking repositories"})",
        R"x({"percent":30.000002,"message":"Checking repositories (2/2)"})x"},
       {"Stored one=s1", "Stored two="}},
      {"probes finishing in any order",
       fmt::format("{}\n{}\n{}", at("/one.json"), at("/two.json"), at("/three.json")),
       {},
       {R"({"percent":0.6,"message":"Checking repositories"})",
        R"x({"percent":0.0,"message":"Checking repositories (0/3)"})x",
        R"x({"percent":10.000001,"message":"Checking repositories (1/3)"})x",
        R"x({"percent":20.000002,"message":"Checking repositories (2/3)"})x",
        R"x({"percent":30.000002,"message":"Checking repositories (3/3)"})x"},
       {"One=com.x", "Three=com.x", "Two=com.x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    repos.bodies["/list.txt"] = c.list;
    const std::size_t before = repos.server.requests().size();
    catalog::CatalogSyncProgress progress(*fake.app());
    auto got = catalog::check_catalog_repositories(ctx, progress, c.known);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(titles(*got), c.result);
    EXPECT_EQ(events(), c.events);
    // Only the case with every entry known stores two, and its single request is the one for the
    // list.
    if (c.known.size() == 2) {
      EXPECT_EQ(repos.server.requests().size() - before, 1U) << "no probe";
    }
  }
}

TEST_F(CatalogSources, AtMostTwentyFourProbesAreInFlight) {
  RepositoryServer repos;
  std::string list;
  for (int i = 0; i < 100; ++i) {
    // Padded to three digits so that sorting by text equals sorting by number. Without it R10
    // would come before R2, and the check by index below would fail.
    const std::string path = fmt::format("/r{:03}.json", i);
    repos.bodies[path] = repository_index(fmt::format("R{:03}", i));
    // Keeps each request open long enough for probes to overlap; with instant answers the peak
    // might never rise above 1.
    repos.delays[path] = std::chrono::milliseconds(20);
    list += repos.server.url(path) + "\n";
  }
  repos.bodies["/list.txt"] = list;
  auto ctx = context(repos.server.url(""));
  ctx.endpoints.repository_list_url = repos.server.url("/list.txt");
  catalog::CatalogSyncProgress progress([](const auto&) {});
  auto got = catalog::check_catalog_repositories(ctx, progress, {});
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 100U);
  for (int i = 0; i < 100; ++i) EXPECT_EQ((*got)[i].title, fmt::format("R{:03}", i));
  EXPECT_LE(repos.most.load(), 24);
  EXPECT_GT(repos.most.load(), 1);
  // A hundred probes and the list.
  EXPECT_EQ(repos.server.requests().size(), 101U);
}

// Scheme, user, port, fragment, trailing slashes and any download parameter are dropped and the
// rest is lowercased, so http and https forms of an address share a key. Query values are decoded,
// "%41+b" becoming "a b", while a path keeps its escapes, as in "%c3%84". Text that is no URL is
// trimmed, lowercased and loses its trailing slashes.
TEST(CatalogRepositoryKey, AddressesCompareByHostPathAndQuery) {
  const struct {
    const char* url;
    const char* key;
  } cases[] = {
      {"HTTPS://Example.COM:8443/Repo/index.json/?download=1&b=2#part", "example.com/repo/index.json?b=2"},
      {"http://user:pw@example.com/", "example.com"},
      {"https://example.com", "example.com"},
      {"  Not A URL//  ", "not a url"},
      {"https://example.com/x?Download=1&download&a=%41+b", "example.com/x?download=1&a=a b"},
      {"https://example.com/x?download=1", "example.com/x"},
      {"https://\xC3\x84rger.example/\xC3\x84", "xn--rger-koa.example/%c3%84"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(catalog::repository_key(c.url), c.key) << c.url;
}

TEST(CatalogRepositoryKey, OnlyPublicWebAddressesAreProbedUnlessAllowed) {
  const struct {
    const char* url;
    // The answer expected with private hosts switched off; allowed is the one with them switched
    // on. The switch opens up private, loopback and link-local hosts but no other scheme: ftp and
    // file are refused either way.
    bool public_only;
    bool allowed;
  } cases[] = {
      {"https://example.com/index.json", true, true}, {"http://10.0.0.1/index.json", false, true},
      {"http://127.0.0.1:8080/i.json", false, true},  {"http://169.254.1.1/i.json", false, true},
      {"http://localhost/i.json", false, true},       {"ftp://example.com/i.json", false, false},
      {"file:///etc/passwd", false, false},           {"not a url", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(catalog::may_probe_repository(c.url, false), c.public_only) << c.url;
    EXPECT_EQ(catalog::may_probe_repository(c.url, true), c.allowed) << c.url;
  }
}

TEST_F(CatalogSources, LocalRepositoriesAreNotProbedWithTheSwitchOff) {
  RepositoryServer repos;
  repos.bodies = {{"/local.json", repository_index("Local")}};
  repos.bodies["/list.txt"] = repos.server.url("/local.json") + "\nftp://example.com/other.json\n";
  auto ctx = context(repos.server.url(""));
  ctx.endpoints.repository_list_url = repos.server.url("/list.txt");
  // context() turns the switch on, so it has to be turned off afterwards.
  ctx.endpoints.allow_private_hosts = false;
  catalog::CatalogSyncProgress progress([](const auto&) {});
  auto got = catalog::check_catalog_repositories(ctx, progress, {});
  ASSERT_TRUE(got);
  // "local" is the file name; a probe would have returned the title "Local". Skipped addresses
  // stay in the result without packages.
  EXPECT_EQ(titles(*got), (Texts{"local=", "other="}));
  EXPECT_THAT(repos.paths(), ElementsAre("/list.txt"));
}

TEST_F(CatalogSources, OneFailingSourceStopsNoOther) {
  vpmm_fixture::FakeVpmm service;
  service.index_body = std::string(kIndex);
  // Absent from the index body, so finding w.pkg in the summaries at the end shows that the world
  // listing was fetched as well.
  service.listed["world"].push_back({"w.pkg", 0, vpmm_fixture::version_json("w.pkg")});
  RepositoryServer repos;
  repos.bodies = {{"/good.json", R"({"packages":{"com.good":{"versions":{"1.0.0":{"name":"com.good"}}}}})"},
                  {"/repo.json", repository_index("Repo")}};
  repos.bodies["/list.txt"] = repos.server.url("/repo.json");
  // The index is looked up below this path, where the server has nothing, so it gets a 404. The
  // VPMM and list endpoints are then pointed at working addresses.
  auto ctx = context(repos.server.url("/no-index"));
  ctx.endpoints.vpmm_base = service.base();
  ctx.endpoints.repository_list_url = repos.server.url("/list.txt");
  orvandel::config::CustomDatabase good{.id = "g", .name = "Good", .url = repos.server.url("/good.json")};
  orvandel::config::CustomDatabase bad{.id = "b", .name = "Bad", .url = repos.server.url("/bad.json")};
  catalog::CatalogSyncProgress progress(*fake.app());
  const catalog::CatalogSources got = catalog::fetch_catalog_sources(ctx, progress, {}, {good, bad});
  ASSERT_FALSE(got.catalog_index);
  EXPECT_EQ(got.catalog_index.error().text(), "catalog: index returned 404 Not Found");
  ASSERT_TRUE(got.vpmm_index);
  EXPECT_EQ(got.vpmm_index->front().id, "com.a");
  ASSERT_TRUE(got.repositories);
  EXPECT_EQ(titles(*got.repositories), Texts{"Repo=com.x"});
  // A failed listing keeps its place, so results line up with the databases passed in: 0 is Good,
  // 1 is Bad. The error starts with the database's name to tell which one failed.
  ASSERT_EQ(got.custom_listings.size(), 2U);
  ASSERT_TRUE(got.custom_listings[0]);
  EXPECT_EQ(got.custom_listings[0]->repository.package_ids, Texts{"com.good"});
  ASSERT_FALSE(got.custom_listings[1]);
  EXPECT_EQ(got.custom_listings[1].error().text(), "\"Bad\": the listing returned 404 Not Found");
  EXPECT_TRUE(got.vpmm_results.summaries.contains("w.pkg"));
}

}  // namespace catalog_sources_test
