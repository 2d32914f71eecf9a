// The catalog build (its merge, the repositories-checked marker) and the two
// catalog fetch commands through the dispatcher, on an injected wall clock
// with real cache files, every source served on 127.0.0.1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/testing/compressed.hpp>
#include <support/testing/scoped_env.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/catalog/arms.hpp>
#include <orvandel/commands/environment/catalog/build.hpp>
#include <orvandel/commands/environment/catalog/fetch_commands.hpp>
#include <orvandel/commands/environment/vpmm/client.hpp>
#include <orvandel/shell/fake_backend.hpp>
#include <orvandel/state/gui_config_state.hpp>
#include <orvandel/state/http_client.hpp>

#include "../../../support/config_text.hpp"
#include "../../../support/temp_dir.hpp"
#include "catalog_fixture.hpp"
#include "vpmm_fixture.hpp"

namespace catalog_build_test {

namespace fs = std::filesystem;
namespace catalog = orvandel::commands::environment::catalog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Texts = std::vector<std::string>;

// The files the code writes carry the real time: the injected clock starts there.
const std::int64_t kNow =
    std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
// In seconds, the unit of `now_s` and of the file times set below.
constexpr std::int64_t kHour = 3600;

// Gives one member without outer braces, so callers can join several with commas inside
// `"packages":{...}`. `version_doc("com.a", "1.0.0", "A")` yields
// `"com.a":{"versions":{"1.0.0":{"name":"com.a","displayName":"A"}}}`; the doubled braces are
// fmt's escape.
std::string version_doc(std::string_view id, std::string_view version, std::string_view display) {
  return fmt::format(R"("{}":{{"versions":{{"{}":{{"name":"{}","displayName":"{}"}}}}}})", id, version, id, display);
}

/// Serves every source but the VPMM service, by path; a path may answer with
/// a status of its own, or hang until the server ends.
class SourceServer {
 public:
  SourceServer() {
    // A hanging request keeps its thread until the server ends, so the pool needs enough threads
    // to answer the others meanwhile.
    server.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    // One request per connection, so a connection kept open but idle cannot hold a thread.
    server.server.set_keep_alive_max_count(1);
    // The tables are asked in a fixed order: hanging, status, raw answer, plain body, then 404. A
    // failure therefore covers a body given by `set`, and `mend` uncovers it again.
    server.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex);
      if (hanging.contains(req.path)) {
        // Waiting gives up the mutex, so other paths are answered while this one hangs. The client
        // ends the exchange from its side by its read timeout of 2 seconds.
        released.wait(lock, [this] { return ending; });
        return;
      }
      if (auto status = statuses.find(req.path); status != statuses.end()) {
        res.status = status->second;
        res.set_content("<html>broken</html>", "text/html");
        return;
      }
      if (auto raw = raws.find(req.path); raw != raws.end()) {
        const Raw& r = raw->second;
        if (!r.encoding.empty()) res.set_header("Content-Encoding", r.encoding);
        if (!r.sent) {
          res.set_content(r.body, r.type);
          return;
        }
        // The whole length announced, the connection closed after `sent` bytes.
        res.set_content_provider(r.body.size(), r.type,
                                 [body = r.body.substr(0, *r.sent)](std::size_t, std::size_t, httplib::DataSink& sink) {
                                   // Returning false after the one write makes httplib drop the
                                   // connection short of the announced length. The cut body is
                                   // captured by value, because the provider runs after the
                                   // handler has returned and released the lock.
                                   sink.write(body.data(), body.size());
                                   return false;
                                 });
        return;
      }
      auto found = bodies.find(req.path);
      if (found == bodies.end()) {
        res.status = 404;
        res.set_content("<html>missing</html>", "text/html");
        return;
      }
      res.set_content(found->second, "application/json");
    });
    server.start();
  }
  // The handler holds `this`, so a copied server would answer from the tables of another object.
  SourceServer(const SourceServer&) = delete;
  SourceServer& operator=(const SourceServer&) = delete;
  ~SourceServer() {
    {
      // Set under the mutex, so that a handler between testing `ending` and going to sleep cannot
      // miss the wake-up.
      std::lock_guard lock(mutex);
      ending = true;
    }
    released.notify_all();
  }
  [[nodiscard]] std::string url(const std::string& path) const { return server.url(path); }
  // The log keeps all requests since the server started, so tests take the count before and after
  // a call and compare the two.
  [[nodiscard]] std::size_t count(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  void set(const std::string& path, std::string body) {
    std::lock_guard lock(mutex);
    bodies[path] = std::move(body);
  }

  /// An answer of status 200 with this body as it stands, its content type
  /// and encoding; with `sent`, only that many bytes of it before the
  /// connection closes.
  struct Raw {
    std::string body;
    std::string type = "text/plain";
    std::string encoding;
    // None means that the whole body is sent.
    std::optional<std::size_t> sent;
  };
  void set_raw(const std::string& path, Raw raw) {
    std::lock_guard lock(mutex);
    raws[path] = std::move(raw);
  }

  // No status means hang. The setting stays until `mend`, and a body stored by `set` is kept
  // underneath.
  void fail(const std::string& path, std::optional<int> status) {
    std::lock_guard lock(mutex);
    if (status) {
      statuses[path] = *status;
    } else {
      hanging.insert(path);
    }
  }
  // Drops the failures and raw answers but keeps `bodies`. A request that is already hanging stays
  // so, as nothing but `ending` releases it.
  void mend() {
    std::lock_guard lock(mutex);
    statuses.clear();
    hanging.clear();
    raws.clear();
  }

  // Guards `ending` and the tables below, which the test changes while handler threads read them.
  std::mutex mutex;
  std::condition_variable released;
  bool ending = false;
  std::map<std::string, std::string> bodies;
  std::map<std::string, int> statuses;
  std::map<std::string, Raw> raws;
  std::set<std::string> hanging;
  // Declared last and so destroyed first, while the mutex, the condition variable and the tables
  // that its handlers use still exist.
  support::testing::FakeHttpServer server;
};

