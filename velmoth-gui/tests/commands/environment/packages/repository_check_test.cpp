// Checking repositories against a fake repository server on 127.0.0.1 that
// records what it receives, the export and the two import steps through the
// dispatcher on the fake shell.

#include <orvandel/commands/environment/packages/repository_check.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>

#include "../../../../../support/tests/fake_http_server.hpp"
#include "repository_fixture.hpp"

namespace repository_check_test {

namespace env = velmoth_vpm::environment;
namespace json = support::json;
namespace packages = orvandel::commands::environment::packages;
using namespace std::chrono_literals;
using packages::download_and_check_repository;
using repository_fixture::Entry;
using repository_fixture::Gate;
using repository_fixture::Harness;
using ::testing::HasSubstr;
using ::testing::Not;
using velmoth_vpm::version::HeaderMap;

// Exercises repository checks, the export and the imports against a local HTTP server whose fixed
// documents each lead to a chosen outcome, such as success, a duplicate id or a body that cannot
// be read. The check tests call download_and_check_repository directly with the known addresses
// and ids, while the fixture tests send commands and read their answers, files and events. Two
// gates in the server hold back chosen replies, so a test decides which download ends last without
// sleeping. The recorded requests show which checks went out at all, and captured log lines show
// what was written about them.
std::string manifest(std::string_view name, std::string_view version, std::string_view more = "") {
  return fmt::format(R"({{"name":"{}","version":"{}"{}{}}})", name, version, more.empty() ? "" : ",", more);
}

// The doubled braces are single ones once formatted. Alpha has a yanked greatest version above a
// pre-release, gone has only a yanked version, and beta has two plain ones. Yanked is given once
// as true and once as a reason text, and both forms have to count.
const std::string kPackagesDocument = fmt::format(
    R"({{"id":"com.example.r1","name":"Repo One","packages":{{)"
    R"("com.example.alpha":{{"versions":{{"1.0.0":{},"1.2.0-beta.1":{},"1.3.0":{}}}}},)"
    R"("com.example.gone":{{"versions":{{"0.1.0":{}}}}},)"
    R"("com.example.beta":{{"versions":{{"1.9.9":{},"2.0.0":{}}}}}}}}})",
    manifest("com.example.alpha", "1.0.0"), manifest("com.example.alpha", "1.2.0-beta.1"),
    manifest("com.example.alpha", "1.3.0", R"("velmoth":{"yanked":true})"),
    manifest("com.example.gone", "0.1.0", R"("velmoth":{"yanked":"broken build"})"),
    manifest("com.example.beta", "1.9.9"), manifest("com.example.beta", "2.0.0"));

/// The fake repository server.
class RepositoryServer {
 public:
  // The routes are set before the server starts, so no request can arrive while some of them are
  // still missing. The ids of the two dup documents repeat those in user_entries.
  RepositoryServer() {
    serve("/r1", kPackagesDocument);
    serve("/r2", R"({"id":"com.example.r2","name":"Repo Two"})");
    serve("/r3", R"({"id":"com.example.r3"})");
    serve("/empty", "{}");
    // The document names another address than the one it is served from, and the check has to
    // report the one it names.
    serve("/moved", R"({"id":"com.example.moved","url":"https://elsewhere.example/index.json"})");
    serve("/dup-named", R"({"id":"com.user.known","name":"Another name"})");
    serve("/dup-unnamed", R"({"id":"com.user.noname"})");
    serve("/official", R"({"id":"com.viroze.repos.official","name":"Official"})");
    serve("/not-json", "<html>moved</html>");
    fake.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    fake.server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // Waits at the gate before answering, so a test can keep this download open for as long as
      // it needs.
      slow.pass();
      res.set_content(R"({"id":"com.example.slow"})", "application/json");
    });
    fake.start();
  }
  // Opens both gates before stopping, also when a test ended early, so that no handler is left
  // blocked while the server stops.
  ~RepositoryServer() {
    slow.release();
    first.release();
    fake.stop();
  }

