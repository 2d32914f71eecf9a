// The repository holder: loading the cache files and refreshing them from
// (fake) servers.

#include <velmoth_vpm/environment/repo_holder.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include <fmt/format.h>

#include <support/log/log.hpp>
#include "../../../support/tests/fake_http_server.hpp"
#include "../support/temp_dir.hpp"

namespace velmoth_vpm::environment {
namespace repo_holder_test {

using support::log::Level;
using ::testing::ElementsAre;
using ::testing::StartsWith;
namespace t = velmoth_vpm::testing;

// The result is dereferenced without a check, so pass only text that is known to parse as a URL.
support::url::Url parse(const std::string& text) { return *support::url::Url::parse(text); }

// Builds a minimal cache document with id "r" and no packages. `extra` lands after the closing
// brace of "repo" and before that of the document, so it has to start with a comma, as in `,
// "headers": {...}`.
std::string cache_text(std::string_view url, std::string_view extra = "") {
  return std::string(R"({"repo": {"id": "r", "url": ")") + std::string(url) + R"(", "packages": {}})" +
         std::string(extra) + "}";
}

// Without a `url` the setting has no address at all. A cache file that cannot be read then ends as
// Unavailable, since there is nothing to download it from.
UserRepoSetting user_repo(std::filesystem::path local, std::optional<std::string> url, version::HeaderMap headers = {}) {
  UserRepoSetting s;
  s.local_path = std::move(local);
  if (url) s.url = parse(*url);
  s.headers = std::move(headers);
  return s;
}

// Turns the variant into a word so that a failed comparison is readable. Whatever is neither
// Loaded nor NeedsDownload is reported as "Unavailable".
std::string state_of(const RepoCacheEntry& e) {
  if (e.loaded()) return "Loaded";
  if (std::holds_alternative<RepoCacheEntry::NeedsDownload>(e.state)) return "NeedsDownload";
  return "Unavailable";
}

// Loading works on a temporary folder of its own for each test. `io` is built from `env`, so `env`
// has to stay declared before it.
class RepoHolderLoad : public ::testing::Test {
 protected:
  t::TempDir env;
  io::DefaultEnvironmentIo io{env.path()};
  support::tasks::Pool pool;
  // Both addresses carry a query so that the log checks can show it being dropped while the stored
  // address keeps it.
  BuiltinRepositoryUrls builtin{parse("http://127.0.0.1:9/official?download"), parse("http://127.0.0.1:9/curated?download")};
};

// One load covers each way a cache file can turn out. The official file is missing, the curated
// one is present under a different address, and the user entries are missing, empty, blank or
// valid, with and without an address to fall back on.
TEST_F(RepoHolderLoad, EveryKindOfCacheFileGivesItsStateInSettingsOrder) {
  t::write_file(env / "Repos/vir-curated.json", cache_text("https://elsewhere.example/idx"));
  t::write_file(env / "Repos/nourl-empty.json", "");
  t::write_file(env / "Repos/newline.json", "\n");
  t::write_file(env / "Repos/spaces.json", "   ");
  t::write_file(env / "Repos/dup.json", cache_text("https://dup.example/"));
  Settings settings;
  // Six entries, but "Repos/dup.json" and "Repos//dup.json" are equal as filesystem paths. With
  // the two built-ins that leaves 2 + 6 - 1 = 7 holder entries, and the later spelling brings its
  // address to the place of the first.
  settings.vpm.as_json.user_repos = {
      user_repo(env / "Repos/nourl-missing.json", std::nullopt),
      user_repo(env / "Repos/nourl-empty.json", std::nullopt),
      user_repo(env / "Repos/newline.json", "https://newline.example/"),
      user_repo(env / "Repos/spaces.json", "https://spaces.example/"),
      user_repo(env / "Repos/dup.json", "https://first.example/", {{"A", "1"}}),
      user_repo(env / "Repos//dup.json", "https://second.example/", {{"B", "2"}}),
  };

  // The sink is made before the load so that it receives the records checked at the end of the
  // test.
  support::log::CaptureSink sink;
  auto holder = RepoHolder::load_from_cache(settings, io, pool, builtin);
  ASSERT_TRUE(holder) << holder.error().to_string();

  std::vector<std::string> states;
  for (const auto& [path, entry] : holder->entries()) states.push_back(path.filename().string() + " " + state_of(entry));
  // ElementsAre also checks the order: the two built-ins first, then the user repositories as the
  // settings list them. The entries with an address and unreadable text become NeedsDownload,
  // those without one become Unavailable.
  EXPECT_THAT(states, ElementsAre("vir-official.json NeedsDownload", "vir-curated.json Loaded",
                                  "nourl-missing.json Unavailable", "nourl-empty.json Unavailable",
                                  "newline.json NeedsDownload", "spaces.json NeedsDownload", "dup.json Loaded"));
  const auto& entries = holder->entries();
  // The built-in entry is keyed by a path relative to the environment folder, not by the full path
  // on disk.
  EXPECT_EQ(entries[0].first, "Repos/vir-official.json");
  // std::get throws if the entry is in another state, so a wrong state ends the test here instead
  // of giving a meaningless address.
  auto& official = std::get<RepoCacheEntry::NeedsDownload>(entries[0].second.state);
  EXPECT_EQ(official.url, builtin.official);
  EXPECT_TRUE(official.headers.empty());
  // The settings' address wins over the one in the cached document.
  EXPECT_EQ(entries[1].second.loaded()->repo.view.url, builtin.curated);
  // Of two entries for one file the later one counts.
  EXPECT_EQ(entries[6].second.loaded()->repo.view.url->href(), "https://second.example/");

  // Three spaces count as a missing cache and give only a warning, whereas the single line feed in
  // newline.json is reported as a syntax error below. Both entries still end as NeedsDownload
  // because they have an address.
  EXPECT_THAT(sink.messages(Level::Warn),
              // Addresses show without their query (the official one's "?download").
              ::testing::UnorderedElementsAre("Local cache for http://127.0.0.1:9/official does not exist",
                                              "Local cache for https://spaces.example/ does not exist"));
  // The reads run side by side, so their records come in any order.
  EXPECT_THAT(sink.messages(Level::Error),
              ::testing::UnorderedElementsAre(
                  StartsWith("loading repo '" + (env / "Repos/nourl-missing.json").string() + "': "),
                  StartsWith("loading repo '" + (env / "Repos/nourl-empty.json").string() + "': syntax error loading "),
                  StartsWith("loading repo '" + (env / "Repos/newline.json").string() + "': syntax error loading ")));
  // The duration has to be the last debug record, so it may be logged only once the reads are
  // finished.
  EXPECT_THAT(sink.messages(Level::Debug).back(), StartsWith("loading repo cache took "));
}

// The holder's tasks read file after file into one buffer and through one
// memo: nothing of a file read before, longer or naming the same ranges,
// versions and links, may show through in a later one, a blank one or one
// that fails.
TEST_F(RepoHolderLoad, OneBufferAndMemoForManyFilesReadEachAsIfAlone) {
  // The 5000 bytes make this file far longer than the ones read after it, so leftovers in a buffer
  // that is not cut to length would be noticed.
  std::string long_extra = R"(, "headers": {"X-Long": ")" + std::string(5000, 'x') + R"("})";
  t::write_file(env / "Repos/long.json", cache_text("https://long.example/", long_extra));
  t::write_file(env / "Repos/short.json", cache_text("https://s.example/"));
  t::write_file(env / "Repos/blank.json", "  ");
  // The first 20 characters are `{"repo": {"id": "r",`, so the text breaks off inside the "repo"
  // object and cannot be parsed.
  t::write_file(env / "Repos/cut.json", cache_text("https://cut.example/").substr(0, 20));
  // Doubled braces are literal braces for fmt. `packages` goes between the braces of the
  // "packages" object, so it is passed as bare members.
  auto listing = [](std::string_view url, std::string_view packages) {
    return fmt::format(R"({{"repo": {{"id": "r", "url": "{}", "packages": {{{}}}}}}})", url, packages);
  };
  // The version is used twice, as the key and as the "version" member: com.a and 1.0.0 give
  // `"1.0.0": {"name": "com.a", "version": "1.0.0"}`. `more` follows inside the same object and
  // needs its own leading comma.
  auto entry = [](std::string_view name, std::string_view v, std::string_view more) {
    return fmt::format(R"("{1}": {{"name": "{0}", "version": "{1}"{2}}})", name, v, more);
  };
  t::write_file(
      env / "Repos/pkgs.json",
      listing("https://pkgs.example/",
              fmt::format(R"("com.a": {{"versions": {{{}, {}}}}})",
                          entry("com.a", "1.0.0",
                                R"(, "vpmDependencies": {"com.b": "^1.2.0"}, "changelogUrl": "https://a.example/c")"),
                          entry("com.a", "1.1.0-rc.1", R"(, "vpmDependencies": {"com.b": ">=2.0.0"})"))));
  // Repeats strings of pkgs.json in other roles: "^1.2.0" now belongs to a dependency on com.a,
  // the versions 1.0.0 and 1.1.0-rc.1 to com.b, and the same link also serves as a
  // documentationUrl. A memo that mixed up where a value belongs would give a different view here.
  t::write_file(
      env / "Repos/pkgs2.json",
      listing("https://pkgs2.example/",
              fmt::format(R"("com.b": {{"versions": {{{}, {}, {}}}}})",
                          entry("com.b", "1.0.0",
                                R"(, "vpmDependencies": {"com.a": "^1.2.0"}, "changelogUrl": "https://a.example/c")"),
                          entry("com.b", "1.1.0", R"(, "vpmDependencies": {"com.a": "1.x.y"})"),
                          entry("com.b", "1.1.0-rc.1", R"(, "documentationUrl": "https://a.example/c")"))));
  // The order puts short, blank and broken files right after longer ones. long, short and pkgs
  // come twice, so their second reading meets a memo already filled by other files.
  const std::vector<std::string> order = {"long", "pkgs", "short", "blank", "pkgs2", "long", "cut", "short", "pkgs"};
  // Both live outside the loop on purpose; made anew in each round they would carry nothing from
  // one file to the next and the test would prove nothing.
  std::string buffer;
  version::ManifestMemo memo;
  for (const auto& name : order) {
    const std::filesystem::path path = "Repos/" + name + ".json";
    // Without an address a file that does not read is unusable.
    std::optional<support::url::Url> url;
    if (name != "cut") url = parse("https://" + name + ".example/");
    support::log::CaptureSink sink;
    const auto shared = load_repo_cache_file(io, path, {}, url, buffer, memo);
    // The same call without buffer and memo is the reference that the shared reading has to match.
    const auto alone = load_repo_cache_file(io, path, {}, url);
    EXPECT_EQ(state_of(shared.second), state_of(alone.second)) << name;
    if (shared.second.loaded() && alone.second.loaded()) {
      EXPECT_EQ(shared.second.loaded()->to_json(), alone.second.loaded()->to_json()) << name;
      const auto& packages = shared.second.loaded()->repo.view.packages;
      // to_json() goes back to the file, so it would agree even if the memo had supplied a wrong
      // value. Only this comparison of the typed views can show that.
      EXPECT_TRUE(packages == alone.second.loaded()->repo.view.packages) << name;
      // Matches pkgs and pkgs2, which each list one package with several versions. Without this
      // check two views that both lost their packages would still compare equal.
      if (name.starts_with("pkgs")) {
        EXPECT_EQ(packages.size(), 1U) << name;
      }
    }
    // Pins the state itself, since the comparison above would also hold if both readings went
    // wrong in the same way.
    EXPECT_EQ(state_of(shared.second), name == "blank" ? "NeedsDownload"
                                       : name == "cut" ? "Unavailable"
                                                       : "Loaded")
        << name;
  }
}

// The holder keeps only the typed view of a loaded document; writing the
// document back reads it from its file, and only from the unchanged file.
TEST_F(RepoHolderLoad, ALoadedDocumentIsReadAgainFromItsUnchangedFileOnly) {
  // A byte order mark, a name given twice (first place, last value), keys
  // the view does not read.
  const std::string text =
      "\xEF\xBB\xBF" + std::string(R"({"repo":   {"id": "r", "x": 1, "url": "https://r.example/", "x": [2],)"
                                   R"( "packages": {"com.a": {"versions": {}, "y": null}}} ,)"
                                   R"( "velmoth": {"etag": "e"}, "headers": {"X-A": "b"}})");
  t::write_file(env / "Repos/r.json", text);
  const auto entry = load_repo_cache_file(io, "Repos/r.json", {}, parse("https://r.example/"));
  const auto* cache = entry.second.loaded();
  ASSERT_NE(cache, nullptr);
  // Nothing of the document is held after reading from a file, which is why to_json() below
  // depends on that file.
  EXPECT_EQ(cache->repo.captured.held(), nullptr);
  ASSERT_EQ(cache->repo.view.packages.size(), 1U);
  // Parsed from text there is no file to go back to, so here the document itself is held. Its
  // to_json() is the reference for the one read again from disk.
  const auto held = repository::LocalCachedRepository::parse(text, "r");
  ASSERT_TRUE(held.has_value());
  EXPECT_NE(held->repo.captured.held(), nullptr);
  ASSERT_TRUE(cache->to_json().has_value());
  EXPECT_EQ(*cache->to_json(), *held->to_json());
  // "x" is given as 1 and then as [2], so the later value has to be the one written. It also shows
  // that a member the view ignores is not lost.
  EXPECT_THAT(*cache->to_json(), ::testing::HasSubstr(R"("x": [)"));

  // Rewritten in place, replaced, removed: never read from another file.
  const std::vector<std::function<void()>> changes = {
      [&] { t::write_file(env / "Repos/r.json", cache_text("https://r.example/")); },
      [&] {
        // The new file has exactly the same text and is still refused: equal content does not make
        // it the file that was read.
        t::write_file(env / "Repos/other.json", text);
        std::filesystem::rename(env / "Repos/other.json", env / "Repos/r.json");
      },
      [&] { std::filesystem::remove(env / "Repos/r.json"); },
  };
  // Each round restores the text and loads it again before changing it, because the previous
  // change has already made the earlier entry useless.
  for (std::size_t i = 0; i < changes.size(); ++i) {
    t::write_file(env / "Repos/r.json", text);
    const auto loaded = load_repo_cache_file(io, "Repos/r.json", {}, parse("https://r.example/"));
    ASSERT_NE(loaded.second.loaded(), nullptr) << i;
    changes[i]();
    const auto again = loaded.second.loaded()->to_json();
    ASSERT_FALSE(again.has_value()) << i;
    // The removal, at index 2, has to fail too, but its message is not pinned. Only the first two
    // changes leave a file that can be reported as changed.
    if (i < 2) {
      EXPECT_THAT(again.error().to_string(), ::testing::EndsWith("r.json changed since it was read")) << i;
    }
  }
}

// With both built-ins ignored and no user repositories there is nothing to load, yet the load
// succeeds with an empty holder and creates "Repos" for later cache writes.
TEST_F(RepoHolderLoad, IgnoredBuiltInsAreLeftOutAndTheFolderIsStillMade) {
  Settings settings;
  settings.ignore_official_repository = settings.ignore_curated_repository = true;
  support::log::CaptureSink sink;
  auto holder = RepoHolder::load_from_cache(settings, io, pool, builtin);
  ASSERT_TRUE(holder);
  EXPECT_TRUE(holder->empty());
  EXPECT_TRUE(std::filesystem::is_directory(env / "Repos"));
  EXPECT_THAT(sink.messages(Level::Warn), ElementsAre("ignoring official repository is experimental feature!",
                                                      "ignoring curated repository is experimental feature!"));
  // Loaded again and again: told once for the folder.
  sink.clear();
  ASSERT_TRUE(RepoHolder::load_from_cache(settings, io, pool, builtin));
  EXPECT_TRUE(sink.messages(Level::Warn).empty());
}

// A regular file already has the name "Repos", so the folder cannot be made. The load returns an
// error in that case, not an empty holder.
TEST_F(RepoHolderLoad, AFileInPlaceOfTheFolderFailsTheLoad) {
  t::write_file(env / "Repos", "not a folder");
  EXPECT_FALSE(RepoHolder::load_from_cache(Settings{}, io, pool, builtin));
}

// Refreshing runs against a local server whose paths each stand for one outcome: a new document,
// an unchanged one, one without a tag and a server error.
class RepoHolderRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers in full whatever tag the request brings, so each entry using this path ends with the
    // id "changed" and the new tag.
    fake.server.Get("/changed", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("ETag", "\"new\"");
      res.set_content(R"({"id": "changed", "packages": {"com.a": {"versions": {"1.0.0": {"name": "com.a", "version": "1.0.0"}}}}})",
                      "application/json");
    });
    // Answers 304 only if the request sends back the stored tag, quotes included. Otherwise the
    // body has the id "same", so a test can tell a needless download from a kept document, whose
    // id is "r".
    fake.server.Get("/same", [](const httplib::Request& req, httplib::Response& res) {
      if (req.get_header_value("if-none-match") == "\"old\"") {
        res.status = 304;
      } else {
        res.set_content(R"({"id": "same"})", "application/json");
      }
    });
    fake.server.Get("/untagged", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"id": "untagged"})", "application/json");
    });
    fake.server.Get("/down", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    fake.start();
  }

  // Makes an entry in the Loaded state without any file on disk. The id from cache_text is "r", so
  // an "r" after a refresh means the old document was kept. Without `etag` the document has no
  // "velmoth" member.
  RepoCacheEntry loaded(const std::string& path, std::optional<std::string> etag) {
    std::string escaped;
    // The tag's own quotes have to be escaped to stand inside a JSON string: `"old"` becomes
    // `\"old\"`. Nothing else is escaped, so tags passed here must hold no backslash or control
    // character.
    for (char c : etag.value_or("")) escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    std::string meta = etag ? R"(, "velmoth": {"etag": ")" + escaped + "\"}" : std::string();
    auto cache = repository::LocalCachedRepository::parse(cache_text(fake.url(path), meta), "x");
    // ASSERT macros return without a value and so cannot be used in a function that returns an
    // entry; a bad fixture stops the program instead.
    if (!cache) std::abort();
    return RepoCacheEntry{RepoCacheEntry::Loaded{std::move(*cache)}};
  }

  t::TempDir env;
  io::DefaultEnvironmentIo io{env.path()};
  support::tasks::Pool pool;
  support::testing::FakeHttpServer fake;
  // Declared after the server, so at the end of a test the client is destroyed before it.
  std::shared_ptr<support::http::Client> http = *support::http::Client::create();
};

// Six entries go through one refresh, and the checks use their insertion order as index: 0
// changed, 1 same, 2 needs, 3 untagged, 4 down, 5 none.
TEST_F(RepoHolderRefresh, ChangedRepositoriesAreSavedUnchangedOnesKeptAndFailuresLogged) {
  std::filesystem::create_directories(env / "Repos");
  // Deliberately not a cache document: if the 304 answer led to a write, this text would be
  // replaced.
  t::write_file(env / "Repos/same.json", "kept as it is");
  RepoHolder holder;
  holder.insert("Repos/changed.json", loaded("/changed", "\"older\""));
  holder.insert("Repos/same.json", loaded("/same", "\"old\""));
  // Addresses with a user name, a password or a query show in log lines without them.
  const std::string secret_needs = "http://alice:pa55word@" + fake.url("/changed?token=s3cret").substr(7);
  // This entry has only an address and request headers. The headers have to outlive the change to
  // Loaded, or the next refresh would go out without them.
  holder.insert("Repos/needs.json",
                RepoCacheEntry{RepoCacheEntry::NeedsDownload{parse(secret_needs), {{"X-Auth", "t0ken"}}}});
  holder.insert("Repos/untagged.json", loaded("/untagged", "\"stale\""));
  holder.insert("Repos/down.json", loaded("/down?token=s3cret", std::nullopt));
  // Has neither a document nor an address. The refresh has to pass over it without a log error and
  // without creating none.json.
  holder.insert("Repos/none.json", RepoCacheEntry{RepoCacheEntry::Unavailable{}});

  support::log::CaptureSink sink;
  holder.update_from_remote(*http, io, pool);

  const auto& e = holder.entries();
  EXPECT_EQ(e[0].second.loaded()->repo.view.id, "changed");
  EXPECT_EQ(e[0].second.loaded()->velmoth->etag, "\"new\"");
  // The id "same" here would mean that the stored tag was not sent and the document was fetched
  // again.
  EXPECT_EQ(e[1].second.loaded()->repo.view.id, "r");
  EXPECT_EQ(t::read_file(env / "Repos/same.json"), "kept as it is");
  // A repository that needed a download is now loaded, with its headers.
  ASSERT_NE(e[2].second.loaded(), nullptr);
  EXPECT_EQ(*e[2].second.loaded()->headers.find("X-Auth"), "t0ken");
  // A server that stopped sending a tag leaves an empty one.
  EXPECT_EQ(e[3].second.loaded()->velmoth->etag, "");
  // After the 500 answer the entry still has its old document, so its packages stay available.
  EXPECT_EQ(e[4].second.loaded()->repo.view.id, "r");

  // Reads the file back through the parser to show that disk and memory agree on document, headers
  // and tag.
  auto written = repository::LocalCachedRepository::parse(t::read_file(env / "Repos/needs.json"), "needs");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->repo.view.id, "changed");
  EXPECT_EQ(*written->headers.find("X-Auth"), "t0ken");
  EXPECT_EQ(written->velmoth->etag, "\"new\"");
  // An empty tag is left out when written, so the member stays but has nothing in it.
  EXPECT_THAT(t::read_file(env / "Repos/untagged.json"), ::testing::HasSubstr("\"velmoth\": {}"));
  struct stat st{};
  ASSERT_EQ(::stat((env / "Repos/needs.json").c_str(), &st), 0);
  // The file repeats the request headers, so it has to be readable and writable by its owner only.
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The failed and the unavailable entry get no file, and no temporary file stays behind.
  // same.json is the one written by the test itself.
  EXPECT_EQ(t::listing(env / "Repos"), "changed.json needs.json same.json untagged.json");

  // The cause goes to the log only; the one message for the user names the repository by its host.
  EXPECT_THAT(sink.messages(Level::Error),
              ElementsAre("fetching remote repo '" + fake.url("/down") +
                              "': HTTP status server error (500 Internal Server Error)",
                          "The repository \u201c127.0.0.1\u201d could not be refreshed; its packages are shown as they "
                          "were last downloaded."));
  // Collects the toast flag of each error in log order. The cause is marked false to keep it out
  // of the interface, while the summary leaves the flag unset.
  std::vector<std::optional<bool>> toasts;
  for (const auto& r : sink.records()) {
    if (r.level == Level::Error) toasts.push_back(r.gui_toast);
  }
  EXPECT_THAT(toasts, ElementsAre(std::optional<bool>(false), std::nullopt));
  auto debug = sink.messages(Level::Debug);
  EXPECT_THAT(debug, ::testing::Contains("already up to date, using cached '" + fake.url("/same") + "'"));
  EXPECT_THAT(debug, ::testing::Contains("successfully downloaded '" + fake.url("/changed") + "'"));
  EXPECT_THAT(debug.back(), StartsWith("updating repo from remote took "));
  // Two successes share this text: changed.json, and needs.json once its user name, password and
  // query are removed.
  EXPECT_EQ(std::count(debug.begin(), debug.end(), "successfully downloaded '" + fake.url("/changed") + "'"), 2);
  // Goes through the records of every level, since a debug line could give away the address as
  // easily as an error.
  for (const auto& r : sink.records()) {
    EXPECT_THAT(r.message, ::testing::Not(::testing::HasSubstr("pa55word")));
    EXPECT_THAT(r.message, ::testing::Not(::testing::HasSubstr("s3cret")));
  }
}

TEST_F(RepoHolderRefresh, TheUserGetsOneMessageNamingTheRepositoriesAndTheLogEachCause) {
  auto named = repository::LocalCachedRepository::parse(
      R"({"repo": {"id": "n", "name": "Named Tools", "url": ")" + fake.url("/down") + R"(", "packages": {}}})", "x");
  ASSERT_TRUE(named);
  RepoHolder holder;
  holder.insert("Repos/a.json", loaded("/down", std::nullopt));
  holder.insert("Repos/n.json", RepoCacheEntry{RepoCacheEntry::Loaded{std::move(*named)}});
  // One repository has to succeed here. If all of them failed, the refresh would show the general
  // connection hint and not the list of names.
  holder.insert("Repos/ok.json", loaded("/same", "\"old\""));
  support::log::CaptureSink sink;
  holder.update_from_remote(*http, io, pool);
  const std::string cause =
      "fetching remote repo '" + fake.url("/down") + "': HTTP status server error (500 Internal Server Error)";
  // The cause is logged once per failed repository, so two entries with the same address give it
  // twice. The summary comes last and uses the name where the document has one, otherwise the
  // host.
  EXPECT_THAT(
      sink.messages(Level::Error),
      ElementsAre(cause, cause,
                  "The repositories \u201c127.0.0.1\u201d, \u201cNamed Tools\u201d could not be refreshed; their "
                  "packages are shown as they were last downloaded."));
  // Kept for whoever misses a package next: why it may not be there.
  EXPECT_EQ(holder.refresh_failure(), sink.messages(Level::Error).back());

  // A refresh in which every download succeeds has nothing to tell.
  RepoHolder fine;
  // A 304 answer counts as a success, so this refresh leaves no failure to report.
  fine.insert("Repos/ok.json", loaded("/same", "\"old\""));
  fine.update_from_remote(*http, io, pool);
  EXPECT_EQ(fine.refresh_failure(), std::nullopt);
}

// One entry still has an old document and the other was never downloaded. Neither changes the
// outcome: with no success at all, a single hint replaces the list of repositories.
TEST_F(RepoHolderRefresh, WhenEveryDownloadFailsOnlyTheConnectionHintIsShown) {
  RepoHolder holder;
  holder.insert("Repos/a.json", loaded("/down", std::nullopt));
  holder.insert("Repos/b.json", RepoCacheEntry{RepoCacheEntry::NeedsDownload{parse(fake.url("/down")), {}}});
  support::log::CaptureSink sink;
  holder.update_from_remote(*http, io, pool);
  std::vector<std::string> shown;
  for (const auto& r : sink.records()) {
    // An unset flag compares unequal to false, so records without a flag count as shown and only
    // those marked false are skipped.
    if (r.level == Level::Error && r.gui_toast != false) shown.push_back(r.message);
  }
  EXPECT_THAT(shown,
              ElementsAre("fetching remote repo: Unable to download from servers. Check your internet connection, and "
                          "that no VPN, proxy, firewall, or ad-blocking software (e.g. AdGuard) is blocking access to "
                          "the repository host."));
  // The two causes are still logged, hidden from the interface, next to the hint: 2 + 1 = 3.
  EXPECT_EQ(sink.messages(Level::Error).size(), 3u);
  // Why the packages are missing, with the first cause.
  EXPECT_EQ(holder.refresh_failure(),
            "The packages could not be downloaded: no repository could be reached (HTTP status server error (500 "
            "Internal Server Error)).");

  // With no repositories nothing was tried, which must not be taken for a refresh in which every
  // download failed.
  RepoHolder empty;
  sink.clear();
  empty.update_from_remote(*http, io, pool);
  EXPECT_TRUE(sink.messages(Level::Error).empty());
  EXPECT_EQ(empty.refresh_failure(), std::nullopt);
}

TEST_F(RepoHolderRefresh, AFailedCacheWriteStillKeepsTheNewDocument) {
  RepoHolder holder;  // no Repos folder: the write fails
  holder.insert("Repos/changed.json", loaded("/changed", std::nullopt));
  support::log::CaptureSink sink;
  holder.update_from_remote(*http, io, pool);
  // The entry takes the downloaded document even though saving it failed, so this run works with
  // the new packages.
  EXPECT_EQ(holder.entries()[0].second.loaded()->repo.view.id, "changed");
  auto errors = sink.messages(Level::Error);
  // The failed write is the only error. The download itself worked, so no summary about a failed
  // refresh follows.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_THAT(errors[0], StartsWith("writing local repo cache 'Repos/changed.json': "));
}

}  // namespace
// Checks the wording alone, without server or holder, so the choice of label and the singular and
// plural forms can be listed case by case.
TEST(RefreshFailureMessage, NamesEachRepositoryOnceAndSaysWhatFailed) {
  using velmoth_vpm::environment::FailedRefresh;
  using velmoth_vpm::environment::refresh_failure_message;
  const FailedRefresh named{"Team Tools", "tools.example.com", "https://tools.example.com/index.json", true};
  const FailedRefresh unnamed{"", "mirror.example.org", "https://mirror.example.org/vpm.json", true};
  // These two have no name and share a host, so the host would label both alike. Listed together
  // they are shown by full address, while fresh_a alone is shown by its host.
  const FailedRefresh fresh_a{"", "packages.example.com", "https://packages.example.com/a.json", false};
  const FailedRefresh fresh_b{"", "packages.example.com", "https://packages.example.com/b.json", false};
  struct Case {
    const char* what;
    std::vector<FailedRefresh> failed;
    std::string message;
  };
  // Failures with an earlier copy (last field true) and those without one get separate sentences,
  // the former first. A name is preferred as the label, then the host, and the address is used if
  // the host is empty or shared.
  const Case cases[] = {
      {"named",
       {named},
       "The repository \u201cTeam Tools\u201d could not be refreshed; its packages are shown as they were last "
       "downloaded."},
      {"unnamed",
       {unnamed},
       "The repository \u201cmirror.example.org\u201d could not be refreshed; its packages are shown as they were last "
       "downloaded."},
      {"never downloaded", {fresh_a}, "The repository \u201cpackages.example.com\u201d could not be downloaded."},
      {"shared host",
       {fresh_a, fresh_b},
       "The repositories \u201chttps://packages.example.com/a.json\u201d, "
       "\u201chttps://packages.example.com/b.json\u201d could not be "
       "downloaded."},
      {"both kinds",
       {named, unnamed, fresh_a},
       "The repositories \u201cTeam Tools\u201d, \u201cmirror.example.org\u201d could not be refreshed; their packages "
       "are shown as "
       "they were last downloaded. The repository \u201cpackages.example.com\u201d could not be downloaded."},
      {"no host",
       {{"", "", "file:///srv/repo.json", false}},
       "The repository \u201cfile:///srv/repo.json\u201d could not be downloaded."},
  };
  for (const Case& c : cases) {
    // Adds the case's label to a failure, which would otherwise point at the same line for each
    // case.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(refresh_failure_message(c.failed), c.message);
  }
}

}  // namespace velmoth_vpm::environment
