// The VPMM search API's side of the program: page and lookup addresses, the
// page reader, one kind's paging against a fake service on 127.0.0.1, and
// the process-wide bound of requests.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include <support/log/log.hpp>

#include <orvandel/commands/environment/vpmm/client.hpp>
#include <orvandel/commands/environment/vpmm/commands.hpp>
#include <orvandel/commands/environment/vpmm/sync.hpp>

#include "vpmm_fixture.hpp"

namespace vpmm_sync_test {

namespace vpmm = orvandel::commands::environment::vpmm;
using orvandel::commands::environment::catalog::CatalogSyncProgress;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vpmm_fixture::Answer;
using vpmm_fixture::FakeVpmm;
using vpmm_fixture::Listed;
using vpmm_fixture::Query;

using Texts = std::vector<std::string>;

TEST(VpmmAddresses, PagesAndLookupsAreBuiltFromTheirParts) {
  // Ends at kind= so that each case adds its own tail. The parts after it have a set order, the
  // kind, the start time, the cursor, and one given as nullopt is left out of the address.
  const std::string fixed =
      "https://s.test/api/search/packages?latestOnly=true&includeFiles=true&sort=name&limit=200&kind=";
  const struct {
    const char* name;
    std::string got;
    // The kind goes in as it is, space included, while the cursor and the looked-up name are
    // percent-encoded byte by byte: a space becomes %20 and not +, and ~ becomes %7E although URLs
    // allow it bare.
    std::string expected;
  } cases[] = {
      {"no start time, no cursor", vpmm::vpmm_page_url("https://s.test", "avatar", std::nullopt, std::nullopt),
       fixed + "avatar"},
      {"the kind as it is", vpmm::vpmm_page_url("https://s.test", "a b", std::nullopt, std::nullopt), fixed + "a b"},
      {"a start time and a cursor", vpmm::vpmm_page_url("https://s.test", "world", 1700000000000, "n x~y"),
       fixed + "world&updatedAtFrom=1700000000000&cursor=n%20x%7Ey"},
      {"a negative start time", vpmm::vpmm_page_url("https://s.test", "other", -3600000, std::nullopt),
       fixed + "other&updatedAtFrom=-3600000"},
      {"a cursor with a non-ASCII letter", vpmm::vpmm_page_url("https://s.test", "other", std::nullopt, "\xC3\xA9"),
       fixed + "other&cursor=%C3%A9"},
      {"the lookup", vpmm::vpmm_lookup_url("https://s.test", "com.a b~c"),
       "https://s.test/api/search/packages?name=com.a%20b%7Ec&latestOnly=true&includeFiles=false"},
      {"kept unchanged", vpmm::percent_encode_query_value("AZaz09-._"), "AZaz09-._"},
      {"reserved and control bytes", vpmm::percent_encode_query_value("a&b=c/d?+%\n"), "a%26b%3Dc%2Fd%3F%2B%25%0A"},
      {"the empty text", vpmm::percent_encode_query_value(""), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
}

/// The entries of a page body in a short form: name, counts, checks,
/// display name, deps and repositories.
std::string entries_of(const std::string& body) {
  // Flattens a page to one text so that good and failing pages can share a table. An absent
  // optional prints as -, an empty list as nothing, and a page without entries gives the empty
  // text.
  auto parsed = vpmm::parse_vpmm_page(body);
  if (!parsed) return "error " + std::string(parsed.error().text());
  std::string out;
  for (const auto& e : *parsed) {
    const auto& s = e.summary;
    // The first row below gives [a|1|1/1/2|E1,E2|-||-|-|-|a||]: one pass, one warning, two errors
    // with their class names, and the status PASS counted nowhere because the match is exact in
    // case. The a near the end is the display name, which falls back to the package name.
    out +=
        fmt::format("[{}|{}|{}/{}/{}|{}|{}|{}|{}|{}|{}|{}|{}|{}]", e.name, s.version, s.tests_passed, s.tests_warned,
                    s.tests_failed, fmt::join(s.failed_checks, ","),
                    s.compile_verified ? (*s.compile_verified ? "T" : "F") : "-", fmt::join(s.unity_eras, ","),
                    s.kind.value_or("-"), s.size ? std::to_string(*s.size) : "-", s.updated_at.value_or("-"),
                    e.dependent.display_name, fmt::join(e.dependent.deps, ","), fmt::join(e.dependent.user_repos, ","));
  }
  return out;
}

TEST(VpmmPages, ReadingTurnsVersionsIntoEntries) {
  support::log::CaptureSink logs;
  const struct {
    const char* name;
    // A result with no name or an empty one is skipped and the page goes on. A result without a
    // version or with a null name fails the whole page, and a good entry before it is lost too.
    std::string body;
    std::string expected;
  } cases[] = {
      {"the statuses counted exactly",
       R"({"results":[{"name":"a","version":"1","tests":[{"class":"P","status":"pass"},{"class":"W","status":"warning"},)"
       R"({"class":"E1","status":"error"},{"class":"E2","status":"error"},{"class":"X","status":"PASS"}]}]})",
       "[a|1|1/1/2|E1,E2|-||-|-|-|a||]"},
      {"every field",
       R"({"total":3,"results":[{"version":"2.0.0","compatVerified":true,"updatedAt":"2024-01-02T00:00:00Z",)"
       R"("vpm":{"displayName":"Nice","vpmDependencies":{"d1":"1","d2":"2"}},"compatUnityEras":["2022"],)"
       R"("name":"b","tests":[],"size":42,"userRepos":["https://r.test/index.json"],"kind":"avatar","extra":[1]}],"nextCursor":"x"})",
       "[b|2.0.0|0/0/0||T|2022|avatar|42|2024-01-02T00:00:00Z|Nice|d1,d2|https://r.test/index.json]"},
      {"the array forms", R"({"results":[["1",false,null,null,null,"c",[["K","error"]],null,null,null]]})",
       "[c|1|0/0/1|K|F||-|-|-|c||]"},
      {"a missing or empty name skipped, a space kept",
       R"({"results":[{"version":"1"},{"name":"","version":"1"},{"name":" ","version":"1"}]})",
       "[ |1|0/0/0||-||-|-|-| ||]"},
      {"a blank display name and a missing vpm",
       R"({"results":[{"name":"d","version":"1","vpm":{"displayName":" \u3000"}},{"name":"e","version":"1"}]})",
       "[d|1|0/0/0||-||-|-|-|d||][e|1|0/0/0||-||-|-|-|e||]"},
      {"a display name kept untrimmed", R"({"results":[{"name":"f","version":"1","vpm":{"displayName":" F "}}]})",
       "[f|1|0/0/0||-||-|-|-| F ||]"},
      {"null lists",
       R"({"results":[{"name":"g","version":"1","tests":null,"userRepos":null,"compatUnityEras":null,"compatVerified":null,"vpm":null}]})",
       "[g|1|0/0/0||-||-|-|-|g||]"},
      {"null results", R"({"results":null})", ""},
      {"no results", R"({"total":0})", ""},
      {"a version without one", R"({"results":[{"name":"a","version":"1"},{"name":"b"}]})",
       "error vpmm: parsing sync page failed: results[1]: missing field `version` at line 1 column 51"},
      {"a name of null", R"({"results":[{"name":null,"version":"1"}]})",
       "error vpmm: parsing sync page failed: results[0].name: invalid type: null, expected a string at line 1 column "
       "24"},
      {"a repeated key", R"({"results":[],"results":[]})",
       "error vpmm: parsing sync page failed: duplicate field `results` at line 1 column 23"},
      {"trailing text", R"({"results":[]} x)",
       "error vpmm: parsing sync page failed: trailing characters at line 1 column 16"},
      {"a test without a status", R"({"results":[{"name":"a","version":"1","tests":[{"class":"c"}]}]})",
       "error vpmm: parsing sync page failed: results[0].tests[0]: missing field `status` at line 1 column 60"},
  };
  // Five rows expect an error, and the warning count below has to match that number, so a new
  // failing row raises it by one.
  for (const auto& c : cases) EXPECT_EQ(entries_of(c.body), c.expected) << c.name;
  // Each failure is logged as a warning of its own.
  EXPECT_EQ(logs.messages(support::log::Level::Warn).size(), 5U);
}

/// One kind's paging against the fake service, with the progress reports
/// and warnings it made.
class VpmmPaging : public ::testing::Test {
 protected:
  struct Run {
    vpmm::VpmmKindResult result;
    Texts reports;
  };

  Run sync(const std::string& kind, std::optional<std::int64_t> start = std::nullopt) {
    Run run;
    // Declared before progress, as is run, so both outlive the callback that refers to them. The
    // lock guards reports in case a report arrives on another thread.
    std::mutex m;
    CatalogSyncProgress progress([&](const orvandel::commands::CatalogProgressPayload& p) {
      std::lock_guard lock(m);
      run.reports.push_back(fmt::format("{:.2f} {}", p.percent, p.message));
    });
    // counters belongs to the fixture and not to one run, so a test that calls sync several times
    // has to reset it between calls to see the numbers of a single run.
    run.result =
        vpmm::sync_vpmm_kind({.base_url = service.base(), .blocking = &blocking}, start, kind, counters, progress);
    return run;
  }

  /// `n` packages of `kind` named kind-0000, kind-0001, ...
  void list(const std::string& kind, int n) {
    for (int i = 0; i < n; ++i) {
      const std::string name = fmt::format("{}-{:04}", kind, i);
      service.listed[kind].push_back(Listed{name, i, vpmm_fixture::version_json(name)});
    }
  }

  static Texts names(const vpmm::VpmmKindResult& r) {
    Texts out;
    for (const auto& e : r.entries) out.push_back(e.name);
    return out;
  }

  Texts warnings() const { return logs.messages(support::log::Level::Warn); }

  support::log::CaptureSink logs;
  support::tasks::Pool blocking{{.name = "test-blocking"}};
  vpmm::VpmmPageCounters counters;
  FakeVpmm service;
};

TEST_F(VpmmPaging, TheFirstTotalGivesThePageEstimate) {
  const struct {
    const char* total;  // "" leaves it out
    // One page holds 200 packages, so the estimate is the total divided by 200, rounded up, with 1
    // as the least: 401 gives 3, 200 gives 1, 201 gives 2. The largest 64-bit total would need
    // more pages than 32 bits can count and stops at 4294967295.
    std::uint32_t expected;
  } cases[] = {
      {"401", 3}, {"0", 1}, {"null", 1}, {"", 1}, {"200", 1}, {"201", 2}, {"18446744073709551615", 4294967295U}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    // The counters and the service outlive a round, so each row starts from zero with a single
    // package listed.
    counters.expected = 0;
    counters.read = 0;
    service.listed.clear();
    service.total_text["avatar"] = c.total;
    service.listed["avatar"].push_back(Listed{"one", 0, vpmm_fixture::version_json("one")});
    const Run run = sync("avatar");
    // A huge total does not keep the paging going: one page without a next cursor makes a complete
    // kind.
    EXPECT_TRUE(run.result.complete);
    EXPECT_EQ(counters.expected.load(), c.expected);
    EXPECT_EQ(counters.read.load(), 1U);
  }
}

TEST_F(VpmmPaging, PagesAreFollowedByCursorAndReportedOneByOne) {
  list("world", 601);  // four pages
  // Less than the 601 really served, so 3 pages are expected and a fourth arrives. In the reports
  // below the percentage is 30 times read over expected: 1/3 gives 10.00 and 3/3 gives 30.00. The
  // fourth page lifts the expected count to 4, which gives 30.00 again.
  service.total_text["world"] = "401";
  const Run run = sync("world", -1234);
  EXPECT_TRUE(run.result.complete);
  ASSERT_EQ(run.result.entries.size(), 601U);
  EXPECT_EQ(run.result.entries.front().name, "world-0000");
  EXPECT_EQ(run.result.entries.back().name, "world-0600");
  const auto pages = service.pages_of("world");
  ASSERT_EQ(pages.size(), 4U);
  // The start time must go out with each page, not just the first, or later pages would be asked
  // for under another filter.
  for (const Query& q : pages) {
    EXPECT_EQ(q.updated_at_from, "-1234");
    EXPECT_EQ(q.limit, "200");
  }
  EXPECT_EQ(pages[0].cursor, std::nullopt);
  EXPECT_EQ(pages[1].cursor, "c200");
  EXPECT_EQ(pages[3].cursor, "c600");
  // A later total changes nothing: 3 expected, then 4 of 4.
  EXPECT_THAT(run.reports, ElementsAre("10.00 Reading VPMM results (1/3)", "20.00 Reading VPMM results (2/3)",
                                       "30.00 Reading VPMM results (3/3)", "30.00 Reading VPMM results (4/4)"));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(VpmmPaging, AnEmptyCursorEndsThePagingLikeAMissingOne) {
  for (const char* cursor : {R"("")", "null"}) {
    SCOPED_TRACE(cursor);
    const std::size_t before = service.queries().size();
    service.script = [&](const Query&, std::size_t) {
      return Answer{200, fmt::format(R"({{"results":[{}],"nextCursor":{}}})", vpmm_fixture::version_json("p"), cursor)};
    };
    const Run run = sync("other");
    EXPECT_TRUE(run.result.complete);
    EXPECT_THAT(names(run.result), ElementsAre("p"));
    EXPECT_EQ(service.queries().size(), before + 1);
  }
}

TEST_F(VpmmPaging, AFailedPageStopsTheKindAndKeepsEarlierPages) {
  list("avatar", 450);
  const struct {
    int status;
    const char* returned;
  } cases[] = {{404, "404 Not Found"}, {503, "503 Service Unavailable"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    logs.clear();
    // Returning nullopt leaves the request to the service's normal answer, so of the pages with
    // 200, 200 and 50 packages the second is the one that fails. The return type is spelled out
    // because the two returns differ in type.
    service.script = [&](const Query& q, std::size_t) -> std::optional<Answer> {
      if (q.cursor == "c200") return Answer{c.status, "<html>down</html>"};
      return std::nullopt;
    };
    const Run run = sync("avatar");
    EXPECT_FALSE(run.result.complete);
    EXPECT_EQ(run.result.entries.size(), 200U);
    // The same text appears in two warnings: on its own for the request, and quoted as the cause
    // when the kind is given up.
    const std::string returned = fmt::format("vpmm: sync request returned {}", c.returned);
    EXPECT_THAT(warnings(), ElementsAre(returned, fmt::format("vpmm: sync of avatar stopped early: Unrecoverable "
                                                              "{{ message: \"{}\" }}",
                                                              returned)));
  }
}

TEST_F(VpmmPaging, ARefusedConnectionStopsTheKind) {
  const Run run = [&] {
    Run r;
    CatalogSyncProgress progress([](const auto&) {});
    r.result = vpmm::sync_vpmm_kind(
        {.base_url = fmt::format("http://127.0.0.1:{}", support::testing::refused_port()), .blocking = &blocking},
        std::nullopt, "avatar", counters, progress);
    return r;
  }();
  EXPECT_FALSE(run.result.complete);
  EXPECT_TRUE(run.result.entries.empty());
  const Texts w = warnings();
  ASSERT_EQ(w.size(), 2U);
  EXPECT_THAT(w[0], HasSubstr("vpmm: sync request failed: "));
  EXPECT_THAT(w[1],
              HasSubstr("vpmm: sync of avatar stopped early: Unrecoverable { message: \"vpmm: sync request failed: "));
  EXPECT_EQ(counters.read.load(), 0U);
}

TEST_F(VpmmPaging, UnreadablePagingFieldsStopThePagingUncounted) {
  list("world", 450);
  service.script = [&](const Query& q, std::size_t) -> std::optional<Answer> {
    // The status is 200, so the request itself succeeds and the failure comes from reading the
    // body. Without a readable next cursor there is nowhere to go on to, and the page is not
    // counted as read.
    if (q.cursor == "c200") return Answer{200, "<html>not json</html>"};
    return std::nullopt;
  };
  const Run run = sync("world");
  EXPECT_FALSE(run.result.complete);
  EXPECT_EQ(run.result.entries.size(), 200U);
  EXPECT_EQ(counters.read.load(), 1U);
  EXPECT_EQ(service.pages_of("world").size(), 2U);
  EXPECT_THAT(warnings(), ElementsAre("vpmm: reading paging info for world failed: expected value at line 1 column 1"));
}

TEST_F(VpmmPaging, AnUnreadableResultLosesItsPageOnly) {
  list("other", 450);
  service.script = [&](const Query& q, std::size_t) -> std::optional<Answer> {
    if (q.cursor == "c200") {
      // The body is valid JSON with a usable next cursor, so the paging can go on to c400 although
      // one result cannot be read.
      return Answer{200, R"({"results":[{"name":"ok","version":"1"},{"name":"no-version"}],"nextCursor":"c400"})"};
    }
    return std::nullopt;
  };
  const Run run = sync("other");
  // Reaching the last page is not enough to be complete; a lost page clears the flag.
  EXPECT_FALSE(run.result.complete);
  // 200 from the first page and 50 from the third. The whole second page is dropped, the readable
  // ok included, so entry 200 is already other-0400.
  EXPECT_EQ(run.result.entries.size(), 250U);
  EXPECT_EQ(run.result.entries[200].name, "other-0400");
  EXPECT_EQ(service.pages_of("other").size(), 3U);
  const Texts w = warnings();
  ASSERT_EQ(w.size(), 1U);
  EXPECT_THAT(w[0], HasSubstr("vpmm: parsing sync page failed: results[1]: missing field `version`"));
}

TEST_F(VpmmPaging, ARepeatedCursorEndsThePaging) {
  // The first request has no cursor and is given "again"; the second asks with "again" and is
  // given it once more. Following it would loop on the same page, so no third request may go out,
  // but the second page's entry is kept.
  service.script = [&](const Query& q, std::size_t) {
    return Answer{200,
                  fmt::format(R"({{"results":[{}],"nextCursor":"{}"}})",
                              vpmm_fixture::version_json(q.cursor.value_or("first")), q.cursor ? "again" : "again")};
  };
  const Run run = sync("avatar");
  EXPECT_FALSE(run.result.complete);
  EXPECT_THAT(names(run.result), ElementsAre("first", "again"));
  EXPECT_EQ(service.pages_of("avatar").size(), 2U);
  const Texts w = warnings();
  ASSERT_EQ(w.size(), 2U);
  EXPECT_EQ(w[0], "vpmm: sync of avatar was given the cursor \"again\" again");
  EXPECT_THAT(w[1], HasSubstr("stopped early: Unrecoverable"));
}

// A service that never stops giving a new cursor: the paging ends three
// pages after the last one that brought a package not seen before (one more
// asked for while the third is judged), whatever total it announced, and past
// twice the announced pages and 4 more when each page brings a new one.
TEST_F(VpmmPaging, EndlessNewCursorsEndWithinTheBound) {
  // What page `index` (from 0) lists: nothing, one package of its own, the
  // same package every time, or one package on the first page only.
  enum PageResults { Nothing, New, Same, FirstOnly };
  const struct {
    const char* name;
    const char* total;  // "" leaves it out
    PageResults results;
    // Empty pages: three judged plus the one already asked for make 4. If the first page brings a
    // package, it comes on top and makes 5. With a new package on each page the page bound
    // decides: a total of 401 means 3 pages and 2 * 3 + 4 = 10, a total of 0 or 200 means 1 page
    // and 2 * 1 + 4 = 6.
    std::size_t requests;
  } cases[] = {
      {"empty pages, no total", "", Nothing, 4},
      {"empty pages, a total of 1,000,000,000", "1000000000", Nothing, 4},
      {"empty pages, a total of 2^64 - 1", "18446744073709551615", Nothing, 4},
      {"empty pages, a total of 401", "401", Nothing, 4},
      {"the same package on every page, no total", "", Same, 5},
      {"one new package, then empty pages, a total of 1,000,000,000", "1000000000", FirstOnly, 5},
      {"a new package on every page, a total of 401", "401", New, 10},
      {"a new package on every page, a total of 0", "0", New, 6},
      {"a new package on every page, a total of 200", "200", New, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logs.clear();
    const std::size_t before = service.pages_of("avatar").size();
    service.script = [&](const Query& q, std::size_t index) {
      std::string results;
      if (c.results == New || (c.results == FirstOnly && !q.cursor)) {
        results = vpmm_fixture::version_json(fmt::format("p{}", index));
      } else if (c.results == Same) {
        results = vpmm_fixture::version_json("same");
      }
      // Later pages announce 7. If that replaced the first total, the row with 401 and new
      // packages would end after 6 requests and not 10.
      std::string total = q.cursor ? R"(,"total":7)" : std::string();
      if (!q.cursor && *c.total != '\0') total = fmt::format(R"(,"total":{})", c.total);
      // The index makes each cursor new, so the check for repeated cursors cannot be what ends the
      // paging.
      return Answer{200, fmt::format(R"({{"results":[{}]{},"nextCursor":"n{}"}})", results, total, index)};
    };
    const Run run = sync("avatar");
    EXPECT_FALSE(run.result.complete);
    EXPECT_EQ(service.pages_of("avatar").size() - before, c.requests) << "requests";
    EXPECT_EQ(counters.read.exchange(0), c.requests);
    counters.expected = 0;
    // Entries are not merged by name here: the same package on five pages gives five entries.
    const std::size_t with_entries = c.results == Nothing ? 0 : c.results == FirstOnly ? 1 : c.requests;
    EXPECT_EQ(run.result.entries.size(), with_entries);
    const std::string passed = fmt::format("vpmm: sync of avatar passed {} pages", c.requests);
    Texts all;
    for (const auto& r : logs.records())
      all.push_back(fmt::format("{} {} {}", support::log::level_name(r.level), r.target, r.message));
    EXPECT_THAT(all, ElementsAre("Warn orvandel::commands::environment::vpmm " + passed,
                                 fmt::format("Warn orvandel::commands::environment::vpmm vpmm: sync of avatar stopped "
                                             "early: Unrecoverable {{ message: \"{}\" }}",
                                             passed)));
  }
  // An estimate far beyond reach is capped, so twice the announced pages plus 4 cannot grow
  // without limit.
  EXPECT_EQ(vpmm::vpmm_page_bound(std::uint64_t{1} << 40), vpmm::vpmm_max_pages);
}

TEST_F(VpmmPaging, AFailedPageIsLoggedAsWarningsOnly) {
  service.script = [&](const Query&, std::size_t) { return Answer{503, "<html>down</html>"}; };
  const Run run = sync("world");
  EXPECT_FALSE(run.result.complete);
  Texts all;
  // Unlike warnings(), this goes through the records whatever their level, so an additional error
  // line for the same failure would show.
  for (const auto& r : logs.records())
    all.push_back(fmt::format("{} {} {}", support::log::level_name(r.level), r.target, r.message));
  EXPECT_THAT(all, ElementsAre("Warn orvandel::commands::environment::vpmm vpmm: sync request returned 503 Service "
                               "Unavailable",
                               "Warn orvandel::commands::environment::vpmm vpmm: sync of world stopped early: "
                               "Unrecoverable { message: \"vpmm: sync request returned 503 Service Unavailable\" }"));
}

TEST(VpmmLimiter, AFourthRequestWaitsForABodyInArrivalOrder) {
  FakeVpmm service;
  // Closed before the first request goes out, so none can finish and free its slot ahead of the
  // checks.
  service.gate.hold();
  auto client = vpmm::vpmm_client();
  ASSERT_TRUE(client) << client.error();
  auto& limiter = vpmm::vpmm_request_limiter();
  // The limiter is shared by the whole process, so the counts below hold only if no other request
  // is using it when the test starts.
  ASSERT_EQ(limiter.available(), 3U);
  auto fetch = [&](const std::string& kind, std::stop_token stop = {}) {
    // kind and stop are copied because the thread runs on after fetch has returned; the rest is
    // captured by reference and lives to the end of the test. launch::async gives each request a
    // thread of its own to block.
    return std::async(std::launch::async, [&, kind, stop] {
      auto got =
          vpmm::fetch_vpmm_page(**client, vpmm::vpmm_page_url(service.base(), kind, std::nullopt, std::nullopt), stop);
      return got ? std::string("ok") : std::string(got.error().text());
    });
  };
  // A future from std::async waits for its thread when destroyed. Declared after the service and
  // the client, these go first, so the threads end while what they refer to is still alive.
  std::vector<std::future<std::string>> running;
  for (int i = 1; i <= 3; ++i) {
    running.push_back(fetch(fmt::format("k{}", i)));
    // Waiting for each arrival pins the order k1, k2, k3, which starting the threads in turn would
    // not.
    service.gate.wait_for_arrivals(i);
  }
  // All three slots are taken, so this one queues. The loop after it waits until the limiter
  // counts it, because only then is its place ahead of the next request certain.
  running.push_back(fetch("k4"));
  while (limiter.waiting() < 1) std::this_thread::yield();
  std::stop_source stopped;
  auto given_up = fetch("stopped", stopped.get_token());
  while (limiter.waiting() < 2) std::this_thread::yield();
  running.push_back(fetch("k5"));
  while (limiter.waiting() < 3) std::this_thread::yield();
  // The cancelled request stands in the middle of the queue, between k4 and k5. Taking it out must
  // neither let another request through nor disturb the order of the other two.
  stopped.request_stop();
  EXPECT_THAT(given_up.get(), HasSubstr("vpmm: sync request failed: acquire cancelled"));
  EXPECT_EQ(limiter.waiting(), 2U);
  EXPECT_EQ(service.gate.arrived(), 3);

  // One finished answer frees one slot, which goes to k4 as the longest waiting; k5 stays queued.
  service.gate.allow(1);
  service.gate.wait_for_arrivals(4);
  EXPECT_EQ(service.queries()[3].kind, "k4");
  EXPECT_EQ(limiter.waiting(), 1U);
  service.gate.open();
  for (auto& f : running) EXPECT_EQ(f.get(), "ok");
  Texts order;
  for (const Query& q : service.queries()) order.push_back(q.kind);
  EXPECT_THAT(order, ElementsAre("k1", "k2", "k3", "k4", "k5")) << "the stopped waiter sent nothing";
  // With the requests done, a slot that was not given back would show here.
  EXPECT_EQ(limiter.available(), 3U);
}

}  // namespace vpmm_sync_test
