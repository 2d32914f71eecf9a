// The VPMM summaries refresh on an injected clock with real cache files, and
// the two VPMM package commands through the dispatcher, against a fake
// service on 127.0.0.1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include <support/testing/scoped_env.hpp>

#include <orvandel/commands/dispatcher.hpp>
#include <orvandel/commands/environment/catalog/arms.hpp>
#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/commands/environment/catalog/endpoints.hpp>
#include <orvandel/commands/environment/vpmm/client.hpp>
#include <orvandel/commands/environment/vpmm/commands.hpp>
#include <orvandel/commands/environment/vpmm/refresh.hpp>
#include <orvandel/shell/fake_backend.hpp>

#include "../../../support/config_text.hpp"
#include "../../../support/temp_dir.hpp"
#include "vpmm_fixture.hpp"

namespace vpmm_refresh_test {

namespace fs = std::filesystem;
namespace vpmm = orvandel::commands::environment::vpmm;
namespace catalog = orvandel::commands::environment::catalog;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vpmm_fixture::Answer;
using vpmm_fixture::FakeVpmm;
using vpmm_fixture::Listed;
using vpmm_fixture::Query;

// One day in milliseconds, the unit of the stored times and of the service's update times.
constexpr std::int64_t kDay = 86'400'000;
// The fixed moment, in milliseconds since the epoch, that the cases count from. Listed packages
// carry it as their update time.
constexpr std::int64_t kF = 1'700'000'000'000;

/// An environment folder of the test's own (through LOCALAPPDATA).
class VpmmEnvironment : public ::testing::Test {
 protected:
  // The path lies under the LOCALAPPDATA value set below, so it must match the place where the
  // code under test looks for its cache.
  [[nodiscard]] fs::path cache() const { return dir.path() / "local" / "ZIZevoDudadirEzevavaru" / "Cache"; }
  [[nodiscard]] fs::path store_path() const { return cache() / "vpmm-summaries-v3.json.br"; }

  // The file is written with the same serialiser and Brotli writer as the real cache. A failed
  // write ends only this helper, not the test that called it.
  void store(const vpmm::SummaryStore& s) const {
    std::string text;
    vpmm::write_summary_store(s, text);
    ASSERT_TRUE(catalog::write_brotli_cache_file(store_path(), text));
  }
  // Reading back from disk checks what a later run would find, not only what the refresh returned.
  [[nodiscard]] vpmm::SummaryStore stored() const { return catalog::read_vpmm_summaries_file(store_path()); }

  static vpmm::VpmmSummary summary(std::string version, std::optional<std::string> updated = std::nullopt) {
    vpmm::VpmmSummary s;
    s.version = std::move(version);
    s.updated_at = std::move(updated);
    return s;
  }

  // The order of these members matters. The folder must exist before `local_env` takes its path,
  // and destruction runs in reverse: the service goes first, then the pools, and the folder last.
  orvandel::testing::TempDir dir;
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", (dir.path() / "local").string()};
  support::log::CaptureSink logs;
  support::tasks::Pool workers{{.name = "test-worker"}};
  support::tasks::Pool blocking{{.name = "test-blocking"}};
  FakeVpmm service;
};

class VpmmRefresh : public VpmmEnvironment {
 protected:
  // Runs one whole refresh with the clock standing still at `now_ms`, so stored times can be
  // compared exactly.
  vpmm::VpmmResults refresh(std::int64_t now_ms) {
    const vpmm::VpmmRefreshContext context{
        .base_url = service.base(), .workers = &workers, .blocking = &blocking, .now = [now_ms] {
          return std::chrono::system_clock::time_point(std::chrono::milliseconds(now_ms));
        }};
    // The lock lets reports arrive on pool threads. The tests read the list only after the refresh
    // has returned.
    catalog::CatalogSyncProgress progress([this](const orvandel::commands::CatalogProgressPayload& p) {
      std::lock_guard lock(reports_mutex);
      reports.push_back(p.message);
    });
    return vpmm::refresh_vpmm_summaries(context, progress);
  }

  // Every package gets the update time kF. The fake service returns packages updated at or after
  // the requested time, and the cases ask for times before kF, so incremental runs get them too.
  void list(const std::string& kind, const std::string& name, std::string_view version = "1.0.0",
            std::string_view more = "") {
    service.listed[kind].push_back(Listed{name, kF, vpmm_fixture::version_json(name, version, more)});
  }

