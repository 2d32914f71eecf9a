// The downloadable build list: the link, version, size and date readers as
// tables for both platforms, the five sources against TLS fakes on
// 127.0.0.1, the stored list on a manual clock and the command's answer.

#include <orvandel/commands/blender/build_list.hpp>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <support/json/json.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>

#include <orvandel/state/http_client.hpp>

#include "../../../../support/tests/fake_https_server.hpp"
#include "blender_fixture.hpp"

namespace orvandel::build_list_test {

namespace {

namespace bl = orvandel::commands::blender;
namespace json = support::json;
using bl::BlenderAvailableVersion;
using bl::BuildPlatform;
using std::chrono::seconds;

constexpr BuildPlatform Win = BuildPlatform::Windows;
constexpr BuildPlatform Lin = BuildPlatform::Linux;

// A link counts when its attribute is a lower-case `href` with a closed pair of double quotes. The
// value comes back as written: `a&amp;b` is not decoded and an empty link is kept, so callers must
// filter what they receive.
TEST(BlenderBuildListParsers, ExtractHrefs) {
  const struct {
    std::string html;
    std::vector<std::string> links;
  } cases[] = {
      {R"(<a href="a/">a</a> <a href="b.zip">)", {"a/", "b.zip"}},
      {R"(<a href='single'> <a href=bare> <a HREF="upper"> <a href="kept">)", {"kept"}},
      {R"(<a href="one"> <a href="unclosed)", {"one"}},
      {R"(<a href="a&amp;b"><a href="">)", {"a&amp;b", ""}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(bl::extract_hrefs(c.html), c.links) << c.html;
}

// A plain version is exactly three runs of digits, each fitting 32 unsigned bits: 4294967295
// passes, and 4294967296 is refused rather than wrapped. Signs, suffixes, empty parts and a fourth
// part are refused too.
TEST(BlenderBuildListParsers, PlainVersionAndReleaseFolders) {
  const struct {
    std::string text;
    std::optional<bl::PlainVersion> version;
  } versions[] = {
      {"4.2.3", bl::PlainVersion{4, 2, 3}},
      {"0.0.4294967295", bl::PlainVersion{0, 0, 4294967295U}},
      {"0.0.4294967296", std::nullopt},
      {"4.2", std::nullopt},
      {"4.2.3.1", std::nullopt},
      {"4..3", std::nullopt},
      {"4.2.", std::nullopt},
      {"4.2.3b", std::nullopt},
      {"+4.2.3", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : versions) EXPECT_EQ(bl::parse_plain_version(c.text), c.version) << c.text;

  // A release folder needs the exact-case prefix and two numeric parts. Trailing slashes are
  // dropped however many there are, so `Blender4.2//` and `Blender4.2` name the same folder, while
  // `Blender2.79b/` is passed over for its letter.
  const struct {
    std::string link;
    std::optional<std::string> folder;
  } folders[] = {
      {"Blender4.2/", "Blender4.2"}, {"Blender2.80/", "Blender2.80"}, {"Blender4.2//", "Blender4.2"},
      {"Blender4.2", "Blender4.2"},  {"Blender4.2.1/", std::nullopt}, {"Blender2.79b/", std::nullopt},
      {"Blender/", std::nullopt},    {"blender4.2/", std::nullopt},   {"../", std::nullopt},
  };
  for (const auto& c : folders) EXPECT_EQ(bl::release_folder_of_link(c.link), c.folder) << c.link;
}

// The whole file name has to match one pattern for the platform: prefix, plain version, x64 and
// the one archive type. An installer, an arm64 build or a beta therefore gives no version instead
// of a partly read one.
TEST(BlenderBuildListParsers, ReleaseLinksOfEachPlatform) {
  const struct {
    std::string link;
    BuildPlatform platform;
    std::optional<std::string> version;
  } cases[] = {
      {"blender-4.2.3-windows-x64.zip", Win, "4.2.3"},
      {"blender-4.2.3-windows-arm64.zip", Win, std::nullopt},
      {"blender-4.2.3-windows-x64.msi", Win, std::nullopt},
      {"blender-4.3.0-beta-windows-x64.zip", Win, std::nullopt},
      {"blender-4.2.3-linux-x64.tar.xz", Win, std::nullopt},
      {"blender-4.2.3-linux-x64.tar.xz", Lin, "4.2.3"},
      {"blender-4.2.3-linux-arm64.tar.xz", Lin, std::nullopt},
      {"blender-4.3.0-beta-linux-x64.tar.xz", Lin, std::nullopt},
      {"blender-4.2.3-windows-x64.zip", Lin, std::nullopt},
      {"Blender-4.2.3-linux-x64.tar.xz", Lin, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bl::release_link_version(c.link, c.platform), c.version) << c.link;
}

// A size is a number with K, M or G directly behind it, in powers of 1024: 342M is 342 * 1048576 =
// 358612992. Fractions of a byte are cut off, so 1.2G (1288490188.8) gives 1288490188. A value too
// large for 64 bits stays at the maximum instead of wrapping. A malformed candidate doesn't end
// the search: after `1.2.3M` the reader goes on to `7K` and gives 7168, and after the lower-case
// `5m` it finds `6M`.
TEST(BlenderBuildListParsers, ListingSizesAndDates) {
  const struct {
    std::string window;
    std::optional<std::uint64_t> size;
  } sizes[] = {
      {"x.zip</a>   29-Jul-2024 08:12  342M\n", 358612992},
      {"x</a> 1.2G ", 1288490188},
      {"x</a> 512K ", 524288},
      {"x</a> 342 M 7", std::nullopt},
      {"x</a> 12-Aug 342", std::nullopt},
      {"x</a> -", std::nullopt},
      {"x</a> 99999999999999999999G ", std::numeric_limits<std::uint64_t>::max()},
      {"x</a> 1.2.3M 7K", 7168},
      {"x</a> 5m 6M", 6291456},
  };
  for (const auto& c : sizes) EXPECT_EQ(bl::listing_size(c.window), c.size) << c.window;

  // Listing times are read as UTC: 29-Jul-2024 08:12 is day 19933 since 1970, so 19933 * 86400 +
  // 29520 = 1722240720. Month names match in either case, but a day missing from its month, hour
  // 24 or a one-digit minute gives no time. The last row puts multi-byte characters in front of
  // the date, which the search has to step over.
  const struct {
    std::string window;
    std::optional<std::int64_t> time;
  } dates[] = {
      {"x</a>   29-Jul-2024 08:12  342M", 1722240720},
      {"29-Jul-2024 08:12", 1722240720},
      {"01-jan-1970 00:01", 60},
      {"31-Feb-2024 08:12", std::nullopt},
      {"29-Jul-2024 24:12", std::nullopt},
      {"29-Jux-2024 08:12", std::nullopt},
      {"29-Jul-2024 08:1", std::nullopt},
      {"\xc3\xa9\xc3\xa9 29-Jul-2024 08:12", 1722240720},
  };
  for (const auto& c : dates) EXPECT_EQ(bl::listing_time(c.window), c.time) << c.window;
}

// The window is the piece of a listing in which the size and date of a link are looked for. It
// reaches at most 150 bytes past the link and must not split a UTF-8 character.
TEST(BlenderBuildListParsers, ListingWindowEndsOnACharacterBoundary) {
  // The link "a", 149 blanks and an "é": 150 bytes past the link would end
  // between the two bytes of the "é", so the window stops before it.
  const std::string body = "a" + std::string(149, ' ') + "\xc3\xa9" + "tail";
  EXPECT_EQ(bl::listing_window(body, 0, 1), body.substr(0, 150));
  // A body that ends sooner gives a shorter window, not an error.
  EXPECT_EQ(bl::listing_window("ab", 0, 1), "ab");
  const std::string ascii = "a" + std::string(200, ' ');
  // With plain ASCII nothing is shortened: 1 byte of link and 150 after it make 151.
  EXPECT_EQ(bl::listing_window(ascii, 0, 1).size(), 151U);
}

// One body holds rows for both platforms, so the test shows that the filter works per link and
// that a size and date come from the link's own row.
TEST(BlenderBuildListParsers, ReleaseFolderListingOfEachPlatform) {
  const std::string body =
      "<a href=\"blender-4.2.3-linux-x64.tar.xz\">blender-4.2.3-linux-x64.tar.xz</a> 29-Jul-2024 08:12  342M\n"
      "<a href=\"blender-4.2.3-windows-x64.zip\">blender-4.2.3-windows-x64.zip</a> 30-Jul-2024 09:00  1.2G\n"
      "<a href=\"blender-4.2.2-linux-x64.tar.xz\"></a>\n";
  const std::string folder = "https://h/release/Blender4.2/";
  const auto on_linux = bl::parse_release_folder(body, folder, Lin);
  // The Windows row between the two Linux ones is left out, and the bare 4.2.2 link still gives a
  // record: size and date are optional, the archive name is not.
  ASSERT_EQ(on_linux.size(), 2U);
  // The fields are, in order, channel, version, url, size, folder, branch and upload time. The url
  // is the folder address with the link appended, so the folder must end in a slash.
  EXPECT_EQ(on_linux[0], (BlenderAvailableVersion{"Stable", "4.2.3", folder + "blender-4.2.3-linux-x64.tar.xz",
                                                  358612992, "4.2.3", std::nullopt, 1722240720}));
  // The last link's window is its own text and the end of the body.
  EXPECT_EQ(on_linux[1].size, std::nullopt);
  EXPECT_EQ(on_linux[1].uploaded_at, std::nullopt);
  const auto windows = bl::parse_release_folder(body, folder, Win);
  ASSERT_EQ(windows.size(), 1U);
  // 1.2G and 30-Jul 09:00 belong to the Windows row; reading from the neighbouring row would give
  // 342M here.
  EXPECT_EQ(windows[0].size, 1288490188U);
  EXPECT_EQ(windows[0].uploaded_at, 1722330000);
}

// Links are resolved in three ways: an absolute one is kept, one with a leading slash is put
// behind the origin, and any other behind the page address. The folder is the file name without
// its `blender-` start and platform ending, with `+` turned into `-`; the version is the part
// before the first hyphen. Branch and date are read from the markup after the link. In the first
// case 10:00:30.5 at +01:00 becomes 09:00:30 UTC, or 1736845230, with the half second dropped.
TEST(BlenderBuildListParsers, BuilderPages) {
  const std::string origin = "https://b.test";
  const std::string page_url = "https://b.test/download/daily/archive/";
  const struct {
    std::string page;
    BuildPlatform platform;
    std::vector<BlenderAvailableVersion> records;
  } cases[] = {
      {R"(<a href="https://cdn.test/blender-4.4.0-alpha+main.1a2b-windows.amd64-release.zip">x</a>
          <td class="b-variant"> main </td><td class="b-date" title="2025-01-14 10:00:30.5+01:00">x</td>)",
       Win,
       {{"Daily", "4.4.0", "https://cdn.test/blender-4.4.0-alpha+main.1a2b-windows.amd64-release.zip", std::nullopt,
         "4.4.0-alpha-main.1a2b", "main", 1736845230}}},
      {R"(<a href="/download/daily/blender-4.3.1-stable+v43.ab-linux.x86_64-release.tar.xz">
          <a href="blender-4.1.0-stable+v41.cd-linux.x86_64-release.tar.xz">
          <span class="b-variant"></span><span class="b-date" title="not a date">)",
       Lin,
       {{"Daily", "4.3.1", origin + "/download/daily/blender-4.3.1-stable+v43.ab-linux.x86_64-release.tar.xz",
         std::nullopt, "4.3.1-stable-v43.ab", std::nullopt, std::nullopt},
        {"Daily", "4.1.0", page_url + "blender-4.1.0-stable+v41.cd-linux.x86_64-release.tar.xz", std::nullopt,
         "4.1.0-stable-v41.cd", std::nullopt, std::nullopt}}},
      // No b-variant or b-date after the link at all; a repeated folder is
      // taken once; the other platform's archive and a short name give nothing.
      {R"(<span class="b-variant">early</span>
          <a href="blender-5.0.0-x-linux.x86_64-release.tar.xz"><a href="blender-5.0.0-x-linux.x86_64-release.tar.xz">
          <a href="blender-5.0.0-x-windows.amd64-release.zip"><a href="x/blender-linux.x86_64-release.tar.xz">)",
       Lin,
       {{"Daily", "5.0.0", page_url + "blender-5.0.0-x-linux.x86_64-release.tar.xz", std::nullopt, "5.0.0-x",
         std::nullopt, std::nullopt}}},
  };
  // Whole record lists are compared, so the order on the page, the removal of repeats and the
  // empty optionals are checked together.
  for (const auto& c : cases) {
    EXPECT_EQ(bl::parse_builder_page(c.page, page_url, origin, "Daily", c.platform), c.records) << c.page;
  }
}

// The text must be a JSON array, since the result of `if_array()` is dereferenced unchecked. The
// array is returned by value, so callers don't depend on the parsed document.
json::Array releases_of(std::string_view text) { return *testing::j(text).if_array(); }

// Matching is case-sensitive, and an unmatched prefix or ending stays in the version. For
// Bforartists the folder is `bforartists-` plus the version, so the all-lower-case name yields a
// doubled `bforartists-bforartists-` folder. Repeated or stacked archive endings such as
// `.zip.zip` and `.tar.gz.zip` are all removed. For UPBGE a trailing date moves into parentheses
// in the version, while the folder keeps it behind a hyphen.
TEST(BlenderBuildListParsers, ForkAssetsOfEachPlatform) {
  const struct {
    std::string channel;
    BuildPlatform platform;
    std::string asset;
    std::optional<std::pair<std::string, std::string>> version_and_folder;
  } cases[] = {
      {"Bforartists", Win, "Bforartists-4.2.3-Windows.zip", std::pair{"4.2.3", "bforartists-4.2.3"}},
      {"Bforartists", Win, "bforartists-4.2.3-windows.zip",
       std::pair{"bforartists-4.2.3-windows", "bforartists-bforartists-4.2.3-windows"}},
      {"Bforartists", Win, "Bforartists-4.2.3-Windows.zip.zip", std::pair{"4.2.3", "bforartists-4.2.3"}},
      {"Bforartists", Win, "Bforartists-4.2.3-Linux.tar.xz", std::nullopt},
      {"Bforartists", Win, "Bforartists-4.2.3-Windows.ZIP", std::nullopt},
      {"Bforartists", Lin, "Bforartists-4.2.3-Linux.tar.xz", std::pair{"4.2.3", "bforartists-4.2.3"}},
      {"Bforartists", Lin, "Bforartists-4.2.3-Linux.tar.gz.zip", std::pair{"4.2.3", "bforartists-4.2.3"}},
      {"Bforartists", Lin, "Bforartists-4.2.3-Linux.tar.bz2", std::pair{"4.2.3", "bforartists-4.2.3"}},
      {"Bforartists", Lin, "Bforartists-4.2.3-Windows.zip", std::nullopt},
      {"Bforartists", Lin, "Bforartists-4.2.3-Linux.deb", std::nullopt},
      {"UPBGE", Win, "upbge-0.36.1-windows-x86_64.zip", std::pair{"0.36.1", "upbge-0.36.1"}},
      {"UPBGE", Win, "upbge-0.50-alpha-2025-01-14-windows-x86_64.zip",
       std::pair{"0.50-alpha (2025-01-14)", "upbge-0.50-alpha-2025-01-14"}},
      {"UPBGE", Lin, "upbge-0.36.1-linux-x86_64.tar.xz", std::pair{"0.36.1", "upbge-0.36.1"}},
      {"UPBGE", Lin, "upbge-0.50-alpha-2025-01-14-linux-x86_64.tar.xz",
       std::pair{"0.50-alpha (2025-01-14)", "upbge-0.50-alpha-2025-01-14"}},
      // No "upbge-" prefix: the version is read from the stem, the folder
      // from the cleaned name.
      {"UPBGE", Lin, "UPBGE-0.36-linux-x86_64.tar.xz", std::pair{"UPBGE-0.36-linux-x86_64", "UPBGE-0.36"}},
      {"UPBGE", Lin, "upbge-0.36.1-macos.zip", std::nullopt},
  };
  for (const auto& c : cases) {
    // Doubled braces are literal ones for `fmt`. The blanks around `published_at` are deliberate
    // input: the time must still be read as 1722240720.
    const auto releases = releases_of(fmt::format(
        R"([{{"published_at":" 2024-07-29T08:12:00Z ","assets":[{{"name":"{}","size":7,"browser_download_url":"https://d/x"}}]}}])",
        c.asset));
    const auto records = bl::parse_fork_releases(releases, c.channel, c.platform);
    // An asset for another platform or of another type must leave no record at all, not one with
    // empty fields.
    if (!c.version_and_folder) {
      EXPECT_TRUE(records.empty()) << c.asset;
      continue;
    }
    ASSERT_EQ(records.size(), 1U) << c.asset;
    EXPECT_EQ(records[0], (BlenderAvailableVersion{c.channel, c.version_and_folder->first, "https://d/x", 7,
                                                   c.version_and_folder->second, std::nullopt, 1722240720}))
        << c.asset;
  }
  // Elements that are no objects, releases without assets, assets without a
  // name or address, a negative size and a bad date.
  const auto mixed = bl::parse_fork_releases(releases_of(R"([1, {"published_at":"x"}, {"published_at":"nope","assets":[
        {"name":"upbge-1.0-linux-x86_64.tar.xz"}, 3,
        {"name":"upbge-1.1-linux-x86_64.tar.xz","size":-1,"browser_download_url":"https://d/y"}]}])"),
                                             "UPBGE", Lin);
  // A missing address costs the whole record, so 1.0 is gone. A negative size or unreadable date
  // costs just that field, so 1.1 stays with both empty.
  EXPECT_EQ(mixed, (std::vector<BlenderAvailableVersion>{
                       {"UPBGE", "1.1", "https://d/y", std::nullopt, "upbge-1.1", std::nullopt, std::nullopt}}));
}