/// A repository index with a title and package names.
std::string repository_index(std::string_view title, const Texts& ids) {
  std::string packages;
  // A comma goes before each id but the first: `com.a` and `com.b` give
  // `"com.a":{"versions":{}},"com.b":{"versions":{}}`. Packages without versions are enough, as
  // the tests look at the ids alone.
  for (const auto& id : ids) packages += fmt::format("{}\"{}\":{{\"versions\":{{}}}}", packages.empty() ? "" : ",", id);
  return fmt::format(R"({{"name":"{}","packages":{{{}}}}})", title, packages);
}

class CatalogBuild : public ::testing::Test {
 protected:
  // Has to match the folder the program derives from `LOCALAPPDATA`, which `local_env` points into
  // the temporary directory.
  [[nodiscard]] fs::path cache() const { return dir.path() / "local" / "ZIZevoDudadirEzevavaru" / "Cache"; }
  // Its age is read from the file's modification time, so the tests age it by setting that time
  // and not by changing its content.
  [[nodiscard]] fs::path marker() const { return cache() / "repositories-checked"; }
  [[nodiscard]] fs::path cache_file() const { return cache() / "vpm-catalog-cache-v7.json.br"; }

  // Hands out plain pointers to the fixture's client and pools, so a context must not outlive the
  // test.
  catalog::CatalogSourcesContext context() {
    catalog::CatalogSourcesContext c;
    c.http = http.client.get();
    auto vpmm = orvandel::commands::environment::vpmm::vpmm_client();
    c.vpmm = vpmm ? vpmm->get() : nullptr;
    // Fills in all endpoints at once, so the changes to single ones have to come after it.
    c.endpoints = catalog::CatalogEndpoints::at(sources.url(""));
    c.endpoints.vpmm_base = service.base();
    // The fake servers stand on loopback, which the build has to be told to accept.
    c.endpoints.allow_private_hosts = true;
    c.workers = &workers;
    c.blocking = &blocking;
    // Reads `now_s` at each call, so a test can move the time after the context has been made.
    c.now = [this] { return catalog_fixture::at(now_s.load()); };
    return c;
  }

  void store_catalog(const catalog::GuiCatalog& stored, std::int64_t written_s) {
    std::string text;
    catalog::write_catalog_json(stored, text);
    ASSERT_TRUE(catalog::write_brotli_cache_file(cache_file(), text));
    // After the write, which would otherwise leave the real time on the file.
    catalog_fixture::set_write_time(cache_file(), written_s);
  }

  [[nodiscard]] std::optional<std::int64_t> marker_time() const {
    struct stat st {};
    // Any failure of `stat` counts as no marker.
    if (::stat(marker().c_str(), &st) != 0) return std::nullopt;
    return st.st_mtim.tv_sec;
  }

  static Texts packages_of(const catalog::GuiCatalog& c) {
    Texts out;
    for (const auto& p : c.packages) {
      // One line for each package in catalog order, such as `com.vonly alpha2 1.0.0 [vpmm]`, so
      // the order of the sources is compared as well.
      out.push_back(fmt::format("{} {} {} [{}]", p.id, p.display_name, p.latest_version, fmt::join(p.sources, ",")));
    }
    return out;
  }
  Texts repositories_of(const catalog::GuiCatalog& c) const {
    Texts out;
    const std::string base = sources.url("");
    for (const auto& r : c.repositories) {
      // Cuts off the server's address, so the expected rows hold a bare path such as
      // `/listing.json`. An address elsewhere stays whole.
      std::string url = r.url.starts_with(base) ? r.url.substr(base.size()) : r.url;
      out.push_back(fmt::format("{} {}/{} [{}]", url, r.name, r.title, fmt::join(r.package_ids, ",")));
    }
    return out;
  }

  // Comes first because the environment variable is made from it, and goes last, when servers and
  // pools are gone.
  orvandel::testing::TempDir dir;
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", (dir.path() / "local").string()};
  support::log::CaptureSink logs;
  // A source that hangs fails within seconds.
  orvandel::state::SharedHttpClient http = *orvandel::state::new_http_client(
      {.connect_timeout = std::chrono::seconds(2), .read_timeout = std::chrono::seconds(2)});
  support::tasks::Pool workers{{.name = "test-worker"}};
  support::tasks::Pool blocking{{.name = "test-blocking"}};
  SourceServer sources;
  vpmm_fixture::FakeVpmm service;
  // Atomic, as the clock may be read on a pool thread while the test moves it.
  std::atomic<std::int64_t> now_s{kNow};
};

