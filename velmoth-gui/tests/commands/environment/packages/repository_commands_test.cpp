// Adding, removing, hiding, showing and importing user repositories through
// the dispatcher on the fake shell, against a fake repository server on
// 127.0.0.1 that records the headers it receives and can stall one path.

#include <orvandel/commands/environment/packages/repository_commands.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <support/log/log.hpp>

#include "../../../../../support/tests/fake_http_server.hpp"
#include "repository_fixture.hpp"

namespace repository_commands_test {

namespace fs = std::filesystem;
namespace json = support::json;
using ::testing::HasSubstr;
using repository_fixture::Gate;
using repository_fixture::Harness;
using repository_fixture::json_text;
using repository_fixture::stored_identities;

// Drives the repository commands end to end and judges each by four kinds of trace: the JSON
// answer, the settings and cache files left on disk, the requests the server recorded, and the
// state of the package cache. A typical test writes its files, starts the harness, sends a
// command, then reads settings.json back. Tests about overlapping work hold the server's gate so
// that one download stalls while another command runs, then release it. The fixture owns one
// server and one harness per test, and the table-driven tests often rely on what earlier rows left
// behind.
constexpr std::string_view kRefresh = "settings.json was likely modified externally; please refresh.";
// Compared with the whole answer, so both the error type and the message text are pinned.
constexpr std::string_view kAlreadyAdded = R"({"type":"Unrecoverable","message":"already repository added"})";

/// Serves one repository document per path; "/slow" passes its gate first.
class RepositoryServer {
 public:
  // Fills the table before the server starts. The handler only reads it afterwards, so requests
  // served in parallel need no lock around it.
  RepositoryServer() {
    // "/b" and "/b-alias" carry the same id under different addresses, which lets a test provoke a
    // clash of ids without a clash of addresses. "/db" and "/db/" are separate documents with
    // separate ids.
    documents_ = {
        {"/", R"({"id":"com.example.root"})"},
        {"/db", R"({"id":"com.example.db","name":"Database"})"},
        {"/db/", R"({"id":"com.example.db-slash"})"},
        {"/r2", R"({"id":"com.example.r2","name":"Repo Two"})"},
        {"/a", R"({"id":"com.example.a","name":"A"})"},
        {"/b", R"({"id":"com.example.b","name":"B"})"},
        {"/b-alias", R"({"id":"com.example.b","name":"B elsewhere"})"},
        {"/c", R"({"id":"com.example.c"})"},
        {"/known", R"({"id":"com.user.other"})"},
        {"/known-id", R"({"id":"com.user.known","name":"Another name"})"},
        {"/slow", R"({"id":"com.example.slow"})"},
    };
    fake.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // Stalls the handler before any answer is set, so the client sees a request that was
      // accepted but not yet answered.
      if (req.path == "/slow") slow.pass();
      // The path excludes the query string, so "/r2?token=t0k" still finds "/r2".
      auto found = documents_.find(req.path);
      if (found == documents_.end()) {
        res.status = 404;
        return;
      }
      res.set_content(found->second, "application/json");
    });
    fake.start();
  }
  // The gate is opened first so that a handler still waiting in it can return. Stopping here, in
  // the body, also ends serving before documents_ is destroyed; it is declared last and therefore
  // goes first.
  ~RepositoryServer() {
    slow.release();
    fake.stop();
  }

  [[nodiscard]] std::string url(const std::string& path) const { return fake.url(path); }
  // Lists the paths in the order the server recorded them. Parallel downloads can arrive in any
  // order, so tests of imports sort or count the result instead of comparing it directly.
  [[nodiscard]] std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) out.push_back(r.path);
    return out;
  }

  // Public so that tests can hold it before a command and release it later.
  Gate slow;
  support::testing::FakeHttpServer fake;

 private:
  std::map<std::string, std::string> documents_;
};

/// A user repository entry with the cache file path it names.
struct Stored {
  // An empty optional leaves the key out of the entry altogether, which is not the same as an
  // empty string.
  std::optional<std::string> id;
  std::optional<std::string> url;
  std::string local_path;
};

// Builds the text of settings.json by hand, with empty headers for each entry. No entries give
// {"userRepos":[]}.
std::string settings_text(const std::vector<Stored>& entries) {
  std::string repos;
  for (const Stored& e : entries) {
    if (!repos.empty()) repos += ",";
    repos += "{\"localPath\":" + json_text(e.local_path);
    if (e.id) repos += ",\"id\":" + json_text(*e.id);
    if (e.url) repos += ",\"url\":" + json_text(*e.url);
    repos += ",\"headers\":{}}";
  }
  return "{\"userRepos\":[" + repos + "]}";
}