/// The five sources in one TLS server; each path answers a fixed body, a
/// path in `fail` a redirect to a closed port. The release API refuses any
/// user agent but the product's own.
class FakeBlenderHosts {
 public:
  // Requests are handled on the server's threads while the test may still add bodies, so the
  // handler and the setters share one mutex. The checks run in a fixed order: user agent, then
  // `fail_`, then `bodies_`. A path nobody served answers 404 with an HTML page, so sources a test
  // leaves out look like missing pages.
  FakeBlenderHosts() {
    server_.server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      std::string key = req.path;
      // The page number alone becomes part of the key; other query parameters are ignored, so
      // bodies can be registered without knowing them.
      if (req.has_param("page")) key += "?page=" + req.get_param_value("page");
      if (req.path.starts_with("/repos/") && req.get_header_value("User-Agent") != "Orvandel") {
        res.status = 403;
        res.set_content(R"({"message":"no user agent"})", "application/json");
        return;
      }
      if (fail_.contains(key)) {
        // A client that follows this redirect meets a refused connection, a different failure from
        // the 404 below.
        res.set_redirect(fmt::format("https://127.0.0.1:{}/gone", support::testing::refused_port()));
        return;
      }
      auto it = bodies_.find(key);
      if (it == bodies_.end()) {
        res.status = 404;
        res.set_content("<html>Not Found</html>", "text/html");
        return;
      }
      res.set_content(it->second, "text/html; charset=utf-8");
    });
    server_.start();
    auto client = state::new_http_client({.ca_file = server_.ca_file()});
    // A fatal assertion can't be used in a constructor, as it returns a value, so a failed client
    // is reported here and `client_` stays null.
    EXPECT_TRUE(client.has_value());
    if (client) client_ = client->client;
  }

  void serve(const std::string& key, std::string body) {
    std::lock_guard lock(mutex_);
    bodies_[key] = std::move(body);
  }
  // A failing key wins over a body served under the same key.
  void fail(const std::string& key) {
    std::lock_guard lock(mutex_);
    fail_.insert(key);
  }
  // The platform is fixed to Linux, so the expected lists don't change with the machine running
  // the tests. The pool is handed over as a plain pointer and has to outlive the context.
  [[nodiscard]] bl::BuildListContext context(support::tasks::Pool& pool) const {
    return {.client = client_,
            .endpoints = orvandel::blender::BlenderEndpoints::at(server_.origin()),
            .platform = BuildPlatform::Linux,
            .pool = &pool};
  }
  [[nodiscard]] std::string origin() const { return server_.origin(); }
  [[nodiscard]] std::size_t request_count() const { return server_.request_count(); }
  [[nodiscard]] std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.path);
    return out;
  }
  [[nodiscard]] std::vector<support::testing::SeenRequest> requests() const { return server_.requests(); }
  [[nodiscard]] std::shared_ptr<const support::http::Client> client() const { return client_; }

  /// A small listing of every source.
  void serve_every_source() {
    // Of these four links two give Stable builds. `Blender2.79b/` is not a release folder, and
    // `Blender9.9/` is one whose fetch is made to fail below, so one broken folder must not cost
    // the others.
    serve("/release/", R"(<a href="Blender2.80/">x</a><a href="Blender4.2/">x</a><a href="Blender9.9/">x</a>
                          <a href="Blender2.79b/">x</a>)");
    serve("/release/Blender4.2/",
          R"(<a href="blender-4.2.3-linux-x64.tar.xz">blender-4.2.3-linux-x64.tar.xz</a> 29-Jul-2024 08:12  342M)");
    serve("/release/Blender2.80/", R"(<a href="blender-2.80.0-linux-x64.tar.xz">x</a>)");
    fail("/release/Blender9.9/");
    // The 4.4.0 build appears here with branch `main` and again in the archive with branch `old`,
    // which lets a test tell which page's record was kept.
    serve("/download/daily/",
          fmt::format(R"(<a href="{}/download/daily/blender-4.4.0-alpha+main.1a-linux.x86_64-release.tar.xz">x</a>
                 <td class="b-variant">main</td><td class="b-date" title="2025-01-14T10:00:00Z">x</td>
                 <a href="/download/daily/blender-4.3.1-stable+v43.b-linux.x86_64-release.tar.xz">)",
                      origin()));
    serve("/download/daily/archive/",
          fmt::format(R"(<a href="{}/download/daily/blender-4.4.0-alpha+main.1a-linux.x86_64-release.tar.xz">x</a>
                 <td class="b-variant">old</td>
                 <a href="blender-4.1.0-stable+v41.c-linux.x86_64-release.tar.xz">)",
                      origin()));
    serve("/download/patch/", R"(<a href="/p/blender-4.2.0-alpha+PR9.d-linux.x86_64-release.tar.xz">
                                 <i class="b-variant">PR9</i>)");
    serve("/repos/Bforartists/Bforartists/releases?page=1",
          R"([{"published_at":"2024-08-01T00:00:00Z","assets":[
               {"name":"Bforartists-4.2.3-Linux.tar.xz","size":5,"browser_download_url":"https://f/b.tar.xz"},
               {"name":"Bforartists-4.2.3-Windows.zip","size":6,"browser_download_url":"https://f/b.zip"}]}])");
    // This release has no `published_at` and its asset no size, so both optionals are empty while
    // the build is still listed.
    serve("/repos/UPBGE/upbge/releases?page=1",
          R"([{"assets":[{"name":"upbge-0.36.1-linux-x86_64.tar.xz","browser_download_url":"https://f/u"}]}])");
  }

 private:
  support::testing::FakeHttpsServer server_;
  std::shared_ptr<const support::http::Client> client_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> bodies_;
  std::set<std::string> fail_;
};