  // The names come in map order, so they are sorted whatever order the service answered in.
  static std::vector<std::string> names(const std::map<std::string, vpmm::VpmmSummary>& m) {
    std::vector<std::string> out;
    out.reserve(m.size());
    for (const auto& [name, s] : m) out.push_back(name);
    return out;
  }

  std::mutex reports_mutex;
  std::vector<std::string> reports;
};

// A refresh is full when nothing is stored or the last full one is more than 7 days (604,800,000
// ms) old; exactly 7 days is still incremental. An incremental one asks from one hour before the
// last synchronisation: a stored kF + 5000 gives kF + 5000 - 3,600,000. Success moves the
// synchronised time to now, and the full time only after a full run. One failing kind leaves both
// times as they were.
TEST_F(VpmmRefresh, TheStoredTimesDecideTheSynchronisation) {
  const struct {
    const char* name;
    std::optional<std::pair<std::int64_t, std::int64_t>> stored;  // synced, full
    std::int64_t now;
    const char* failing_kind;         // answers 503
    std::optional<std::string> from;  // none: full
    std::int64_t synced_after;
    std::int64_t full_after;
    // Only a complete full run can tell that a package is gone. Incremental runs, and a full run
    // with a failing kind, keep it.
    bool keeps_gone;  // a stored package the service no longer lists
  } cases[] = {
      {"first run", std::nullopt, kF, nullptr, std::nullopt, kF, kF, false},
      {"exactly 7 days", std::pair{kF + 5000, kF}, kF + 604'800'000, nullptr, std::to_string(kF + 5000 - 3'600'000),
       kF + 604'800'000, kF, true},
      {"7 days and 1 ms", std::pair{kF + 5000, kF}, kF + 604'800'001, nullptr, std::nullopt, kF + 604'800'001,
       kF + 604'800'001, false},
      {"a full time in the future", std::pair{kF, kF}, kF - kDay, nullptr, std::to_string(kF - 3'600'000), kF - kDay,
       kF, true},
      {"never synced since the full one", std::pair{0, kF}, kF + 1, nullptr, "-3600000", kF + 1, kF, true},
      {"a full one with a failing kind", std::pair{kF, kF}, kF + 8 * kDay, "world", std::nullopt, kF, kF, true},
      {"an incremental one with a failing kind", std::pair{kF, kF}, kF + kDay, "other", std::to_string(kF - 3'600'000),
       kF, kF, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Without this, the store left by the previous case would decide the kind of refresh, and
    // "first run" would not be one.
    fs::remove_all(cache(), ec);
    service.listed.clear();
    list("avatar", "a");
    list("world", "w");
    list("other", "o");
    if (c.stored) {
      vpmm::SummaryStore s;
      s.synced_at_ms = c.stored->first;
      s.full_at_ms = c.stored->second;
      s.packages["gone"] = summary("0.1.0");
      s.dependents["gone"] = vpmm::DependentInfo{"Gone", "0.1.0", {}, {}};
      // An older version than the listed 1.0.0 shows later whether "w" was replaced or kept.
      s.packages["w"] = summary("0.9.0");
      store(s);
    }
    // A std::string may not be built from a null pointer. The empty text matches none of the three
    // kinds that a refresh asks for.
    const std::string failing = c.failing_kind ? c.failing_kind : "";
    service.script = [failing](const Query& q, std::size_t) -> std::optional<Answer> {
      if (q.kind == failing) return Answer{503, ""};
      return std::nullopt;
    };
    // The service keeps the queries of earlier cases, so this mark separates the ones that belong
    // to this refresh.
    const std::size_t before = service.queries().size();
    const vpmm::VpmmResults results = refresh(c.now);

    const auto queries = service.queries();
    std::vector<std::string> kinds;
    for (std::size_t i = before; i < queries.size(); ++i) {
      kinds.push_back(queries[i].kind);
      // In a full run the parameter must be absent, which an empty optional checks; a time of 0
      // would not match.
      EXPECT_EQ(queries[i].updated_at_from, c.from) << queries[i].kind;
    }
    // Sorting leaves the arrival order of the kinds out of the check. Exactly one query per kind
    // also means that a 503 is not retried.
    std::sort(kinds.begin(), kinds.end());
    EXPECT_THAT(kinds, ElementsAre("avatar", "other", "world"));

    const vpmm::SummaryStore after = stored();
    EXPECT_EQ(after.synced_at_ms, c.synced_after);
    EXPECT_EQ(after.full_at_ms, c.full_after);
    // The returned summaries and the file must agree even after a partial failure.
    EXPECT_EQ(results.summaries, after.packages);
    EXPECT_EQ(results.summaries.contains("gone"), c.keeps_gone);
    EXPECT_EQ(after.dependents.contains("gone"), c.keeps_gone);
    // What was read is in, whatever else failed.
    EXPECT_TRUE(results.summaries.contains("a"));
    // A failed kind's packages keep their stored state: "w" stays at 0.9.0 when "world" fails.
    if (failing != "world") {
      EXPECT_EQ(results.summaries.at("w").version, "1.0.0");
    } else {
      EXPECT_EQ(results.summaries.at("w").version, "0.9.0");
    }
  }
}

TEST_F(VpmmRefresh, ReportsItsPhaseAndLetsTheLaterKindWin) {
  list("avatar", "dup", "1.0.0", R"("kind":"avatar","userRepos":["https://a.test/index.json"])");
  list("other", "dup", "3.0.0", R"("kind":"other","vpm":{"displayName":"Later"})");
  list("world", "solo", "2.0.0");
  const vpmm::VpmmResults results = refresh(kF);
  // Three records but two packages, since "dup" is listed under two kinds.
  ASSERT_EQ(results.summaries.size(), 2U);
  EXPECT_EQ(results.summaries.at("dup").version, "3.0.0");
  EXPECT_EQ(results.summaries.at("dup").kind, "other");
  const auto after = stored();
  EXPECT_EQ(after.dependents.at("dup").display_name, "Later");
  // The later record replaces the earlier one whole and is not merged with it. The avatar record's
  // repository is therefore gone here, and the repository list below is empty.
  EXPECT_TRUE(after.dependents.at("dup").user_repos.empty());
  EXPECT_TRUE(results.repo_packages.empty());
  // Only the first and last messages are fixed; the number of reports between them is left open.
  ASSERT_GE(reports.size(), 2U);
  EXPECT_EQ(reports.front(), "Reading VPMM results");
  EXPECT_EQ(reports.back(), "VPMM results ready");
}

TEST_F(VpmmRefresh, RepositoryListsFollowTheDependents) {
  list("avatar", "a", "1.0.0",
       R"("userRepos":["https://one.test/i.json","https://one.test/i.json","https://two.test/i.json"])");
  list("world", "b", "1.0.0", R"("userRepos":["https://two.test/i.json"])");
  const vpmm::VpmmResults results = refresh(kF);
  ASSERT_EQ(results.repo_packages.size(), 2U);
  // A repository named twice in one record lists the package twice; duplicates are not removed.
  EXPECT_THAT(results.repo_packages.at("https://one.test/i.json"), ElementsAre("a", "a"));
  EXPECT_THAT(results.repo_packages.at("https://two.test/i.json"), ElementsAre("a", "b"));
}

TEST_F(VpmmRefresh, OnlyTheOldFoldersThemselvesAreDeleted) {
  const fs::path outside = dir.path() / "outside";
  orvandel::testing::write_file(outside / "keep.txt", "kept");
  // First: a folder and a plain file.
  orvandel::testing::write_file(cache() / "vpmm-packages" / "deep" / "x.json", "{}");
  // A plain file under one of the old folder names must survive, since only real folders are
  // deleted.
  orvandel::testing::write_file(cache() / "vpmm-latest", "plain");
  (void)refresh(kF);
  EXPECT_FALSE(fs::exists(cache() / "vpmm-packages"));
  EXPECT_EQ(orvandel::testing::read_file(cache() / "vpmm-latest"), "plain");
  // Then: a link to a folder elsewhere, and a folder.
  fs::create_directory_symlink(outside, cache() / "vpmm-packages");
  // The plain file has to go first, or the folder of the same name could not be created.
  fs::remove(cache() / "vpmm-latest");
  orvandel::testing::write_file(cache() / "vpmm-latest" / "y.json", "{}");
  (void)refresh(kF);
  // The link stays and the folder behind it is untouched. A deletion that followed the link would
  // have removed keep.txt.
  EXPECT_TRUE(fs::is_symlink(cache() / "vpmm-packages"));
  EXPECT_EQ(orvandel::testing::read_file(outside / "keep.txt"), "kept");
  EXPECT_FALSE(fs::exists(cache() / "vpmm-latest"));
}

TEST_F(VpmmRefresh, AnUnwritableCacheLeavesTheResultAsItWas) {
  list("avatar", "a", "1.0.0", R"("userRepos":["https://one.test/i.json"])");
  // A file where the cache folder goes: the write fails.
  std::error_code ec;
  fs::remove_all(cache(), ec);
  // The cache folder's own path is now a file, so no cache file can be created beneath it.
  orvandel::testing::write_file(cache(), "in the way");
  const vpmm::VpmmResults blocked = refresh(kF);
  EXPECT_TRUE(fs::is_regular_file(cache()));
  // The file must go before the next step, which creates a folder at the same path.
  fs::remove(cache());
  // A folder with something in it where the file goes gives way.
  orvandel::testing::write_file(store_path() / "in-the-way", "x");
  const vpmm::VpmmResults written = refresh(kF);
  EXPECT_TRUE(fs::is_regular_file(store_path()));
  // A failed write changes nothing in the returned result, and it raises no warning either.
  EXPECT_EQ(blocked, written);
  EXPECT_THAT(names(blocked.summaries), ElementsAre("a"));
  EXPECT_TRUE(logs.messages(support::log::Level::Warn).empty());
}

/// The two commands through the dispatcher on the fake shell.
class VpmmCommands : public VpmmEnvironment {
 protected:
  // The lookup's time limit: a loaded machine's answers take far less than the
  // default, a test of the limit itself sets a short one.
  void start(std::string base, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    // Call this before any command: it registers the service address and the time limit as shared
    // state, then the commands, then the handler that passes calls to the dispatcher.
    fake.open_window("main");
    auto& registry = fake.app()->state();
    (void)registry.manage(catalog::CatalogEndpoints::at(base));
    (void)registry.manage(vpmm::VpmmLookupLimits{limit});
    catalog::define_catalog_arms(dispatcher, blocking);
    orvandel::commands::install_command_handler(*fake.app(), dispatcher);
  }
  // Blocks until the answer has arrived, so a test can check logs and queries straight after it.
  orvandel::shell::FakeAnswer call(std::string name, std::string_view args = "{}") {
    return fake.call(std::move(name), orvandel::testing::j(args)).wait();
  }
  // The id is pasted into the JSON text unescaped, so test ids must not contain quotes or
  // backslashes.
  std::string lookup(std::string_view id) {
    auto got = call("vpmm_package_repo_url", fmt::format(R"({{"packageId":"{}"}})", id));
    return (got.ok ? "ok " : "err ") + got.json;
  }

  orvandel::shell::FakeShell fake;
  // It runs on the base class's `workers`, which are built before it and destroyed after it.
  orvandel::commands::Dispatcher dispatcher{workers};
};

TEST_F(VpmmCommands, UpdatedDatesComeFromTheCache) {
  start(service.base());
  // With no cache file yet, the answer is an empty object and not an error.
  EXPECT_EQ(call("vpmm_package_updated_dates").json, "{}");
  vpmm::SummaryStore s;
  s.packages["b.dated"] = summary("1", "2024-05-01T10:00:00Z");
  s.packages["a.undated"] = summary("1");
  // The date text is passed on unparsed, so "yesterday" comes back as it is. The undated package
  // is left out, not given as null.
  s.packages["c.dated"] = summary("2", "yesterday");
  store(s);
  auto got = call("vpmm_package_updated_dates");
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.json, R"({"b.dated":"2024-05-01T10:00:00Z","c.dated":"yesterday"})");
  // The dates come from the file alone; the service is not asked.
  EXPECT_TRUE(service.queries().empty());
}

TEST_F(VpmmCommands, TheLookupAnswersTheFirstWebAddress) {
  start(service.base());
  service.lookups = {
      {"null-results", {200, R"({"results":null})"}},
      {"empty-results", {200, R"({"results":[]})"}},
      {"second",
       {200, R"({"results":[{"userRepos":[]},{"userRepos":["https://a.test/i.json","https://b.test/i.json"]}]})"}},
      {"no-key", {200, R"({"other":[]})"}},
      {"array-form", {200, R"([[[["https://c.test/i.json"]]]])"}},
      {"not-web",
       {200,
        R"x({"results":[{"userRepos":["javascript:alert(1)","not a url","file:///etc/passwd"]},{"userRepos":["/rel"]}]})x"}},
      {"passed-over", {200, R"({"results":[{"userRepos":["vpm://x","http://d.test/i.json"]}]})"}},
      {"repeated", {200, R"({"results":[],"results":[]})"}},
      {"broken", {500, R"({"results":[{"userRepos":["https://e.test/i.json"]}]})"}},
      {"a b~c", {200, R"({"results":[{"userRepos":["https://f.test/i.json"]}]})"}},
  };
  const struct {
    const char* id;
    std::string expected;
  } cases[] = {
      {"null-results", "ok null"},
      {"empty-results", "ok null"},
      {"second", R"(ok "https://a.test/i.json")"},
      {"no-key", "ok null"},
      {"array-form", R"(ok "https://c.test/i.json")"},
      {"not-web", "ok null"},
      {"passed-over", R"(ok "http://d.test/i.json")"},
      {"repeated", "ok null"},
      {"missing", "ok null"},
      {"broken", "ok null"},
      {"a b~c", R"(ok "https://f.test/i.json")"},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.id), c.expected) << c.id;
  EXPECT_TRUE(logs.records().empty()) << "none of these logs";
  // The last lookup was "a b~c": the space is sent as %20 and the tilde as %7E.
  EXPECT_EQ(service.queries().back().target, "/api/search/packages?name=a%20b%7Ec&latestOnly=true&includeFiles=false");
}

TEST_F(VpmmCommands, ALookupPastItsTimeLimitFailsAndGivesBackItsRequestSlot) {
  start(service.base(), std::chrono::milliseconds(300));
  // The service answers only once the lookup has given up on it.
  std::promise<void> gave_up;
  // The script is stored in a std::function, which must be copyable. A plain future is not, so the
  // script holds a shared one.
  std::shared_future<void> released = gave_up.get_future().share();
  service.script = [released](const Query&, std::size_t) -> std::optional<Answer> {
    (void)released.wait_for(std::chrono::seconds(30));
    return Answer{200, R"({"results":[]})"};
  };
  const std::string slow = lookup("slow");
  // Releases the waiting request handler; otherwise it would hold up the server's stop until its
  // own 30 seconds ran out.
  gave_up.set_value();
  EXPECT_THAT(slow, HasSubstr(R"(err {"type":"Unrecoverable","message":"vpmm: repo lookup for slow: )"));
  EXPECT_EQ(logs.messages(support::log::Level::Warn).size(), 1U);
  // A slot still held by the abandoned request would leave fewer than 3 free and slow later
  // lookups.
  EXPECT_EQ(vpmm::vpmm_request_limiter().available(), 3U);
}

TEST_F(VpmmCommands, ARefusedLookupFailsWithTheTextOfItsWarning) {
  // Nothing listens on this port, so the connection itself fails and the fixture's service is not
  // involved.
  start(fmt::format("http://127.0.0.1:{}", support::testing::refused_port()));
  auto got = call("vpmm_package_repo_url", R"({"packageId":"com.x"})");
  ASSERT_FALSE(got.ok);
  const auto warnings = logs.messages(support::log::Level::Warn);
  // The check is fatal because the next lines read the first warning.
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_THAT(warnings[0], HasSubstr("vpmm: repo lookup for com.x: "));
  // The caller gets the same text that was logged. It is compared unescaped, so this holds only
  // while the text has no character that JSON must escape.
  EXPECT_EQ(got.json, fmt::format(R"({{"type":"Unrecoverable","message":"{}"}})", warnings[0]));
  EXPECT_EQ(vpmm::vpmm_request_limiter().available(), 3U);
}

}  // namespace vpmm_refresh_test
