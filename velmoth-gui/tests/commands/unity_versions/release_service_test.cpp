// The release service client against a fake service on 127.0.0.1: the exact
// query texts, how answers and totals are read, the installer entry of a
// version and its failures, and the paging of a stream.

#include <orvandel/commands/unity_versions/release_service.hpp>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/http/client.hpp>
#include <support/json/json.hpp>
#include <support/log/log.hpp>
#include <support/tasks/pool.hpp>

#include "../../../../support/tests/fake_http_server.hpp"
#include "fake_release_service.hpp"

namespace release_service_test {

namespace json = support::json;
namespace uv = orvandel::commands::unity_versions;
using release_fixture::Answer;
using release_fixture::Catalogue;
using release_fixture::FakeReleaseService;
using release_fixture::Query;
using ::testing::ElementsAre;

// The create result sits in a function static, so it is built on the first call and the tests
// share one client; callers get their own copy of the shared pointer.
std::shared_ptr<const support::http::Client> client() {
  static auto c = support::http::Client::create();
  return *c;
}

// Joins the shared client to the fake's address. The platform defaults to that of the build, so a
// test whose expected text must be the same on Windows and Linux passes its own.
uv::ReleaseContext context_for(const FakeReleaseService& fake,
                               uv::InstallerPlatform platform = uv::InstallerPlatform::for_build()) {
  return uv::ReleaseContext{client(), fake.services(), std::move(platform)};
}

// Keeps order and duplicates, so comparing the result also checks the order in which releases were
// returned.
std::vector<std::string> versions(const std::vector<uv::UnityRelease>& releases) {
  std::vector<std::string> out;
  for (const auto& r : releases) out.push_back(r.version);
  return out;
}

// Text that does not parse fails the test but still yields a default value, so a loop over cases
// goes on to the next one.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? std::move(*v) : json::Value();
}

// The return values are dropped on purpose: only the request targets recorded by the fake are
// compared. The calls run one after the other, so the targets stand in call order.
TEST(ReleaseServiceQueries, ListPageAndVersionLookupAskExactlyTheseQueries) {
  FakeReleaseService fake([](const Query&) { return Answer{200, R"({"results":[],"total":0})"}; });
  const std::string path(uv::RELEASES_PATH);

  (void)uv::fetch_unity_releases(context_for(fake, {"WINDOWS", {"EXE"}}), "LTS", 50);
  (void)uv::fetch_unity_releases(context_for(fake), "LTS", 50);
  // Outside text is encoded as a query value: it cannot add or change a key.
  (void)uv::fetch_unity_release(context_for(fake, {"WINDOWS", {"EXE"}}), "2022.3.22f1&stream=X y/\xc3\xbc");
  (void)uv::fetch_windows_download(context_for(fake, {"LIN&UX", {"ZIP"}}), "6000.0.67f1");

  // ElementsAre fixes count and order, so each of the four calls sends exactly one request. The
  // third argument, 50, goes out as the offset; a version lookup asks for limit=1 and sends no
  // order. In the odd version "&" becomes %26, "=" %3D, a space %20, "/" %2F and the two UTF-8
  // bytes of ü %C3%BC. Installer types such as EXE are not part of the query; they are matched
  // against the answer later.
  EXPECT_THAT(fake.targets(),
              ElementsAre(path + "?limit=25&offset=50&platform=WINDOWS&architecture=X86_64&stream=LTS&order=RELEASE_DATE_DESC",
                          path + "?limit=25&offset=50&platform=" + uv::InstallerPlatform::for_build().platform +
                              "&architecture=X86_64&stream=LTS&order=RELEASE_DATE_DESC",
                          path + "?limit=1&offset=0&platform=WINDOWS&architecture=X86_64&version=2022.3.22f1%26stream%3DX%20y%2F%C3%BC",
                          path + "?limit=1&offset=0&platform=LIN%26UX&architecture=X86_64&version=6000.0.67f1"));
#ifndef _WIN32
  // This is the platform context_for hands out when a test names none. Its three types are the
  // ones an entry may have to count as an installer on a build that is not Windows.
  EXPECT_EQ(uv::InstallerPlatform::for_build(), (uv::InstallerPlatform{"LINUX", {"TAR_XZ", "TAR_GZ", "ZIP"}}));
#endif
}