class BlenderBuildList : public ::testing::Test {
 protected:
  // Channel and folder together tell builds apart: Stable and Bforartists both offer version 4.2.3
  // in the joined list.
  std::vector<std::string> folders_of(const std::vector<BlenderAvailableVersion>& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& r : list) out.push_back(r.channel + " " + r.folder);
    return out;
  }

  // The hosts come before the pool, so the pool is destroyed first, while the servers it fetches
  // from still exist.
  FakeBlenderHosts hosts;
  support::tasks::Pool pool{support::tasks::PoolOptions{.name = "test-builds", .max_threads = 4}};
};

// Newest means the highest version, not the latest upload: Daily 4.3.1 has no date and still comes
// second. Among equal versions the source order decides, so Stable 4.2.3 stands before Bforartists
// 4.2.3 although the latter was published later. The eight entries are two daily, two stable, one
// archived, one patch and one from each fork.
TEST_F(BlenderBuildList, EverySourceJoinedNewestFirstInSourceOrder) {
  hosts.serve_every_source();
  const auto list = bl::fetch_all_sources(hosts.context(pool));
  EXPECT_EQ(folders_of(list), (std::vector<std::string>{
                                  "Daily 4.4.0-alpha-main.1a",
                                  "Daily 4.3.1-stable-v43.b",
                                  "Stable 4.2.3",
                                  "Bforartists bforartists-4.2.3",
                                  "Experimental 4.2.0-alpha-PR9.d",
                                  "Daily 4.1.0-stable-v41.c",
                                  "Stable 2.80.0",
                                  "UPBGE upbge-0.36.1",
                              }));
  // This stops the test on a wrong count, as the indexes below would otherwise read past the end.
  ASSERT_EQ(list.size(), 8U);
  // The build on both builder pages is the current page's.
  EXPECT_EQ(list[0].branch, "main");
  // 10:00 UTC on 2025-01-14, the date on the current page; the archive's copy of this build
  // carries none.
  EXPECT_EQ(list[0].uploaded_at, 1736848800);
  EXPECT_EQ(list[4].url, hosts.origin() + "/p/blender-4.2.0-alpha+PR9.d-linux.x86_64-release.tar.xz");
  EXPECT_EQ(list[5].url,
            hosts.origin() + "/download/daily/archive/blender-4.1.0-stable+v41.c-linux.x86_64-release.tar.xz");
  EXPECT_EQ(list[2].url, hosts.origin() + "/release/Blender4.2/blender-4.2.3-linux-x64.tar.xz");
  EXPECT_EQ(list[2].size, 358612992U);
  for (const auto& r : hosts.requests()) {
    if (r.path.starts_with("/repos/")) {
      EXPECT_EQ(r.header("User-Agent"), "Orvandel") << r.path;
    }
  }
}

