// The Blender extensions listing: the strict item and document readers as a
// table, the case-blind stable sort, the disk cache's form, and the memory
// cache, disk cache and background refresh on a manual clock against a TLS
// fake that counts its requests.

#include <orvandel/commands/blender/extensions_listing.hpp>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <support/log/log.hpp>
#include <support/tasks/clock.hpp>
#include <support/tasks/pool.hpp>
#include <support/testing/scoped_env.hpp>
#include <velmoth_vpm/io/environment_io.hpp>

#include <orvandel/commands/environment/catalog/cache_files.hpp>
#include <orvandel/state/http_client.hpp>

#include "../../../../support/tests/fake_https_server.hpp"
#include "../../support/temp_dir.hpp"
#include "blender_fixture.hpp"

namespace orvandel::extensions_listing_test {

namespace {

namespace bl = orvandel::commands::blender;
namespace fs = std::filesystem;
using bl::BlenderExtension;
using bl::BlenderExtensions;

// The keys an item can't do without, as a fragment without braces so that cases can append further
// keys. It is 83 characters long, which the error columns below depend on.
constexpr std::string_view required_keys =
    R"("id":"a","name":"A","version":"1.0","type":"add-on","archive_url":"https://x/a.zip")";

// Puts ten characters, {"data":[{, before the item, so the fragment starts at column 11. With the
// required keys it ends at column 93, and an appended key begins with its comma at column 94.
std::string document_of(std::string_view item) { return fmt::format(R"({{"data":[{{{}}}]}})", item); }

// Turns success into "ok", so that accepted and refused texts can be compared as plain strings.
std::string read_error(std::string_view text) {
  auto read = bl::read_extensions_response(text);
  return read ? std::string("ok") : read.error().message_with_position();
}

TEST(BlenderExtensionRecords, RequiredKeysAloneGiveTheDefaultsAndNullBounds) {
  auto read = bl::read_extensions_response(document_of(required_keys));
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  ASSERT_EQ(read->data.size(), 1U);
  // The service's key `type` becomes the field `kind` here; the JSON form further down writes it
  // as `kind` too.
  const BlenderExtension e = BlenderExtension::from_raw(read->data[0]);
  EXPECT_EQ(e, (BlenderExtension{.id = "a",
                                 .name = "A",
                                 .version = "1.0",
                                 .tagline = "",
                                 .kind = "add-on",
                                 .archive_url = "https://x/a.zip"}));
  EXPECT_EQ(support::json::to_compact(e.to_json()),
            R"({"id":"a","name":"A","version":"1.0","tagline":"","kind":"add-on","archive_url":"https://x/a.zip",)"
            R"("archive_size":0,"archive_hash":"","blender_version_min":null,"blender_version_max":null,)"
            R"("maintainer":"","license":[],"tags":[],"website":""})");
}

// Unknown keys are placed before, inside and after the data, with nested values, to show that
// skipping one leaves the reader at the right place. The key " tagline " with spaces is unknown as
// well: its number would be refused if keys were trimmed. The size is the largest 64-bit unsigned
// value, which a detour through a double would round.
TEST(BlenderExtensionRecords, EveryKeyReadAsSentAndUnknownKeysSkipped) {
  const std::string text = fmt::format(
      R"({{"meta":{{"a":[1,{{"b":null}}]}},"data":[{{{}," tagline ":1,"tagline":" Hi ","archive_size":18446744073709551615,)"
      R"("archive_hash":"sha256:AB","blender_version_min":"4.2.0","blender_version_max":null,"maintainer":"M",)"
      R"("license":["SPDX:GPL-3.0-or-later"],"tags":["Mesh","UV"],"website":"w","extra":{{"x":[[]]}}}}],"v":"1"}})",
      required_keys);
  auto read = bl::read_extensions_response(text);
  ASSERT_TRUE(read.has_value()) << read.error().to_string();
  const BlenderExtension e = BlenderExtension::from_raw(read->data.at(0));
  EXPECT_EQ(e.tagline, " Hi ");
  EXPECT_EQ(e.archive_size, 18446744073709551615ULL);
  EXPECT_EQ(e.archive_hash, "sha256:AB");
  EXPECT_EQ(e.blender_version_min, "4.2.0");
  EXPECT_EQ(e.blender_version_max, std::nullopt);
  EXPECT_EQ(e.license, std::vector<std::string>{"SPDX:GPL-3.0-or-later"});
  EXPECT_EQ(e.tags, (std::vector<std::string>{"Mesh", "UV"}));
  EXPECT_EQ(e.website, "w");
}

// Columns count from 1 and mostly name the last character read. For a null website the comma is
// column 94, the key 95 to 103, the colon 104 and null 105 to 108, hence column 108. A missing key
// is reported at the brace closing its object, and a duplicate at the end of the second key,
// before its value is read. A map in place of the list is reported at column 8, one before its
// brace.
TEST(BlenderExtensionRecords, OneBadItemOrDocumentFailsWithTheReadersText) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {document_of(std::string(required_keys) + R"(,"website":null)"),
       "invalid type: null, expected a string at line 1 column 108"},
      {document_of(R"("id":"a","name":"A","version":"1.0","archive_url":"u")"),
       "missing field `type` at line 1 column 64"},
      {document_of(std::string(required_keys) + R"(,"archive_size":"5")"),
       "invalid type: string \"5\", expected u64 at line 1 column 112"},
      {document_of(std::string(required_keys) + R"(,"archive_size":-1)"),
       "invalid value: integer `-1`, expected u64 at line 1 column 111"},
      {document_of(std::string(required_keys) + R"(,"archive_size":1.5)"),
       "invalid type: floating point `1.5`, expected u64 at line 1 column 112"},
      {document_of(std::string(required_keys) + R"(,"archive_size":18446744073709551616)"),
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 129"},
      {document_of(std::string(required_keys) + R"(,"name":"B")"), "duplicate field `name` at line 1 column 100"},
      {document_of(std::string(required_keys) + R"(,"tags":[1])"),
       "invalid type: integer `1`, expected a string at line 1 column 103"},
      {R"({"other":[]})", "missing field `data` at line 1 column 12"},
      {R"({"data":null})", "invalid type: null, expected a sequence at line 1 column 12"},
      {R"({"data":{}})", "invalid type: map, expected a sequence at line 1 column 8"},
      {R"({"data":[],"data":[]})", "duplicate field `data` at line 1 column 17"},
      {R"({"data":[]} x)", "trailing characters at line 1 column 13"},
      {"<html>Server Error</html>", "expected value at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_error(c.text), c.error) << c.text;
  // Null is accepted for a version bound, though the first case refuses it for a plain string such
  // as `website`.
  EXPECT_EQ(read_error(document_of(std::string(required_keys) + R"(,"blender_version_max":null)")), "ok");
}

TEST(BlenderExtensionRecords, SortIgnoresCaseByTheFullLowerCaseAndKeepsTheServiceOrder) {
  auto named = [](std::vector<std::string> names) {
    BlenderExtensions list;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The id records the position in the service's order, so the joined ids show where each item
      // went. One digit per item keeps that string unambiguous.
      list.push_back({.id = std::to_string(i), .name = names[i]});
    }
    return list;
  };
  auto ids = [](const BlenderExtensions& list) {
    std::string out;
    for (const auto& e : list) out += e.id;
    return out;
  };
  // In the first case both spellings of "alpha" tie and keep their order, 1 before 2, and "beta"
  // follows, giving "120". In the last, "A" and "a" tie ahead of "ab" and "AB", giving "1203".
  const struct {
    std::vector<std::string> names;
    std::string order;
  } cases[] = {
      {{"beta", "Alpha", "alpha"}, "120"},
      // "İ" lower-cases to "i" and a combining dot, which sorts after "ib";
      // a one-character mapping would tie it with "Ib" and keep it first.
      {{"\u0130b", "ia", "Ib"}, "120"},
      {{"ab", "A", "a", "AB"}, "1203"},
  };
  for (const auto& c : cases) {
    BlenderExtensions list = named(c.names);
    bl::sort_extensions(list);
    EXPECT_EQ(ids(list), c.order) << c.names[0];
  }
}

TEST(BlenderExtensionRecords, DiskFormIsACompactArrayReadBackWithEveryKeyButTheBounds) {
  const BlenderExtensions list{
      {.id = "b", .name = "B", .kind = "theme", .archive_size = 7, .blender_version_max = "5.0", .tags = {"t"}},
      {.id = "a", .name = "A"}};
  const std::string text = bl::extensions_cache_json(list);
  EXPECT_EQ(text,
            R"([{"id":"b","name":"B","version":"","tagline":"","kind":"theme","archive_url":"","archive_size":7,)"
            R"("archive_hash":"","blender_version_min":null,"blender_version_max":"5.0","maintainer":"","license":[],)"
            R"("tags":["t"],"website":""},{"id":"a","name":"A","version":"","tagline":"","kind":"","archive_url":"",)"
            R"("archive_size":0,"archive_hash":"","blender_version_min":null,"blender_version_max":null,)"
            R"("maintainer":"","license":[],"tags":[],"website":""}])");
  auto back = bl::read_extensions_cache_json(text);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, list);
  EXPECT_EQ(bl::extensions_cache_json({}), "[]");