/// The "headers" stored with each user repository, compact, in order.
std::vector<std::string> stored_headers(const std::string& settings) {
  // Text that does not parse gives an empty list, so a comparison with expected headers fails
  // instead of crashing. Text that does parse must hold a "userRepos" array of objects, since
  // those lookups are dereferenced unchecked.
  std::vector<std::string> out;
  auto doc = json::parse(settings);
  if (!doc) return out;
  for (const json::Value& e : *doc->if_object()->find("userRepos")->if_array()) {
    const json::Value* h = e.if_object()->find("headers");
    // The dash tells an entry with no "headers" key from one that stores an empty object, "{}".
    out.push_back(h ? json::to_compact(*h) : "-");
  }
  return out;
}

// Names the direct children of the Repos folder. A folder that does not exist reads as empty, so
// tests can assert that nothing was written whether or not it was created. Sorting is needed
// because directory iteration has no specified order.
std::vector<std::string> repos_listing(const Harness& h) {
  std::vector<std::string> out;
  const fs::path repos = h.root.path() / "Repos";
  if (!fs::exists(repos)) return out;
  for (const auto& e : fs::directory_iterator(repos)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Both target and level must match exactly; the messages keep the order in which they were logged.
std::vector<std::string> messages_on(const support::log::CaptureSink& logs, std::string_view target,
                                     support::log::Level level) {
  std::vector<std::string> out;
  for (const auto& r : logs.records()) {
    if (r.target == target && r.level == level) out.push_back(r.message);
  }
  return out;
}

// The harness is declared after the server and so is destroyed first, which keeps the server up
// while the commands are torn down.
class RepositoryCommandsTest : public ::testing::Test {
 protected:
  // Puts the files in place before the harness starts. An empty gui_config writes no file at all,
  // while settings.json is written even without entries. Tests that need odd settings text write
  // it themselves and call h.start() directly.
  void start(const std::vector<Stored>& entries = {}, std::string_view gui_config = "") {
    h.write("settings.json", settings_text(entries));
    if (!gui_config.empty()) h.write("velmoth/gui-config.json", gui_config);
    h.start();
  }
  // The address is quoted as a JSON string, but headers is inserted as it stands and must already
  // be a JSON object.
  orvandel::shell::FakeAnswer add(const std::string& url, std::string_view headers = "{}") {
    return h.call("environment_add_repository", fmt::format(R"({{"url":{},"headers":{}}})", json_text(url), headers));
  }
  [[nodiscard]] std::string local(std::string_view relative) const { return (h.root.path() / relative).string(); }

  RepositoryServer server;
  Harness h;
};

// ---- adding ----

TEST_F(RepositoryCommandsTest, AddSendsTheGivenHeadersElseThoseOfTheCustomDatabaseWithTheSameText) {
  // The cases run in order against one settings file, so the second and fourth are refused because
  // the first has already stored com.example.db. The refusal does not matter to the header check,
  // as the download comes before it.
  const std::string db = server.url("/db");
  // The second and third databases share the address under test, so a lookup that took the last
  // match would send "later". The first differs in address, and its token shows up if the lookup
  // ignores the address.
  start({}, fmt::format(R"({{"customDatabases":[)"
                        R"({{"id":"x","name":"Other","url":"https://x.example/","kind":"vpm","headers":{{"X-Token":"wrong"}}}},)"
                        R"({{"id":"d","name":"Db","url":{},"kind":"vpm","headers":{{"X-Token":"db-secret","X-Second":"2"}}}},)"
                        R"({{"id":"e","name":"Later","url":{},"kind":"vpm","headers":{{"X-Token":"later"}}}}]}})",
                        json_text(db), json_text(db)));
  // Reaches the same server and document as db, but its scheme is in capitals, so the text differs
  // and no database headers may be attached.
  const std::string upper = "HTTP://127.0.0.1:" + std::to_string(server.fake.port()) + "/db";
  struct Case {
    const char* name;
    std::string url;
    std::string headers;
    std::string answer;
    std::vector<std::pair<std::string, std::string>> sent;
  };
  const Case cases[] = {
      {"given headers win over a matching database", db, R"({"X-Token":"given"})", R"("Success")", {{"X-Token", "given"}}},
      {"the first database of exactly this text", db, "{}", std::string(kAlreadyAdded),
       {{"X-Token", "db-secret"}, {"X-Second", "2"}}},
      {"a trailing slash matches nothing", db + "/", "{}", R"("Success")", {}},
      {"other letter case matches nothing", upper, "{}", std::string(kAlreadyAdded), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The request count is taken before each call, so that exactly one new request, even for a
    // refused add, can be asserted and seen.back() is surely the one of this case.
    const std::size_t before = server.fake.requests().size();
    auto got = add(c.url, c.headers);
    EXPECT_EQ(got.json, c.answer);
    const auto seen = server.fake.requests();
    ASSERT_EQ(seen.size(), before + 1);
    for (const char* name : {"X-Token", "X-Second"}) {
      // A header not listed in the case must be absent from the request, not just different. This
      // catches a mix of given and database headers: X-Second must not travel with the given
      // X-Token.
      auto want = std::find_if(c.sent.begin(), c.sent.end(), [&](const auto& p) { return p.first == name; });
      if (want == c.sent.end()) {
        EXPECT_FALSE(seen.back().has_header(name)) << name;
      } else {
        EXPECT_EQ(seen.back().header(name), want->second) << name;
      }
    }
  }
  // The added entries keep the headers they were downloaded with.
  EXPECT_EQ(stored_headers(h.read("settings.json")),
            (std::vector<std::string>{R"({"X-Token":"given"})", "{}"}));
}

TEST_F(RepositoryCommandsTest, ABadUrlNeedsNeitherServerNorSettings) {
  h.write("settings.json", "{");  // any read of the settings fails
  h.start();
  // A malformed address is an ordinary answer, with ok set, and not an error. It comes back even
  // though the settings cannot be parsed, which shows that the address is checked first.
  auto bad = add("not a url");
  ASSERT_TRUE(bad.ok) << bad.json;
  EXPECT_EQ(bad.json, R"("BadUrl")");
  EXPECT_TRUE(server.fake.requests().empty());

  // A good address is downloaded before the settings are taken; nothing is written.
  auto good = add(server.url("/r2"));
  EXPECT_FALSE(good.ok);
  EXPECT_THAT(good.json, HasSubstr("syntax error loading"));
  EXPECT_EQ(server.paths(), std::vector<std::string>{"/r2"});
  EXPECT_TRUE(repos_listing(h).empty());
}

// Each path isolates one rule. "/known" serves the id com.user.other, so only its address matches
// the stored entry; "/known-id" serves com.user.known from a new address, so only the id matches.
TEST_F(RepositoryCommandsTest, AKnownAddressOrIdIsDownloadedThenRefused) {
  start({{"com.user.known", server.url("/known"), local("Repos/known.json")}});
  const std::string before = h.read("settings.json");
  for (const char* path : {"/known", "/known-id"}) {
    SCOPED_TRACE(path);
    auto got = add(server.url(path));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.json, kAlreadyAdded);
  }
  EXPECT_EQ(server.paths(), (std::vector<std::string>{"/known", "/known-id"}));
  EXPECT_EQ(h.read("settings.json"), before);
  // The stored entry names Repos/known.json, but the test never creates that file, so an empty
  // listing means neither refused add left a cache file.
  EXPECT_TRUE(repos_listing(h).empty());
  EXPECT_NE(h.packages->cached(), nullptr);  // a failed add leaves the package list alone
}

TEST_F(RepositoryCommandsTest, AnAddLogsTheNormalisedAddressWithoutCredentialsAndEmptiesThePackageCache) {
  start();
  support::log::CaptureSink logs;
  const std::string port = std::to_string(server.fake.port());
  // Given without a path, so the logged address must gain the closing slash.
  auto bare = add("http://127.0.0.1:" + port);
  ASSERT_TRUE(bare.ok) << bare.json;
  EXPECT_EQ(bare.json, R"("Success")");
  EXPECT_EQ(h.packages->cached(), nullptr);
  // Carries credentials in both places an address can hold them, the user part and the query. The
  // log line must end at "/r2".
  auto secret = add("http://user:pw@127.0.0.1:" + port + "/r2?token=t0k");
  ASSERT_TRUE(secret.ok) << secret.json;
  EXPECT_EQ(messages_on(logs, orvandel::commands::environment::packages::packages_target, support::log::Level::Info),
            (std::vector<std::string>{"Added repository: http://127.0.0.1:" + port + "/",
                                      "Added repository: http://127.0.0.1:" + port + "/r2"}));
  // Looks at the records of all targets and levels, since a secret could also leak through a debug
  // line or another component.
  for (const auto& r : logs.records()) {
    EXPECT_THAT(r.message, ::testing::Not(HasSubstr("t0k")));
    EXPECT_THAT(r.message, ::testing::Not(HasSubstr("pw@")));
  }
  EXPECT_EQ(stored_identities(h.read("settings.json")), (std::vector<std::string>{"com.example.root", "com.example.r2"}));
  EXPECT_EQ(repos_listing(h), (std::vector<std::string>{"com.example.r2.json", "com.example.root.json"}));
}

TEST_F(RepositoryCommandsTest, ASaveThatFailsAfterSettingsJsonWasWrittenKeepsTheListedRepository) {
  start();
  // The copy written after "settings.json" cannot be: a folder stands in its place.
  fs::create_directories(h.root.path() / "velmoth/zur-settings-backup.json");
  support::log::CaptureSink logs;
  // Once settings.json names the repository, the add counts as done. Undoing it by deleting the
  // cache file would leave an entry that points at nothing, so the later failure is only worth one
  // warning.
  auto added = add(server.url("/a"));
  ASSERT_TRUE(added.ok) << added.json;
  EXPECT_EQ(added.json, R"("Success")");
  EXPECT_EQ(stored_identities(h.read("settings.json")), std::vector<std::string>{"com.example.a"});
  EXPECT_EQ(repos_listing(h), std::vector<std::string>{"com.example.a.json"});
  EXPECT_EQ(
      messages_on(logs, orvandel::commands::environment::packages::packages_target, support::log::Level::Warn).size(),
      1u);
}

TEST_F(RepositoryCommandsTest, HeadersNeverGoToAPlainHttpAddressElsewhere) {
  start({}, R"({"customDatabases":[{"id":"d","name":"Db","url":"http://repo.example.invalid/db","kind":"vpm",)"
            R"("headers":{"X-Token":"db-secret"}}]})");
  // Names under .invalid never resolve, so an attempted download would end in a different error
  // from the one expected here.
  const std::pair<std::string, std::string> cases[] = {
      {"http://repo.example.invalid/x", R"({"Authorization":"Bearer s3cret"})"},
      {"http://repo.example.invalid/db", "{}"},  // the database's headers count too
  };
  for (const auto& [url, headers] : cases) {
    auto got = add(url, headers);
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.json, R"({"type":"Unrecoverable","message":"request headers need an https address"})");
  }
  // The first entry is acceptable by itself and points at the running server. That no request
  // arrives shows that the whole list is checked before any download starts.
  auto imported = h.call("environment_import_add_repositories",
                         fmt::format(R"({{"repositories":[{{"url":{},"headers":{{}}}},)"
                                     R"({{"url":"http://repo.example.invalid/x","headers":{{"A":"b"}}}}]}})",
                                     json_text(server.url("/a"))));
  EXPECT_EQ(imported.json, R"({"type":"Unrecoverable","message":"request headers need an https address"})");
  EXPECT_TRUE(server.fake.requests().empty());
}

TEST_F(RepositoryCommandsTest, ASettingsWriterFinishesWhileADownloadStalls) {
  start();
  // Must come before the call, or the request could pass the gate before it is closed.
  server.slow.hold();
  // Goes through the fake shell directly to get a pending answer; the harness call used below
  // hands back a finished one.
  auto pending = h.fake.call("environment_add_repository",
                             orvandel::testing::j(fmt::format(R"({{"url":{},"headers":{{}}}})", json_text(server.url("/slow")))));
  // Makes certain that the download is under way, so the next command really overlaps it.
  server.slow.wait_for_arrivals(1);
  auto other = h.call("environment_set_ignore_official_repository", R"({"value":true})");
  EXPECT_TRUE(other.ok) << other.json;
  // Still unanswered, which proves that the settings writer did not have to wait for the download.
  EXPECT_FALSE(pending.answer_if_any());
  server.slow.release();
  EXPECT_EQ(pending.wait().json, R"("Success")");
  // Recorded on top of the other writer's change.
  EXPECT_EQ(h.call("environment_vir_official_curated_state").json, R"({"official_ignored":true,"curated_ignored":false})");
  EXPECT_EQ(stored_identities(h.read("settings.json")), std::vector<std::string>{"com.example.slow"});
}

// ---- removing ----

TEST_F(RepositoryCommandsTest, RemoveRefusesAPositionThatNoLongerShowsTheSameRepository) {
  // One entry for each way to be identified: by id, by nothing, and by address alone.
  start({{"com.a", "https://a.example/", local("Repos/a.json")},
         {std::nullopt, std::nullopt, local("Repos/nothing.json")},
         {std::nullopt, "https://b.example/idx", local("Repos/b.json")}});
  const std::string before = h.read("settings.json");
  struct Case {
    std::uint64_t index;
    const char* expected;
    std::string message;
  };
  // Index 3 equals the number of entries, the first position out of range. The last case differs
  // from the stored address only by its closing slash, so the comparison is on exact text. An
  // entry without an id is identified by its address, and one with neither is reported as None.
  const Case cases[] = {
      {3, "com.a", fmt::format("Repository index 3 out of range (expected id com.a). {}", kRefresh)},
      {0, "com.b", fmt::format(R"(Repository at index 0 changed (expected id com.b, found Some("com.a")). {})", kRefresh)},
      {1, "com.a", fmt::format("Repository at index 1 changed (expected id com.a, found None). {}", kRefresh)},
      {2, "https://b.example/idx/", fmt::format(R"(Repository at index 2 changed (expected id https://b.example/idx/, )"
                                                R"(found Some("https://b.example/idx")). {})", kRefresh)},
  };
  for (const Case& c : cases) {
    auto got = h.call("environment_remove_repository", fmt::format(R"({{"index":{},"expectedId":"{}"}})", c.index, c.expected));
    EXPECT_FALSE(got.ok);
    EXPECT_EQ(got.value().if_object()->find("message")->if_string()->view(), c.message);
  }
  EXPECT_EQ(h.read("settings.json"), before);
  EXPECT_NE(h.packages->cached(), nullptr);
}

// Six entries cover a plain file in Repos, a file already gone, a file outside, a symlink, a file
// in a subfolder, and a path that starts in Repos but climbs out through "..". Each entry is
// removed from the settings whatever happens to its file.
TEST_F(RepositoryCommandsTest, RemoveDeletesOnlyACacheFileOfItsOwnInRepos) {
  h.write("Repos/a.json", "{}");
  h.write("elsewhere/keep.json", "{}");
  h.write("target.json", "{}");
  h.write("Repos/sub/deep.json", "{}");
  fs::create_symlink(h.root.path() / "target.json", h.root.path() / "Repos/link.json");
  start({{"com.a", "https://a.example/", local("Repos/a.json")},
         {std::nullopt, "https://only.example/idx", local("Repos/gone.json")},
         {"com.out", std::nullopt, local("elsewhere/keep.json")},
         {"com.link", std::nullopt, local("Repos/link.json")},
         {"com.deep", std::nullopt, local("Repos/sub/deep.json")},
         {"com.dots", std::nullopt, local("Repos/../target.json")}});
  support::log::CaptureSink logs;
  // The index stays 0 because each removal moves the next entry to the front; the ids therefore
  // have to follow the order in which the entries were stored.
  for (const char* id : {"com.a", "https://only.example/idx", "com.out", "com.link", "com.deep", "com.dots"}) {
    auto got = h.call("environment_remove_repository", fmt::format(R"({{"index":0,"expectedId":"{}"}})", id));
    ASSERT_TRUE(got.ok) << id << " " << got.json;
    EXPECT_EQ(got.json, "null");
  }
  EXPECT_EQ(stored_identities(h.read("settings.json")), std::vector<std::string>{});
  EXPECT_FALSE(h.exists("Repos/a.json"));
  // symlink_status does not follow links, so Repos/link.json is checked as a link in its own right
  // and not through its target.
  for (const char* kept : {"elsewhere/keep.json", "Repos/link.json", "target.json", "Repos/sub/deep.json"}) {
    EXPECT_TRUE(fs::exists(fs::symlink_status(h.root.path() / kept))) << kept;
  }
  const auto warnings = messages_on(logs, orvandel::commands::environment::packages::packages_target, support::log::Level::Warn);
  // One warning for each of the last four entries, whose files are kept. The file already gone
  // causes none, so deleting nothing is not treated as trouble.
  ASSERT_EQ(warnings.size(), 4u) << ::testing::PrintToString(warnings);
  EXPECT_THAT(warnings[0], HasSubstr(local("elsewhere/keep.json")));
  EXPECT_THAT(warnings[1], HasSubstr(local("Repos/link.json")));
  EXPECT_EQ(messages_on(logs, orvandel::commands::environment::packages::packages_target, support::log::Level::Info),
            (std::vector<std::string>{"Removed repository: com.a", "Removed repository: https://only.example/idx",
                                      "Removed repository: com.out", "Removed repository: com.link",
                                      "Removed repository: com.deep", "Removed repository: com.dots"}));
  EXPECT_EQ(h.packages->cached(), nullptr);
}

// ---- hiding and showing ----

TEST_F(RepositoryCommandsTest, HideAndShowKeepAnOrderedSetAndLeaveThePackageCache) {
  start();
  const auto cached = h.packages->cached();
  const auto loads = h.packages->load_counter();
  // The second "a" must neither add an entry nor move the first one: the list stays in the order
  // of first hiding.
  for (const char* text : {"a", "b", "a", "c", "com.viroze.repos.official"}) {
    EXPECT_EQ(h.call("environment_hide_repository", fmt::format(R"({{"repository":"{}"}})", text)).json, "null");
  }
  // Reads the file anew on each call, so the checks see what was saved.
  auto hidden = [&] { return orvandel::testing::stored(h.read("velmoth/gui-config.json"), "guiHiddenRepositories"); };
  EXPECT_EQ(hidden(), R"(["a","b","c","com.viroze.repos.official"])");
  EXPECT_EQ(h.call("environment_show_repository", R"({"repository":"b"})").json, "null");
  EXPECT_EQ(hidden(), R"(["a","c","com.viroze.repos.official"])");

  // With the file deleted, the list that reappears cannot have been read from it. Showing a name
  // that was not hidden changes nothing in the set but still saves it.
  fs::remove(h.root.path() / "velmoth/gui-config.json");
  EXPECT_EQ(h.call("environment_show_repository", R"({"repository":"never hidden"})").json, "null");
  EXPECT_EQ(hidden(), R"(["a","c","com.viroze.repos.official"])");  // written again all the same
  EXPECT_EQ(h.call("environment_repositories_info").value().if_object()->find("hidden_user_repositories")->if_array()->size(), 3u);
  // The same pointer and an unchanged load counter together rule out both emptying the cache and
  // reloading it with equal contents.
  EXPECT_EQ(h.packages->cached(), cached);
  EXPECT_EQ(h.packages->load_counter(), loads);
}

// ---- importing ----

std::string import_args(const std::vector<std::string>& urls, std::string_view headers = "{}") {
  std::string list;
  for (const auto& url : urls) list += fmt::format(R"({}{{"url":{},"headers":{}}})", list.empty() ? "" : ",", json_text(url), headers);
  return "{\"repositories\":[" + list + "]}";
}

TEST_F(RepositoryCommandsTest, ImportingNothingSavesTheSettingsAndEmptiesThePackageCache) {
  // The unusual spacing is deliberate: a save with no change in content is still visible as a
  // change in text.
  h.write("settings.json", "{ \"userRepos\" : [ ] }");
  h.start();
  auto got = h.call("environment_import_add_repositories", import_args({}));
  ASSERT_TRUE(got.ok) << got.json;
  EXPECT_EQ(got.json, "null");
  EXPECT_NE(h.read("settings.json"), "{ \"userRepos\" : [ ] }");  // written in the program's own form
  EXPECT_TRUE(h.exists("velmoth/settings.json"));
  EXPECT_EQ(h.packages->cached(), nullptr);
}

// Given a channel, each entry taken sends a progress event; a cancel starts
// no further download, and the entries taken are recorded and answered.
TEST_F(RepositoryCommandsTest, AnImportWithAChannelSendsProgressPerEntryAndACancelKeepsTheEntriesTaken) {
  // The cancel case below expects exactly four downloads; a different limit stops the build here
  // instead of failing the test obscurely.
  static_assert(orvandel::commands::environment::packages::IMPORT_DOWNLOADS_AT_ONCE == 4);
  struct Case {
    const char* name;
    bool cancel_on_first_progress;
    std::vector<std::string> added;  // paths, in order
    bool cancelled;
  };
  const std::vector<std::string> paths = {"/a", "/b", "/c", "/r2", "/db", "/"};
  const Case cases[] = {
      {"no cancel: every entry", false, paths, false},
      // The first four were under way when the first one was taken.
      {"a cancel on the first progress", true, {"/a", "/b", "/c", "/r2"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server and harness for each case, because the repositories recorded by the first case
    // would be refused as known in the second.
    RepositoryServer fresh;
    Harness fixture;
    fixture.write("settings.json", settings_text({}));
    fixture.start();
    std::vector<std::string> urls;
    urls.reserve(paths.size());
    for (const auto& p : paths) urls.push_back(fresh.url(p));
    // Guards progress, since events may be delivered on a thread other than the one running the
    // test.
    std::mutex m;
    std::vector<std::string> progress;
    const auto id = fixture.fake.app()->listen("import-1:progress", [&](const orvandel::shell::Event& e) {
      {
        std::lock_guard lock(m);
        progress.push_back(e.payload_json);
      }
      // Sent once the lock is released, so nothing the event sets off runs while m is held. In the
      // cancel case it is sent again on each later progress event, so repeated cancels must be
      // harmless.
      if (c.cancel_on_first_progress) (void)fixture.fake.page_emit("main", "import-1:cancel", json::Value());
    });
    std::string args = import_args(urls);
    // Position 1 is just after the opening brace, so the channel becomes the first key. Its name
    // is the prefix of both event names used here, "import-1:progress" and "import-1:cancel".
    args.insert(1, R"("channel":"import-1",)");
    auto got = fixture.call("environment_import_add_repositories", args);
    // Ends the listener before progress is read without the lock.
    fixture.fake.app()->unlisten(id);
    ASSERT_TRUE(got.ok) << got.json;
    std::string added;
    std::vector<std::string> expected_progress;
    std::vector<std::string> identities;
    for (std::size_t i = 0; i < c.added.size(); ++i) {
      const std::string url = fresh.url(c.added[i]);
      added += (i ? "," : "") + json_text(url);
      // The total stays 6 even when the import is cancelled, and proceed counts from 1: the cancel
      // case ends at proceed 4 with the address of "/r2".
      expected_progress.push_back(
          fmt::format(R"({{"total":6,"proceed":{},"last_proceed":{}}})", i + 1, json_text(url)));
    }
    // With a channel the answer is an object listing the addresses taken; the imports without one
    // answer null.
    EXPECT_EQ(got.json, fmt::format(R"({{"added":[{}],"cancelled":{}}})", added, c.cancelled));
    EXPECT_EQ(progress, expected_progress);
    // Up to four downloads overlap, so their arrival order is not fixed. The progress events above
    // are compared unsorted because entries are taken in list order.
    auto requested = fresh.paths();
    auto wanted = c.added;
    std::ranges::sort(requested);
    std::ranges::sort(wanted);
    EXPECT_EQ(requested, wanted);  // nothing asked for after the cancel
    EXPECT_EQ(stored_identities(fixture.read("settings.json")).size(), c.added.size());
  }
}

TEST_F(RepositoryCommandsTest, AnImportDownloadsAFewAtOnceAndRecordsThemInListOrder) {
  start();
  server.slow.hold();
  // The stalled entry is placed first, so both parallel fetching and recording by list position
  // are put to the test: it finishes last but must be stored first.
  auto import =
      h.fake.call("environment_import_add_repositories",
                  orvandel::testing::j(import_args({server.url("/slow"), server.url("/a"), server.url("/b")})));
  server.slow.wait_for_arrivals(1);
  // The later entries are fetched while the first one still waits.
  const auto seen_both = [&] {
    const auto paths = server.paths();
    return std::ranges::count(paths, "/a") == 1 && std::ranges::count(paths, "/b") == 1;
  };
  // Bounds the wait, so that an import fetching one entry at a time fails the check below instead
  // of hanging the run.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!seen_both() && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_TRUE(seen_both());
  server.slow.release();
  EXPECT_EQ(import.wait().json, "null");
  EXPECT_EQ(stored_identities(h.read("settings.json")),
            (std::vector<std::string>{"com.example.slow", "com.example.a", "com.example.b"}));
}

TEST_F(RepositoryCommandsTest, ImportRecordsEveryRepositoryInOrderWithItsOwnHeaders) {
  start({{"com.user.known", server.url("/known"), local("Repos/known.json")}});
  support::log::CaptureSink logs;
  // "/b" is listed before "/a" so that list order cannot be mistaken for sorted order.
  auto got = h.call("environment_import_add_repositories", import_args({server.url("/b"), server.url("/a")}, R"({"X-Token":"t"})"));
  ASSERT_TRUE(got.ok) << got.json;
  EXPECT_EQ(stored_identities(h.read("settings.json")),
            (std::vector<std::string>{"com.user.known", "com.example.b", "com.example.a"}));
  EXPECT_EQ(stored_headers(h.read("settings.json")),
            (std::vector<std::string>{"{}", R"({"X-Token":"t"})", R"({"X-Token":"t"})"}));
  EXPECT_EQ(repos_listing(h), (std::vector<std::string>{"com.example.a.json", "com.example.b.json"}));
  EXPECT_EQ(h.packages->cached(), nullptr);
  // Unlike a single add, an import writes no "Added repository" line at this level.
  EXPECT_TRUE(messages_on(logs, orvandel::commands::environment::packages::packages_target, support::log::Level::Info).empty());
}

TEST_F(RepositoryCommandsTest, AnImportWithAKnownRepositoryRecordsNoneAndStopsThere) {
  start({{"com.user.known", server.url("/known"), local("Repos/known.json")}});
  const std::string before = h.read("settings.json");
  struct Case {
    std::vector<std::string> paths;
    // The downloads that had started when the refused one was looked at (a
    // few run at once); nothing after them is tried.
    std::size_t fetched;
  };
  static_assert(orvandel::commands::environment::packages::IMPORT_DOWNLOADS_AT_ONCE == 4);
  // With three entries all downloads start together, so "/c" is fetched even though the entry
  // before it is refused. In the last case the refusal of the first entry keeps the fifth and
  // sixth from starting.
  const Case cases[] = {
      {{"/a", "/known-id", "/c"}, 3},                         // known by id in the settings
      {{"/a", "/known", "/c"}, 3},                            // known by address
      {{"/a", "/b", "/b-alias"}, 3},                          // the same id twice in the list
      {{"/known-id", "/a", "/b", "/c", "/", "/b-alias"}, 4},  // the first four start at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.back());
    std::vector<std::string> urls;
    for (const auto& p : c.paths) urls.push_back(server.url(p));
    // The server is shared by all cases, so only requests recorded past this count belong to the
    // current one.
    const std::size_t asked = server.fake.requests().size();
    auto got = h.call("environment_import_add_repositories", import_args(urls));
    EXPECT_EQ(got.json, kAlreadyAdded);
    const auto seen = server.paths();
    std::vector<std::string> fetched(seen.begin() + static_cast<std::ptrdiff_t>(asked), seen.end());
    std::vector<std::string> expected(c.paths.begin(), c.paths.begin() + static_cast<std::ptrdiff_t>(c.fetched));
    std::sort(fetched.begin(), fetched.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fetched, expected);
  }
  // Checked once after all cases, which is enough because anything an earlier case stored would
  // still be there. It also covers "/a" and "/b", which were downloaded before the refusal and
  // must leave no trace.
  EXPECT_EQ(h.read("settings.json"), before);
  EXPECT_TRUE(repos_listing(h).empty());
  EXPECT_NE(h.packages->cached(), nullptr);
}

TEST_F(RepositoryCommandsTest, AnImportOvertakenByAnotherAddRemovesTheCacheFilesItWrote) {
  start();
  // Holding the last entry keeps the import from recording anything while the other add goes
  // through.
  server.slow.hold();
  auto import = h.fake.call("environment_import_add_repositories",
                            orvandel::testing::j(import_args({server.url("/a"), server.url("/b"), server.url("/slow")})));
  server.slow.wait_for_arrivals(1);
  // Meanwhile the second repository is added under another address.
  EXPECT_EQ(add(server.url("/b-alias")).json, R"("Success")");
  server.slow.release();
  // The clash over com.example.b did not exist when the import began, so it can only be found
  // against the settings as they are after the downloads.
  EXPECT_EQ(import.wait().json, kAlreadyAdded);
  EXPECT_EQ(stored_identities(h.read("settings.json")), std::vector<std::string>{"com.example.b"});
  // The cleanup has to tell its own files from others: com.example.a.json must go, while
  // com.example.b.json now belongs to the entry stored by the other add and must stay.
  EXPECT_EQ(repos_listing(h), std::vector<std::string>{"com.example.b.json"});
}

}  // namespace repository_commands_test