TEST_F(CatalogBuild, TheSourcesMergeIntoOneSortedCatalog) {
  // `com.empty` has no version here, which leaves its record open to another source. `com.umlaut`
  // is there for the sort order.
  sources.set("/index.json", "{\"packages\":{" + version_doc("com.all", "1.0.0", "beta") + "," +
                                 R"("com.empty":{"versions":{}},)" + version_doc("com.summ", "2.0.0", "Alpha") + "," +
                                 version_doc("com.umlaut", "1.0.0", "\xC3\x84pfel") + "," +
                                 version_doc("com.zed", "1.0.0", "Zed") + "}}");
  // 9.0.0 is higher than the index's 1.0.0 and still loses: the order of the sources decides which
  // record is kept, not the version.
  service.index_body = "{\"packages\":{" + version_doc("com.all", "9.0.0", "Other") + "," +
                       version_doc("com.vonly", "1.0.0", "alpha2") + "}}";
  // The summary names two repositories. `/LISTING.json/` is a listed address again but for case
  // and slash, and adds no row. `/gone/vpmm-only.json` is new and gets one, although the server
  // has nothing at that path.
  service.listed["other"].push_back(
      {"com.summ", 0,
       vpmm_fixture::version_json("com.summ", "2.0.0",
                                  fmt::format(R"("userRepos":["{}","{}"])", sources.url("/LISTING.json/"),
                                              sources.url("/gone/vpmm-only.json")))});
  sources.set("/list.txt", sources.url("/listing.json"));
  sources.set("/listing.json", repository_index("Listed", {"com.listed"}));
  // `com.all` loses again with its 3.0.0, while 1.5.0 fills the gap that the index left for
  // `com.empty`.
  sources.set("/Custom.json/", "{\"packages\":{" + version_doc("com.all", "3.0.0", "Custom all") + "," +
                                   version_doc("com.empty", "1.5.0", "Now full") + "," +
                                   version_doc("com.custom", "1.0.0", "custom only") + "}}");
  auto ctx = context();
  ctx.endpoints.repository_list_url = sources.url("/list.txt");
  const orvandel::config::CustomDatabase good{.id = "db1", .name = "Good", .url = sources.url("/Custom.json/")};
  // Nothing is served at this path, so the database fails with a 404; the build goes on and logs a
  // warning.
  const orvandel::config::CustomDatabase bad{.id = "db2", .name = "Bad", .url = sources.url("/bad.json")};
  // The custom database's address differs from the listed one only in letter case and a slash.
  sources.set("/list.txt", sources.url("/custom.json") + "\n" + sources.url("/listing.json"));
  // The fake server tells the two spellings apart, so each gives its own packages. The merge joins
  // them under the listed address: `com.first` from the listing, then the three of the custom
  // database.
  sources.set("/custom.json", repository_index("Listed custom", {"com.first"}));

  catalog::CatalogSyncProgress progress([](const auto&) {});
  // Reuse is allowed, but no marker or stored catalog exists yet, so the listings have to be
  // fetched.
  auto built = catalog::build_catalog(ctx, {good, bad}, progress, true);
  ASSERT_TRUE(built) << built.error().text();
  const struct {
    const char* what;
    std::string row;
  } rows[] = {
      {"the catalog index's record, known to all three", "com.all beta 1.0.0 [vpm_catalog,custom:db1,vpmm]"},
      {"an empty latest version replaced by the custom record", "com.empty Now full 1.5.0 [vpm_catalog,custom:db1]"},
      {"in the summaries only", "com.summ Alpha 2.0.0 [vpm_catalog,vpmm]"},
      {"VPMM only", "com.vonly alpha2 1.0.0 [vpmm]"},
      {"custom only", "com.custom custom only 1.0.0 [custom:db1]"},
  };
  const Texts got = packages_of(*built);
  for (const auto& r : rows) EXPECT_THAT(got, ::testing::Contains(r.row)) << r.what;
  Texts names;
  for (const auto& p : built->packages) names.push_back(p.display_name);
  // ASCII letters sort without regard to case, so `alpha2` stands between `Alpha` and `beta`. `Ä`
  // comes after `Zed`, as its first byte is above all of ASCII.
  EXPECT_THAT(names, ElementsAre("Alpha", "alpha2", "beta", "custom only", "Now full", "Zed", "\xC3\x84pfel"));
  // The rows follow the titles and not the list: `/custom.json` is first in the list but second
  // here, since `Listed` sorts before `Listed custom`.
  EXPECT_THAT(repositories_of(*built),
              ElementsAre("/listing.json listing.json/Listed [com.listed]",
                          "/custom.json custom/Listed custom [com.first,com.all,com.empty,com.custom]",
                          "/gone/vpmm-only.json vpmm-only/vpmm-only [com.summ]"));
  EXPECT_THAT(logs.messages(support::log::Level::Warn),
              ElementsAre("catalog: custom database \"Bad\" failed, continuing without it: \"Bad\": the listing "
                          "returned 404 Not Found"));
  EXPECT_EQ(sources.count("/LISTING.json/"), 0U) << "a VPMM address already listed is not probed";

  // Nothing to add from the custom databases or the VPMM data.
  service.listed.clear();
  // The summaries also live in this file, so clearing the service alone could leave `com.summ` and
  // its repository to be read back.
  fs::remove(cache() / "vpmm-summaries-v3.json.br");
  sources.set("/list.txt", sources.url("/listing.json"));
  auto plain = catalog::build_catalog(ctx, {}, progress, false);
  ASSERT_TRUE(plain);
  EXPECT_THAT(repositories_of(*plain), ElementsAre("/listing.json listing.json/Listed [com.listed]"));
}