  // The bounds are the only keys the disk reader may miss. Each erased piece includes its trailing
  // comma, so the text stays valid JSON, and both first matches lie in the first item.
  std::string without_bounds = text;
  for (const std::string_view key : {R"("blender_version_min":null,)", R"("blender_version_max":"5.0",)"}) {
    without_bounds.erase(without_bounds.find(key), key.size());
  }
  ASSERT_TRUE(bl::read_extensions_cache_json(without_bounds).has_value());
  std::string without_kind = text;
  // Replaces the six characters of "kind", quotes included, with the service's own key. The
  // refusal shows that the disk form and the service form are not interchangeable.
  without_kind.replace(without_kind.find(R"("kind")"), 6, R"("type")");
  auto refused = bl::read_extensions_cache_json(without_kind);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "missing field `kind`");
  // The disk form is a bare array, so the service's wrapping object is refused even when its list
  // is empty.
  EXPECT_FALSE(bl::read_extensions_cache_json(R"({"data":[]})").has_value());
}

/// The extensions service: one listing body (changeable), a request counter,
/// and a gate that holds listing requests until opened.
class FakeExtensionsService {
 public:
  FakeExtensionsService() {
    server_.server.Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
      std::unique_lock lock(mutex_);
      // Counts before the gate and before the path is checked. A test can thus see a request that
      // is still held, and one sent to a wrong path shows in the count too.
      ++listing_requests_;
      changed_.notify_all();
      // Body and status are read after this wait, so a held request gets whatever serve() stored
      // last before the gate opened.
      changed_.wait(lock, [this] { return open_; });
      if (req.path != bl::extensions_listing_path) {
        res.status = 404;
        return;
      }
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.start();
    auto client = state::new_http_client({.ca_file = server_.ca_file()});
    EXPECT_TRUE(client.has_value());
    if (client) client_ = client->client;
  }
  // A handler still held at the gate would otherwise wait without end.
  ~FakeExtensionsService() { open(); }