  [[nodiscard]] std::string url(std::string_view path) const { return fake.url(std::string(path)); }
  [[nodiscard]] std::string port() const { return std::to_string(fake.port()); }
  /// The paths asked for, in order.
  [[nodiscard]] std::vector<std::string> paths() const {
    std::vector<std::string> out;
    // The path comes without the query: a request for /official?download is listed as /official.
    for (const auto& r : fake.requests()) out.push_back(r.path);
    return out;
  }
  /// The user repositories the checks know.
  [[nodiscard]] std::vector<Entry> user_entries() const {
    // The first entry uses the host name localhost, whereas url gives the numeric address, so the
    // two count as different addresses although they reach the same server. The second entry has
    // no name and is therefore reported by its id.
    return {{"com.user.known", "http://localhost:" + port() + "/known", "Known Repo"},
            {"com.user.noname", url("/other"), std::nullopt}};
  }

  // Holds "/slow" while held; a gate that was never held lets requests through. Both gates are
  // declared before the server, so they outlive the handlers that use them.
  Gate slow;
  /// Holds "/r1" while held.
  Gate first;
  support::testing::FakeHttpServer fake;

 private:
  void serve(const std::string& path, std::string body) {
    // The handler runs long after serve has returned, so it captures path and body by value. The
    // pointer to this is needed for the gate.
    fake.server.Get(path, [this, path, body](const httplib::Request&, httplib::Response& res) {
      // Only this one path can be held; the other fixed documents are answered at once.
      if (path == "/r1") first.pass();
      res.set_content(body, "application/json");
    });
  }
};

// For addresses known to be valid: the result is dereferenced without a check.
support::url::Url parse(const std::string& text) { return *support::url::Url::parse(text); }

HeaderMap headers_of(std::vector<std::pair<std::string, std::string>> list) {
  HeaderMap map;
  for (auto& [n, v] : list) map.insert(n, v);
  return map;
}

// Turns the user entries into settings as the check sees them. The addresses contain the server's
// port, so the server has to be running already.
env::Settings settings_with(const RepositoryServer& server, bool ignore_official) {
  env::Settings settings;
  for (const Entry& e : server.user_entries()) {
    env::UserRepoSetting repo;
    repo.local_path = "/env/Repos/r.json";
    repo.id = e.id;
    repo.name = e.name;
    // The entries of user_entries all have an address, which this dereference relies on.
    repo.url = parse(*e.url);
    settings.vpm.as_json.user_repos.push_back(std::move(repo));
  }
  settings.ignore_official_repository = ignore_official;
  return settings;
}

// The returned pointer shares the client, so it can be used after the object that new_http_client
// made is gone.
std::shared_ptr<const support::http::Client> client() { return orvandel::state::new_http_client()->client; }

// ---- the check ----