// A full page is the sign that another may follow, so the first page holds exactly
// `FORK_PAGE_SIZE` releases with one asset each. The second is an empty array for one repository
// and an error object for the other. Both end the reading and keep what page 1 gave.
TEST_F(BlenderBuildList, ForkPagesEndAtAShortPageAnEmptyPageOrAnErrorObject) {
  std::string full = "[";
  for (std::size_t i = 0; i < bl::FORK_PAGE_SIZE; ++i) {
    full += fmt::format(
        R"({}{{"assets":[{{"name":"upbge-0.{}-linux-x86_64.tar.xz","browser_download_url":"https://f/{}"}}]}})",
        i == 0 ? "" : ",", i, i);
  }
  full += "]";
  hosts.serve("/repos/UPBGE/upbge/releases?page=1", full);
  hosts.serve("/repos/UPBGE/upbge/releases?page=2", "[]");
  hosts.serve("/repos/Bforartists/Bforartists/releases?page=1", full);
  hosts.serve("/repos/Bforartists/Bforartists/releases?page=2", R"({"message":"API rate limit exceeded"})");
  const auto context = hosts.context(pool);
  EXPECT_EQ(bl::fetch_fork_releases(context, "UPBGE/upbge", "UPBGE").size(), bl::FORK_PAGE_SIZE);
  EXPECT_EQ(bl::fetch_fork_releases(context, "Bforartists/Bforartists", "Bforartists").size(), bl::FORK_PAGE_SIZE);
  std::vector<std::string> asked;
  for (const auto& r : hosts.requests()) asked.push_back(r.path);
  // The recorded paths carry no query, so each repository shows up twice, once per page; a third
  // entry would mean the reading went on too far.
  EXPECT_EQ(asked, (std::vector<std::string>{"/repos/UPBGE/upbge/releases", "/repos/UPBGE/upbge/releases",
                                             "/repos/Bforartists/Bforartists/releases",
                                             "/repos/Bforartists/Bforartists/releases"}));
  // Twenty full pages are the most read.
  for (int page = 1; page <= 21; ++page) hosts.serve(fmt::format("/repos/X/y/releases?page={}", page), full);
  // All 21 pages have the same body, yet 20 times the page size comes back: the limit cuts off
  // page 21, and repeated folders on different pages are not merged at this level.
  EXPECT_EQ(bl::fetch_fork_releases(context, "X/y", "UPBGE").size(), 20 * bl::FORK_PAGE_SIZE);
}