TEST_F(CatalogBuild, TheMarkerDecidesWhatIsReused) {
  sources.set("/index.json", "{\"packages\":{" + version_doc("com.a", "1.0.0", "A") + "}}");
  sources.set("/stored.json", repository_index("Probed", {"com.p"}));
  sources.set("/empty.json", repository_index("Probed empty", {"com.e"}));
  const std::string list = sources.url("/stored.json") + "\n" + sources.url("/empty.json");
  catalog::GuiCatalog stored;
  // The stored titles and ids differ from the served ones, so a row shows its origin: `Stored
  // [com.s]` was reused, `Probed [com.p]` was fetched.
  stored.repositories = {{sources.url("/stored.json"), "stored", "Stored", {"com.s"}},
                         {sources.url("/empty.json"), "empty", "Empty", {}}};
  const struct {
    const char* name;
    // A marker is fresh for less than 24 hours: at 23 the stored listing is used, at exactly 24 it
    // is fetched again.
    std::optional<std::int64_t> marker_age_s;  // none: no marker
    // The permission given to the build; `reused` below is the outcome expected from it. Reuse
    // needs the permission, a fresh marker and a stored catalog together.
    bool reuse;
    bool stored_catalog;
    bool list_ok;
    bool index_ok;
    bool reused;  // "/stored.json" answered from the stored catalog
    // Follows the list and not the index: a check of the listed repositories writes the marker
    // even in the row whose index fails. A round that reuses, or whose list fails, leaves it as it
    // was.
    bool marker_written;
  } cases[] = {
      {"23 hours", 23 * kHour, true, true, true, true, true, false},
      {"exactly 24 hours", 24 * kHour, true, true, true, true, false, true},
      {"reuse not allowed", kHour, false, true, true, true, false, true},
      {"a fresh marker without a stored catalog", kHour, true, false, true, true, false, true},
      {"the list failing", std::nullopt, true, true, false, true, false, false},
      {"the index failing", std::nullopt, true, true, true, false, false, true},
      {"the index and the list failing", std::nullopt, true, true, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(cache(), ec);
    fs::create_directories(cache());
    if (c.stored_catalog) store_catalog(stored, kNow - kHour);
    const std::int64_t old_marker = kNow - c.marker_age_s.value_or(0);
    if (c.marker_age_s) {
      orvandel::testing::write_file(marker(), "1");
      catalog_fixture::set_write_time(marker(), old_marker);
    }
    sources.set("/list.txt", list);
    auto ctx = context();
    // The other path is not served, so the list fails with a 404. The index is made to fail in the
    // same way.
    ctx.endpoints.repository_list_url = sources.url(c.list_ok ? "/list.txt" : "/no-list.txt");
    if (!c.index_ok) ctx.endpoints.catalog_index_base = sources.url("/no-index");
    // The server's log runs through all rows, so each row compares against its own starting count.
    const std::size_t stored_probes = sources.count("/stored.json");
    const std::size_t empty_probes = sources.count("/empty.json");
    catalog::CatalogSyncProgress progress([](const auto&) {});
    auto built = catalog::build_catalog(ctx, {}, progress, c.reuse);
    EXPECT_EQ(sources.count("/stored.json") - stored_probes, c.reused || !c.list_ok ? 0U : 1U);
    EXPECT_EQ(sources.count("/empty.json") - empty_probes, c.list_ok ? 1U : 0U) << "no package ids: never reused";
    if (c.index_ok) {
      ASSERT_TRUE(built) << built.error().text();
      if (c.list_ok) {
        // The two orders differ because the title decides: `Probed empty` sorts before `Stored`,
        // but after `Probed`.
        if (c.reused) {
          EXPECT_THAT(repositories_of(*built),
                      ElementsAre("/empty.json empty/Probed empty [com.e]", "/stored.json stored/Stored [com.s]"));
        } else {
          EXPECT_THAT(repositories_of(*built),
                      ElementsAre("/stored.json stored/Probed [com.p]", "/empty.json empty/Probed empty [com.e]"));
        }
      }
    } else {
      // Without the index there is no catalog at all, whatever the other sources gave.
      ASSERT_FALSE(built);
      EXPECT_EQ(built.error().text(), "catalog: index returned 404 Not Found");
    }
    const auto written = marker_time();
    if (c.marker_written) {
      ASSERT_TRUE(written);
      // Where no marker stood before, its existence is proof enough; an older one must also have
      // changed its time.
      if (c.marker_age_s) {
        EXPECT_NE(written.value_or(old_marker), old_marker) << "rewritten";
      }
      EXPECT_EQ(orvandel::testing::read_file(marker()), "1");
    } else if (c.marker_age_s) {
      EXPECT_EQ(written, old_marker) << "the marker keeps its time";
    } else {
      EXPECT_FALSE(written);
    }
  }
}

TEST_F(CatalogBuild, AStoreNeverReplacesTheFileOfALaterBuild) {
  catalog::GuiCatalog first;
  first.repositories = {{"https://first.test", "first", "First", {}}};
  catalog::GuiCatalog second;
  second.repositories = {{"https://second.test", "second", "Second", {}}};
  // Drawn in the order the builds begin, so `a` belongs to the older build, whichever store
  // finishes first.
  const std::uint64_t a = catalog::next_catalog_build_number();
  const std::uint64_t b = catalog::next_catalog_build_number();
  std::string first_json;
  catalog::write_catalog_json(first, first_json);
  std::string second_json;
  catalog::write_catalog_json(second, second_json);
  // The later build's store finishes first.
  (void)catalog::store_catalog_cache(blocking, second_json, b).join();
  (void)catalog::store_catalog_cache(blocking, first_json, a).join();
  auto loaded = catalog::load_catalog_cache(blocking, [] { return std::chrono::system_clock::now(); });
  ASSERT_TRUE(loaded);
  // The store with the lower number ran last and still left the newer catalog in place.
  EXPECT_EQ(loaded ? loaded->catalog : catalog::GuiCatalog{}, second);
  // Passing over an outdated store is a normal outcome and not worth a warning.
  EXPECT_TRUE(logs.messages(support::log::Level::Warn).empty());
}

/// The two commands through the dispatcher on the fake shell.
class CatalogFetch : public CatalogBuild {
 protected:
  void SetUp() override {
    // The progress events go to this window, and `events` reads them back from it.
    fake.open_window("main");
    auto& registry = fake.app()->state();
    // The parent of the `Cache` folder, so the configuration is read from the temporary directory
    // too.
    const velmoth_vpm::io::DefaultEnvironmentIo io(dir.path() / "local" / "ZIZevoDudadirEzevavaru");
    (void)registry.manage_shared(std::make_shared<orvandel::state::GuiConfigState>(io, blocking));
    (void)registry.manage(orvandel::state::SharedHttpClient{http.client});
    // The commands find in the registry what a direct build gets from `context`: the same
    // endpoints, HTTP client and clock.
    auto endpoints = context().endpoints;
    endpoints.repository_list_url = sources.url("/list.txt");
    (void)registry.manage(std::move(endpoints));
    (void)registry.manage(catalog::CatalogWallClock{[this] { return catalog_fixture::at(now_s.load()); }});
    catalog::define_catalog_arms(dispatcher, blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
    // The sources offer `com.new` and the stored catalog holds `com.old`, so a reply shows whether
    // it was built or read.
    sources.set("/index.json", "{\"packages\":{" + version_doc("com.new", "1.0.0", "New") + "}}");
    sources.set("/list.txt", sources.url("/repo.json"));
    sources.set("/repo.json", repository_index("Repo", {"com.new"}));
    old_catalog.packages.push_back(catalog::CatalogPackage{.id = "com.old", .display_name = "Old"});
  }

  // Waits for the reply and puts `ok` or `err` before it, so one comparison covers the outcome and
  // the JSON.
  std::string call(std::string name, std::string_view args = "{}") {
    auto got = fake.call(std::move(name), orvandel::testing::j(args)).wait();
    return (got.ok ? "ok " : "err ") + got.json;
  }
  // Gives only what came since the last call: with three events read and a fourth delivered, the
  // next call returns the fourth alone.
  Texts events() {
    Texts out;
    const auto delivered = fake.delivered("main");
    for (std::size_t i = seen_; i < delivered.size(); ++i) out.push_back(delivered[i].payload_json);
    seen_ = delivered.size();
    return out;
  }
  std::string json_of(const catalog::GuiCatalog& c) {
    std::string text;
    catalog::write_catalog_json(c, text);
    return text;
  }
  // Counts both servers, so 0 means that a command was answered without asking any source.
  std::size_t requests() const { return sources.server.requests().size() + service.server.requests().size(); }
  Texts infos() const { return logs.messages(support::log::Level::Info); }

  catalog::GuiCatalog old_catalog;
  orvandel::shell::FakeShell fake;
  orvandel::commands::Dispatcher dispatcher{workers};
  std::size_t seen_ = 0;
};

TEST_F(CatalogFetch, AFreshCacheIsAnsweredAndAStaleOneRebuilt) {
  store_catalog(old_catalog, kNow - 5 * kHour);
  EXPECT_EQ(call("catalog_fetch"), "ok " + json_of(old_catalog));
  EXPECT_EQ(requests(), 0U);
  EXPECT_TRUE(events().empty());
  EXPECT_THAT(infos(), ElementsAre("catalog: using cached index"));

  // The limit is exclusive: at 5 hours the file was still answered, at exactly 6 it no longer is.
  now_s = kNow + kHour;  // the cache is 6 hours old
  // A null `force` counts as false, as the log line checked below shows.
  const std::string rebuilt = call("catalog_fetch", R"({"force":null})");
  EXPECT_THAT(rebuilt, HasSubstr(R"("id":"com.new")"));
  EXPECT_THAT(rebuilt, ::testing::Not(HasSubstr("com.old")));
  const Texts sent = events();
  // At least one step is reported before the closing event.
  ASSERT_GE(sent.size(), 2U);
  EXPECT_EQ(sent.back(), R"({"percent":100.0,"message":"Done"})");
  EXPECT_EQ(infos().back(), fmt::format("catalog: fetching from {} (force=false)", sources.url("")));
  auto stored = catalog::load_catalog_cache(blocking, [this] { return catalog_fixture::at(now_s.load()); });
  ASSERT_TRUE(stored);
  // What was answered and what was stored are the same catalog, compared as JSON text.
  EXPECT_EQ("ok " + json_of(stored ? stored->catalog : catalog::GuiCatalog{}), rebuilt);

  // Forced: no cache read, every repository checked, the marker rewritten.
  catalog_fixture::set_write_time(marker(), kNow - kHour);
  const std::size_t probes = sources.count("/repo.json");
  EXPECT_EQ(call("catalog_fetch", R"({"force":true})"), rebuilt);
  EXPECT_EQ(sources.count("/repo.json"), probes + 1);
  EXPECT_EQ(infos().back(), fmt::format("catalog: fetching from {} (force=true)", sources.url("")));
  struct stat st {};
  ASSERT_EQ(::stat(marker().c_str(), &st), 0);
  EXPECT_NE(st.st_mtim.tv_sec, kNow - kHour);
}

TEST_F(CatalogFetch, StaleWhileRevalidateAnswersAnyCache) {
  // Past the 6 hours at which `catalog_fetch` rebuilds. This command still answers the old
  // catalog, marked as stale, without asking a source.
  store_catalog(old_catalog, kNow - 7 * kHour);
  EXPECT_EQ(call("catalog_fetch_swr"), fmt::format(R"(ok {{"catalog":{},"stale":true}})", json_of(old_catalog)));
  EXPECT_EQ(requests(), 0U);
  EXPECT_TRUE(events().empty());
  EXPECT_THAT(infos(), ElementsAre("catalog: serving stale cache (background refresh will update)"));

  // With nothing left to serve, the command has to build before it can answer.
  fs::remove(cache_file());
  // The new file is written now, by the real clock.
  now_s =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
      60;
  const std::string built = call("catalog_fetch_swr");
  EXPECT_THAT(built, HasSubstr(R"("id":"com.new")"));
  EXPECT_THAT(built, HasSubstr(R"(,"stale":false})"));
  EXPECT_EQ(events().back(), R"({"percent":100.0,"message":"Done"})");
  EXPECT_EQ(infos().back(), fmt::format("catalog: no cache, fetching from {}", sources.url("")));
  // Right after the reply, the next call is answered from the cache.
  const std::size_t before = requests();
  // The whole reply matches, `"stale":false` included.
  EXPECT_EQ(call("catalog_fetch_swr"), built);
  EXPECT_EQ(requests(), before);
  EXPECT_EQ(infos().back(), "catalog: using cached index");
}

TEST_F(CatalogFetch, AFailingIndexOrStoreLeavesTheCacheAlone) {
  store_catalog(old_catalog, kNow - 7 * kHour);
  // The index answers 200 here, so the failure comes from parsing and not from the status.
  sources.set("/index.json", "not json");
  const std::string failed = call("catalog_fetch");
  EXPECT_THAT(failed, HasSubstr(R"(err {"type":"Unrecoverable","message":"catalog: parsing index: )"));
  // The closing event is sent for a failed build too, so whoever shows the progress sees it end.
  EXPECT_EQ(events().back(), R"({"percent":100.0,"message":"Done"})");
  auto kept = catalog::load_catalog_cache(blocking, [this] { return catalog_fixture::at(now_s.load()); });
  ASSERT_TRUE(kept);
  // The failed build neither replaced nor removed the old file, stale as it was.
  EXPECT_EQ(kept ? kept->catalog : catalog::GuiCatalog{}, old_catalog);

  // A file in the cache folder's place: the store fails, the reply does not.
  sources.set("/index.json", "{\"packages\":{" + version_doc("com.new", "1.0.0", "New") + "}}");
  fs::remove_all(cache());
  // An ordinary file where the folder should be keeps the store from creating the cache file.
  orvandel::testing::write_file(cache(), "in the way");
  const std::string built = call("catalog_fetch");
  EXPECT_THAT(built, HasSubstr(R"(ok {"packages":[{"id":"com.new")"));
  (void)catalog::load_catalog_cache(blocking, [this] { return catalog_fixture::at(now_s.load()); });
  const Texts warnings = logs.messages(support::log::Level::Warn);
  // One warning in the whole test: the failed index went to the caller as an error and left no
  // warning in the log.
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_THAT(warnings[0], HasSubstr("catalog: could not write cache: "));
}

TEST_F(CatalogBuild, TheNextStoreReplacesWhatIsInTheCacheFilesPlace) {
  catalog::GuiCatalog stored;
  stored.repositories = {{"https://stored.test", "stored", "Stored", {}}};
  std::string json;
  catalog::write_catalog_json(stored, json);
  const fs::path elsewhere = dir.path() / "elsewhere";
  const struct {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"a folder with content", [](const fs::path& p) { orvandel::testing::write_file(p / "inside" / "x", "x"); }},
      {"a link to a file elsewhere",
       [&](const fs::path& p) {
         // The link's target lies outside the cache folder, so writing through the link would show
         // in its content.
         orvandel::testing::write_file(elsewhere, "kept");
         fs::create_symlink(elsewhere, p);
       }},
      {"a dangling link", [&](const fs::path& p) { fs::create_symlink(dir.path() / "nowhere", p); }},
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(cache(), ec);
    // Removed between the rows, so the check for `elsewhere` further down applies to the row that
    // made it.
    fs::remove(elsewhere, ec);
    fs::create_directories(cache());
    c.make(cache_file());
    (void)catalog::store_catalog_cache(blocking, json, catalog::next_catalog_build_number()).join();
    // `symlink_status` does not follow links. A plain status would also accept a link that leads
    // to a regular file.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cache_file()))) << "the entry itself is a file now";
    auto loaded = catalog::load_catalog_cache(blocking, [] { return std::chrono::system_clock::now(); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded ? loaded->catalog : catalog::GuiCatalog{}, stored);
    if (fs::exists(elsewhere)) {
      EXPECT_EQ(orvandel::testing::read_file(elsewhere), "kept") << "never written through";
    }
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(fs::exists(dir.path() / "nowhere"));
  }
  EXPECT_TRUE(logs.messages(support::log::Level::Warn).empty());
}

/// The commands with one enabled custom database.
class CatalogKeeps : public CatalogFetch {
 protected:
  void SetUp() override {
    // Written before the base `SetUp`, which creates the configuration state.
    orvandel::testing::write_file(
        dir.path() / "local" / "ZIZevoDudadirEzevavaru" / "velmoth" / "gui-config.json",
        fmt::format(R"({{"customDatabases":[{{"id":"db1","name":"Extra","url":"{}","kind":"custom","enabled":true,)"
                    R"("headers":{{}}}}]}})",
                    sources.url("/db.json")));
    CatalogFetch::SetUp();
    // After the base `SetUp`, so that these bodies replace the ones it set.
    sources.set("/index.json", "{\"packages\":{" + version_doc("com.base", "1.0.0", "Base") + "}}");
    service.index_body = "{\"packages\":{" + version_doc("com.base", "1.0.0", "Base") + "," +
                         version_doc("com.vpmm", "1.0.0", "VPMM only") + "}}";
    // Each source brings something of its own, so a loss shows: `com.vpmm` from the VPMM index,
    // `com.second` from the second listing, `com.custom` from the database.
    sources.set("/list.txt", sources.url("/repo.json") + "\n" + sources.url("/second.json"));
    sources.set("/repo.json", repository_index("Repo", {"com.base"}));
    sources.set("/second.json", repository_index("Second", {"com.second"}));
    sources.set("/db.json", "{\"packages\":{" + version_doc("com.base", "1.0.0", "Base") + "," +
                                version_doc("com.custom", "1.0.0", "Custom only") + "}}");
  }
};

TEST_F(CatalogKeeps, AFailedSourceKeepsWhatTheStoredCatalogHadFromIt) {
  const struct {
    const char* name;
    std::string path;           // on the source server; empty: the VPMM index
    std::optional<int> status;  // none: the answer hangs
    // Written as it stands in the JSON reply, hence the backslashes before the quotes.
    std::string unreachable;
  } cases[] = {
      {"the VPMM index answering 500", "", 500, "the VPMM index"},
      {"the repository list answering 500", "/list.txt", 500, "the repository list"},
      {"the repository list hanging", "/list.txt", std::nullopt, "the repository list"},
      {"a listing answering 500", "/second.json", 500, "1 repository"},
      {"a listing hanging", "/second.json", std::nullopt, "1 repository"},
      {"the custom database answering 500", "/db.json", 500, R"(the database \"Extra\")"},
      {"the custom database hanging", "/db.json", std::nullopt, R"(the database \"Extra\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Without this, the first build of a row could fall back on the catalog of the row before.
    fs::remove_all(cache(), ec);
    const std::string good = call("catalog_fetch", R"({"force":true})");
    // These checks make the comparison below mean something: what each source gives must be in the
    // good reply before it can be kept.
    ASSERT_THAT(good, HasSubstr(R"("id":"com.custom")"));
    ASSERT_THAT(good, HasSubstr(R"("sources":["vpm_catalog","custom:db1","vpmm"])"));
    ASSERT_THAT(good, HasSubstr(R"("package_ids":["com.second"])"));
    ASSERT_THAT(good, ::testing::Not(HasSubstr("unreachable")));

    if (c.path.empty()) {
      service.index_status = c.status.value_or(500);
    } else {
      sources.fail(c.path, c.status);
    }
    // Forced, so that neither the cached catalog nor a fresh marker can hide the failing source.
    const std::string failing = call("catalog_fetch", R"({"force":true})");
    // The failing reply is the good one with a field added: the closing brace is cut off, then
    // `,"unreachable":["the repository list"]}` or the like is appended. Any lost package or
    // changed order would break the match.
    EXPECT_EQ(failing, good.substr(0, good.size() - 1) + R"(,"unreachable":[")" + c.unreachable + "\"]}");

    // With every service back, the cached catalog is the first build's (the
    // file carries the real time).
    service.index_status = 200;
    sources.mend();
    // The hanging rows take real seconds, so the clock set at the start may lie behind the file's
    // time. A minute ahead puts the file safely in the past and well within 6 hours.
    now_s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
        60;
    // The reply has no `unreachable` again, so that mark belongs to the failed round and is not
    // handed out with the cached catalog.
    EXPECT_EQ(call("catalog_fetch"), good);
    EXPECT_EQ(infos().back(), "catalog: using cached index");
  }
}

// A list that answers 200 with nothing usable failed to come: what the
// stored catalog had from it is kept and the list is named, as for a 500.
TEST_F(CatalogKeeps, AListAnswering200WithNothingUsableKeepsTheStoredRepositories) {
  const std::string list = sources.url("/repo.json") + "\n" + sources.url("/second.json") + "\n";
  const std::string gz = support::testing::gzipped(list);
  const std::string br = support::testing::brotli_compressed(list);
  using Raw = SourceServer::Raw;
  // Not a type the fake server compresses itself.
  const std::string octets = "application/octet-stream";
  const struct {
    const char* name;
    // In the row with half its lines, `sent` is the length of the first address plus its newline.
    // What arrives is thus a well-formed list of one, and only the announced length shows that the
    // rest is missing.
    Raw answer;
    std::string logged;  // the error record of the list
  } cases[] = {
      {"an empty body", {""}, "catalog: repo dir listed no repository"},
      {"white space", {" \n\t\r\n  \n"}, "catalog: repo dir listed no repository"},
      {"comments only", {"# back soon\n"}, "catalog: repo dir listed no repository"},
      {"an HTML page",
       {"<html><body>" + sources.url("/repo.json") + "</body></html>", "text/html; charset=utf-8"},
       "catalog: repo dir is not a list of repository addresses: the answer is an HTML page (text/html)"},
      {"an HTML page as plain text",
       {"<!DOCTYPE html>\n<html>\n<p>Down for maintenance</p>\n</html>\n"},
       "catalog: repo dir is not a list of repository addresses: no line of it is an http or https address"},
      {"a NUL byte",
       {list + std::string(1, '\0') + "\n"},
       "catalog: repo dir is not a list of repository addresses: the answer holds a NUL byte"},
      {"half its lines, the announced length not reached",
       {list, octets, "", sources.url("/repo.json").size() + 1},
       "catalog: reading repo dir: error reading the response body: "},
      {"a cut gzip stream",
       {gz.substr(0, gz.size() / 2), octets, "gzip"},
       "catalog: reading repo dir: error reading the response body: the gzip stream of the body ended before its end"},
      {"a cut Brotli stream",
       {br.substr(0, br.size() / 2), octets, "br"},
       "catalog: reading repo dir: error reading the response body: the br stream of the body ended before its end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove_all(cache(), ec);
    // Needed before the good build, as the raw answer of the row before still covers `/list.txt`.
    sources.mend();
    const std::string good = call("catalog_fetch", R"({"force":true})");
    ASSERT_THAT(good, HasSubstr(R"("package_ids":["com.second"])"));
    ASSERT_THAT(good, HasSubstr(R"("package_ids":["com.base"])"));
    ASSERT_THAT(good, ::testing::Not(HasSubstr("unreachable")));

    sources.set_raw("/list.txt", c.answer);
    // Several rows expect the same text, so a record left from an earlier one could satisfy the
    // check below.
    logs.clear();
    const std::size_t probes = sources.count("/repo.json") + sources.count("/second.json");
    const std::string failing = call("catalog_fetch", R"({"force":true})");
    // Whatever was wrong with the list, the reply is the same; only the log tells the causes
    // apart.
    EXPECT_EQ(failing, good.substr(0, good.size() - 1) + R"(,"unreachable":["the repository list"]})");
    const Texts errors = logs.messages(support::log::Level::Error);
    EXPECT_THAT(errors, ::testing::Contains(::testing::StartsWith(c.logged)));
    EXPECT_EQ(sources.count("/repo.json") + sources.count("/second.json"), probes) << "no probe of a failed list";
  }

  // A list that really is empty, with no stored catalog: an empty list, no failure.
  catalog::drop_catalog_cache_file();
  sources.mend();
  sources.set_raw("/list.txt", {""});
  // The same body as in the first row, but with nothing stored that it could wipe out, so it is
  // taken at its word.
  const std::string empty = call("catalog_fetch", R"({"force":true})");
  EXPECT_THAT(empty, ::testing::Not(HasSubstr("unreachable")));
  EXPECT_THAT(empty, ::testing::Not(HasSubstr("com.second")));
}

TEST_F(CatalogFetch, AStoreHeldOpenNeitherStallsReadersNorOutlivesADatabaseChange) {
  catalog::GuiCatalog held;
  held.packages.push_back(catalog::CatalogPackage{.id = "com.held", .display_name = "Held"});
  const std::string json = json_of(held);
  // Guards `entered` and `released`, with which the test and the store's file step hand control to
  // each other.
  std::mutex m;
  std::condition_variable cv;
  bool entered = false;
  bool released = false;
  // The file step refers to locals of this test, so the store has to be joined before they go out
  // of scope.
  auto store = catalog::store_catalog_cache(blocking, json, catalog::next_catalog_build_number(),
                                            [&](const fs::path& path, std::string_view bytes) {
                                              {
                                                std::unique_lock lock(m);
                                                // Tells the test that the store has reached its file
                                                // step.
                                                entered = true;
                                                cv.notify_all();
                                                // Holds the store here until the test lets it go.
                                                // Waiting gives up the mutex, without which the test
                                                // could never set `released`.
                                                cv.wait(lock, [&] { return released; });
                                              }
                                              // The real replacement, run after the lock is
                                              // released, so the file does get written in the end.
                                              return catalog::replace_cache_entry(path, bytes);
                                            });
  {
    std::unique_lock lock(m);
    // From here on the store is known to be in progress, so the next call overlaps with it. The
    // predicate covers a notification that came before the wait.
    cv.wait(lock, [&] { return entered; });
  }
  // Answered from the catalog on its way to the file, with no build.
  EXPECT_EQ(call("catalog_fetch_swr"), fmt::format(R"(ok {{"catalog":{},"stale":false}})", json));
  // A build would have asked the sources and answered `com.new` in place of `com.held`.
  EXPECT_EQ(requests(), 0U);

  // A database change while the store is held: once the store has written,
  // the change's deletion follows, and the file is gone.
  auto change = fake.call("custom_database_set_enabled", orvandel::testing::j(R"({"id":"none","enabled":false})"));
  {
    std::lock_guard lock(m);
    // Released only after the change was issued. Waiting for the change before this would block,
    // as its deletion follows the store.
    released = true;
  }
  cv.notify_all();
  (void)store.join();
  // The reply comes once the deletion is done, so the file can be checked right after it.
  EXPECT_EQ(change.wait().json, "null");
  EXPECT_FALSE(fs::exists(cache_file()));

  // A store of a build begun before the change writes nothing either.
  const std::uint64_t before = catalog::next_catalog_build_number();
  (void)fake.call("custom_database_set_enabled", orvandel::testing::j(R"({"id":"none","enabled":true})")).wait();
  (void)catalog::store_catalog_cache(blocking, json, before).join();
  // The number was drawn before the change, which marks the build as older than it; the store
  // therefore ends without creating the file.
  EXPECT_FALSE(fs::exists(cache_file()));
}

}  // namespace catalog_build_test