TEST(DownloadAndCheckRepository, OutcomesByAddressAndDocument) {
  // An address that is already known is refused before anything is sent, so the list of requests
  // stays empty. A known id can only be found in the downloaded document, so there the request is
  // made first.
  RepositoryServer server;
  // Points the built-in repositories at the fake server, so the official index can be both
  // recognised and, while ignored, really downloaded.
  const env::BuiltinRepositoryUrls builtin{parse(server.url("/official?download")), parse(server.url("/curated?download"))};
  const std::string p = server.port();
  struct Case {
    const char* name;
    std::string url;
    bool ignore_official = false;
    std::string result;
    // The paths that the server has to see for this case; an empty list means that the check ended
    // without a request.
    std::vector<std::string> requested;
    HeaderMap headers = {};
  };
  // In the success cases missing fields fall back in turn: without an address in the document the
  // requested one is used, without an id that address, and without a name the id. So the empty
  // document shows the same address three times. In the last case headers are refused for plain
  // http before the host is even looked up.
  const Case cases[] = {
      {"a missing index", server.url("/missing"), false,
       R"x({"type":"DownloadError","message":"HTTP status client error (404 Not Found)"})x", {"/missing"}},
      {"a body that is not JSON", server.url("/not-json"), false,
       R"({"type":"DownloadError","message":"expected value at line 1 column 1"})", {"/not-json"}},
      {"a user address with an upper-case host", "HTTP://LOCALHOST:" + p + "/known", false,
       R"({"type":"Duplicated","reason":"URLDuplicated","duplicated_name":"Known Repo"})", {}},
      {"the official index while it counts", server.url("/official?download"), false,
       R"({"type":"Duplicated","reason":"URLDuplicated","duplicated_name":"com.viroze.repos.official"})", {}},
      {"the official index while ignored", server.url("/official?download"), true,
       R"({"type":"Success","value":{"display_name":"Official","id":"com.viroze.repos.official","url":"http://127.0.0.1:)" + p +
           R"(/official?download","packages":[]}})",
       {"/official"}},
      {"the id of a named user repository", server.url("/dup-named"), false,
       R"({"type":"Duplicated","reason":"IDDuplicated","duplicated_name":"Known Repo"})", {"/dup-named"}},
      {"the id of a nameless user repository", server.url("/dup-unnamed"), false,
       R"({"type":"Duplicated","reason":"IDDuplicated","duplicated_name":"com.user.noname"})", {"/dup-unnamed"}},
      {"a document without id, url and name", server.url("/empty"), false,
       fmt::format(R"({{"type":"Success","value":{{"display_name":"{0}","id":"{0}","url":"{0}","packages":[]}}}})",
                   server.url("/empty")),
       {"/empty"}},
      {"a document naming its own address", server.url("/moved"), false,
       R"({"type":"Success","value":{"display_name":"com.example.moved","id":"com.example.moved",)"
       R"("url":"https://elsewhere.example/index.json","packages":[]}})",
       {"/moved"}},
      {"headers for plain http to another machine", "http://repo.example.invalid/index.json", false,
       R"({"type":"DownloadError","message":"request headers need an https address"})", {},
       headers_of({{"Authorization", "Bearer s3cret"}})},
  };
  auto http = client();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One server records the requests of all the cases, so only the paths added after this point
    // belong to the current one.
    const std::size_t before = server.paths().size();
    const env::Settings settings = settings_with(server, c.ignore_official);
    const auto result = download_and_check_repository(*http, parse(c.url), c.headers,
                                                      packages::known_repository_urls(settings, builtin),
                                                      packages::known_repository_ids(settings));
    EXPECT_EQ(json::to_compact(result.to_json()), c.result);
    const auto paths = server.paths();
    // The cast gives the iterator a signed offset, as its arithmetic expects.
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end()), c.requested);
  }
}

// Alpha gives 1.2.0-beta.1: 1.3.0 is greater but yanked, and a pre-release is not passed over in
// favour of 1.0.0. Gone drops out altogether, and beta gives 2.0.0 over 1.9.9.
TEST(DownloadAndCheckRepository, TheNewestVersionOfEachPackageThatIsNotYanked) {
  RepositoryServer server;
  const auto result = download_and_check_repository(*client(), parse(server.url("/r1")), {}, {}, {});
  // Held in a local for the whole test, because the objects read below are pointers into it.
  auto value = result.to_json();
  const json::Object* success = value.if_object()->find("value")->if_object();
  ASSERT_NE(success, nullptr) << json::to_compact(value);
  std::vector<std::string> listed;
  for (const json::Value& p : *success->find("packages")->if_array()) {
    const json::Object& o = *p.if_object();
    const json::Object& v = *o.find("version")->if_object();
    // The dash is always printed, so a version without a pre-release part ends in one, as in
    // "2.0.0-".
    listed.push_back(fmt::format("{} {}.{}.{}-{} yanked:{}", o.find("name")->if_string()->view(), json::to_compact(*v.find("major")),
                                 json::to_compact(*v.find("minor")), json::to_compact(*v.find("patch")),
                                 v.find("pre")->if_string()->view(), json::to_compact(*o.find("is_yanked"))));
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"com.example.alpha 1.2.0-beta.1 yanked:false", "com.example.beta 2.0.0- yanked:false"}));
  EXPECT_EQ(success->find("display_name")->if_string()->view(), "Repo One");
}

TEST(DownloadAndCheckRepository, HeadersGoAsGivenAndNoneWhenEmpty) {
  RepositoryServer server;
  // Both requests go through the same client, so the second also shows that the headers of the
  // first do not stay with it.
  auto http = client();
  (void)download_and_check_repository(*http, parse(server.url("/r2")),
                                      headers_of({{"Authorization", "Bearer s3cret"}, {"X-Trace", "a b"}}), {}, {});
  (void)download_and_check_repository(*http, parse(server.url("/r3")), {}, {}, {});
  const auto seen = server.fake.requests();
  // Asserted, since the lines below index into the two requests.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer s3cret");
  EXPECT_EQ(seen[0].header("X-Trace"), "a b");
  EXPECT_FALSE(seen[1].has_header("Authorization"));
  EXPECT_FALSE(seen[1].has_header("X-Trace"));
}

