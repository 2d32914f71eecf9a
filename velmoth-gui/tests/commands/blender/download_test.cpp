// Installing a Blender build: the argument checks, refused statuses with
// their retries, the digest rules of each host, the progress events on a
// manual clock, the archive layouts as ZIP and as tar.xz, replacing an
// installed build, the configuration entry, the per-folder lock and the
// page's cancel, all against a TLS fake on 127.0.0.1.

#include <orvandel/commands/blender/download.hpp>

#include <condition_variable>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/crypto/digest.hpp>
#include <support/testing/archive_builder.hpp>
#include <support/zip/writer.hpp>

#include <orvandel/blender/remote_endpoints.hpp>
#include <orvandel/state/http_client.hpp>

#include "../../../../support/tests/fake_https_server.hpp"
#include "blender_fixture.hpp"

namespace orvandel::blender_download_test {

namespace {

namespace bl = orvandel::commands::blender;
namespace fs = std::filesystem;
using support::testing::ArchiveCompression;
using support::testing::ArchiveEntry;
using ::testing::HasSubstr;
using namespace std::chrono_literals;
using orvandel::testing::j;
using orvandel::testing::write_blender_program;
using orvandel::testing::write_file;

// Never served by the fake: the tests using it expect a refusal before a request goes out.
constexpr std::string_view archive_path = "/release/Blender4.2/blender-4.2.3-linux-x64.tar.xz";

std::string sha256_hex(std::string_view bytes) {
  return support::crypto::to_hex(support::crypto::digest_of(support::crypto::DigestAlgorithm::Sha256, bytes));
}

/// A tar.xz of `entries`, as bytes.
std::string tar_xz(const fs::path& scratch, const std::vector<ArchiveEntry>& entries) {
  // The archive builder writes to a path, so the bytes take a detour through a file. It is removed
  // again, which keeps the scratch folder clean and lets the next call reuse the name; two calls
  // must not share a folder at the same time.
  const fs::path file = scratch / "fixture.tar.xz";
  support::testing::write_archive(file, entries, ArchiveCompression::Xz);
  std::string bytes = support::testing::read_file(file);
  fs::remove(file);
  return bytes;
}

/// A ZIP of the files and folders (names ending in "/") of `entries`.
std::string zip_of(const std::vector<ArchiveEntry>& entries) {
  std::string out;
  // The writer passes its output to this callback piece by piece, and the pieces are joined in
  // out.
  support::zip::ZipWriter writer(
      [&out](std::span<const std::byte> bytes) -> std::expected<void, support::error::IoError> {
        out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return {};
      });
  for (const ArchiveEntry& e : entries) {
    // A ZIP has no separate kind for folders; the trailing slash is what marks one. The entry's
    // mode is not passed on, so a program packed here brings no execute permission with it, unlike
    // the tar builds.
    const std::string name = e.kind == ArchiveEntry::Kind::Folder ? e.name + "/" : e.name;
    EXPECT_TRUE(writer
                    .write_entry(name, support::zip::CompressionMethod::Deflated, 6,
                                 std::as_bytes(std::span(e.data.data(), e.data.size())))
                    .has_value());
  }
  // Finishing writes the central directory, without which a reader could not open the archive.
  EXPECT_TRUE(writer.finish().has_value());
  return out;
}

// The prefix is either empty, which puts the program at the top of the archive, or a folder name
// ending in a slash. The marker text shows afterwards which archive an installed build came from.
std::vector<ArchiveEntry> build_entries(const std::string& top, const std::string& marker = "one") {
  return {ArchiveEntry::file(top + "blender", "#!/bin/sh\necho Blender\n", 0755),
          ArchiveEntry::file(top + "marker.txt", marker)};
}

/// One answer of the fake.
struct Answer {
  int status = 200;
  std::string body;
  /// Sent without a length (chunked).
  bool unannounced = false;
  /// Called after the first third of the body went out, before the rest.
  std::function<void()> hold{};
};

/// A gate a served body waits at.
class Gate {
 public:
  // Runs on a server thread. The arrival is counted before the wait starts, so a test that asks
  // later still sees it. Once the gate is open it stays open, and later arrivals pass straight
  // through.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
  }
  // The count is never reset, so this waits for the first arrival and returns at once after that.
  void wait_for_arrival() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return arrived_ > 0; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// An HTTPS server that answers by exact path, together with a client that accepts its certificate.
// Requests are handled on server threads while the test adds answers, so the table of answers is
// guarded by a mutex.
class FakeBuildHost {
 public:
  FakeBuildHost() {
    server_.server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      // The answer is copied out under the lock, so the test may replace the entry while this body
      // is still being sent.
      Answer answer;
      {
        std::lock_guard lock(mutex_);
        auto it = answers_.find(req.path);
        // A path nobody served is a 404, and the tests rely on that for checksums that were not
        // published.
        if (it == answers_.end()) {
          res.status = 404;
          res.set_content("not here", "text/plain");
          return;
        }
        answer = it->second;
      }
      res.status = answer.status;
      // Refusing the HEAD keeps the size from being learned that way, so a chunked body really
      // arrives with no length known beforehand.
      if (req.method == "HEAD" && answer.unannounced) {
        res.status = 405;
        return;
      }
      // The answer to a HEAD has no body, so there is nothing to hold; without this line it would
      // take the branch for held bodies below.
      if (req.method == "HEAD") answer.hold = nullptr;
      // The content providers below run after this handler has returned and its local answer is
      // gone. Their shared copy of the pointer keeps the bytes alive until the response has been
      // sent.
      auto body = std::make_shared<std::string>(std::move(answer.body));
      if (answer.unannounced) {
        res.set_chunked_content_provider("application/octet-stream", [body](std::size_t, httplib::DataSink& sink) {
          sink.write(body->data(), body->size());
          sink.done();
          return true;
        });
      } else if (answer.hold) {
        res.set_content_provider(body->size(), "application/octet-stream",
                                 [body, hold = answer.hold](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   // Called once per piece. For a body of 3000 bytes the first
                                   // call sends bytes 0 to 999; the second call has offset 1000,
                                   // waits in hold and then sends the remaining 2000.
                                   const std::size_t third = body->size() / 3;
                                   if (offset == 0) return sink.write(body->data(), third);
                                   hold();
                                   return sink.write(body->data() + offset, body->size() - offset);
                                 });
      } else {
        res.set_content(*body, "application/octet-stream");
      }
    });
    server_.start();
    // The client is told to trust the fake's own certificate authority; otherwise the TLS
    // handshake would fail.
    auto client = state::new_http_client({.ca_file = server_.ca_file()});
    // A constructor cannot use a fatal assertion, so a failure is recorded here and the client
    // stays null.
    EXPECT_TRUE(client.has_value());
    if (client) client_ = client->client;
  }

