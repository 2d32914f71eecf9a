// Adding user repositories and the newness test.

#include <velmoth_vpm/environment/user_repositories.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include <velmoth_vpm/repository/repository_document.hpp>
#include "../../../support/tests/fake_http_server.hpp"
#include "../support/temp_dir.hpp"

namespace velmoth_vpm::environment {
namespace user_repositories_test {

namespace t = velmoth_vpm::testing;
using ::testing::MatchesRegex;

// The parse result is dereferenced at once, so text has to be a valid address.
support::url::Url parse(const std::string& text) { return *support::url::Url::parse(text); }

// Applied with regex_match, so the whole file name has to fit. The fixed 4 and the [89ab] class
// sit where a version-4 UUID keeps its version and variant, which tells a generated name from one
// built out of a repository id.
const std::regex uuid_json("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.json");

// Runs add_remote_repo against a local HTTP server, a temporary folder and default Settings, all
// made anew for each test. Within one test the settings persist, so a later add() is judged
// against the entries that earlier calls appended.
class AddRemoteRepo : public ::testing::Test {
 protected:
  void SetUp() override {
    // The handler runs when a request arrives, long after this lambda has returned, so it holds
    // its own copies of body and tagged.
    auto serve = [this](const std::string& path, std::string body, bool tagged) {
      fake.server.Get(path, [body, tagged](const httplib::Request&, httplib::Response& res) {
        // The quotes belong to the header value and are expected again in the cache file.
        if (tagged) res.set_header("ETag", "\"t1\"");
        res.set_content(body, "application/json");
      });
    };
    serve("/tools", R"({"id": "com.example.tools", "name": "Tools", "packages": {}})", true);
    // This document and the next carry the ids of the built-in repositories, so a copy served from
    // another address can still be recognised by id.
    serve("/official", R"({"id": "com.viroze.repos.official"})", false);
    serve("/curated", R"({"id": "com.viroze.repos.curated"})", false);
    // These four documents each deny the cache file a name taken from the id: it is missing,
    // contains a space, is empty, or names a file that the test has already put in place.
    serve("/noid", R"({"name": "No id"})", false);
    serve("/spaced", R"({"id": "has space"})", false);
    serve("/empty-id", R"({"id": ""})", false);
    serve("/other-id", R"({"id": "com.example.other"})", false);
    fake.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    fake.start();
    // The ?download query makes these addresses differ from the plain /official and /curated
    // paths, so a test can match a built-in repository by address or by id alone.
    builtin = {parse(fake.url("/official?download")), parse(fake.url("/curated?download"))};
  }

  std::expected<void, AddRepositoryErr> add(const std::string& path, std::optional<std::string> name = std::nullopt,
                                            version::HeaderMap headers = {}) {
    // settings is updated in place while headers and name are handed over. Each call parses its
    // address afresh from the server's current base.
    return add_remote_repo(settings, io, *http, parse(fake.url(path)), std::move(headers), std::move(name), builtin);
  }
  // Needs at least one entry, because back() on an empty list is undefined; call it after a
  // successful add().
  std::string last_file() const { return settings.vpm.as_json.user_repos.back().local_path.filename().string(); }