TEST(DownloadAndCheckRepository, ARefusedPortIsADownloadError) {
  // Drives the pauses between tries by hand, so the test needs no real waiting. The check runs on
  // its own thread and this one moves the clock.
  support::tasks::ManualClock manual;
  std::mutex mutex;
  std::condition_variable retried;
  int retries = 0;
  // The log is the sign that a try has failed. Records of other targets are passed over, and the
  // count is locked because the sink is called from the checking thread.
  auto sink = support::log::add_sink({.write = [&](const support::log::Record& r) {
                                        if (r.target != "velmoth_vpm::traits") return;
                                        std::lock_guard lock(mutex);
                                        ++retries;
                                        retried.notify_all();
                                      },
                                      .flush = nullptr});
  const auto url = parse("http://127.0.0.1:" + std::to_string(support::testing::refused_port()) + "/index");
  std::optional<packages::DownloadRepositoryResult> result;
  // The call blocks during its pauses, so it needs a thread of its own; on this thread nobody
  // would be left to advance the clock.
  std::thread check([&] { result = download_and_check_repository(*client(), url, {}, {}, {}, manual.clock()); });
  // Each retry is logged just before its pause; the pauses pass on the manual clock.
  for (int n = 1; n <= 2; ++n) {
    {
      std::unique_lock lock(mutex);
      // The condition also holds when the record came before this wait began, so an early retry is
      // not missed.
      retried.wait(lock, [&] { return retries >= n; });
    }
    // The record is written before the pause starts, so seeing it is not enough. If the clock
    // moved before the check was asleep, that pause would not end.
    manual.wait_for_sleepers(1);
    manual.advance(1h);
  }
  // Nothing moves the clock after the second pause, so the check has to give up without a third
  // one.
  check.join();
  // Removed only after the join, when the check can log nothing more, and before the locals that
  // the sink refers to go away.
  support::log::remove_sink(sink);
  ASSERT_TRUE(result);
  const auto* error = std::get_if<packages::DownloadRepositoryResult::DownloadError>(&result->result);
  ASSERT_NE(error, nullptr);
  // The first letter is left out so that both "Connect" and "connect" match.
  EXPECT_THAT(error->message, HasSubstr("onnect"));
}

// Https is enough by itself. Plain http needs this machine: localhost, a name below it, an address
// in the 127 block or the IPv6 loopback address. A name that merely begins with localhost, or an
// address in a private network, does not count.
TEST(RepositoryAddresses, HeadersOnlyOverHttpsOrToThisMachine) {
  const std::pair<const char*, bool> cases[] = {
      {"https://repo.example/index.json", true},  {"http://localhost:8080/x", true},
      {"http://sub.localhost/x", true},           {"http://127.0.0.1/x", true},
      {"http://127.200.3.4:9/x", true},           {"http://[::1]:5000/x", true},
      {"http://repo.example/index.json", false},  {"http://localhost.example/x", false},
      {"http://10.0.0.1/x", false},               {"http://[::2]/x", false},
      {"ftp://localhost.example/x", false},
  };
  for (const auto& [text, allowed] : cases) EXPECT_EQ(packages::may_send_headers(parse(text)), allowed) << text;
  // The form used in log lines keeps scheme, host, port and path. User and password, query and
  // fragment are dropped, since they may carry credentials, and the host is in lower case.
  EXPECT_EQ(packages::loggable_address(parse("https://user:pw@Repo.Example:8443/p/a?token=1#frag")),
            "https://repo.example:8443/p/a");
}

// ---- the commands ----

class RepositoryCommands : public ::testing::Test {
 protected:
  // With broken_settings a command succeeds only if it does not read the settings, which lets a
  // test show that a path leaves them alone.
  void start(bool broken_settings = false) {
    if (broken_settings) {
      h.write("settings.json", "{");
    } else {
      h.write_settings(server.user_entries());
    }
    h.start();
  }

  // Declared before the harness, so it is destroyed after it: downloads still running while the
  // harness ends have a server to talk to. Its port is also needed for the settings that start
  // writes.
  RepositoryServer server;
  Harness h;
};