  // Serving a path a second time replaces its answer, which lets one test change what a URL
  // returns between two installs.
  void serve(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[path] = std::move(answer);
  }
  [[nodiscard]] std::string url(std::string_view path) const { return server_.url(std::string(path)); }
  [[nodiscard]] std::string origin() const { return server_.origin(); }
  [[nodiscard]] std::shared_ptr<const support::http::Client> client() const { return client_; }
  // Counts one method at a time. An install also sends a HEAD, which the default of GET leaves
  // out.
  [[nodiscard]] std::size_t requests_to(std::string_view path, std::string_view method = "GET") const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.path == path && r.method == method ? 1 : 0;
    return n;
  }
  [[nodiscard]] std::size_t request_count() const { return server_.request_count(); }

 private:
  support::testing::FakeHttpsServer server_;
  std::shared_ptr<const support::http::Client> client_;
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
};

/// The fake outlives the shell, whose client would otherwise hold its
/// connections open while it stops.
struct WithBuildHost {
  FakeBuildHost host;
};

// Bases are constructed in the order listed and destroyed in reverse, so the host has to stay
// first for the fake to outlive the shell.
class BlenderDownload : public WithBuildHost, public testing::BlenderCommandsFixture {
 protected:
  /// The arms with the fake as the given hosts ("release", "builder"; any
  /// other host for neither).
  void start_on(bool release_host, bool builder_host, const std::optional<std::string>& config = "{}") {
    // Names under .invalid never resolve. An arm that is not pointed at the fake therefore matches
    // neither the fake nor a real server.
    orvandel::blender::BlenderEndpoints endpoints =
        orvandel::blender::BlenderEndpoints::at("https://elsewhere.invalid");
    if (release_host) endpoints.set_release_index_origin(host.origin());
    if (builder_host) endpoints.set_builder_origin(host.origin());
    // The client and the endpoints are registered before the start, so the commands find them from
    // their first call.
    ASSERT_TRUE(fake.app()->state().manage(state::SharedHttpClient{host.client()}).has_value());
    ASSERT_TRUE(fake.app()->state().manage(std::move(endpoints)).has_value());
    // Retry pauses and progress intervals run on the manual clock. A test that triggers a pause
    // has to advance the clock itself, or the call never ends.
    options.download.clock = clock.clock();
    start(config);
  }

  std::string args(std::string_view url, std::string_view folder = "Blender 4.2", std::string_view extra = "") {
    // Doubled braces are literal ones for fmt. The extra text is appended as it stands, so it has
    // to begin with a comma, as in ,"branch":"v42".
    return fmt::format(R"({{"version":"4.2.3","url":"{}","folder":"{}","channel":"Stable"{}}})", url, folder, extra);
  }
  // Waits for the answer. Tests that must act while a transfer is running use fake.call and
  // collect the answer later.
  shell::FakeAnswer install(std::string_view path, std::string_view folder = "Blender 4.2") {
    return call("blender_versions_download", args(host.url(path), folder));
  }