  support::testing::FakeHttpServer fake;
  std::shared_ptr<support::http::Client> http = *support::http::Client::create();
  // Declared before io, whose initialiser reads env.path(); members are initialised in declaration
  // order, so swapping the two would use a folder that does not exist yet.
  t::TempDir env;
  io::DefaultEnvironmentIo io{env.path()};
  Settings settings;
  // Filled in SetUp, once the server that provides the addresses is running.
  BuiltinRepositoryUrls builtin;
};

TEST_F(AddRemoteRepo, WritesTheCacheFileAndAppendsTheEntry) {
  ASSERT_TRUE(add("/tools", std::nullopt, {{"Authorization", "Bearer s3cret"}}));
  ASSERT_EQ(settings.vpm.as_json.user_repos.size(), 1u);
  // A reference into the vector, which a further append could invalidate; it is last used before
  // the second add() below.
  const auto& entry = settings.vpm.as_json.user_repos[0];
  // The id forms the file name: com.example.tools becomes Repos/com.example.tools.json.
  EXPECT_EQ(entry.local_path, env.path() / "Repos/com.example.tools.json");
  EXPECT_EQ(entry.name, "Tools");
  EXPECT_EQ(entry.id, "com.example.tools");
  EXPECT_EQ(entry.url->href(), fake.url("/tools"));
  // The request headers are kept twice, here in the settings entry and below in the cache file.
  EXPECT_EQ(*entry.headers.find("Authorization"), "Bearer s3cret");

  auto cache = repository::LocalCachedRepository::parse(t::read_file(entry.local_path), "c");
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->velmoth->etag, "\"t1\"");
  EXPECT_EQ(*cache->headers.find("Authorization"), "Bearer s3cret");
  EXPECT_NE(cache->repo.captured.held()->find("url"), nullptr);  // filled in by the download
  struct stat st{};
  ASSERT_EQ(::stat(entry.local_path.c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. Owner-only access matters because the file
  // contains the Authorization header.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The same address again, whatever the document now says, is refused.
  auto again = add("/tools");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().to_string(), "already repository added");
  EXPECT_EQ(settings.vpm.as_json.user_repos.size(), 1u);
}

TEST_F(AddRemoteRepo, CacheFileNamesFallBackToUuids) {
  // Takes the name that /other-id would otherwise get. The add has to pick a UUID name instead of
  // overwriting the file, which is read back after the loop.
  t::write_file(env / "Repos/com.example.other.json", "left by an earlier attempt");
  for (const char* path : {"/noid", "/spaced", "/empty-id", "/other-id"}) {
    ASSERT_TRUE(add(path)) << path;
    EXPECT_TRUE(std::regex_match(last_file(), uuid_json)) << path << ": " << last_file();
  }
  EXPECT_EQ(t::read_file(env / "Repos/com.example.other.json"), "left by an earlier attempt");
  // Entries are appended in call order, so index 0 belongs to /noid.
  const auto& noid = settings.vpm.as_json.user_repos[0];
  EXPECT_EQ(noid.id, fake.url("/noid"));  // the address stands in for a missing id
  EXPECT_EQ(noid.name, "No id");
  auto cache = repository::LocalCachedRepository::parse(t::read_file(noid.local_path), "c");
  ASSERT_TRUE(cache);
  EXPECT_FALSE(cache->velmoth);  // no entity tag sent, no metadata
}

TEST_F(AddRemoteRepo, BuiltInRepositoriesCountUnlessIgnored) {
  auto official = add("/official?download");
  ASSERT_FALSE(official);
  EXPECT_TRUE(std::holds_alternative<AddRepositoryErr::AlreadyAdded>(official.error().reason));
  // A refused add leaves no trace on disk, not even the folder for cache files.
  EXPECT_FALSE(std::filesystem::exists(env / "Repos"));

  // The curated repository's id, served from another address.
  ASSERT_FALSE(add("/curated"));

  // Ignoring the official repository lifts both the address match and the id match, so the same
  // call that failed above now succeeds. The served document has no name, which leaves the
  // argument as the source of "Mine".
  settings.ignore_official_repository = true;
  ASSERT_TRUE(add("/official?download", "Mine"));
  EXPECT_EQ(last_file(), "com.viroze.repos.official.json");
  EXPECT_EQ(settings.vpm.as_json.user_repos.back().name, "Mine");
}

TEST_F(AddRemoteRepo, ADownloadFailureChangesNothing) {
  auto missing = add("/missing");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "HTTP status client error (404 Not Found)");
  // A failed download must leave neither a settings entry nor a folder behind.
  EXPECT_TRUE(settings.vpm.as_json.user_repos.empty());
  EXPECT_FALSE(std::filesystem::exists(env / "Repos"));
}

// A repository is new when neither its address nor its id matches a known one. Matching is exact:
// an added ?x, a trailing slash or a capitalised id makes it different.
TEST(IsRepositoryNew, ComparesAddressesAndIdentifiersExactly) {
  BuiltinRepositoryUrls builtin{parse("https://host.example/official?download"),
                                parse("https://host.example/curated?download")};
  Settings settings;
  UserRepoSetting known;
  known.local_path = "/env/Repos/x.json";
  known.url = parse("https://repo.example/index.json");
  known.id = "com.example.known";
  // This entry gets neither address nor id. The ?x row also passes no id and is still expected to
  // be new, so two missing ids do not count as a match.
  UserRepoSetting bare;
  bare.local_path = "/env/Repos/y.json";
  settings.vpm.as_json.user_repos = {known, bare};

  struct Case {
    const char* url;
    std::optional<std::string> id;
    bool ignore_official, ignore_curated, is_new;
  } cases[] = {
      {"https://repo.example/index.json", std::nullopt, false, false, false},
      {"https://repo.example/index.json?x", std::nullopt, false, false, true},
      {"https://repo.example/index.json/", "other", false, false, true},
      {"https://new.example/", "com.example.known", false, false, false},
      {"https://new.example/", "COM.example.known", false, false, true},
      {"https://host.example/curated?download", std::nullopt, false, false, false},
      {"https://host.example/curated?download", std::nullopt, false, true, true},
      {"https://host.example/official?download", "x", false, true, false},
      {"https://new.example/", "com.viroze.repos.official", false, false, false},
      {"https://new.example/", "com.viroze.repos.official", true, false, true},
      {"https://new.example/", "com.viroze.repos.curated", true, false, false},
  };
  for (const auto& c : cases) {
    // Both flags are set for every row because settings is shared. Each flag releases its own
    // repository: with the curated one ignored, the official address is still refused.
    settings.ignore_official_repository = c.ignore_official;
    settings.ignore_curated_repository = c.ignore_curated;
    EXPECT_EQ(is_repository_new(settings, c.url, c.id, builtin), c.is_new) << c.url << " " << c.id.value_or("-");
  }
}

}  // namespace
}  // namespace velmoth_vpm::environment