TEST_F(RepositoryCommands, DownloadRepositoryAnswersTheCheck) {
  start();
  auto got = h.call("environment_download_repository",
                    fmt::format(R"({{"url":"{}","headers":{{"Authorization":"Bearer s3cret"}}}})", server.url("/dup-named")));
  ASSERT_TRUE(got.ok) << got.json;
  // A duplicate is a normal answer of the command, so ok is true; only bad arguments and
  // unreadable settings make the call itself fail.
  EXPECT_EQ(got.json, R"({"type":"Duplicated","reason":"IDDuplicated","duplicated_name":"Known Repo"})");
  ASSERT_EQ(server.fake.requests().size(), 1u);
  EXPECT_EQ(server.fake.requests()[0].header("Authorization"), "Bearer s3cret");

  // A refusal never shows the value given.
  const std::pair<const char*, const char*> refusals[] = {
      {R"({"A":12345})", "expected a text for the header `A`"},
      {R"("Bearer s3cret")", "expected a map of header names to texts"},
  };
  // The message may name the header but not what was given for it: the number does not appear in
  // the first refusal, nor the text in the second.
  for (const auto& [headers, message] : refusals) {
    auto refused = h.call("environment_download_repository", fmt::format(R"({{"url":"https://x.example/","headers":{}}})", headers));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.json,
              fmt::format(R"("invalid args `headers` for command `environment_download_repository`: {}")", message));
  }
}

// The address is parsed before the settings are read. A bad one is therefore answered with BadUrl
// as a result, while a good one fails on the broken file, and in neither case is a request sent.
TEST_F(RepositoryCommands, ABadUrlNeedsNoSettingsWhileAGoodOneDoes) {
  start(/*broken_settings=*/true);
  auto bad = h.call("environment_download_repository", R"({"url":"not a url","headers":{}})");
  ASSERT_TRUE(bad.ok) << bad.json;
  EXPECT_EQ(bad.json, R"({"type":"BadUrl"})");
  auto good = h.call("environment_download_repository", fmt::format(R"({{"url":"{}","headers":{{}}}})", server.url("/r2")));
  EXPECT_FALSE(good.ok);
  EXPECT_THAT(good.json, HasSubstr("syntax error loading"));
  EXPECT_TRUE(server.fake.requests().empty());
}

mode_t mode_of(const std::filesystem::path& path) {
  // Zeroed, so when stat fails the function returns 0 along with the recorded failure, not
  // leftover memory.
  struct stat st{};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  // Keeps the permission bits and drops the file type, which stat reports in the same number.
  return st.st_mode & 0777;
}

// Three entries are stored and two come back: the one without an address has nothing to export. An
// entry with headers becomes a link that carries them as parameters, while one without headers is
// written as its plain address.
TEST_F(RepositoryCommands, ExportThenImportGivesTheSameList) {
  h.write_settings({{"com.a", "https://a.example/index.json?download", "A", {{"Authorization", "Bearer s3cret"}, {"X-Other", "x y"}}},
                    {"com.nourl", std::nullopt, "No address"},
                    {std::nullopt, "http://b.example/", std::nullopt}});
  h.start();
  const auto file = h.root.path() / "out" / "mine.txt";
  // The target already exists with other content and is readable by everyone, so the export has to
  // replace the text and narrow the mode as well.
  orvandel::testing::write_file(file, "an older export");
  ::chmod(file.c_str(), 0644);
  // Scripts the answer of the save dialog; the dialogs that a command opens are recorded in asked.
  h.scripted->save_answer = file;
  auto exported = h.call("environment_export_repositories");
  ASSERT_TRUE(exported.ok) << exported.json;
  EXPECT_EQ(exported.json, "null");
  ASSERT_EQ(h.scripted->asked.size(), 1u);
  const auto& asked = h.scripted->asked[0];
  EXPECT_EQ(asked.file_name, "repositories.txt");
  ASSERT_EQ(asked.filters.size(), 1u);
  EXPECT_EQ(asked.filters[0].name, "Text");
  EXPECT_EQ(asked.filters[0].patterns, std::vector<std::string>{"*.txt"});
  // The address is percent-encoded so that its own question mark does not end the parameter. A
  // header is written as name, colon and value in one parameter, with the colon encoded as %3A and
  // a space as a plus sign.
  EXPECT_EQ(orvandel::testing::read_file(file),
            "zur://vpm/addRepo?url=https%3A%2F%2Fa.example%2Findex.json%3Fdownload"
            "&headers%5B%5D=Authorization%3ABearer+s3cret&headers%5B%5D=X-Other%3Ax+y\n"
            "http://b.example/\n");
  // The file contains header values, so only its owner may read it, although it stood at 0644
  // before.
  EXPECT_EQ(mode_of(file), 0600u);

  // Picks the file just written, so the import has to undo the encoding above, including the plus
  // signs.
  h.scripted->pick_answer = {file};
  auto picked = h.call("environment_import_repository_pick");
  ASSERT_TRUE(picked.ok) << picked.json;
  EXPECT_EQ(picked.json,
            R"({"type":"ParsedRepositories","repositories":[)"
            R"({"url":"https://a.example/index.json?download","headers":{"Authorization":"Bearer s3cret","X-Other":"x y"}},)"
            R"({"url":"http://b.example/","headers":{}}],"unparsable_lines":[]})");
  // The second dialog asked for is the pick: it takes one file and, unlike the save dialog, sets
  // no filter on the names.
  EXPECT_FALSE(h.scripted->asked[1].multiple);
  EXPECT_TRUE(h.scripted->asked[1].filters.empty());
}

// No answer is scripted for either dialog, which counts as cancelling. Both commands still succeed
// on a broken settings file, so the cancel is acted on without reading it.
TEST_F(RepositoryCommands, CancelledDialogsWriteAndReadNothing) {
  start(/*broken_settings=*/true);  // a read of the settings would fail
  // The listing of the whole root is compared, so a file created anywhere below it would show.
  const auto before = orvandel::testing::listing(h.root.path());
  auto exported = h.call("environment_export_repositories");
  EXPECT_TRUE(exported.ok) << exported.json;
  EXPECT_EQ(exported.json, "null");
  EXPECT_EQ(orvandel::testing::listing(h.root.path()), before);
  auto picked = h.call("environment_import_repository_pick");
  EXPECT_TRUE(picked.ok);
  EXPECT_EQ(picked.json, R"({"type":"NoFilePicked"})");
}

TEST_F(RepositoryCommands, APickedFileIsReadAsUtf8Text) {
  start();
  const auto good = h.root.path() / "in.txt";
  // Windows line ends, a comment line, a comment after an address and an empty line all have to be
  // dropped. The ftp address is not taken as a repository and comes back among the unparsable
  // lines, without its comment.
  orvandel::testing::write_file(good, "# mine\r\nhttps://a.example/  # main\r\n\r\nftp://old.example/x # gone\r\n");
  const auto bad = h.root.path() / "latin1.txt";
  // The byte E9 is a letter in Latin-1, but in UTF-8 it begins a longer sequence that the dot
  // after it breaks. The whole file is refused then, not just the line.
  orvandel::testing::write_file(bad, "https://caf\xe9.example/\n");
  h.scripted->pick_answer = {good};
  EXPECT_EQ(h.call("environment_import_repository_pick").json,
            R"({"type":"ParsedRepositories","repositories":[{"url":"https://a.example/","headers":{}}],)"
            R"("unparsable_lines":["ftp://old.example/x"]})");
  h.scripted->pick_answer = {bad};
  auto refused = h.call("environment_import_repository_pick");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json, R"({"type":"Unrecoverable","message":"stream did not contain valid UTF-8"})");
}

// ---- the import download ----

/// Counts the progress events of a channel as they are sent.
class ProgressCount {
 public:
  // Make it before the command is sent, or early events are missed. The listener is added in the
  // body, when the mutex and the counter that it uses already exist.
  ProgressCount(Harness& h, const std::string& channel) : app_(h.fake.app()) {
    id_ = app_->listen(channel + ":progress", [this](const orvandel::shell::Event&) {
      {
        // The lock ends before the notify, so a woken waiter does not at once run into a mutex
        // that is still held.
        std::lock_guard lock(mutex_);
        ++count_;
      }
      changed_.notify_all();
    });
  }
  // The listener captures this, so it has to be taken off before the members are destroyed.
  ~ProgressCount() { app_->unlisten(id_); }
  void wait_for(int n) {
    std::unique_lock lock(mutex_);
    // Waits for at least n, because more events may have come in before the waiter looks.
    changed_.wait(lock, [&] { return count_ >= n; });
  }

 private:
  std::shared_ptr<orvandel::shell::App> app_;
  orvandel::shell::ListenerId id_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

std::string descriptor(const std::string& url, std::string_view headers = "{}") {
  // The headers are put in as JSON text and not quoted, so a caller passes a whole object.
  return fmt::format(R"({{"url":"{}","headers":{}}})", url, headers);
}

// Fixes the channel to imp, which is why the tests wait for imp:finished and send imp:cancel. No
// descriptors give an empty array.
std::string import_args(const std::vector<std::string>& descriptors) {
  std::string list;
  for (const auto& d : descriptors) list += (list.empty() ? "" : ",") + d;
  return fmt::format(R"({{"channel":"imp","repositories":[{}]}})", list);
}

// Picks the messages of one target in the order they were logged, which lets a test check the
// first and the last line.
std::vector<std::string> messages_on(const support::log::CaptureSink& logs, std::string_view target) {
  std::vector<std::string> out;
  for (const auto& r : logs.records()) {
    if (r.target == target) out.push_back(r.message);
  }
  return out;
}

// The results keep the order of the request even though the downloads end in another one: the
// first repository is held back until the other two are done, yet stands first in the payload.
TEST_F(RepositoryCommands, ImportDownloadReportsEachEndOnceAndKeepsTheRequestOrder) {
  start();
  support::log::CaptureSink logs;
  ProgressCount progress(h, "imp");
  // Registered before the command, so the event cannot come before anyone listens for it.
  auto finished = h.next_event("imp:finished");
  server.first.hold();  // the first repository ends last
  // Carries a query that has to be in the result, as part of the address, but must not show in the
  // logs.
  const std::string r3 = server.url("/r3?token=t0k");
  auto started = h.call("environment_import_download_repositories",
                        import_args({descriptor(server.url("/r1")), descriptor(server.url("/r2"), R"({"Authorization":"Bearer s3cret"})"),
                                     descriptor(r3)}));
  ASSERT_TRUE(started.ok) << started.json;
  EXPECT_EQ(started.json, R"({"type":"Started"})");
  // Two ends reported means that the second and third repositories are done, so the first is sure
  // to be the last.
  progress.wait_for(2);
  server.first.release();
  const std::string payload = finished.get();

  const std::string p = server.port();
  EXPECT_TRUE(payload.starts_with(
      R"({"type":"Success","value":[)"
      R"([{"url":"http://127.0.0.1:)" + p + R"(/r1","headers":{}},{"type":"Success","value":{"display_name":"Repo One",)"
      R"("id":"com.example.r1","url":"http://127.0.0.1:)" + p + R"(/r1","packages":[{"name":"com.example.alpha",)"))
      << payload;
  EXPECT_TRUE(payload.ends_with(R"(]}}],[{"url":"http://127.0.0.1:)" + p +
                                 R"(/r2","headers":{"Authorization":"Bearer s3cret"}},{"type":"Success","value":{"display_name":"Repo Two",)"
                                 R"("id":"com.example.r2","url":"http://127.0.0.1:)" + p + R"(/r2","packages":[]}}],)"
                                 R"([{"url":")" + r3 + R"(","headers":{}},{"type":"Success","value":{"display_name":"com.example.r3",)"
                                 R"("id":"com.example.r3","url":")" + r3 + R"(","packages":[]}}]]})"))
      << payload;
  const auto events = h.events();
  // Three progress events and the finished one. The progress numbers are a running count from 0
  // and not positions: the repository at position 0 ends last here and is reported with 2.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.begin(), events.begin() + 3),
            (std::vector<std::string>{"imp:progress 0", "imp:progress 1", "imp:progress 2"}));
  EXPECT_TRUE(events[3].starts_with("imp:finished "));

  auto lines = messages_on(logs, packages::packages_target);
  EXPECT_EQ(lines.front(), "downloading 3 repositories");
  // The last log line belongs to the repository that was held back. The line for the third one
  // shows its address without the query.
  EXPECT_EQ(lines.back(), "downloaded repository: http://127.0.0.1:" + p + "/r1");
  EXPECT_THAT(lines, ::testing::Contains("downloaded repository: http://127.0.0.1:" + p + "/r3"));
  // Looks through the records of every target, not only those of this command, for the header
  // value and the query text.
  for (const auto& r : logs.records()) {
    EXPECT_THAT(r.message, Not(HasSubstr("s3cret")));
    EXPECT_THAT(r.message, Not(HasSubstr("t0k")));
  }
}

// A repository already in the settings is a duplicate by address or by id, and one that comes
// twice in the request counts only the first time. The second copy is named after the first, Repo
// Two.
TEST_F(RepositoryCommands, ImportDownloadMarksLaterCopiesOfTheSameRepository) {
  start();
  support::log::CaptureSink logs;
  auto finished = h.next_event("imp:finished");
  const std::string p = server.port();
  ASSERT_TRUE(h.call("environment_import_download_repositories",
                     import_args({descriptor(server.url("/r2")), descriptor("http://LOCALHOST:" + p + "/known"),
                                  descriptor(server.url("/r2")), descriptor(server.url("/dup-named"))}))
                  .ok);
  auto result = json::parse(finished.get());
  ASSERT_TRUE(result);
  std::vector<std::string> outcomes;
  for (const json::Value& pair : *result->if_object()->find("value")->if_array()) {
    // Each result is a pair of the descriptor as given and the outcome of its check.
    const json::Object& outcome = *(*pair.if_array())[1].if_object();
    const json::Value* name = outcome.find("duplicated_name");
    outcomes.push_back(fmt::format("{} {}", outcome.find("type")->if_string()->view(),
                                   name ? name->if_string()->view() : std::string_view("-")));
  }
  EXPECT_EQ(outcomes, (std::vector<std::string>{"Success -", "Duplicated Known Repo", "Duplicated Repo Two", "Duplicated Known Repo"}));
  auto paths = server.paths();  // in any order; the known address never
  std::sort(paths.begin(), paths.end());
  // Both copies of /r2 are downloaded and compared afterwards, whereas the known address is
  // settled without a request.
  EXPECT_EQ(paths, (std::vector<std::string>{"/dup-named", "/r2", "/r2"}));
  auto lines = messages_on(logs, packages::packages_target);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "duplicated repository in list: http://127.0.0.1:" + p + "/r2"), 1);
  // Only a copy within the list is logged as a duplicate; the two that match the settings get no
  // such line.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("duplicated"); }), 1);
}

// An empty list still ends with a finished event, so a page waiting on the channel is not left
// hanging. No progress event comes before it.
TEST_F(RepositoryCommands, ImportDownloadOfNothing) {
  start();
  support::log::CaptureSink logs;
  auto finished = h.next_event("imp:finished");
  ASSERT_TRUE(h.call("environment_import_download_repositories", import_args({})).ok);
  EXPECT_EQ(finished.get(), R"({"type":"Success","value":[]})");
  EXPECT_EQ(h.events(), std::vector<std::string>{R"(imp:finished {"type":"Success","value":[]})"});
  EXPECT_EQ(messages_on(logs, packages::packages_target), std::vector<std::string>{"downloading 0 repositories"});
}

TEST_F(RepositoryCommands, ImportDownloadCancelledDuringASlowDownloadSendsNothingAfterward) {
  start();
  server.slow.hold();
  auto started = h.call("environment_import_download_repositories",
                        import_args({descriptor(server.url("/r2")), descriptor(server.url("/slow"))}));
  ASSERT_TRUE(started.ok) << started.json;
  // The request has reached the server and is held there, so the cancel surely falls into a
  // running download.
  server.slow.wait_for_arrivals(1);
  // Sent before the gate opens; the other way round the download could end first and a finished
  // event go out.
  ASSERT_TRUE(h.fake.page_emit("main", "imp:cancel", json::Value()));
  server.slow.release();
  h.workers.reset();  // the command and the slow check have ended
  // Read after the pool has ended, so a late event would already be in the list.
  const auto events = h.events();
  const auto cancelled = std::find(events.begin(), events.end(), "imp:cancelled null");
  ASSERT_NE(cancelled, events.end()) << ::testing::PrintToString(events);
  // The cancelled event has to be the very last one. Whether the quick repository reported its
  // progress before it is left open.
  EXPECT_EQ(cancelled + 1, events.end()) << ::testing::PrintToString(events);
  for (const auto& e : events) EXPECT_FALSE(e.starts_with("imp:finished")) << e;
}

}  // namespace repository_check_test
