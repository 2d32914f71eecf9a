// Downloading repository index documents from a fake server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <zlib.h>

#include <support/log/log.hpp>
#include <velmoth_vpm/repository/remote.hpp>
#include "../../../support/tests/fake_http_server.hpp"

namespace velmoth_vpm::repository {
namespace remote_download_test {

using namespace std::chrono_literals;
using support::error::ErrorKind;
using support::testing::FakeHttpServer;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The result is used unchecked, so the text must be a valid absolute address.
support::url::Url parse(const std::string& text) { return *support::url::Url::parse(text); }

std::shared_ptr<support::http::Client> client() { return *support::http::Client::create(); }

// Each test gets its own server and client, so the request counts in the tests start at zero. The
// routes cover a tagged document, documents with missing fields, a wrong shape and bare status
// answers.
class RepositoryDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.server.Get("/index", [](const httplib::Request& req, httplib::Response& res) {
      // The tag is compared with its quotes, as it travels in the header. A request without the
      // header, or with another tag, gets the full document.
      if (req.has_header("if-none-match") && (req.get_header_value("if-none-match") == "\"v1\"")) {
        res.status = 304;
        return;
      }
      res.set_header("ETag", "\"v1\"");
      res.set_content(R"({"id": "com.example", "url": "https://example.com/index.json", "packages": {}})",
                      "application/json");
    });
    fake.server.Get("/bare", [](const httplib::Request&, httplib::Response& res) {
      // The two bytes of the last letter lie outside ASCII, which makes the tag unusable as text
      // while the body stays readable.
      res.set_header("ETag", "W/\"caf\xC3\xA9\"");
      res.set_content("\xEF\xBB\xBF{\"name\": \"Bare\", \"later\": 1}", "application/json");
    });
    fake.server.Get("/url-only", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"url": "https://example.com/own"})", "application/json");
    });
    fake.server.Get("/array", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("[]", "application/json");
    });
    // Answers 304 even to a request that sent no tag, which a well-behaved server would not do.
    fake.server.Get("/empty304", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
    fake.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    fake.server.Get("/broken", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    // Started last, so that all routes are in place before the first request can arrive.
    fake.start();
  }

  FakeHttpServer fake;
  std::shared_ptr<support::http::Client> http = client();
};

TEST_F(RepositoryDownload, AnswerWithEntityTagThenNotModifiedForIt) {
  version::HeaderMap headers{{"X-Auth", "secret"}};
  // The result has two layers: the outer one tells whether the download worked, the inner optional
  // is empty when the server answered that nothing changed.
  auto first = download_remote_repository(*http, parse(fake.url("/index")), headers, std::nullopt);
  ASSERT_TRUE(first) << first.error().to_string();
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->etag, "\"v1\"");
  EXPECT_EQ((*first)->document.view.id, "com.example");
  EXPECT_EQ((*first)->document.view.url->href(), "https://example.com/index.json");

  auto again = download_remote_repository(*http, parse(fake.url("/index")), headers, std::string("\"v1\""));
  ASSERT_TRUE(again) << again.error().to_string();
  // Success without a document: the caller's earlier copy is still current.
  EXPECT_FALSE(again->has_value());

  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].header("X-Auth"), "secret");
  EXPECT_FALSE(seen[0].has_header("if-none-match"));
  EXPECT_EQ(seen[1].header("if-none-match"), "\"v1\"");
}

// What counts is whether a tag was given, not whether it holds text: an empty string still turns a
// 304 into "not modified". Without a tag there is no earlier copy to fall back on, so the empty
// body is read as a document and fails at its end.
TEST_F(RepositoryDownload, A304IsNotModifiedOnlyWhenAnEntityTagWasGiven) {
  auto with_empty_tag = download_remote_repository(*http, parse(fake.url("/empty304")), {}, std::string());
  ASSERT_TRUE(with_empty_tag);
  EXPECT_FALSE(with_empty_tag->has_value());

  auto without = download_remote_repository_no_etag(*http, parse(fake.url("/empty304")), {});
  ASSERT_FALSE(without);
  EXPECT_EQ(without.error().kind, ErrorKind::UnexpectedEof);
  EXPECT_THAT(without.error().to_string(), StartsWith("EOF while parsing a value"));
}