// Request counts stand in for fetches: the bodies don't change, so each full fetch costs the same
// number of requests and the total must be a multiple of `one_fetch`.
TEST_F(BlenderBuildList, StoredListAnswersFor599SecondsUnlessForced) {
  support::tasks::ManualClock clock;
  bl::AvailableVersionsCache cache(clock.clock());
  hosts.serve_every_source();
  const auto context = hosts.context(pool);
  const auto first = bl::fetch_available_versions(cache, context, false);
  ASSERT_EQ(first.size(), 8U);
  const std::size_t one_fetch = hosts.request_count();

  // At 599.999 seconds the list is still the stored one; the limit is reached at 600.
  clock.advance(seconds(599) + std::chrono::milliseconds(999));
  EXPECT_EQ(bl::fetch_available_versions(cache, context, false), first);
  EXPECT_EQ(hosts.request_count(), one_fetch);

  // Forcing skips the stored list even though it is still young enough to answer.
  EXPECT_EQ(bl::fetch_available_versions(cache, context, true), first);
  EXPECT_EQ(hosts.request_count(), 2 * one_fetch);

  // The full 600 seconds are counted from the forced fetch, so the list has expired whichever of
  // the two fetches set its age.
  clock.advance(seconds(600));
  (void)bl::fetch_available_versions(cache, context, false);
  EXPECT_EQ(hosts.request_count(), 3 * one_fetch);

  // Two callers at once: the second waits for the first fetch and answers
  // from it.
  bl::AvailableVersionsCache shared(clock.clock());
  std::vector<BlenderAvailableVersion> a;
  std::vector<BlenderAvailableVersion> b;
  // The new cache is empty, so both threads need a fetch. Either may come first; the checks don't
  // depend on it. Each writes its own vector, read after both joins.
  std::thread t1([&] { a = bl::fetch_available_versions(shared, context, false); });
  std::thread t2([&] { b = bl::fetch_available_versions(shared, context, false); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, first);
  EXPECT_EQ(b, first);
  // Just one more fetch for two callers: without the waiting this would be five.
  EXPECT_EQ(hosts.request_count(), 4 * one_fetch);
}

// A failed fetch is not reported as an error: it gives an empty list, and that list is stored with
// the same lifetime as a full one.
TEST_F(BlenderBuildList, NoNetworkGivesAnEmptyListKeptLikeAnyOther) {
  support::tasks::ManualClock clock;
  bl::AvailableVersionsCache cache(clock.clock());
  // Just the endpoints differ from the normal context, so the empty result comes from the refused
  // port and not from the client or the pool.
  auto offline = hosts.context(pool);
  offline.endpoints =
      orvandel::blender::BlenderEndpoints::at(fmt::format("https://127.0.0.1:{}", support::testing::refused_port()));
  EXPECT_TRUE(bl::fetch_available_versions(cache, offline, false).empty());
  // Within 599 seconds the stored empty list answers, even with a server
  // that would list builds.
  hosts.serve_every_source();
  clock.advance(seconds(599));
  EXPECT_TRUE(bl::fetch_available_versions(cache, hosts.context(pool), false).empty());
  // Zero requests prove that the stored list answered, since the hosts could have listed builds by
  // then.
  EXPECT_EQ(hosts.request_count(), 0U);
  // One more second makes 600, and the next call fetches all eight builds without being forced.
  clock.advance(seconds(1));
  EXPECT_EQ(bl::fetch_available_versions(cache, hosts.context(pool), false).size(), 8U);
}

/// The fakes outlive the shell, whose client would otherwise hold their
/// connections open while they stop.
struct WithBlenderHosts {
  FakeBlenderHosts hosts;
};

// Base classes are built from left to right and destroyed in reverse, so `WithBlenderHosts` has to
// stay first for the hosts to outlive the fixture.
class BlenderBuildListCommand : public WithBlenderHosts, public testing::BlenderCommandsFixture {};

// Runs the command through the shell from JSON arguments to JSON text. Sources without a served
// body answer 404 and add nothing, so two builds are expected.
TEST_F(BlenderBuildListCommand, AnswersTheJsonFormAndNeedsItsArgument) {
  hosts.serve("/release/", R"(<a href="Blender4.2/">)");
  hosts.serve("/release/Blender4.2/", R"(<a href="blender-4.2.3-linux-x64.tar.xz">)");
  hosts.serve("/download/daily/", R"(<a href="/d/blender-4.4.0-a-linux.x86_64-release.tar.xz">)");
  // The command gets its client and addresses from the app's managed state; the urls in the answer
  // carry the fake's origin, which shows that these endpoints were used.
  ASSERT_TRUE(fake.app()->state().manage(state::SharedHttpClient{hosts.client()}).has_value());
  ASSERT_TRUE(fake.app()->state().manage(orvandel::blender::BlenderEndpoints::at(hosts.origin())).has_value());
  start();
  const auto answer = call("blender_versions_available", R"({"force": true})");
  ASSERT_TRUE(answer.ok) << answer.json;
  // The exact text is compared, which fixes the key order, the `uploadedAt` spelling and that
  // empty optionals are written as `null` rather than left out.
  EXPECT_EQ(
      answer.json,
      fmt::format(
          R"([{{"channel":"Daily","version":"4.4.0","url":"{0}/d/blender-4.4.0-a-linux.x86_64-release.tar.xz",)"
          R"("size":null,"folder":"4.4.0-a","branch":null,"uploadedAt":null}},)"
          R"({{"channel":"Stable","version":"4.2.3","url":"{0}/release/Blender4.2/blender-4.2.3-linux-x64.tar.xz",)"
          R"("size":null,"folder":"4.2.3","branch":null,"uploadedAt":null}}])",
          hosts.origin()));
  // `force` has no default, and the string `"yes"` is not converted to a boolean; both calls must
  // fail.
  EXPECT_FALSE(call("blender_versions_available").ok);
  EXPECT_FALSE(call("blender_versions_available", R"({"force": "yes"})").ok);
}

}  // namespace

}  // namespace orvandel::build_list_test