// Releases and total are read independently: a total that cannot be used does not cost the
// releases, and a results member that cannot be used does not cost the total.
TEST(ReleaseServicePages, AnswersAndTotalsAreReadWhateverTheStatus) {
  const std::string a = release_fixture::release("2022.3.1f1");
  const std::string b = release_fixture::release("2022.3.2f1");
  const std::string no_link = R"({"version":"2022.3.9f1","stream":"LTS"})";
  // The body is sent as it stands with the given status. An empty optional means that no total
  // could be read, which is not the same as a total of 0.
  struct Case {
    int status;
    std::string body;
    std::vector<std::string> versions;
    std::optional<std::uint32_t> total;
  };
  // 4294967295 is the largest 32-bit unsigned value and is kept; 4294967296 would wrap to 0 in 32
  // bits, so it counts as no total, like -1 and 3.5. In the mixed list the entry with just a
  // version and a stream and the bare 7 are skipped, leaving two releases beside a total of 3.
  // Results given as an object yield no releases but still a total of 5, and a top-level array
  // yields neither.
  const Case cases[] = {
      {500, R"({"results": [], "total": 0})", {}, 0},
      {500, "<html><body>Internal Server Error</body></html>", {}, std::nullopt},
      {200, "{\"results\":[" + a + "],\"total\":-1}", {"2022.3.1f1"}, std::nullopt},
      {200, "{\"results\":[" + a + "],\"total\":3.5}", {"2022.3.1f1"}, std::nullopt},
      {200, "{\"results\":[" + a + "],\"total\":4294967296}", {"2022.3.1f1"}, std::nullopt},
      {200, "{\"results\":[" + a + "],\"total\":4294967295}", {"2022.3.1f1"}, 4294967295u},
      {200, "{\"results\":[" + a + "]}", {"2022.3.1f1"}, std::nullopt},
      {200, "{\"results\":[" + a + "," + no_link + ",7," + b + "],\"total\":3}", {"2022.3.1f1", "2022.3.2f1"}, 3},
      {200, R"({"results":{"0":{}},"total":5})", {}, 5},
      {200, "[" + a + "]", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    // The handler refers to c, so the fake lives inside the loop body and ends before the next
    // case begins.
    FakeReleaseService fake([&](const Query&) { return Answer{c.status, c.body}; });
    const uv::ReleasePage page = uv::fetch_unity_releases(context_for(fake), "LTS", 0);
    EXPECT_EQ(versions(page.releases), c.versions) << c.body;
    EXPECT_EQ(page.total, c.total) << c.body;
  }
}

// A refused connection is not thrown or reported to the caller. It shows only in the missing
// total, where a service that answers with an empty list gives 0.
TEST(ReleaseServicePages, AnUnreachableServiceGivesAnEmptyPage) {
  uv::ReleaseContext context{client(),
                             uv::ReleaseServices::at(fmt::format("http://127.0.0.1:{}", support::testing::refused_port())),
                             uv::InstallerPlatform::for_build()};
  const uv::ReleasePage page = uv::fetch_unity_releases(context, "LTS", 0);
  EXPECT_TRUE(page.releases.empty());
  EXPECT_EQ(page.total, std::nullopt);
  // The single lookup folds a failed request into the same empty result as an unknown version.
  EXPECT_EQ(uv::fetch_unity_release(context, "2022.3.22f1"), std::nullopt);
}

// Both kinds of miss must stay silent here, unlike the installer lookup, which logs its failures
// as errors.
TEST(ReleaseServiceLookup, OneVersionOrNoneAndNothingLogged) {
  Catalogue catalogue;
  catalogue.versions["2022.3.22f1"] = release_fixture::release("2022.3.22f1", "2024-03-22T00:00:00Z");
  // A version lookup is keyed as "v:" and the version; the page requests in the paging tests are
  // keyed by stream and offset, as in "LTS@25".
  catalogue.failing.insert("v:2019.4.31f1");
  FakeReleaseService fake(catalogue);
  // The sink has to exist before the first lookup, or records written earlier would be missed and
  // the final check would prove nothing.
  support::log::CaptureSink logs;

  auto known = uv::fetch_unity_release(context_for(fake), "2022.3.22f1");
  ASSERT_TRUE(known.has_value());
  EXPECT_EQ(known->version, "2022.3.22f1");
  EXPECT_TRUE(known->viroze);
  EXPECT_EQ(known->size, 1000u);
  // The catalogue does not hold this version, while the next one is set to fail; the caller sees
  // the same empty result for both.
  EXPECT_EQ(uv::fetch_unity_release(context_for(fake), "2021.1.1f1"), std::nullopt);
  EXPECT_EQ(uv::fetch_unity_release(context_for(fake), "2019.4.31f1"), std::nullopt);
  EXPECT_TRUE(logs.records().empty());
}

// An entry matches when its platform is equal and its type is in the platform's list; the first
// match in the order of the answer wins.
TEST(ReleaseServiceInstaller, TheFirstDownloadOfThePlatformWithAnInstallerType) {
  struct Case {
    uv::InstallerPlatform platform;
    std::string downloads;
    std::string expected;
  };
  // In the first case the MSI has the wrong type and the MAC_OS entry the wrong platform, so the
  // third entry is taken and the one with the url "second" is never reached. In the second the
  // bare 7 is passed over, DEB is not in the list and the TAR_XZ belongs to WINDOWS, which leaves
  // TAR_GZ.
  const Case cases[] = {
      {{"WINDOWS", {"EXE"}},
       R"([{"platform":"WINDOWS","type":"MSI"},{"platform":"MAC_OS","type":"EXE"},{"platform":"WINDOWS","type":"EXE","url":"u","modules":[]},{"platform":"WINDOWS","type":"EXE","url":"second"}])",
       R"({"platform":"WINDOWS","type":"EXE","url":"u","modules":[]})"},
      {uv::InstallerPlatform{"LINUX", {"TAR_XZ", "TAR_GZ", "ZIP"}},
       R"([7,{"platform":"LINUX","type":"DEB"},{"platform":"WINDOWS","type":"TAR_XZ"},{"platform":"LINUX","type":"TAR_GZ","url":"g"}])",
       R"({"platform":"LINUX","type":"TAR_GZ","url":"g"})"},
  };
  for (const Case& c : cases) {
    // The answer carries no total, which this lookup can do without.
    FakeReleaseService fake([&](const Query&) {
      return Answer{200, R"({"results":[{"version":"2022.3.22f1","downloads":)" + c.downloads + "}]}"};
    });
    auto download = uv::fetch_windows_download(context_for(fake, c.platform), "2022.3.22f1");
    ASSERT_TRUE(download.has_value()) << c.downloads;
    // The entry comes back whole, members such as modules included, because module_download_size
    // reads its sizes from that same object.
    EXPECT_EQ(json::to_compact(*download), c.expected);
  }
}

// Each failure has to reach both the caller, as an Unrecoverable error, and the log, as one error
// record with the same text.
TEST(ReleaseServiceInstaller, NoInstallerAndFailedRequestsAreLoggedErrors) {
  // The message names the platform of the build, and the cases below use the default platform, so
  // the expected text has to be chosen at compile time.
  const std::string no_installer =
#ifdef _WIN32
      "Unity 2022.3.22f1 has no Windows installer listed";
#else
      "Unity 2022.3.22f1 has no Linux installer listed";
#endif
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // An answer that parses but offers no usable entry gives the installer message, whatever is
  // missing: the results, the version object or a downloads array. WINDOWS_ARM shows that the
  // platform is compared in full and not by its beginning. The last body is not JSON, so its
  // message is that of the parser.
  const Case cases[] = {
      {200, R"({"results":[{"version":"2022.3.22f1","downloads":[{"platform":"MAC_OS","type":"PKG"},{"platform":"WINDOWS_ARM","type":"EXE"}]}]})", no_installer},
      {200, R"({"results":[],"total":0})", no_installer},
      {200, R"({"results":[7]})", no_installer},
      {200, R"({"results":[{"version":"2022.3.22f1","downloads":{}}]})", no_installer},
      {200, R"({"results":[{"version":"2022.3.22f1"}]})", no_installer},
      {200, R"({"total":1})", no_installer},
      {500, "<html></html>", "error decoding response body: expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    FakeReleaseService fake([&](const Query&) { return Answer{c.status, c.body}; });
    // A fresh sink for each case, so the check below sees the records of this request alone and
    // would notice a second error.
    support::log::CaptureSink logs;
    auto download = uv::fetch_windows_download(context_for(fake), "2022.3.22f1");
    ASSERT_FALSE(download.has_value()) << c.body;
    // The doubled braces are fmt's escapes for single ones. The messages go in between plain
    // quotes, which works because none of them holds a character that JSON must escape.
    EXPECT_EQ(json::to_compact(download.error().to_json()),
              fmt::format(R"({{"type":"Unrecoverable","message":"{}"}})", c.message));
    EXPECT_THAT(logs.messages(support::log::Level::Error), ElementsAre(c.message));
  }

  // A request that fails: the client's own text, not the installer message.
  uv::ReleaseContext refused{client(),
                             uv::ReleaseServices::at(fmt::format("http://127.0.0.1:{}", support::testing::refused_port())),
                             uv::InstallerPlatform::for_build()};
  auto download = uv::fetch_windows_download(refused, "2022.3.22f1");
  ASSERT_FALSE(download.has_value());
  // The wording is left open: there must be some text, and it must not claim that the service
  // lists no installer when it was never reached.
  EXPECT_FALSE(download.error().text().empty());
  EXPECT_EQ(download.error().text().find("installer listed"), std::string_view::npos) << download.error().text();
}

// The search stops at the first module whose id is equal, even when that module has no size; a
// later one with the same id is not consulted.
TEST(ReleaseServiceInstaller, ModuleDownloadSizeIsDecidedByTheFirstModuleOfTheId) {
  struct Case {
    std::string download;
    std::string id;
    std::optional<std::uint64_t> size;
  };
  // With android listed twice the first has no size, so the 5 of the second is not used. The bare
  // 7 and the numeric id are passed over on the way to ios. A size must be a whole number: "123"
  // as text and 1.5 give none. Ids are case-sensitive, and a modules member that is an object,
  // absent or replaced by a top-level array gives none as well.
  const Case cases[] = {
      {R"({"modules":[{"id":"android"},{"id":"android","downloadSize":{"value":5}}]})", "android", std::nullopt},
      {R"({"modules":[7,{"id":1},{"id":"ios","downloadSize":{"value":123456789}}]})", "ios", 123456789u},
      {R"({"modules":[{"id":"ios","downloadSize":{"value":"123"}}]})", "ios", std::nullopt},
      {R"({"modules":[{"id":"ios","downloadSize":{"value":1.5}}]})", "ios", std::nullopt},
      {R"({"modules":[{"id":"IOS","downloadSize":{"value":1}}]})", "ios", std::nullopt},
      {R"({"modules":{}})", "ios", std::nullopt},
      {R"({})", "ios", std::nullopt},
      {R"([{"id":"ios","downloadSize":{"value":1}}])", "ios", std::nullopt},
  };
  for (const Case& c : cases) {
    const json::Value download = parsed(c.download);
    EXPECT_EQ(uv::module_download_size(&download, c.id), c.size) << c.download;
  }
  // A null pointer is a permitted argument and means that there is no download to look in.
  EXPECT_EQ(uv::module_download_size(nullptr, "android"), std::nullopt);
}

// ---- paging ----

Catalogue stream_of(std::string_view total, std::size_t count, std::string name = "LTS") {
  Catalogue catalogue;
  // The total is kept as text apart from the count, so a test can announce "3.5", or 4294967295
  // for a stream that holds only 25 releases.
  catalogue.streams[name] = {std::string(total), release_fixture::numbered(name, count)};
  return catalogue;
}

// Cuts "LTS@25" down to "25". Pages are requested concurrently and may arrive in any order, so the
// list is sorted, and by number, since sorting as text would put "100" before "25".
std::vector<std::string> offsets(const FakeReleaseService& fake) {
  std::vector<std::string> out;
  for (const std::string& key : fake.keys()) out.push_back(key.substr(key.find('@') + 1));
  std::sort(out.begin(), out.end(), [](const std::string& x, const std::string& y) { return std::stoul(x) < std::stoul(y); });
  return out;
}

// The first page is fetched for its total; the smaller of total and cap, divided by 25 and rounded
// up, then gives the number of pages.
TEST(ReleaseStreamPaging, TheTotalPlansThePagesAndTheCapLowersIt) {
  struct Case {
    std::string total;
    std::optional<std::uint32_t> cap;
    std::size_t served;  // releases the stream holds
    std::vector<std::string> offsets;
    std::size_t releases;
  };
  // A total of 26 needs two pages, while 25 needs one. 120 capped at 50 gives two pages and 50
  // releases; capped at 30 it also gives two, and both are kept whole. Without a usable total only
  // the first page is read, though the stream holds 60.
  const Case cases[] = {
      {"25", std::nullopt, 25, {"0"}, 25},
      {"26", std::nullopt, 26, {"0", "25"}, 26},
      {"51", std::nullopt, 51, {"0", "25", "50"}, 51},
      {"120", 50, 120, {"0", "25"}, 50},
      {"120", std::nullopt, 120, {"0", "25", "50", "75", "100"}, 120},
      {"1000", 50, 1000, {"0", "25"}, 50},
      // A cap that is no multiple of 25 is not cut back to.
      {"120", 30, 120, {"0", "25"}, 50},
      {"-1", std::nullopt, 60, {"0"}, 25},
      {"3.5", std::nullopt, 60, {"0"}, 25},
  };
  support::tasks::Pool pool;
  for (const Case& c : cases) {
    FakeReleaseService fake(stream_of(c.total, c.served));
    const auto releases = uv::fetch_stream_releases(context_for(fake), pool, "LTS", c.cap);
    EXPECT_EQ(offsets(fake), c.offsets) << c.total;
    EXPECT_EQ(releases.size(), c.releases) << c.total;
  }
  Catalogue no_total;
  // The answer leaves the total out altogether, which must end in the same single page as a total
  // that cannot be read.
  no_total.streams["LTS"] = {std::nullopt, release_fixture::numbered("LTS", 60)};
  FakeReleaseService fake(no_total);
  EXPECT_EQ(uv::fetch_stream_releases(context_for(fake), pool, "LTS", std::nullopt).size(), 25u);
  EXPECT_THAT(offsets(fake), ElementsAre("0"));
}

TEST(ReleaseStreamPaging, AHugeTotalReadsAtMostFortyPagesAndStopsAtAnEmptyOne) {
  support::tasks::Pool pool;
  // The stream holds 2000 releases, more than the limit lets through, so the limit of 40 pages and
  // not an empty page ends the run: 40 times 25 is 1000.
  FakeReleaseService endless(stream_of("4294967295", 2000));
  EXPECT_EQ(uv::fetch_stream_releases(context_for(endless), pool, "LTS", std::nullopt).size(), 1000u);
  const auto asked = offsets(endless);
  EXPECT_EQ(asked.size(), 40u);
  // The fortieth page starts at 39 times 25, which is 975; finding it shows that the 40 requests
  // reach to the end of the allowed range.
  EXPECT_EQ(std::set<std::string>(asked.begin(), asked.end()).count("975"), 1u);

  // Only the first page has releases: the pages in flight after it come
  // back empty, and none is started after them.
  FakeReleaseService short_stream(stream_of("4294967295", 25));
  EXPECT_EQ(uv::fetch_stream_releases(context_for(short_stream), pool, "LTS", std::nullopt).size(), 25u);
  // An upper bound and not an exact count, because how many pages have started when the first
  // empty one comes back depends on timing.
  EXPECT_LE(offsets(short_stream).size(), 1 + uv::MAX_PAGES_IN_FLIGHT);

  // A page holding more than a page's worth gives only the first 25.
  std::string many = "{\"results\":[";
  for (int i = 0; i < 60; ++i) many += (i == 0 ? "" : ",") + release_fixture::release(fmt::format("X.{}", i));
  // The list in many is left open and closed here, with a total that agrees with 25 and not with
  // the 60 releases sent.
  FakeReleaseService flood([many](const Query&) { return Answer{200, many + "],\"total\":25}"}; });
  EXPECT_EQ(uv::fetch_unity_releases(context_for(flood), "LTS", 0).releases.size(), 25u);
}

TEST(ReleaseStreamPaging, EightPagesInFlightAppendedAsTheyArrive) {
  // 275 releases: the first page, then ten pages at 25 to 250.
  FakeReleaseService fake(stream_of("275", 275));
  // The holds must be in place before the fetch starts. Offset 0 is not held, because its total is
  // needed before the other pages can be planned.
  for (int page = 1; page <= 10; ++page) fake.hold(fmt::format("LTS@{}", page * 25));
  support::tasks::Pool pool;
  std::vector<uv::UnityRelease> releases;
  // The fetch blocks until the held pages are let go, so it needs a thread of its own. The vector
  // is written only there and read only after the join.
  std::thread fetching([&] { releases = uv::fetch_stream_releases(context_for(fake), pool, "LTS", std::nullopt); });

  // The offsets 25 to 200 fill the eight places. The count includes requests that were released
  // since, which is how it can reach nine and ten below while no more than eight are in flight.
  ASSERT_TRUE(fake.wait_for_held(8));
  // Each finished page lets the next one start: 225 comes once 200 is in,
  // 250 once 100 is in.
  fake.release("LTS@200");
  ASSERT_TRUE(fake.wait_for_held(9));
  fake.release("LTS@100");
  ASSERT_TRUE(fake.wait_for_held(10));
  // From here the remaining pages finish in no fixed order, so only the first three blocks of the
  // result can be checked by position.
  fake.release_all();
  fetching.join();

  EXPECT_EQ(fake.max_in_flight(), 8u);
  ASSERT_EQ(releases.size(), 275u);
  EXPECT_EQ(releases[0].version, "LTS.0");
  EXPECT_EQ(releases[24].version, "LTS.24");
  // Blocks stand in order of arrival, not of offset: page 200 was let go first and fills places 25
  // to 49, page 100 follows at 50 to 74.
  EXPECT_EQ(releases[25].version, "LTS.200");
  EXPECT_EQ(releases[50].version, "LTS.100");
  // Comparing sorted lists shows that no release is lost or doubled. Both sides sort as text, so
  // it does not matter that "LTS.10" comes before "LTS.2".
  std::vector<std::string> all = versions(releases);
  std::sort(all.begin(), all.end());
  std::vector<std::string> expected;
  for (int i = 0; i < 275; ++i) expected.push_back(fmt::format("LTS.{}", i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(all, expected);
}

TEST(ReleaseStreamPaging, AFailedPageContributesNothing) {
  Catalogue catalogue = stream_of("75", 75);
  // Of the pages 0, 25 and 50 the middle one fails. The others are still returned, with no gap:
  // place 25 holds LTS.50.
  catalogue.failing.insert("LTS@25");
  FakeReleaseService fake(catalogue);
  support::tasks::Pool pool;
  const auto releases = uv::fetch_stream_releases(context_for(fake), pool, "LTS", std::nullopt);
  ASSERT_EQ(releases.size(), 50u);
  EXPECT_EQ(releases[24].version, "LTS.24");
  EXPECT_EQ(releases[25].version, "LTS.50");

  Catalogue first_fails = stream_of("75", 75);
  // When the first page fails there is no total to plan by, so no further page is requested and
  // the result is empty.
  first_fails.failing.insert("LTS@0");
  FakeReleaseService down(first_fails);
  EXPECT_TRUE(uv::fetch_stream_releases(context_for(down), pool, "LTS", std::nullopt).empty());
  EXPECT_THAT(offsets(down), ElementsAre("0"));
}

}  // namespace release_service_test