  /// The names in the versions folder.
  [[nodiscard]] std::vector<std::string> entries() const {
    std::vector<std::string> names;
    std::error_code ec;
    // A versions folder that does not exist gives an empty list, the same as an empty one. Hidden
    // names are included, so a leftover download, staging or old folder shows up in the
    // comparisons.
    for (fs::directory_iterator it(versions, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    // Directory order is unspecified, so the names are sorted before they are compared.
    std::ranges::sort(names);
    return names;
  }

  /// (phase, version, downloaded, total) of every progress event.
  [[nodiscard]] std::vector<std::string> progress_events() const {
    std::vector<std::string> out;
    for (const auto& e : fake.delivered("main")) {
      if (e.name != "blender-download-progress") continue;
      const auto p = e.payload();
      const auto& o = *p.if_object();
      // The version comes first in the text, as in "Blender-4.2 downloading 0/0". A missing number
      // reads as 0.
      out.push_back(fmt::format("{} {} {}/{}", o.find("version")->if_string()->view(),
                                o.find("phase")->if_string()->view(), o.find("downloaded")->as_u64().value_or(0),
                                o.find("total")->as_u64().value_or(0)));
    }
    return out;
  }

  [[nodiscard]] std::vector<std::string> warnings() const { return log.messages(support::log::Level::Warn); }

  std::string error_text(const shell::FakeAnswer& answer) const {
    const auto v = answer.value();
    const auto* o = v.if_object();
    const auto* m = o != nullptr ? o->find("message") : nullptr;
    // An answer without a message comes back as raw JSON, so that a failed comparison shows what
    // was really received.
    return m != nullptr && m->is_string() ? std::string(m->if_string()->view()) : answer.json;
  }

  [[nodiscard]] std::string read(const fs::path& p) const { return support::testing::read_file(p); }
};

TEST(BlenderDownloadPieces, ArchiveKindsDigestTokensAndCombinedLists) {
  using bl::ArchiveKind;
  using namespace std::string_view_literals;
  // The kind follows from the first bytes, not from a name. Whatever is not recognised as a
  // compressed tar counts as a ZIP, including an HTML page, an empty body and an xz signature cut
  // short. The sv suffix keeps the zero bytes that a plain C string would end at.
  const struct {
    std::string_view bytes;
    ArchiveKind kind;
  } kinds[] = {
      {"\xFD"
       "7zXZ\0\0"sv,
       ArchiveKind::Tar},
      {"\x1F\x8B\x08"sv, ArchiveKind::Tar},
      {"BZh91AY"sv, ArchiveKind::Tar},
      {"PK\x03\x04"sv, ArchiveKind::Zip},
      {"<html>"sv, ArchiveKind::Zip},
      {""sv, ArchiveKind::Zip},
      {"\xFD"
       "7zX"sv,
       ArchiveKind::Zip},
  };
  for (const auto& c : kinds) EXPECT_EQ(bl::archive_kind_of(c.bytes), c.kind);

  // Blanks include Unicode ones: the no-break space is skipped at the front, and the em space ends
  // the token. Text made of blanks alone has no token.
  const struct {
    std::string_view text;
    std::optional<std::string_view> token;
  } tokens[] = {
      {"ABCDEF  blender.tar.xz\n", "ABCDEF"},
      {"\n\t abc\n", "abc"},
      {"\u00a0abc\u2003def", "abc"},
      {"   \n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : tokens) EXPECT_EQ(bl::first_token(c.text), c.token) << c.text;

  // The list mixes the forms a line can take: two blanks, a blank with an asterisk, and a carriage
  // return at the end. The last line's name merely begins with the wanted one, so a prefix match
  // would be ambiguous; names must match whole.
  const std::string_view list =
      "aaa  blender-4.2.3-windows-x64.zip\nbbb *blender-4.2.3-linux-x64.tar.xz\r\nccc  "
      "blender-4.2.3-linux-x64.tar.xz.x\n";
  EXPECT_EQ(bl::digest_in_list(list, "blender-4.2.3-linux-x64.tar.xz"), "bbb");
  EXPECT_EQ(bl::digest_in_list(list, "blender-4.2.3-windows-x64.zip"), "aaa");
  EXPECT_EQ(bl::digest_in_list(list, "blender-4.2.3-macos.dmg"), std::nullopt);

  // The name is cut after the version number, so one list serves the builds of each platform. A
  // different program name, a missing version number or a name with nothing after the version
  // gives no list.
  EXPECT_EQ(bl::combined_list_url("https://h/release/Blender4.2/blender-4.2.3-linux-x64.tar.xz"),
            "https://h/release/Blender4.2/blender-4.2.3.sha256");
  EXPECT_EQ(bl::combined_list_url("https://h/release/Blender4.2/bforartists-4.2.3-linux.tar.xz"), std::nullopt);
  EXPECT_EQ(bl::combined_list_url("https://h/release/blender-x-linux.tar.xz"), std::nullopt);
  EXPECT_EQ(bl::combined_list_url("https://h/release/blender-4.2.3"), std::nullopt);
}

TEST_F(BlenderDownload, RefusesBadArgumentsBeforeAnyRequest) {
  start_on(true, true);
  // The first case swaps the five letters of https for http. The third has both a bad URL and an
  // empty folder name and expects the folder error, which fixes the order of the two checks.
  const struct {
    std::string args;
    std::string error;
  } cases[] = {
      {args(host.url(archive_path).replace(0, 5, "http")), "Download URL must be https"},
      {args("not a url"), "Invalid download URL"},
      {args("not a url", ""), "A folder name is required"},
      {args(host.url(archive_path), ".x"), "Folder name must start with a letter or number"},
  };
  for (const auto& c : cases) {
    const auto answer = call("blender_versions_download", c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(error_text(answer), c.error) << c.args;
  }
  // This counter includes HEAD requests, so not even a question about the size may have gone out.
  EXPECT_EQ(host.request_count(), 0U);
  EXPECT_TRUE(entries().empty());
}

TEST_F(BlenderDownload, RefusedStatusesKeepNothingAfterThreeAttempts) {
  start_on(true, true);
  for (const auto& [status, text] : {std::pair{404, "Download failed: HTTP 404 Not Found"},
                                     std::pair{500, "Download failed: HTTP 500 Internal Server Error"}}) {
    SCOPED_TRACE(status);
    const std::string path = fmt::format("/release/Blender4.2/blender-{}-linux-x64.tar.xz", status);
    host.serve(path, {.status = status, .body = "error page"});
    // Started without waiting, because the call cannot end until the loop below has moved the
    // clock past both pauses.
    auto pending = fake.call("blender_versions_download", j(args(host.url(path))));
    std::size_t attempt = 0;
    // Attempt one, 3 seconds, attempt two, 6 seconds, attempt three: two pauses make three GETs. A
    // 404 is retried just like a 500.
    for (const auto pause : {3s, 6s}) {
      // The attempt's GET has been answered before its pause begins.
      ++attempt;
      // Polls for about ten seconds at most, so a request that never comes fails the test instead
      // of hanging it here.
      for (int i = 0; i < 10'000 && host.requests_to(path) < attempt; ++i) std::this_thread::sleep_for(1ms);
      // The call must already be sleeping when time moves. If the clock were advanced first, the
      // sleep would start afterwards and never be woken.
      clock.wait_for_sleepers(1);
      clock.advance(pause);
    }
    const auto answer = pending.wait();
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(error_text(answer), text);
    EXPECT_EQ(host.requests_to(path), 3U);
    // A refused download leaves nothing to verify, so the checksum is not asked for.
    EXPECT_EQ(host.requests_to(path + ".sha256"), 0U);
    EXPECT_TRUE(entries().empty());
  }
}

TEST_F(BlenderDownload, DigestsOfTheReleaseHost) {
  start_on(true, false);
  const std::string good = tar_xz(dir.path(), build_entries("blender-4.2.3-linux-x64/"));
  const std::string name = "blender-4.2.3-linux-x64.tar.xz";
  // An upper-case digest must match the computed one, so the comparison may not depend on case.
  // The cast to unsigned char is needed because toupper is undefined for negative values.
  const std::string upper = [&] {
    std::string d = sha256_hex(good);
    for (char& ch : d) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return d;
  }();
  // The combined list is consulted when the sidecar is missing, not when it is empty. An empty
  // sidecar counts as no published digest, as does a list that does not name the archive: the
  // build is installed with a warning. A digest that is found and differs stops the install.
  const struct {
    std::string label;
    std::optional<std::string> sidecar;   ///< none: 404
    std::optional<std::string> combined;  ///< none: 404
    bool installed;
    bool warned;
  } cases[] = {
      {"upper-case digest, two blanks, the name", upper + "  " + name + "\n", std::nullopt, true, false},
      {"sidecar missing, the combined list", std::nullopt,
       "0000  blender-4.2.3-windows-x64.zip\n" + sha256_hex(good) + "  " + name + "\n", true, false},
      {"neither published", std::nullopt, std::nullopt, true, true},
      {"combined list without the archive", std::nullopt, "0000  blender-4.2.3-windows-x64.zip\n", true, true},
      {"empty sidecar", "", std::nullopt, true, true},
      {"mismatch", sha256_hex("other") + "  " + name, std::nullopt, false, false},
      {"mismatch in the combined list", std::nullopt, sha256_hex("other") + "  " + name, false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    log.clear();
    // Each case gets a folder of its own, such as /release/Case1/, so answers and request counts
    // of earlier cases cannot leak into it.
    const std::string folder = fmt::format("/release/Case{}/", ++n);
    const std::string path = folder + name;
    host.serve(path, {.body = good});
    if (c.sidecar) host.serve(path + ".sha256", {.body = *c.sidecar});
    if (c.combined) host.serve(folder + "blender-4.2.3.sha256", {.body = *c.combined});
    const std::string key = fmt::format("Case{}", n);
    const auto answer = install(path, key);
    EXPECT_EQ(answer.ok, c.installed) << answer.json;
    EXPECT_EQ(host.requests_to(path + ".sha256"), 1U);
    // One request if the sidecar gave a 404, none if it was served, even with an empty body.
    EXPECT_EQ(host.requests_to(folder + "blender-4.2.3.sha256"), c.sidecar ? 0U : 1U);
    EXPECT_EQ(fs::exists(versions / key / "blender"), c.installed);
    // The temporary file is named .zip whatever the archive's kind, so a leftover tar.xz would be
    // found under this name too.
    EXPECT_FALSE(fs::exists(versions / (".download-" + key + ".zip")));
    EXPECT_FALSE(fs::exists(versions / (".staging-" + key)));
    if (!c.installed) {
      EXPECT_EQ(error_text(answer),
                "Downloaded Blender build failed its integrity check (sha256 mismatch). Try again.");
    }
    const std::string warning =
        "No published checksum for " + host.url(path) + "; installed without an integrity check";
    // Compares the count and not mere presence, so a repeated warning fails as well.
    EXPECT_EQ(std::ranges::count(warnings(), warning), c.warned ? 1 : 0);
  }
}

TEST_F(BlenderDownload, ADigestThatCannotBeReadFailsTheInstall) {
  start_on(true, false);
  const std::string good = tar_xz(dir.path(), build_entries(""));
  const std::string name = "blender-4.2.3-linux-x64.tar.xz";
  // A 404 means that no checksum was published; these two mean that one may exist but could not be
  // read, and then nothing is installed. The second body has 71680 bytes, above the limit of
  // 65536.
  const struct {
    std::string label;
    Answer sidecar;
    std::string reason;
  } cases[] = {
      {"a server error", {.status = 500, .body = "busy"}, "HTTP 500 Internal Server Error"},
      {"a digest file over 64 KiB", {.body = std::string(70 * 1024, 'a')}, "more than 65536 bytes"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string folder = fmt::format("/release/Unread{}/", ++n);
    const std::string path = folder + name;
    host.serve(path, {.body = good});
    host.serve(path + ".sha256", c.sidecar);
    const std::string key = fmt::format("Unread{}", n);
    // Waits without moving the clock, so the checksum request has to fail without a retry pause.
    const auto answer = install(path, key);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(error_text(answer), fmt::format("Couldn't read the published checksum of Blender 4.2.3 ({}.sha256: {}). "
                                              "Try again.",
                                              host.url(path), c.reason));
    // The combined list stands in for a missing sidecar and not for an unreadable one.
    EXPECT_EQ(host.requests_to(folder + "blender-4.2.3.sha256"), 0U);
    EXPECT_FALSE(fs::exists(versions / key));
    EXPECT_FALSE(fs::exists(versions / (".download-" + key + ".zip")));
  }
}

TEST_F(BlenderDownload, BuilderBuildsAreCheckedAndOtherHostsAreNot) {
  // The fake is the builder only: its builds are checked, and a mismatch fails.
  start_on(false, true);
  const std::string good = tar_xz(dir.path(), build_entries(""));
  const std::string path = "/download/daily/blender-4.4.0-alpha+main.1a-linux.x86_64-release.tar.xz";
  host.serve(path, {.body = good});
  // A bare digest without a file name is a valid sidecar, so the failure below comes from the
  // value and not from the form.
  host.serve(path + ".sha256", {.body = sha256_hex("other")});
  EXPECT_FALSE(install(path, "Daily").ok);
  EXPECT_EQ(host.requests_to(path + ".sha256"), 1U);
  // A 404 on the builder looks for no combined list.
  host.serve(path + ".sha256", {.status = 404, .body = ""});
  EXPECT_TRUE(install(path, "Daily").ok);
  // A search for a combined list would show up here as a seventh request.
  EXPECT_EQ(host.request_count(), 2U * 3U);  // HEAD, GET and the sidecar, twice
}

// Adds nothing to the fixture; it gives the fork test a suite name of its own.
class BlenderDownloadElsewhere : public BlenderDownload {};

TEST_F(BlenderDownloadElsewhere, AForkBuildIsNotCheckedAndWarns) {
  start_on(false, false);
  const std::string path = "/Bforartists/releases/download/v4.2.3/Bforartists-4.2.3-Linux.tar.xz";
  host.serve(path, {.body = tar_xz(dir.path(), build_entries(""))});
  // A wrong digest is served on purpose. If the installer read it, the install would fail instead
  // of succeeding with a warning.
  host.serve(path + ".sha256", {.body = sha256_hex("other")});
  const auto answer = install(path, "Bforartists 4.2.3");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(host.requests_to(path + ".sha256"), 0U);
  // The blank in the typed folder name has become a hyphen on disk.
  EXPECT_TRUE(fs::exists(versions / "Bforartists-4.2.3" / "blender"));
  EXPECT_THAT(warnings(), ::testing::Contains("No published checksum for " + host.url(path) +
                                              "; installed without an integrity check"));
}

TEST_F(BlenderDownload, ProgressEventsCarryTheFolderName) {
  start_on(false, false);
  const std::string body = tar_xz(dir.path(), build_entries(""));
  const std::string size = std::to_string(body.size());

  // Under 4 seconds: the start and the end of the transfer only.
  host.serve("/quick.tar.xz", {.body = body});
  ASSERT_TRUE(install("/quick.tar.xz").ok);
  // The first event has total 0 although the server announces the length, and the last one is 1/1
  // instead of a byte count. The clock stands still, so no report falls in between.
  EXPECT_EQ(progress_events(),
            (std::vector<std::string>{"Blender-4.2 downloading 0/0", "Blender-4.2 downloading " + size + "/" + size,
                                      "Blender-4.2 extracting 0/0", "Blender-4.2 done 1/1"}));

  // Four seconds pass mid-body: one report of the bytes so far.
  const std::size_t before = progress_events().size();
  // Declared before the answer that refers to it: the server thread waits inside this object until
  // the test opens it.
  Gate gate;
  host.serve("/slow.tar.xz", {.body = body, .hold = [&] { gate.arrive_and_wait(); }});
  auto slow_call = fake.call("blender_versions_download", j(args(host.url("/slow.tar.xz"), "Blender 4.2 b")));
  // Once the first third is on disk, four seconds pass before the rest comes.
  gate.wait_for_arrival();
  const fs::path partial = versions / ".download-Blender-4.2-b.zip";
  // A file that does not exist yet counts as zero bytes, so the polling below can start before the
  // download has created it.
  auto written = [&] {
    std::error_code ec;
    const auto size = fs::file_size(partial, ec);
    return ec ? 0 : size;
  };
  // The gate shows that the server has sent the first third, not that the client has written it.
  // Advancing the clock before that could produce the report at a different point of the transfer.
  for (int i = 0; i < 10'000 && written() < body.size() / 3; ++i) std::this_thread::sleep_for(1ms);
  clock.advance(4s);
  gate.open();
  ASSERT_TRUE(slow_call.wait().ok);
  const std::vector<std::string> all_slow = progress_events();
  const std::vector<std::string> slow(all_slow.begin() + static_cast<std::ptrdiff_t>(before), all_slow.end());
  // Start, one report in the middle, end of the transfer, extracting and done. The four seconds
  // pass in one step, so there is a single middle report.
  ASSERT_EQ(slow.size(), 5U) << ::testing::PrintToString(slow);
  EXPECT_EQ(slow[0], "Blender-4.2-b downloading 0/0");
  // How many bytes have arrived when the report is made depends on how the network splits the
  // body, so only the total is fixed.
  EXPECT_THAT(slow[1], ::testing::MatchesRegex("Blender-4.2-b downloading [0-9]+/" + size));
  EXPECT_EQ(slow[2], "Blender-4.2-b downloading " + size + "/" + size);

  // No announced length: total 0 in every transfer event.
  host.serve("/chunked.tar.xz", {.body = body, .unannounced = true});
  // Events accumulate over the whole test, so each part remembers where its own begin.
  const std::size_t before_chunked = progress_events().size();
  ASSERT_TRUE(install("/chunked.tar.xz", "Blender 4.2 c").ok);
  const auto all = progress_events();
  EXPECT_EQ(all[before_chunked], "Blender-4.2-c downloading 0/0");
  EXPECT_EQ(all[before_chunked + 1], "Blender-4.2-c downloading " + size + "/0");
}

TEST_F(BlenderDownload, LayoutsAsZipAndAsTarXz) {
  start_on(false, false);
  // A versioned library and a relative link to it, as Unix builds carry them. The link has to
  // survive both the unpacking and the removal of the top folder.
  const std::vector<ArchiveEntry> with_link = {
      ArchiveEntry::file("blender-4.2.3-linux-x64/blender", "#!/bin/sh\n", 0755),
      ArchiveEntry::file("blender-4.2.3-linux-x64/lib/libx.so.1", "lib"),
      ArchiveEntry::link("blender-4.2.3-linux-x64/lib/libx.so", "libx.so.1"),
  };
  const struct {
    std::string label;
    std::string body;
    std::string program;  ///< below K; empty: no build
    std::string error;
  } cases[] = {
      {"tar, program at the top", tar_xz(dir.path(), build_entries("")), "blender", ""},
      {"zip, program at the top", zip_of(build_entries("")), "blender", ""},
      {"tar, one top folder", tar_xz(dir.path(), with_link), "blender", ""},
      {"zip, one top folder", zip_of(build_entries("blender-4.2.3-linux-x64/")), "blender", ""},
      {"tar, no program", tar_xz(dir.path(), {ArchiveEntry::file("docs/readme", "x")}), "",
       "Downloaded Blender 4.2.3 has no blender inside"},
      {"zip, no program", zip_of({ArchiveEntry::file("docs/readme", "x")}), "",
       "Downloaded Blender 4.2.3 has no blender inside"},
      {"tar, an entry leaving the archive", tar_xz(dir.path(), {ArchiveEntry::file("../evil", "x")}), "", "evil"},
      {"zip, an entry leaving the archive", zip_of({ArchiveEntry::file("../evil", "x")}), "",
       "directory traversal detected in zip: ../evil"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string key = fmt::format("Layout{}", ++n);
    host.serve("/" + key, {.body = c.body});
    const auto answer = install("/" + key, key);
    // An empty program name marks a case that must fail. The error is matched as a part of the
    // text, because the case of the tar entry leaving the archive gives just the entry's name.
    if (c.program.empty()) {
      EXPECT_FALSE(answer.ok);
      EXPECT_THAT(error_text(answer), HasSubstr(c.error));
      EXPECT_FALSE(fs::exists(versions / key));
    } else {
      ASSERT_TRUE(answer.ok) << answer.json;
      const fs::path program = versions / key / c.program;
      // This holds for the ZIP cases too. Their entries are written without a mode, so the install
      // itself has to make the program executable.
      EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
      // A single top folder is dropped, and its contents become the version folder.
      EXPECT_FALSE(fs::exists(versions / key / "blender-4.2.3-linux-x64"));
    }
    EXPECT_FALSE(fs::exists(versions / (".download-" + key + ".zip")));
    EXPECT_FALSE(fs::exists(versions / (".staging-" + key)));
  }
  // Layout3 is the third case, the tar with one top folder. The link is still a link with its
  // relative target, and reading through it reaches the library.
  EXPECT_EQ(fs::read_symlink(versions / "Layout3/lib/libx.so"), "libx.so.1");
  EXPECT_EQ(read(versions / "Layout3/lib/libx.so"), "lib");
  // The entry ../evil would land in the versions folder if taken from the staging folder, and one
  // level higher if taken from the versions folder. Both places are checked.
  EXPECT_FALSE(fs::exists(versions.parent_path() / "evil"));
  EXPECT_FALSE(fs::exists(versions / "evil"));
}

// The build's root becomes the version: a link in a tar build is judged
// from the root, not from the staging folder around it, so one reaching
// beside the root (into a sibling version once it is installed) is refused
// and nothing is installed; links that stay inside the root are kept.
TEST_F(BlenderDownload, TarLinksMustStayInsideTheBuildsRoot) {
  start_on(false, false);
  // With this folder installed, a link to ../4.1.1 would really reach another version once the
  // build is in place.
  write_file(versions / "4.1.1/extensions/marker.txt", "another version");
  const std::string top = "blender-4.2.3-linux-x64/";
  const auto with = [&](std::vector<ArchiveEntry> extra) {
    std::vector<ArchiveEntry> entries = build_entries(top);
    entries.push_back(ArchiveEntry::folder(top + "lib"));
    entries.push_back(ArchiveEntry::file(top + "lib/libx.so.1", "lib"));
    // The archive brings its own 4.1.1 beside the root, so the outgoing links have a target while
    // still in staging. A check that merely looked for dangling links would let them pass.
    entries.push_back(ArchiveEntry::folder("4.1.1/extensions"));
    for (auto& e : extra) entries.push_back(std::move(e));
    return entries;
  };
  // Links are followed step by step, not shortened as text. In self/../4.1.1 the link self is the
  // root, so the next step up leaves it, though as text self/.. cancels out. In the same way
  // lib/far goes up to the root, through up to the root again, and then out. Coming back in by the
  // root's own name is refused as well, since the installed folder has another name. A link to a
  // missing target inside the root is allowed.
  const struct {
    std::string label;
    std::vector<ArchiveEntry> links;
    std::string refused;  ///< the link named in the error; empty: installed
  } cases[] = {
      {"a sibling of the root", {ArchiveEntry::link(top + "extensions", "../4.1.1/extensions")}, "extensions"},
      {"deeper, up past the root", {ArchiveEntry::link(top + "lib/python", "../../4.1.1/extensions")}, "lib/python"},
      {"out and back in by the root's own name",
       {ArchiveEntry::link(top + "lib/back", "../../blender-4.2.3-linux-x64/lib")},
       "lib/back"},
      {"through a link to the root itself",
       {ArchiveEntry::link(top + "self", "."), ArchiveEntry::link(top + "out", "self/../4.1.1")},
       "out"},
      {"through a link that is itself inside",
       {ArchiveEntry::link(top + "up", "lib/.."), ArchiveEntry::link(top + "lib/far", "../up/../extensions")},
       "lib/far"},
      {"inside the root",
       {ArchiveEntry::link(top + "lib/libx.so", "libx.so.1"), ArchiveEntry::link(top + "libs", "lib"),
        ArchiveEntry::link(top + "lib/again", "../libs/./libx.so.1"),
        ArchiveEntry::link(top + "missing", "lib/not-there")},
       ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string key = fmt::format("Linked{}", ++n);
    host.serve("/" + key, {.body = tar_xz(dir.path(), with(c.links))});
    const auto answer = install("/" + key, key);
    if (c.refused.empty()) {
      ASSERT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(read(versions / key / "lib/libx.so"), "lib");
      EXPECT_EQ(read(versions / key / "lib/again"), "lib");
      EXPECT_EQ(fs::read_symlink(versions / key / "missing"), "lib/not-there");
    } else {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(error_text(answer), "Downloaded Blender 4.2.3 has a link leading out of its folder: " + c.refused);
      // fs::exists on a path follows links and would call a dangling one absent. Asking with
      // symlink_status notices the link itself.
      EXPECT_FALSE(fs::exists(fs::symlink_status(versions / key)));
    }
    EXPECT_FALSE(fs::exists(versions / (".download-" + key + ".zip")));
    EXPECT_FALSE(fs::exists(versions / (".staging-" + key)));
  }
  EXPECT_EQ(read(versions / "4.1.1/extensions/marker.txt"), "another version");
}

// A build whose root is itself a link would install as that link: to an
// installed sibling (whose files the version's commands would then change)
// or to a folder of the staging folder that is gone once the install ends.
// Either is refused before anything is placed or recorded.
TEST_F(BlenderDownload, ATarBuildWhoseRootIsALinkIsRefused) {
  start_on(false, false);
  // The installed version carries the name the first archive's link points to, so a wrongly placed
  // K would resolve to it.
  write_blender_program(versions / "4.1.1");
  write_file(versions / "4.1.1/marker.txt", "another version");
  const struct {
    std::string label;
    std::vector<ArchiveEntry> entries;
  } cases[] = {
      // Inside the archive it names the archive's own 4.1.1; moved into the
      // versions folder it would name the installed one.
      {"a link to a sibling version",
       [] {
         std::vector<ArchiveEntry> entries = build_entries("4.1.1/", "the archive's");
         entries.push_back(ArchiveEntry::link("K", "4.1.1"));
         return entries;
       }()},
      {"a link to a deeper folder of the archive",
       [] {
         std::vector<ArchiveEntry> entries = build_entries("inner/deep/");
         entries.push_back(ArchiveEntry::link("K", "inner/deep"));
         return entries;
       }()},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string key = fmt::format("Rooted{}", ++n);
    host.serve("/" + key, {.body = tar_xz(dir.path(), c.entries)});
    // Earlier cases must not contribute events, because the search for a "done" phase below goes
    // through whatever was delivered.
    fake.clear_delivered();
    const auto answer = install("/" + key, key);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(error_text(answer), "Downloaded Blender 4.2.3 has a link in place of its folder: K");
    EXPECT_FALSE(fs::exists(fs::symlink_status(versions / key)));
    EXPECT_FALSE(fs::exists(versions / (".download-" + key + ".zip")));
    EXPECT_FALSE(fs::exists(versions / (".staging-" + key)));
    // Neither a configuration entry nor a "done" event may exist for a refused build, otherwise
    // the page would show a version that is not there.
    EXPECT_FALSE(fake.app()->try_state<state::GuiConfigState>()->get()->config.blender_version_meta.contains(key));
    for (const auto& e : fake.delivered("main")) EXPECT_EQ(e.payload_json.find(R"("phase":"done")"), std::string::npos);
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"4.1.1"}));
  EXPECT_EQ(read(versions / "4.1.1/marker.txt"), "another version");
  EXPECT_TRUE(fs::exists(versions / "4.1.1/blender"));
}

TEST_F(BlenderDownload, InstallingAgainReplacesTheBuildAndAFailedSwapKeepsTheOld) {
  int failing_renames = 0;
  options.download.rename = [&](const fs::path& from,
                                const fs::path& to) -> std::expected<void, support::error::IoError> {
    // Fails the move of the new build into place and nothing else. Moving the old build back has
    // the same destination but comes from .old-Blender-4.2, so it is let through; without that
    // exception the test could not tell a restored build from a lost one.
    if (failing_renames > 0 && to == versions / "Blender-4.2" && from.filename() != ".old-Blender-4.2") {
      --failing_renames;
      return std::unexpected(support::error::IoError(support::error::ErrorKind::Other, "injected rename failure"));
    }
    fs::rename(from, to);
    return {};
  };
  start_on(false, false);
  host.serve("/one", {.body = tar_xz(dir.path(), build_entries("top/", "one"))});
  host.serve("/two", {.body = zip_of(build_entries("", "two"))});
  host.serve("/three", {.body = tar_xz(dir.path(), build_entries("", "three"))});
  ASSERT_TRUE(install("/one").ok);
  // A file the second archive does not contain. If it were still there afterwards, the new build
  // would have been merged into the old one instead of replacing it.
  write_file(versions / "Blender-4.2/extra-from-one", "x");
  ASSERT_TRUE(install("/two").ok);
  EXPECT_EQ(read(versions / "Blender-4.2/marker.txt"), "two");
  EXPECT_FALSE(fs::exists(versions / "Blender-4.2/extra-from-one"));

  // One failure is enough: the old build steps aside, the new one fails to move in, and the old
  // one returns with its marker still "two".
  failing_renames = 1;
  const auto answer = install("/three");
  EXPECT_FALSE(answer.ok);
  EXPECT_THAT(error_text(answer), HasSubstr("injected rename failure"));
  EXPECT_EQ(read(versions / "Blender-4.2/marker.txt"), "two");
  // The full listing also proves that no download, staging or .old folder stays behind.
  EXPECT_EQ(entries(), std::vector<std::string>{"Blender-4.2"});
}

TEST_F(BlenderDownload, ADestinationThatHoldsNoBuildIsRefusedBeforeAnyRequest) {
  start_on(false, false);
  host.serve("/b", {.body = tar_xz(dir.path(), build_entries("", "new"))});
  write_blender_program(dir / "elsewhere-build");
  write_file(dir / "elsewhere-build/marker.txt", "linked");
  // Worded for the install the user asked for.
  const std::string refusal = "something that isn't a Blender build is already there";
  // A destination may be absent or a real folder holding a build. An empty folder, a plain file
  // and a link are refused, even when the link leads to a valid build.
  const struct {
    std::string folder;
    std::function<void(const fs::path&)> make;
    std::string error;  ///< empty: installed
  } cases[] = {
      {"Photos",
       [](const fs::path& p) {
         write_file(p / "2024/holiday.jpg", "jpeg");
         write_file(p / "notes.txt", "notes");
       },
       refusal},
      {"Empty", [](const fs::path& p) { fs::create_directories(p); }, refusal},
      {"AFile", [](const fs::path& p) { write_file(p, "a file"); }, refusal},
      {"ALink", [this](const fs::path& p) { fs::create_directory_symlink(dir / "elsewhere-build", p); }, refusal},
      {"ADanglingLink", [](const fs::path& p) { fs::create_directory_symlink("/nowhere/at/all", p); }, refusal},
      {"ABuild",
       [](const fs::path& p) {
         write_blender_program(p);
         write_file(p / "marker.txt", "old");
       },
       ""},
      {"Nothing", [](const fs::path&) {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const fs::path target = versions / c.folder;
    c.make(target);
    std::map<std::string, std::string> before;
    // Looks at the entry itself and not at what a link leads to, so the linked build is not
    // recorded here; its marker is checked after the loop.
    if (fs::is_directory(fs::symlink_status(target))) {
      for (const auto& e : fs::recursive_directory_iterator(target)) {
        if (e.is_regular_file()) before[e.path().string()] = read(e.path());
      }
    }
    // The counter runs over the whole test, so a refusal is compared with the number just before
    // the call and not with zero.
    const std::size_t requests = host.request_count();
    const auto answer = install("/b", c.folder);
    if (!c.error.empty()) {
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(error_text(answer),
                fmt::format("Can't install Blender as {}: {} ({}). Choose another name, or move it away first.",
                            c.folder, c.error, target.string()));
      EXPECT_EQ(host.request_count(), requests) << "no request reached the server";
      for (const auto& [file, bytes] : before) EXPECT_EQ(read(file), bytes) << file;
    } else {
      ASSERT_TRUE(answer.ok) << answer.json;
      EXPECT_EQ(read(target / "marker.txt"), "new");
    }
  }
  EXPECT_EQ(read(versions / "Photos/2024/holiday.jpg"), "jpeg");
  EXPECT_EQ(read(versions / "AFile"), "a file");
  // The link is still there with its old target, and the marker below shows that nothing was
  // written through it.
  EXPECT_EQ(fs::read_symlink(versions / "ALink"), dir / "elsewhere-build");
  EXPECT_EQ(read(dir / "elsewhere-build/marker.txt"), "linked");
  EXPECT_TRUE(fs::is_symlink(versions / "ADanglingLink"));
}

TEST_F(BlenderDownload, RecordsChannelAndBranchKeepingTheRest) {
  start_on(false, false,
           R"({"blenderVersionMeta": {"Blender-4.2": {"name": "Mine", "channel": "Daily", "branch": "main",
               "favorite": true}}})");
  host.serve("/b", {.body = tar_xz(dir.path(), build_entries(""))});
  ASSERT_TRUE(install("/b").ok);
  // The second install passes a branch and the first does not, which covers both setting and
  // clearing it.
  ASSERT_TRUE(call("blender_versions_download", args(host.url("/b"), "Other", R"(,"branch":"v42")")).ok);
  const auto snapshot = fake.app()->try_state<state::GuiConfigState>()->get();
  const auto& meta = snapshot->config.blender_version_meta;
  ASSERT_TRUE(meta.contains("Blender-4.2"));
  // Channel and branch follow the new build: Daily becomes Stable, and main is cleared because the
  // call named no branch. The user's own name and favorite mark stay. The entry is found under the
  // hyphenated folder name although the call gave a blank.
  EXPECT_EQ(meta.at("Blender-4.2").channel, "Stable");
  EXPECT_EQ(meta.at("Blender-4.2").branch, std::nullopt);
  EXPECT_EQ(meta.at("Blender-4.2").name, "Mine");
  EXPECT_TRUE(meta.at("Blender-4.2").favorite);
  EXPECT_EQ(meta.at("Other").branch, "v42");

  // A configuration that cannot be saved: a warning, and the build stays.
  fs::remove(dir / "velmoth/gui-config.json");
  // A folder in the place of the configuration file makes saving fail even for a user whom file
  // permissions would not stop. The file has to be removed first, since a folder cannot be created
  // over it.
  fs::create_directories(dir / "velmoth/gui-config.json");
  log.clear();
  ASSERT_TRUE(install("/b", "Third").ok);
  EXPECT_TRUE(fs::exists(versions / "Third/blender"));
  EXPECT_THAT(warnings(),
              ::testing::Contains(::testing::StartsWith("Failed to save version metadata for Blender Third: ")));
}

TEST_F(BlenderDownload, OneInstallOrRemovalPerFolderAndTheCancel) {
  start_on(false, false);
  // A build is already installed, so the refused removal would have something to delete and the
  // cancelled install something to damage.
  write_blender_program(versions / "Blender-4.2");
  Gate release;
  const std::string body = tar_xz(dir.path(), build_entries(""));
  host.serve("/held", {.body = body, .hold = [&] { release.arrive_and_wait(); }});
  host.serve("/quick", {.body = body});
  auto held = fake.call("blender_versions_download", j(args(host.url("/held"))));
  // From here the first install is known to be in the middle of its transfer and holds the folder,
  // so the two calls below are certain to meet it.
  release.wait_for_arrival();

  const std::string busy = "Blender Blender-4.2 is already being installed or removed";
  // A different URL with the same folder: the lock goes by folder. The call must be refused at
  // once, because the held install cannot finish until the gate opens.
  const auto second = install("/quick");
  EXPECT_FALSE(second.ok);
  EXPECT_EQ(error_text(second), busy);
  const auto removal = call("blender_versions_remove", R"({"version":"Blender-4.2"})");
  EXPECT_FALSE(removal.ok);
  EXPECT_EQ(error_text(removal), busy);
  EXPECT_TRUE(fs::exists(versions / "Blender-4.2/blender"));

  // The page cancels it mid-transfer (with the folder as the user typed it).
  ASSERT_TRUE(fake.page_emit("main", "blender-download-cancel", j(R"("Blender 4.2")")).has_value());
  release.open();
  const auto cancelled = held.wait();
  EXPECT_FALSE(cancelled.ok);
  EXPECT_EQ(error_text(cancelled), "Download of Blender Blender-4.2 cancelled");
  // The partial download is gone and the build from before is still in place.
  EXPECT_EQ(entries(), std::vector<std::string>{"Blender-4.2"});

  // The folder is free again.
  ASSERT_TRUE(install("/quick").ok);
  EXPECT_TRUE(fs::exists(versions / "Blender-4.2/marker.txt"));
  EXPECT_TRUE(call("blender_versions_remove", R"({"version":"Blender-4.2"})").ok);
  EXPECT_TRUE(entries().empty());
}

}  // namespace

}  // namespace orvandel::blender_download_test