  void serve(std::string body, int status = 200) {
    std::lock_guard lock(mutex_);
    body_ = std::move(body);
    status_ = status;
  }
  // Wakes nobody, since closing the gate can't fulfil what any waiter is waiting for.
  void hold() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    // Handlers at the gate and tests in wait_for_requests() sleep on the same condition variable,
    // so all are woken and each checks its own condition.
    changed_.notify_all();
  }
  /// Waits until `n` listing requests have arrived.
  void wait_for_requests(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return listing_requests_ >= n; });
  }
  [[nodiscard]] std::size_t requests() const {
    std::lock_guard lock(mutex_);
    return listing_requests_;
  }
  [[nodiscard]] std::string origin() const { return server_.origin(); }
  [[nodiscard]] std::shared_ptr<const support::http::Client> client() const { return client_; }

 private:
  support::testing::FakeHttpsServer server_;
  std::shared_ptr<const support::http::Client> client_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t listing_requests_ = 0;
  bool open_ = true;
  std::string body_ = R"({"data":[]})";
  int status_ = 200;
};

// Each name serves as id, name and end of the URL, and the items keep the given order, so a test
// can pass names unsorted and see the sorting in the answer. Names go in unescaped.
std::string listing_of(std::vector<std::string> names) {
  std::string items;
  for (const std::string& name : names) {
    if (!items.empty()) items += ",";
    items +=
        fmt::format(R"({{"id":"{0}","name":"{0}","version":"1","type":"add-on","archive_url":"https://x/{0}"}})", name);
  }
  return fmt::format(R"({{"data":[{}]}})", items);
}

std::vector<std::string> names_of(const BlenderExtensions& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.name);
  return out;
}