// The address is filled in first and the identifier then taken from it. With neither in the
// document both become the requested address; with only "url" present the identifier is that url,
// not the address the document came from.
TEST_F(RepositoryDownload, FillsInAddressAndIdentifierAndSkipsTheByteOrderMark) {
  auto bare = download_remote_repository_no_etag(*http, parse(fake.url("/bare")), {});
  ASSERT_TRUE(bare) << bare.error().to_string();
  EXPECT_FALSE(bare->etag);  // a byte above 0x7E in the tag: no tag, still a document
  const auto& doc = bare->document;
  EXPECT_EQ(doc.view.url->href(), fake.url("/bare"));
  EXPECT_EQ(doc.view.id, fake.url("/bare"));
  EXPECT_EQ(doc.view.name, "Bare");
  // The filled-in values also go into the captured object, after the server's own keys and with
  // "url" before "id", so they are there when it is written out.
  std::vector<std::string> keys;
  for (const auto& m : *doc.captured.held()) keys.push_back(m.key);
  EXPECT_THAT(keys, ::testing::ElementsAre("name", "later", "url", "id"));
  EXPECT_EQ(*doc.captured.held()->find("id")->if_string(), fake.url("/bare"));

  auto own = download_remote_repository_no_etag(*http, parse(fake.url("/url-only")), {});
  ASSERT_TRUE(own);
  EXPECT_EQ(own->document.view.id, "https://example.com/own");
  EXPECT_EQ(*own->document.captured.held()->find("id")->if_string(), "https://example.com/own");

  auto array = download_remote_repository_no_etag(*http, parse(fake.url("/array")), {});
  ASSERT_FALSE(array);
  EXPECT_EQ(array.error().kind, ErrorKind::InvalidData);
  EXPECT_THAT(array.error().to_string(), StartsWith("invalid type: sequence, expected a map"));
}

// An answer with an error status is final, even a 500; only the connection failures of the retry
// test below are tried again. Both statuses give the NotFound kind, so the text is what tells them
// apart.
TEST_F(RepositoryDownload, StatusErrorsAreNotRetried) {
  support::log::CaptureSink sink;
  for (auto [path, text] : {std::pair{"/missing", "HTTP status client error (404 Not Found)"},
                            std::pair{"/broken", "HTTP status server error (500 Internal Server Error)"}}) {
    auto r = download_remote_repository(*http, parse(fake.url(path)), {}, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), text);
    EXPECT_EQ(r.error().kind, ErrorKind::NotFound);
  }
  // Two addresses, two requests: a retry would raise the count.
  EXPECT_EQ(fake.requests().size(), 2u);
  EXPECT_TRUE(sink.messages(support::log::Level::Debug).empty());

  // A header value with a line break is refused before anything is sent, so the server's count
  // stays at 2.
  auto bad_header = download_remote_repository(*http, parse(fake.url("/index")), {{"X-Key", "a\r\nb"}}, std::nullopt);
  ASSERT_FALSE(bad_header);
  EXPECT_EQ(fake.requests().size(), 2u);
}

/// A gzip stream of `head`, `count` copies of `chunk` and `tail`, for which
/// `chunk` is compressed only once: after a full flush the compressed bytes
/// refer to nothing before them, so they can be repeated as they are.
std::string gzip_repeated(std::string_view head, std::string_view chunk, int count, std::string_view tail) {
  z_stream z{};
  // Negative window bits give raw Deflate without a wrapper. The gzip header and trailer are added
  // by hand below, because zlib sees the chunk only once and would compute the checksum and length
  // of a shorter text.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  const auto part = [&](std::string_view in, int flush) {
    // The extra 64 bytes leave room for what a flush adds. Each part must fit in one deflate call,
    // as there is no loop to continue it; input left over aborts.
    std::string out(deflateBound(&z, static_cast<uLong>(in.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, flush) == Z_STREAM_ERROR || z.avail_in != 0) std::abort();
    out.resize(out.size() - z.avail_out);
    return out;
  };
  const auto put32 = [](std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  // The length is given because the header contains zero bytes, at the first of which the string
  // would otherwise end.
  std::string out("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
  out += part(head, Z_FULL_FLUSH);
  const std::string block = part(chunk, Z_FULL_FLUSH);
  for (int i = 0; i < count; ++i) out += block;
  out += part(tail, Z_FINISH);
  deflateEnd(&z);
  // The trailer describes the decoded text, so the chunk goes into the checksum once for every
  // copy, in stream order.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(head.data()), static_cast<uInt>(head.size()));
  for (int i = 0; i < count; ++i) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
  }
  crc = crc32(crc, reinterpret_cast<const Bytef*>(tail.data()), static_cast<uInt>(tail.size()));
  put32(out, static_cast<std::uint32_t>(crc));
  // The decoded length, here 1 + 80 * 1048576 + 1 = 83886082. The gzip field holds it modulo 2^32.
  put32(out, static_cast<std::uint32_t>(head.size() + chunk.size() * count + tail.size()));
  return out;
}

// Any repository added by link is fetched whenever the package list loads: a
// small compressed index that decodes past 64 MiB is refused (once, without
// retries) instead of being held in memory.
TEST(RepositoryDownloadLimit, AnIndexThatDecodesPastSixtyFourMebibytesIsRefused) {
  // A valid document: one object with 80 MiB of white space inside.
  const std::string bomb = gzip_repeated("{", std::string(1 << 20, ' '), 80, "}");
  // Keeps the transferred size far below the limit, so that the refusal can only come from the
  // decoded size.
  ASSERT_LT(bomb.size(), 512u << 10);
  FakeHttpServer fake;
  fake.server.Get("/index", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "application/octet-stream");
  });
  fake.start();

  auto result = download_remote_repository_no_etag(*client(), parse(fake.url("/index")), {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ErrorKind::InvalidData);
  // 64 * 1048576 = 67108864, which the 80 MiB of white space exceed.
  EXPECT_THAT(result.error().to_string(), HasSubstr("larger than the limit of 64 MiB (67108864 bytes)"));
  EXPECT_EQ(fake.requests().size(), 1u);
}

// The time is moved by hand, so the pauses are checked exactly and without real waiting. Attempt 1
// fails at 0 ms, attempt 2 after a pause of 500 ms, attempt 3 after a further 1000 ms, and the
// download then gives up at 1500 ms.
TEST(RepositoryDownloadRetry, ARefusedConnectionIsTriedThreeTimesWithGrowingPauses) {
  auto http = client();
  support::tasks::ManualClock manual;
  std::mutex mutex;
  std::condition_variable logged;
  std::vector<std::pair<std::string, support::tasks::Clock::duration>> retries;
  auto sink = support::log::add_sink({.write = [&](const support::log::Record& r) {
                                        // Messages of other parts of the program are ignored; they
                                        // would upset the count that the test waits for. The
                                        // callback runs on the download thread, hence the mutex.
                                        if (r.target != "velmoth_vpm::traits") return;
                                        std::lock_guard lock(mutex);
                                        retries.emplace_back(r.message, manual.now().time_since_epoch());
                                        logged.notify_all();
                                      },
                                      .flush = nullptr});
  // The n-th retry message comes after the download left its previous pause.
  auto sleeping_after_retry = [&](std::size_t n) {
    // The message is logged before the pause begins. Waiting for a sleeper as well makes sure the
    // clock is not advanced too early, which would leave the download asleep for good. The mutex
    // is released first so that the sink is not blocked meanwhile.
    std::unique_lock lock(mutex);
    logged.wait(lock, [&] { return retries.size() >= n; });
    lock.unlock();
    manual.wait_for_sleepers(1);
  };
  auto url = parse("http://127.0.0.1:" + std::to_string(support::testing::refused_port()) + "/index");

  // Written by the download thread and read only after the join, so these two need no lock.
  io::IoResult<std::optional<DownloadedRepository>> result;
  support::tasks::Clock::duration ended{};
  std::thread download([&] {
    result = download_remote_repository(*http, url, {}, std::nullopt, manual.clock());
    ended = manual.now().time_since_epoch();
  });
  sleeping_after_retry(1);
  // In two steps, so that a pause shorter than 500 ms could end at 499 ms and show in the recorded
  // time.
  manual.advance(499ms);
  manual.advance(1ms);
  sleeping_after_retry(2);
  manual.advance(999ms);
  manual.advance(1ms);
  // Joined before any ASSERT: those return from the test, and destroying a thread that is still
  // joinable ends the program. The sink is then removed while the locals it refers to still exist.
  download.join();
  support::log::remove_sink(sink);

  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().to_string(), HasSubstr("connect"));
  // Three attempts give two messages, since the last failure is returned instead of logged as a
  // retry.
  ASSERT_EQ(retries.size(), 2u);
  EXPECT_THAT(retries[0].first, StartsWith("request failed (attempt 1/3), retrying: "));
  EXPECT_EQ(retries[0].second, 0ms);
  EXPECT_THAT(retries[1].first, StartsWith("request failed (attempt 2/3), retrying: "));
  EXPECT_EQ(retries[1].second, 500ms);
  EXPECT_EQ(ended, 1500ms);
}

}  // namespace
}  // namespace velmoth_vpm::repository