// Each test gets its own folder, service, clock and caches. The disk cache lands in the folder
// because LOCALAPPDATA points there for the fixture's lifetime, and ages are measured on the
// manual clock, so expiry needs no real waiting.
class BlenderExtensionsListing : public ::testing::Test {
 protected:
  void TearDown() override {
    // Comes before the pools are reset: a refresh held at the gate could not end while its request
    // is unanswered.
    service.open();
    // Background refreshes end before the pools and the folder go.
    workers.reset();
    blocking.reset();
  }

  // Built anew for each call, so a test that replaces `cache` sees the new one on its next call.
  // The pools are passed as plain pointers and stay owned by the fixture. Another `origin` sends
  // the request elsewhere while the caches stay the same.
  bl::ExtensionsContext context(std::optional<std::string> origin = std::nullopt) {
    return {.client = service.client(),
            .service = origin.value_or(service.origin()),
            .blocking = blocking.get(),
            .workers = workers.get(),
            .cache = cache};
  }
  std::vector<std::string> list(bool force) {
    auto answer = bl::extensions_listing(context(), force);
    EXPECT_TRUE(answer.has_value()) << (answer ? "" : std::string(answer.error().text()));
    // On failure the placeholder name makes the caller's comparison fail as well, instead of
    // passing for an empty listing.
    return answer ? names_of(*answer) : std::vector<std::string>{"<failed>"};
  }
  [[nodiscard]] fs::path cache_file() const {
    return local / std::string(velmoth_vpm::io::environment_folder_name) / "Cache" /
           std::string(bl::extensions_cache_name);
  }
  /// The names of the disk cache, or nothing when it does not decode.
  [[nodiscard]] std::optional<std::vector<std::string>> disk_names() const {
    // A missing or unreadable file gives nothing, while a stored "[]" gives an empty list; the
    // test of the empty listing depends on that difference.
    auto bytes = commands::environment::catalog::read_brotli_cache_file(cache_file());
    if (!bytes) return std::nullopt;
    auto read = bl::read_extensions_cache_json(*bytes);
    if (!read) return std::nullopt;
    return names_of(*read);
  }
  /// Waits until the disk cache holds `names` (written by a refresh).
  void wait_for_disk(const std::vector<std::string>& names) {
    // A refresh writes the file in the background with no signal to the test, so the file is
    // polled, at most 2000 times 5 ms, about 10 seconds. The check afterwards reports what was
    // there if time ran out.
    for (int i = 0; i < 2000 && disk_names() != names; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(disk_names(), names);
  }

  testing::TempDir dir;
  // Members are built in this order: the path needs the folder, the environment variable needs the
  // path, and the memory cache needs the clock.
  fs::path local = dir / "local";
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", local.string()};
  support::tasks::ManualClock clock;
  std::shared_ptr<bl::ExtensionsMemoryCache> cache = std::make_shared<bl::ExtensionsMemoryCache>(clock.clock());
  FakeExtensionsService service;
  support::log::CaptureSink log;
  std::unique_ptr<support::tasks::Pool> workers =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-ext"});
  std::unique_ptr<support::tasks::Pool> blocking =
      std::make_unique<support::tasks::Pool>(support::tasks::PoolOptions{.name = "test-ext-io"});
};

TEST_F(BlenderExtensionsListing, MemoryFor599SecondsThenTheDiskCopyAtOnceWithOneRefresh) {
  service.serve(listing_of({"b", "a"}));
  EXPECT_EQ(list(false), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(service.requests(), 1U);
  // The file is read without waiting: a fetch the caller waits for has written it by the time it
  // answers.
  EXPECT_EQ(disk_names(), (std::vector<std::string>{"a", "b"}));

  service.serve(listing_of({"c"}));
  // One tenth of a second short of 600 s. The service already offers "c", so an answer of "a", "b"
  // with the count still at 1 can only come from a cache.
  clock.advance(std::chrono::milliseconds(599'900));
  EXPECT_EQ(list(false), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(service.requests(), 1U);

  // At 600.0 seconds the disk copy is answered while the refresh is held.
  service.hold();
  clock.advance(std::chrono::milliseconds(100));
  EXPECT_EQ(list(false), (std::vector<std::string>{"a", "b"}));
  // The refresh runs on another thread, so its request may arrive after the answer. Waiting for
  // the count avoids a race that a direct comparison would lose.
  service.wait_for_requests(2);
  EXPECT_EQ(disk_names(), (std::vector<std::string>{"a", "b"}));
  service.open();
  wait_for_disk({"c"});
  EXPECT_EQ(service.requests(), 2U);

  // The refresh rewrote the file only: the memory copy stored at 600.0 answers.
  EXPECT_EQ(list(false), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(service.requests(), 2U);
  // The clock is now at 1200.0 s and the memory copy stored at 600.0 has expired. "c" comes from
  // the file the first refresh wrote, and a second refresh makes the third request.
  clock.advance(std::chrono::seconds(600));
  EXPECT_EQ(list(false), (std::vector<std::string>{"c"}));
  service.wait_for_requests(3);
}

TEST_F(BlenderExtensionsListing, ForceFetchesRewritesTheFileAndReplacesTheMemoryCopy) {
  service.serve(listing_of({"a"}));
  EXPECT_EQ(list(true), (std::vector<std::string>{"a"}));
  service.serve(listing_of({"b"}));
  // The copy of "a" is still fresh, as the clock has not moved, so "b" shows that force goes past
  // the memory cache.
  EXPECT_EQ(list(true), (std::vector<std::string>{"b"}));
  EXPECT_EQ(service.requests(), 2U);
  EXPECT_EQ(disk_names(), (std::vector<std::string>{"b"}));
  // Without force the answer is "b" and the count stays at 2, so the forced fetch also replaced
  // the memory copy.
  EXPECT_EQ(list(false), (std::vector<std::string>{"b"}));
  EXPECT_EQ(service.requests(), 2U);
}

TEST_F(BlenderExtensionsListing, AnEmptyListingIsCachedAndServedLikeAnyOther) {
  service.serve(R"({"data":[]})");
  EXPECT_EQ(list(false), std::vector<std::string>{});
  EXPECT_EQ(disk_names(), std::vector<std::string>{});
  // An empty list in memory counts as a stored copy; if it were taken for nothing stored, a second
  // request would follow.
  EXPECT_EQ(list(false), std::vector<std::string>{});
  EXPECT_EQ(service.requests(), 1U);
  // A later run: the "[]" file is answered and a refresh started.
  cache = std::make_shared<bl::ExtensionsMemoryCache>(clock.clock());
  service.serve(listing_of({"n"}));
  EXPECT_EQ(list(false), std::vector<std::string>{});
  wait_for_disk({"n"});
}

TEST_F(BlenderExtensionsListing, ADamagedDiskCacheIsIgnoredAndTheListingFetched) {
  service.serve(listing_of({"net"}));
  fs::create_directories(cache_file().parent_path());
  const std::string good = *commands::environment::catalog::compress_cache_bytes(R"([])");
  // Decodes as Brotli and parses as JSON but has no `kind`, so the record reader has to refuse it.
  // The version bounds are left out too, which that reader allows.
  const std::string lacking_kind =
      *commands::environment::catalog::compress_cache_bytes(R"([{"id":"d","name":"d","version":"","tagline":"",)"
                                                            R"("archive_url":"","archive_size":0,"archive_hash":"",)"
                                                            R"("maintainer":"","license":[],"tags":[],"website":""}])");
  // One case for each stage of reading: a stream cut one byte short, bytes that were never Brotli,
  // and a sound stream with an incomplete record.
  const std::string damaged[] = {good.substr(0, good.size() - 1), "not brotli at all", lacking_kind};
  for (const std::string& bytes : damaged) {
    // Without a new memory cache, the listing fetched in the previous round would answer and the
    // damaged file would never be read.
    cache = std::make_shared<bl::ExtensionsMemoryCache>(clock.clock());
    support::testing::write_file(cache_file(), bytes);
    const std::size_t before = service.requests();
    EXPECT_EQ(list(false), std::vector<std::string>{"net"});
    // Exactly one more request: the caller waited for this fetch, and no background refresh came
    // on top. The fetch also replaced the damaged file, as the next check shows.
    EXPECT_EQ(service.requests(), before + 1);
    EXPECT_EQ(disk_names(), std::vector<std::string>{"net"});
  }
}

TEST_F(BlenderExtensionsListing, FailedFetchesChangeNeitherCacheAndNeverAnswerAStaleCopy) {
  service.serve(listing_of({"a"}));
  EXPECT_EQ(list(false), std::vector<std::string>{"a"});
  // With the file in place, the expired memory copy would lead to the disk copy and a background
  // refresh, and the failure would not reach the caller.
  fs::remove(cache_file());

  // An error page is not a listing.
  clock.advance(std::chrono::seconds(600));
  service.serve("<html>Internal Server Error</html>", 500);
  auto bad = bl::extensions_listing(context(), false);
  ASSERT_FALSE(bad.has_value());
  // The text after the prefix is the listing reader's own error for a body that starts with "<".
  EXPECT_EQ(bad.error().text(), "Bad extensions index: expected value at line 1 column 1");
  EXPECT_FALSE(fs::exists(cache_file()));

  // Offline: the stale copy is not answered.
  auto offline =
      bl::extensions_listing(context(fmt::format("https://127.0.0.1:{}", support::testing::refused_port())), false);
  ASSERT_FALSE(offline.has_value());
  EXPECT_FALSE(fs::exists(cache_file()));

  // Both failures left the memory copy; a fresh fetch replaces it.
  service.serve(listing_of({"z"}));
  // The clock has not moved since the failures, so an answer of "a" would mean that one of them
  // had renewed the expired copy.
  EXPECT_EQ(list(false), std::vector<std::string>{"z"});
}

TEST_F(BlenderExtensionsListing, AnUnwritableCacheWarnsAndTheListingIsStillAnswered) {
  service.serve(listing_of({"a"}));
  // Creates a folder at the path of the cache file itself, so the file can be neither read nor
  // written there.
  fs::create_directories(cache_file());
  EXPECT_EQ(list(false), std::vector<std::string>{"a"});
  bool warned = false;
  for (const auto& r : log.records()) {
    // Only the start of the message is compared, as the rest depends on the error met.
    warned = warned || (r.level == support::log::Level::Warn && r.target == "orvandel::commands::blender" &&
                        r.message.starts_with("extensions: could not write cache: "));
  }
  EXPECT_TRUE(warned);
  // The memory copy was stored all the same.
  EXPECT_EQ(list(false), std::vector<std::string>{"a"});
  EXPECT_EQ(service.requests(), 1U);
}

// A base class rather than a member, because bases are built in the order listed and destroyed in
// reverse: the service exists before the command fixture and outlives it.
struct WithExtensionsService {
  FakeExtensionsService service;
};

class BlenderExtensionsListCommand : public WithExtensionsService, public testing::BlenderCommandsFixture {};

TEST_F(BlenderExtensionsListCommand, AnswersTheJsonFormAndNeedsItsArgument) {
  // Keeps the command's disk cache inside the test folder, so no listing left by another run can
  // answer.
  support::testing::ScopedEnv local_env{"LOCALAPPDATA", (dir / "local").string()};
  service.serve(listing_of({"b", "a"}));
  // The command's arguments carry neither a client nor an address; these two managed states lead
  // it to the fake service.
  ASSERT_TRUE(fake.app()->state().manage(state::SharedHttpClient{service.client()}).has_value());
  ASSERT_TRUE(fake.app()->state().manage(orvandel::blender::BlenderEndpoints::at(service.origin())).has_value());
  start();
  const auto answer = call("blender_extensions_list", R"({"force": false})");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            R"([{"id":"a","name":"a","version":"1","tagline":"","kind":"add-on","archive_url":"https://x/a",)"
            R"("archive_size":0,"archive_hash":"","blender_version_min":null,"blender_version_max":null,)"
            R"("maintainer":"","license":[],"tags":[],"website":""},)"
            R"({"id":"b","name":"b","version":"1","tagline":"","kind":"add-on","archive_url":"https://x/b",)"
            R"("archive_size":0,"archive_hash":"","blender_version_min":null,"blender_version_max":null,)"
            R"("maintainer":"","license":[],"tags":[],"website":""}])");
  // `force` has no default, and the number 1 is not taken for true.
  EXPECT_FALSE(call("blender_extensions_list").ok);
  EXPECT_FALSE(call("blender_extensions_list", R"({"force": 1})").ok);
}

}  // namespace

}  // namespace orvandel::extensions_listing_test
