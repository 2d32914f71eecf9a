/*
 * Runs the HTTP client against servers on the loopback address and checks what goes out, what
 * comes back and how failures are classed. The usual path is to register handlers on a fake
 * server, start it, send a request through a new client and compare the outcome with the requests
 * the server recorded. A scripted server answers where the exact status line, headers or body
 * bytes matter, and the TLS tests run an SSL server on a thread of their own. Handlers run on
 * server threads, so what they change for a test is atomic or guarded by a mutex.
 */
#include <support/http/client.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <support/testing/compressed.hpp>
#include <support/testing/temp_dir.hpp>
#include <support/testing/test_authority.hpp>

#include "fake_http_server.hpp"
#include "scripted_http_server.hpp"

namespace support::http {
namespace http_client_test {

using testing::FakeHttpServer;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::ScriptedHttpServer;
using testing::ScriptedRequest;

// Ends the process on text that is not a URL, so a mistyped address in a test cannot pass for a
// failure of the client.
url::Url parse(const std::string& text) {
  auto u = url::Url::parse(text);
  if (!u) std::abort();
  return *u;
}

// The returned pointer owns the client. In a call such as client()->get(...) the temporary pointer
// keeps it alive until the full expression ends, so the request can finish.
std::shared_ptr<Client> client(ClientOptions options = {}) {
  auto c = Client::create(std::move(options));
  if (!c) std::abort();
  return *c;
}

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using support::testing::brotli_compressed;
using support::testing::deflated;
using support::testing::gzipped;

/// Lets a slow handler of the fake server end: it waits until released, and
/// the release comes when this goes out of scope (declare it after the server,
/// so the server's stop does not wait for a handler still sleeping).
struct Release {
  // Atomic because the test thread sets it while a handler on a server thread reads it.
  std::atomic<bool> released{false};
  ~Release() { released = true; }
  /// Sleeps up to `most` in short steps; false once released.
  bool wait(std::chrono::milliseconds most) const {
    // The flag is looked at between naps of 5 ms, so a handler ends soon after the release instead
    // of sleeping out its whole time.
    for (auto end = Clock::now() + most; Clock::now() < end;) {
      if (released) return false;
      std::this_thread::sleep_for(5ms);
    }
    // The release may have come during the last nap, so the flag is read once more.
    return !released;
  }
};

// The sink refers to the caller's string and time point, so both must outlive the request.
// Returning nullopt lets the transfer go on, where an error would stop it.
Client::ChunkSink collect(std::string& into, Clock::time_point* last = nullptr) {
  return [&into, last](std::string_view bytes) -> std::optional<error::IoError> {
    into.append(bytes);
    // Overwritten with each chunk, so it ends up as the time of the last one received.
    if (last != nullptr) *last = Clock::now();
    return std::nullopt;
  };
}

// Returning true lets the body follow. A head sink that returns false declines it.
const Client::HeadSink accept_any = [](const ResponseHead&) { return true; };

TEST(HttpClient, SendsHeadersInOrderWithTheUserAgentAndDecodesTheAnswer) {
  FakeHttpServer fake;
  fake.server.Get("/index", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("ETag", "\"v1\"");
    res.set_content(std::string(2000, 'x'), "application/json");
  });
  fake.start();

  // X-Token and x-token are one name to HTTP, which ignores case there. Both must still go out as
  // separate headers, in the order given.
  auto response = client()->get(
      {parse(fake.url("/index")), {{"X-Token", "secret"}, {"x-token", "second"}, {"X-Empty", ""}}});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->head.status, 200);
  // The server wrote ETag and the lookup asks for etag, so names are matched without regard to
  // case. A missing header gives a null pointer, which is ruled out before the next line reads
  // through it.
  ASSERT_NE(response->head.header("etag"), nullptr);
  EXPECT_EQ(*response->head.header("etag"), "\"v1\"");
  EXPECT_EQ(response->body, std::string(2000, 'x'));

  auto seen = fake.requests().at(0);
  EXPECT_EQ(seen.header("User-Agent"), "Orvandel/1.2.3");
  EXPECT_THAT(seen.header("Accept-Encoding"), HasSubstr("gzip"));
  std::vector<std::string> tokens;
  // A lookup by name gives a single value, so the recorded list is walked to see both values and
  // their order.
  for (const auto& [n, v] : seen.headers) {
    if (::strcasecmp(n.c_str(), "x-token") == 0) tokens.push_back(v);
  }
  EXPECT_THAT(tokens, ::testing::ElementsAre("secret", "second"));
}

TEST(HttpClient, StatusConnectAndHeaderFailuresAreToldApart) {
  FakeHttpServer fake;
  fake.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  fake.server.Get("/broken", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  fake.start();
  auto c = client();

  // An error status is still an answer: get succeeds, and the caller has to ask error_for_status
  // to have the 404 turned into an error.
  auto missing = c->get({parse(fake.url("/missing")), {}});
  ASSERT_TRUE(missing);
  auto status = missing->head.error_for_status();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, Error::Kind::Status);
  EXPECT_EQ(status.error().status, 404);
  EXPECT_EQ(status.error().message, "HTTP status client error (404 Not Found)");
  EXPECT_EQ(status.error().to_io_error().kind, error::ErrorKind::NotFound);
  auto broken = c->get({parse(fake.url("/broken")), {}});
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->head.error_for_status().error().message, "HTTP status server error (500 Internal Server Error)");

  // A refused connection gives no answer at all, so here get itself fails. It counts as a connect
  // failure and not as a time-out.
  auto refused = c->get({parse("http://127.0.0.1:" + std::to_string(testing::refused_port()) + "/"), {}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_connect());
  EXPECT_FALSE(refused.error().is_timeout());

  // The four are a blank in the name, an empty name, a line feed in the value and the control byte
  // 0x7F in the value. The last two values contain the word secret, so the message check below
  // shows that a refused value is not quoted.
  struct Bad {
    HeaderList headers;
  } bad[] = {{{{"Bad Name", "v"}}}, {{{"", "v"}}}, {{{"X-Key", "line\nbreak-secret"}}}, {{{"X-Key", "del\x7fsecret"}}}};
  for (const auto& b : bad) {
    auto r = c->get({parse(fake.url("/missing")), b.headers});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::Builder);
    EXPECT_THAT(r.error().message, Not(HasSubstr("secret")));
  }
  // A tab is a control character that HTTP does allow within a value. With /missing and /broken
  // this makes the three requests the server has seen.
  EXPECT_TRUE(c->get({parse(fake.url("/missing")), {{"X-Key", "tab\tis fine"}}}));
  EXPECT_EQ(fake.requests().size(), 3u);  // the refused headers never left
}

// The path is /start to /same on one server, then /final on the other. Both servers listen at once
// and so have different ports, which makes them different origins.
TEST(HttpClient, RedirectsKeepHeadersOnTheSameOriginOnly) {
  FakeHttpServer other;
  other.server.Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("there", "text/plain"); });
  other.start();
  FakeHttpServer fake;
  fake.server.Get("/start", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/same"); });
  fake.server.Get("/same", [&](const httplib::Request&, httplib::Response& res) {
    // The address is built when the request arrives, by which time the other server is running and
    // has its port.
    res.set_redirect(other.url("/final"), 307);
  });
  fake.start();

  auto r = client()->get({parse(fake.url("/start")), {{"Authorization", "Bearer secret"}, {"X-Api-Key", "k"}}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "there");
  // The head carries the address that finally answered, not the one asked for first.
  EXPECT_EQ(r->head.url, other.url("/final"));
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  // The second request is the hop to /same, which stays on the origin and so keeps the caller's
  // header.
  EXPECT_EQ(seen[1].header("X-Api-Key"), "k");
  // Both headers the caller gave are dropped on the way to another origin, not Authorization
  // alone. The User-Agent comes from the client itself and is still sent.
  auto far = other.requests().at(0);
  EXPECT_FALSE(far.has_header("Authorization"));
  EXPECT_FALSE(far.has_header("X-Api-Key"));
  EXPECT_EQ(far.header("User-Agent"), "Orvandel/1.2.3");
}

// The same large answer is fetched three times: taken whole, broken off by the chunk sink, and
// declined by the head sink.
TEST(HttpClient, StreamingHandsOnChunksAndStopsAtASinkFailure) {
  FakeHttpServer fake;
  std::string big(300'000, 'a');
  fake.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) { res.set_content(big, "application/zip"); });
  fake.start();
  auto c = client();

  std::string got;
  int heads = 0;
  auto head = c->get_streaming(
      {parse(fake.url("/big")), {}}, [&](const ResponseHead& h) { ++heads; return h.status == 200; },
      [&](std::string_view bytes) -> std::optional<error::IoError> {
        got.append(bytes);
        return std::nullopt;
      });
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);

  // The error of the sink survives the trip through the client. The failure is of kind Body, and
  // to_io_error gives back WriteZero, so the caller can tell its own failed write from a failed
  // read.
  auto failed = c->get_streaming({parse(fake.url("/big")), {}}, [](const ResponseHead&) { return true; },
                                 [](std::string_view) -> std::optional<error::IoError> {
                                   return error::IoError(error::ErrorKind::WriteZero, "write zero");
                                 });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Error::Kind::Body);
  EXPECT_EQ(failed.error().to_io_error().kind, error::ErrorKind::WriteZero);

  bool chunk_seen = false;
  // Declining is not a failure: the call succeeds with the head, and no byte of the body reaches
  // the chunk sink.
  auto declined = c->get_streaming({parse(fake.url("/big")), {}}, [](const ResponseHead&) { return false; },
                                   [&](std::string_view) -> std::optional<error::IoError> {
                                     chunk_seen = true;
                                     return std::nullopt;
                                   });
  ASSERT_TRUE(declined);
  EXPECT_FALSE(chunk_seen);
}

// A redirect that carries a body of its own is a redirect to a streaming
// request too: its head and body never reach the sinks, a refused one fails
// as a redirect (not as its 3xx answer, which a caller would try again), and
// a followed one hands on the final answer alone.
TEST(HttpClient, StreamingTakesARedirectWithABodyAsARedirect) {
  FakeHttpServer fake;
  fake.server.Get("/moved", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(fake.url("/final"));
    res.set_content("moved to /final", "text/plain");
  });
  fake.server.Get("/final",
                  [](const httplib::Request&, httplib::Response& res) { res.set_content("end", "text/plain"); });
  fake.server.Get("/nowhere", [](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    // The bracket of the IPv6 address is never closed, so no URL can be parsed from this.
    res.set_header("Location", "http://[::1");
    res.set_content("moved nowhere", "text/plain");
  });
  fake.start();
  auto c = client();
  // The target is plain http, so the two policies that ask for https refuse it. NoDowngrade
  // objects only to a step from https down to http, and this redirect starts at http.
  const struct {
    RedirectPolicy policy;
    const char* body;  // none: refused
  } cases[] = {
      {RedirectPolicy::SameHostHttps, nullptr},
      {RedirectPolicy::HttpsOnly, nullptr},
      {RedirectPolicy::NoDowngrade, "end"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(static_cast<int>(each.policy));
    // The server keeps its record across the cases, so each case counts from where the previous
    // one ended.
    const std::size_t before = fake.requests().size();
    Request request{parse(fake.url("/moved")), {}};
    request.redirects = each.policy;
    std::vector<int> heads;
    std::string got;
    auto head = c->get_streaming(
        request,
        [&](const ResponseHead& h) {
          heads.push_back(h.status);
          return h.status == 200;
        },
        [&](std::string_view bytes) -> std::optional<error::IoError> {
          got.append(bytes);
          return std::nullopt;
        });
    if (each.body == nullptr) {
      ASSERT_FALSE(head) << head->status;
      EXPECT_EQ(head.error().kind, Error::Kind::Redirect);
      EXPECT_THAT(head.error().message, HasSubstr("only https is followed"));
      EXPECT_EQ(heads, std::vector<int>{});
      // Only /moved was asked. The refusal came before any request to the target.
      EXPECT_EQ(fake.requests().size(), before + 1);
    } else {
      ASSERT_TRUE(head) << head.error().message;
      EXPECT_EQ(head->status, 200);
      // One entry of 200 shows that the 302 of the first hop was never handed to the head sink.
      EXPECT_EQ(heads, std::vector<int>{200});
      EXPECT_EQ(fake.requests().size(), before + 2);
    }
    // The redirect had a body of its own, "moved to /final". None of it may turn up here, whether
    // the redirect was followed or refused.
    EXPECT_EQ(got, each.body == nullptr ? "" : each.body);
  }

  // A Location no address can be made of: a redirect error, nothing handed on.
  std::vector<int> heads;
  auto unusable = c->get_streaming(
      {parse(fake.url("/nowhere")), {}},
      [&](const ResponseHead& h) {
        heads.push_back(h.status);
        return true;
      },
      [](std::string_view) -> std::optional<error::IoError> { return std::nullopt; });
  ASSERT_FALSE(unusable) << unusable->status;
  EXPECT_EQ(unusable.error().kind, Error::Kind::Redirect);
  EXPECT_EQ(heads, std::vector<int>{});
}

// A small compressed answer can decode to far more than it weighs: the limit
// holds for the decoded bytes, exactly at its value, for whole-body requests
// by default and for streaming ones that ask for it.
TEST(HttpClientBodyLimit, RefusesABodyLargerThanTheLimitOnceDecoded) {
  // Exactly 1048576 bytes, the same number as the limit in the cases below. /exact sends this much
  // and must pass, while /plain adds one byte and must not.
  const std::string mib(1 << 20, ' ');
  const std::string bomb = gzipped(std::string(8 << 20, ' '));  // about 8 KiB
  FakeHttpServer fake;
  fake.server.Get("/bomb", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(bomb, "application/octet-stream");
  });
  fake.server.Get("/exact", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Encoding", "gzip");
    res.set_content(gzipped(mib), "application/octet-stream");
  });
  fake.server.Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(mib + "!", "application/octet-stream");
  });
  fake.start();
  // The compressed bytes stay far below the limit of 1 MiB, so only a count made after decoding
  // can refuse this answer.
  ASSERT_LT(bomb.size(), 64u << 10);

  struct Case {
    const char* path;
    // Without a value the client keeps its default limit.
    std::optional<std::uint64_t> client_limit;
    // Without a value a whole-body request falls back to the limit of the client, while a
    // streaming one has no limit.
    std::optional<std::uint64_t> request_limit;
    bool streaming;
    bool accepted;
  } cases[] = {
      {"/bomb", 1 << 20, std::nullopt, false, false},
      {"/bomb", std::nullopt, 1 << 20, true, false},
      {"/bomb", std::nullopt, std::nullopt, false, true},  // 8 MiB is within the default 64 MiB
      {"/exact", 1 << 20, std::nullopt, false, true},
      {"/plain", 1 << 20, std::nullopt, false, false},
      {"/plain", 1 << 20, 2 << 20, false, true},  // the request's own limit wins
      {"/plain", 1 << 20, std::nullopt, true, true},  // a streaming request has none by default
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.path << (c.streaming ? " streaming" : " whole"));
    ClientOptions options;
    if (c.client_limit) options.max_body_size = *c.client_limit;
    Request request{parse(fake.url(c.path)), {}};
    request.max_body_size = c.request_limit;
    std::string body;
    // A default expected<void> is a success, so the branches below store something only when the
    // request failed.
    std::expected<void, Error> result;
    if (c.streaming) {
      auto head = client(options)->get_streaming(request, accept_any, collect(body));
      if (!head) result = std::unexpected(head.error());
    } else {
      auto response = client(options)->get(request);
      if (response) body = std::move(response->body);
      if (!response) result = std::unexpected(response.error());
    }
    if (c.accepted) {
      ASSERT_TRUE(result) << result.error().message;
      // A lower bound serves all accepted cases: /exact gives 1 MiB, /plain one byte more and
      // /bomb 8 MiB.
      EXPECT_GE(body.size(), std::size_t{1} << 20);
      continue;
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, Error::Kind::Body);
    EXPECT_THAT(result.error().message,
                HasSubstr("larger than the limit of 1 MiB (1048576 bytes), counted after decoding"));
    EXPECT_EQ(result.error().to_io_error().kind, error::ErrorKind::InvalidData);
    // A streaming sink may have received part of the body before the refusal, but never more than
    // the limit allows. For a refused whole-body request the string simply stays empty.
    EXPECT_LE(body.size(), std::size_t{1} << 20);
  }
}

// The library ends a compressed stream cut short as if it were whole: the
// client decodes the body itself and refuses one whose stream stopped before
// its end, in whole-body and streaming requests, whether the transport sent
// the cut bytes with their length or in chunks.
TEST(HttpClientDecoding, ACompressedBodyCutShortFailsTheRequest) {
  std::string text;
  // The running number makes every line different, so the text does not shrink to a handful of
  // bytes and the cuts below fall inside real data.
  for (int i = 0; i < 3000; ++i) text += "https://repos.example/listing-" + std::to_string(i) + ".json\n";
  const std::string gz = gzipped(text);
  const std::string br = brotli_compressed(text);
  std::string damaged = gz;
  // The exclusive or with 0x55 flips four bits, so the byte is sure to differ from the one it
  // replaces.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  // Some entries need care. gzip-tail-cut drops the last four bytes, which are the length field in
  // the gzip trailer: the whole text can be decoded by then, and the body still counts as cut. The
  // deflate bodies come with the zlib wrapper (15) and raw (-15), since servers send both forms
  // under that one name.
  struct Body {
    const char* coding;
    std::string bytes;
  };
  // By name: the Content-Encoding and the bytes sent.
  const std::map<std::string, Body> bodies = {
      {"gzip", {"gzip", gz}},
      {"gzip-cut", {"gzip", gz.substr(0, gz.size() / 2)}},
      {"gzip-tail-cut", {"gzip", gz.substr(0, gz.size() - 4)}},
      {"gzip-damaged", {"gzip", damaged}},
      {"two-gzip-members", {"gzip", gz + gz}},
      {"br", {"br", br}},
      {"br-cut", {"br", br.substr(0, br.size() / 2)}},
      {"br-last-byte-cut", {"br", br.substr(0, br.size() - 1)}},
      {"deflate", {"deflate", deflated(text, 15)}},
      {"deflate-raw", {"deflate", deflated(text, -15)}},
      {"deflate-cut", {"deflate", deflated(text, 15).substr(0, 100)}},
      {"gzip-then-br", {"gzip, br", brotli_compressed(gz)}},
      {"gzip-then-br-cut", {"gzip, br", brotli_compressed(gz.substr(0, gz.size() / 2))}},
      {"empty-gzip", {"gzip", ""}},
      {"zstd", {"zstd", "\x28\xb5\x2f\xfd"}},
  };
  std::mutex seen_mutex;
  std::vector<std::string> accept_encodings;
  ScriptedHttpServer server([&](const ScriptedRequest& request) {
    {
      // The inner block gives the lock back before the answer is built, so it is held for the one
      // append only.
      std::lock_guard lock(seen_mutex);
      accept_encodings.push_back(request.header("Accept-Encoding"));
    }
    // "/{name}/length" or "/{name}/chunked".
    const std::string rest = request.target.substr(1);
    // For /gzip-cut/chunked the text without its first slash is gzip-cut/chunked, and the part up
    // to the next slash names the entry. An unknown name makes the lookup below throw.
    const std::string name = rest.substr(0, rest.find('/'));
    const Body& body = bodies.at(name);
    const bool chunked = rest.ends_with("/chunked");
    std::vector<std::string> head = {"HTTP/1.1 200 OK", std::string("Content-Encoding: ") + body.coding};
    // The length is that of the bytes really sent, cut or not. To the transport the message is
    // complete, so only the decoder can notice the missing end.
    if (!chunked) head.push_back("Content-Length: " + std::to_string(body.bytes.size()));
    auto a = testing::answer(std::move(head), body.bytes);
    a.chunked = chunked;
    return a;
  });
  // With two codings the last one listed is undone first. In gzip-then-br-cut the br layer is
  // whole and holds half a gzip stream, so the message names gzip. An empty body under gzip is
  // accepted as empty, and zstd, which the client never offers, is refused by name.
  struct Case {
    const char* name;
    const char* failure;  // none: the whole text arrives
  } cases[] = {
      {"gzip", nullptr},
      {"gzip-cut", "the gzip stream of the body ended before its end"},
      {"gzip-tail-cut", "the gzip stream of the body ended before its end"},
      {"gzip-damaged", "the gzip stream of the body is damaged"},
      {"two-gzip-members", nullptr},
      {"br", nullptr},
      {"br-cut", "the br stream of the body ended before its end"},
      {"br-last-byte-cut", "the br stream of the body ended before its end"},
      {"deflate", nullptr},
      {"deflate-raw", nullptr},
      {"deflate-cut", "the deflate stream of the body ended before its end"},
      {"gzip-then-br", nullptr},
      {"gzip-then-br-cut", "the gzip stream of the body ended before its end"},
      {"empty-gzip", nullptr},
      {"zstd", "unsupported content encoding: zstd"},
  };
  auto c = client();
  for (const auto& k : cases) {
    // Fifteen bodies in two framings, each read whole and streamed, make 60 requests. The outcome
    // has to be the same in all four ways of fetching a body.
    for (const char* framing : {"length", "chunked"}) {
      for (const bool streaming : {false, true}) {
        SCOPED_TRACE(::testing::Message() << k.name << " " << framing << (streaming ? " streaming" : " whole"));
        const Request request{parse(server.url("/" + std::string(k.name) + "/" + framing)), {}};
        std::string body;
        std::optional<Error> failed;
        if (streaming) {
          auto head = c->get_streaming(request, accept_any, collect(body));
          if (!head) failed = head.error();
        } else {
          auto response = c->get(request);
          if (response) body = std::move(response->body);
          if (!response) failed = response.error();
        }
        if (k.failure == nullptr) {
          ASSERT_FALSE(failed) << (failed ? failed->message : std::string());
          const std::string_view name = k.name;
          // A gzip body may consist of several members one after another. The decoder must go on
          // after the first, so the text arrives twice.
          EXPECT_EQ(body, name == "two-gzip-members" ? text + text : name == "empty-gzip" ? std::string() : text);
          continue;
        }
        ASSERT_TRUE(failed);
        const Error error = failed.value_or(Error{});
        EXPECT_EQ(error.kind, Error::Kind::Body);
        EXPECT_THAT(error.message, HasSubstr(std::string("error reading the response body: ") + k.failure));
      }
    }
  }
  // The server is still running at this point, so the list is read under the same mutex its
  // handler uses.
  std::lock_guard lock(seen_mutex);
  for (const std::string& asked : accept_encodings) EXPECT_EQ(asked, "gzip, deflate, br");
}

// The read time-out is the time without a byte: a server that goes silent
// after a burst is cut about one time-out after its last byte, not once an
// average speed has fallen low enough.
TEST(HttpClientTimeouts, SilenceAfterABurstIsCutOneReadTimeOutAfterTheLastByte) {
  FakeHttpServer fake;
  Release release;
  fake.server.Get("/burst", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
      const std::string burst(64 << 10, 'b');
      sink.write(burst.data(), burst.size());
      // Leaves the connection open without a byte for up to 20 s, much longer than the read
      // time-out, so the client has to be the one to give up.
      release.wait(20s);
      sink.done();
      return true;
    });
  });
  fake.start();

  const auto read_timeout = 1000ms;
  ClientOptions options;
  options.read_timeout = read_timeout;
  std::string body;
  Clock::time_point last_byte{};
  auto head = client(options)->get_streaming({parse(fake.url("/burst")), {}}, accept_any, collect(body, &last_byte));
  // Measured from the last chunk and not from the start, because the silence is what the time-out
  // is about.
  const auto cut_after = Clock::now() - last_byte;
  ASSERT_FALSE(head);
  EXPECT_TRUE(head.error().is_timeout()) << head.error().message;
  EXPECT_THAT(head.error().message, HasSubstr("timed out: nothing received for 1s"));
  EXPECT_EQ(body.size(), std::size_t{64} << 10);
  // The bounds are 800 ms and 4 s. The lower one allows for the delay between a byte's arrival and
  // the time noted by the sink, and the upper one for a busy machine while staying far below the
  // 20 s of silence.
  EXPECT_GE(cut_after, read_timeout * 8 / 10);
  EXPECT_LT(cut_after, read_timeout * 4);
}

// A slow server whose bytes keep coming more often than the read time-out is
// never cut by it, however long the whole exchange takes.
TEST(HttpClientTimeouts, ATrickleMoreFrequentThanTheReadTimeOutIsNotCut) {
  FakeHttpServer fake;
  Release release;
  fake.server.Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < 12; ++i) {
        // A write fails once the client is gone, and the wait gives false once the test is over.
        // Either way the handler breaks off, so stopping the server is not held up.
        if (!sink.write("abc", 3) || !release.wait(150ms)) return false;
      }
      sink.done();
      return true;
    });
  });
  fake.start();

  ClientOptions options;
  options.read_timeout = 600ms;  // four gaps of the trickle; the whole exchange takes three time-outs
  std::string body;
  auto head = client(options)->get_streaming({parse(fake.url("/trickle")), {}}, accept_any, collect(body));
  ASSERT_TRUE(head) << head.error().message;
  // Twelve pieces of three bytes, so nothing was lost.
  EXPECT_EQ(body.size(), 36u);
}

// A trickle never trips the read time-out, so only the total time-out ends
// it: streaming requests have one too (the client's, or the request's own).
TEST(HttpClientTimeouts, TheTotalTimeOutStopsATrickle) {
  FakeHttpServer fake;
  Release release;
  fake.server.Get("/trickle", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [&](std::size_t, httplib::DataSink& sink) {
      // The full trickle would take about 10 s (200 steps of 50 ms), so a total time-out of 700 ms
      // falls well inside it.
      for (int i = 0; i < 200; ++i) {
        if (!sink.write("abc", 3) || !release.wait(50ms)) return false;
      }
      sink.done();
      return true;
    });
  });
  fake.start();

  // The same 700 ms is set in three places: the client's limit for streaming requests, the request
  // itself, and the client's limit for whole-body requests. A request without a value of its own
  // uses that of its client.
  struct Case {
    const char* name;
    bool streaming;
    ClientOptions options;
    std::optional<std::chrono::milliseconds> request_timeout;
  } cases[] = {
      {"streaming, client", true, ClientOptions{.streaming_total_timeout = 700ms}, std::nullopt},
      {"streaming, request", true, ClientOptions{}, 700ms},
      {"whole, client", false, ClientOptions{.total_timeout = 700ms}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request request{parse(fake.url("/trickle")), {}};
    request.total_timeout = c.request_timeout;
    std::string body;
    const auto started = Clock::now();
    std::optional<Error> error;
    if (c.streaming) {
      auto head = client(c.options)->get_streaming(request, accept_any, collect(body));
      if (!head) error = head.error();
    } else {
      auto response = client(c.options)->get(request);
      if (!response) error = response.error();
    }
    const auto took = Clock::now() - started;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is_timeout()) << error->message;
    EXPECT_THAT(error->message, HasSubstr("timed out: the request took longer than its total time-out of 700ms"));
    // 2.8 s leaves room for a slow machine and is still far from the 10 s the trickle would last,
    // so the request was really cut short.
    EXPECT_LT(took, 4 * 700ms);
  }
}

// HEAD gives the size of the stored bytes: without identity encoding a
// compressing server would announce the compressed length.
TEST(HttpClient, HeadAsksForTheStoredBytesAndReadsNoBody) {
  const std::string text(100'000, 't');
  FakeHttpServer fake;
  fake.server.Get("/file", [&](const httplib::Request&, httplib::Response& res) {
    res.set_header("Accept-Ranges", "bytes");
    res.set_content(text, "text/plain");
  });
  fake.server.Get("/refused", [](const httplib::Request&, httplib::Response& res) { res.status = 405; });
  fake.start();
  auto c = client();

  auto head = c->head({parse(fake.url("/file")), {}});
  ASSERT_TRUE(head) << head.error().message;
  EXPECT_EQ(head->status, 200);
  // The size comes from the Content-Length header alone, since the answer to HEAD carries no body
  // that could be counted.
  EXPECT_EQ(head->content_length(), text.size());
  ASSERT_NE(head->header("accept-ranges"), nullptr);
  EXPECT_EQ(*head->header("accept-ranges"), "bytes");
  auto seen = fake.requests().at(0);
  EXPECT_EQ(seen.method, "HEAD");
  EXPECT_FALSE(seen.has_header("Accept-Encoding"));

  // As with get, an error status is an answer: a caller that learns from a 405 that HEAD is not
  // allowed here finds it in the head and not in an error.
  auto refused = c->head({parse(fake.url("/refused")), {}});
  ASSERT_TRUE(refused) << refused.error().message;
  EXPECT_EQ(refused->status_text(), "405 Method Not Allowed");
}

// Offsets in a range count the bytes of the form that is sent. With a compressed form, bytes 5 to
// 9 would be part of the compressed stream, so a range request must not offer any encoding.
TEST(HttpClient, ARangeIsAskedForInIdentityEncodingAndHandedOnAsSent) {
  const std::string body = "0123456789abcdef";
  ScriptedHttpServer server([&](const ScriptedRequest& request) {
    if (request.has_header("Range")) {
      // Both ends of a range are included: 5-9 is five bytes, "56789", out of the 16 of the whole
      // body.
      return testing::answer({"HTTP/1.1 206 Partial Content", "Content-Range: bytes 5-9/16", "Content-Length: 5"},
                             std::string_view(body).substr(5, 5));
    }
    return testing::answer({"HTTP/1.1 200 OK", "Content-Length: 16"}, body);
  });

  // In the first row the identity flag is off and Accept-Encoding is still expected to be missing,
  // so a range alone is enough to leave it out. The second row gets the same effect from the flag
  // without a range.
  struct Case {
    const char* name;
    std::optional<ByteRange> range;
    bool identity;
    const char* sent_range;  // nullptr: no Range header
    bool accept_encoding;
    const char* received;
  } cases[] = {
      {"range", ByteRange{5, 9}, false, "bytes=5-9", false, "56789"},
      {"identity", std::nullopt, true, nullptr, false, "0123456789abcdef"},
      {"plain", std::nullopt, false, nullptr, true, "0123456789abcdef"},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Request request{parse(server.url("/f")), {}};
    request.range = k.range;
    request.identity_encoding = k.identity;
    std::string got;
    auto head = c->get_streaming(request, accept_any, collect(got));
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(got, k.received);
    // The record grows with each case, so the last entry is the request just made.
    const auto seen = server.requests().back();
    EXPECT_EQ(seen.method, "GET");
    EXPECT_EQ(seen.has_header("Range"), k.sent_range != nullptr);
    if (k.sent_range != nullptr) {
      EXPECT_EQ(seen.header("Range"), k.sent_range);
    }
    EXPECT_EQ(seen.has_header("Accept-Encoding"), k.accept_encoding);
  }

  const auto sent = server.requests().size();
  Request backwards{parse(server.url("/f")), {}};
  // A range that ends before it starts is refused while the request is being built, so the number
  // of requests on the server stays as it was.
  backwards.range = ByteRange{9, 5};
  std::string ignored;
  auto refused = c->get_streaming(backwards, accept_any, collect(ignored));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Error::Kind::Builder);
  EXPECT_EQ(server.requests().size(), sent);
}

// The text of a status is the registered phrase whatever the server wrote
// after the code, and HTTP/2 writes nothing there.
TEST(HttpClient, StatusTextsUseTheRegisteredPhrase) {
  // The status line to answer with is the request's target, blanks written as "~".
  ScriptedHttpServer server([](const ScriptedRequest& request) {
    // Only the first slash is dropped, so /HTTP/1.1~404~Nope becomes the status line "HTTP/1.1 404
    // Nope" with the slash of the protocol name kept.
    std::string status_line = request.target.substr(1);
    std::replace(status_line.begin(), status_line.end(), '~', ' ');
    return testing::answer({status_line, "Content-Length: 0"});
  });
  // For 404 the registered phrase replaces "Nope" and fills in where the server wrote nothing. 599
  // has no registered phrase, so the server's own words are kept, and without any the number
  // stands alone.
  struct Case {
    const char* status_line;
    const char* text;
  } cases[] = {
      {"HTTP/1.1 404", "404 Not Found"},
      {"HTTP/1.1 404 Nope", "404 Not Found"},
      {"HTTP/1.1 200", "200 OK"},
      {"HTTP/1.1 206", "206 Partial Content"},
      {"HTTP/1.1 503", "503 Service Unavailable"},
      {"HTTP/1.1 599 Custom Thing", "599 Custom Thing"},
      {"HTTP/1.1 599", "599"},
  };
  auto c = client();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.status_line);
    // The reverse of what the handler does: a blank would end the target within a request line, so
    // it travels as a tilde.
    std::string target = "/" + std::string(k.status_line);
    std::replace(target.begin(), target.end(), ' ', '~');
    auto response = c->get({parse(server.url(target)), {}});
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->head.status_text(), k.text);
  }
  // The error message is built from the registered phrase too, even though this status line has no
  // text after its code.
  auto missing = c->get({parse(server.url("/HTTP/1.1~404")), {}});
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->head.error_for_status().error().message, "HTTP status client error (404 Not Found)");
}

// The same server is asked twice. The client given the authority's certificate as a file must
// reach it, and the one with default options must refuse it.
TEST(HttpClientTls, TrustsAServerThroughTheAuthorityFileAndRefusesItWithout) {
  testing::TestAuthority authority;
  testing::TempDir dir;
  testing::write_file(dir / "ca.pem", authority.ca_pem());

  httplib::SSLServer server(authority.server.get(), authority.server_key.get());
  server.Get("/secure",
             [](const httplib::Request&, httplib::Response& res) { res.set_content("sealed", "text/plain"); });
  // Binding happens before the thread starts, so the port is known at once. The listening call
  // blocks until the server is stopped and therefore needs a thread of its own.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::atomic<bool> ended{false};
  std::thread loop([&] {
    server.listen_after_bind();
    // Set when listening ends for whatever reason. If it failed at the start, the loop below would
    // otherwise wait for ever for a server that never runs.
    ended = true;
  });
  while (!server.is_running() && !ended) std::this_thread::yield();
  const auto url = parse("https://127.0.0.1:" + std::to_string(port) + "/secure");

  auto trusted = client(ClientOptions{.ca_file = dir / "ca.pem"})->get({url, {}});
  auto untrusted = client()->get({url, {}});
  // Stopped and joined before any result is checked. A failed assertion returns from the test, and
  // destroying a thread that was not joined ends the process.
  server.stop();
  loop.join();

  ASSERT_TRUE(trusted) << trusted.error().message;
  EXPECT_EQ(trusted->body, "sealed");
  ASSERT_FALSE(untrusted);
  // The message has to name the certificate as the cause, and the flag below gives the same fact
  // to code that does not read messages.
  EXPECT_THAT(untrusted.error().message, HasSubstr("certificate"));
  EXPECT_TRUE(untrusted.error().secure_connection_failed);

  // A server that speaks plain http where https is asked for.
  FakeHttpServer plain;
  plain.server.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  plain.start();
  // The TCP connection succeeds and the TLS handshake then meets plain text. The failure is thus
  // of kind Request and not Connect, and the flag shows that the secure connection was the cause.
  auto mismatched = client()->get({parse("https://127.0.0.1:" + std::to_string(plain.port()) + "/x"), {}});
  ASSERT_FALSE(mismatched);
  EXPECT_EQ(mismatched.error().kind, Error::Kind::Request);
  EXPECT_TRUE(mismatched.error().secure_connection_failed) << mismatched.error().message;
  // The same address answers over http, so the failure above was not due to a server that was
  // down.
  auto answered = client()->get({parse(plain.url("/x")), {}});
  ASSERT_TRUE(answered);
}

// Two servers, one plain and one with TLS, redirect to each other, to themselves and to another
// host name. Each case pairs a policy with a first address and says which body arrives, or that
// the redirect is refused.
TEST(HttpClientTls, RedirectsFollowTheRequestsPolicy) {
  testing::TestAuthority authority;
  testing::TempDir dir;
  testing::write_file(dir / "ca.pem", authority.ca_pem());
  FakeHttpServer plain;
  httplib::SSLServer tls(authority.server.get(), authority.server_key.get());
  const int tls_port = tls.bind_to_any_port("127.0.0.1");
  const std::string tls_base = "https://127.0.0.1:" + std::to_string(tls_port);
  std::string plain_base;  // once the plain server runs
  // Counts the requests to the plain /final. Server threads add to it while the test thread reads
  // it.
  std::atomic<int> plain_finals{0};
  plain.server.Get("/final", [&](const httplib::Request&, httplib::Response& res) {
    ++plain_finals;
    res.set_content("plain", "text/plain");
  });
  plain.server.Get("/to-https",
                   [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(tls_base + "/final"); });
  plain.server.Get("/to-plain-elsewhere", [&](const httplib::Request&, httplib::Response& res) {
    // The name localhost leads to the same server but is another host to the client, which
    // compares names as written in the address. NoDowngrade still follows it, since both ends are
    // http.
    res.set_redirect("http://localhost:" + std::to_string(plain.port()) + "/final");
  });
  tls.Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("sealed", "text/plain"); });
  tls.Get("/to-http",
          [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plain_base + "/final"); });
  tls.Get("/to-same", [&](const httplib::Request&, httplib::Response& res) { res.set_redirect("/final"); });
  tls.Get("/to-other-host", [&](const httplib::Request&, httplib::Response& res) {
    // Scheme and port are the same as before, so the host name alone is what SameHostHttps can
    // object to here.
    res.set_redirect("https://localhost:" + std::to_string(tls_port) + "/final");
  });
  plain.start();
  // Must be set before the first request: the /to-http handler reads this string on a server
  // thread, and its redirect needs the final port.
  plain_base = "http://127.0.0.1:" + std::to_string(plain.port());
  std::atomic<bool> ended{false};
  std::thread loop([&] {
    tls.listen_after_bind();
    ended = true;
  });
  while (!tls.is_running() && !ended) std::this_thread::yield();

  // A policy looks at where a redirect leads. HttpsOnly therefore accepts the step from a plain
  // start to https, and refuses plain to plain, which NoDowngrade lets through.
  struct Case {
    RedirectPolicy policy;
    std::string start;
    const char* body;  // none: refused
  } cases[] = {
      {RedirectPolicy::NoDowngrade, tls_base + "/to-same", "sealed"},
      {RedirectPolicy::NoDowngrade, tls_base + "/to-http", nullptr},
      {RedirectPolicy::NoDowngrade, plain_base + "/to-plain-elsewhere", "plain"},
      {RedirectPolicy::NoDowngrade, plain_base + "/to-https", "sealed"},
      {RedirectPolicy::HttpsOnly, plain_base + "/to-https", "sealed"},
      {RedirectPolicy::HttpsOnly, plain_base + "/to-plain-elsewhere", nullptr},
      {RedirectPolicy::HttpsOnly, tls_base + "/to-http", nullptr},
      {RedirectPolicy::SameHostHttps, tls_base + "/to-same", "sealed"},
      {RedirectPolicy::SameHostHttps, tls_base + "/to-http", nullptr},
      {RedirectPolicy::SameHostHttps, tls_base + "/to-other-host", nullptr},
      {RedirectPolicy::SameHostHttps, plain_base + "/to-plain-elsewhere", nullptr},
  };
  // One client serves all cases and knows the test authority, so a refusal below comes from the
  // redirect policy and not from the certificate.
  auto c = client(ClientOptions{.ca_file = dir / "ca.pem"});
  for (const auto& each : cases) {
    SCOPED_TRACE(each.start + " policy " + std::to_string(static_cast<int>(each.policy)));
    Request request{parse(each.start), {}};
    request.redirects = each.policy;
    // Taken before each request, to catch a client that asks the refused plain address first and
    // reports the refusal afterwards.
    const int finals_before = plain_finals;
    auto got = c->get(request);
    if (each.body != nullptr) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(got->body, each.body);
    } else {
      ASSERT_FALSE(got) << got->body;
      EXPECT_EQ(got.error().kind, Error::Kind::Redirect);
      EXPECT_THAT(got.error().message, HasSubstr("refusing a redirect"));
      EXPECT_EQ(plain_finals, finals_before) << "the refused address was asked";
    }
  }
  tls.stop();
  loop.join();
}

// The path is /one to /two?q=1 to /three. The check runs once for each redirect, before the next
// address is asked.
TEST(HttpClient, TheRedirectCheckSeesEachNextAddressAndItsRefusalEndsTheRequest) {
  FakeHttpServer fake;
  // The address is relative: resolved against /one it becomes /two?q=1 on the same server, and the
  // check below must see that full form.
  fake.server.Get("/one", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("two?q=1"); });
  fake.server.Get("/two", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/three", 307); });
  fake.server.Get("/three",
                  [](const httplib::Request&, httplib::Response& res) { res.set_content("end", "text/plain"); });
  fake.server.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("ftp://x/y"); });
  fake.start();
  auto c = client();

  std::vector<std::string> seen;
  Request followed{parse(fake.url("/one")), {}};
  // Returning nullopt lets the hop go ahead. A text refuses it and becomes the message of the
  // error.
  followed.redirect_check = [&](const url::Url& next) -> std::optional<std::string> {
    seen.push_back(next.href());
    return std::nullopt;
  };
  auto got = c->get(followed);
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(got->body, "end");
  // The first address is missing from the list, because the check is asked about redirects only
  // and not about the request the caller made.
  EXPECT_EQ(seen, (std::vector<std::string>{fake.url("/two?q=1"), fake.url("/three")}));

  // Refused at the second hop: that address is never asked.
  Request refused{parse(fake.url("/one")), {}};
  refused.redirect_check = [](const url::Url& next) -> std::optional<std::string> {
    if (next.path() == "/three") return "not there";
    return std::nullopt;
  };
  const std::size_t before = fake.requests().size();
  auto stopped = c->get(refused);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, Error::Kind::Redirect);
  EXPECT_EQ(stopped.error().message, "not there");
  // The two requests are /one and /two. A third would mean that the refused /three had been asked
  // after all.
  EXPECT_EQ(fake.requests().size(), before + 2);

  // The check is asked before the policy, so its own text is the answer.
  Request first{parse(fake.url("/to-ftp")), {}};
  first.redirect_check = [](const url::Url&) -> std::optional<std::string> { return "own text"; };
  auto own = c->get(first);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().message, "own text");
}

// This check is asked about the numeric address behind the host as well as the URL, so it can
// judge where a connection really goes, which a name alone does not tell.
TEST(HttpClient, TheAddressCheckRefusesAConnectionBeforeAnyByteIsSent) {
  FakeHttpServer fake;
  fake.server.Get("/x", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
  fake.start();
  auto c = client();
  // A pooled connection to the same server is not taken for a checked request.
  ASSERT_TRUE(c->get({parse(fake.url("/x")), {}}));
  ASSERT_EQ(fake.requests().size(), 1u);

  std::vector<std::string> asked;
  Request allowed{parse(fake.url("/x")), {}};
  // Gets the URL being asked and the address it is to connect to. As with the redirect check,
  // nullopt allows and a text refuses.
  allowed.address_check = [&](const url::Url& current, const url::Host& address) -> std::optional<std::string> {
    asked.push_back(current.href() + " " + url::to_string(address));
    return std::nullopt;
  };
  ASSERT_TRUE(c->get(allowed));
  // One entry shows that the check ran although an earlier request had already connected to this
  // server. Had that connection been reused without asking, the list would be empty.
  EXPECT_EQ(asked, (std::vector<std::string>{fake.url("/x") + " 127.0.0.1"}));

  Request refused{parse(fake.url("/x")), {}};
  refused.address_check = [](const url::Url&, const url::Host& address) -> std::optional<std::string> {
    if (url::is_local_or_private(address)) return "too close";
    return std::nullopt;
  };
  auto got = c->get(refused);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Error::Kind::Connect);
  EXPECT_EQ(got.error().message, "too close");
  // The two are the unchecked request and the allowed one. The refused request never reached the
  // server.
  EXPECT_EQ(fake.requests().size(), 2u);
}

// ---- heads of many requests at once ----

/// The results of `get_heads`, by request.
std::vector<std::expected<ResponseHead, Error>> heads_of(const Client& c, const std::vector<Request>& requests) {
  // The empty optional tells a request not answered yet from one that failed, so a second answer
  // and a missing one can both be noticed.
  std::vector<std::optional<std::expected<ResponseHead, Error>>> got(requests.size());
  // The callback writes into a local vector that is read right after the call, so all answers must
  // have been given by the time get_heads returns.
  c.get_heads(requests, [&](std::size_t i, std::expected<ResponseHead, Error> result) {
    EXPECT_FALSE(got.at(i).has_value()) << "request " << i << " answered twice";
    got.at(i) = std::move(result);
  });
  std::vector<std::expected<ResponseHead, Error>> out;
  for (auto& g : got) {
    EXPECT_TRUE(g.has_value());
    // A request without an answer gets a default error in its place, so the results stay lined up
    // with the requests by index.
    out.push_back(g ? std::move(*g) : std::unexpected(Error{}));
  }
  return out;
}

// Every request is in flight at the same time: each answer waits until all
// of them have arrived, which one request after another would never see.
TEST(HttpClientHeads, AllRequestsAreInFlightTogether) {
  constexpr int count = 12;
  std::mutex mutex;
  std::condition_variable all_here;
  int arrived = 0;
  FakeHttpServer fake;
  // Each waiting handler occupies one worker. With fewer workers than requests some would stay
  // queued and the others would wait in vain, so the pool has room for all twelve and two more.
  fake.server.new_task_queue = [] { return new httplib::ThreadPool(count + 2); };
  fake.server.Get(R"(/wait/(\d+))", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    ++arrived;
    // Every arrival wakes all waiting handlers, and each looks at the count again. The wait
    // releases the mutex meanwhile, which is what lets the next handler in to add itself.
    all_here.notify_all();
    // The twelfth handler finds the count reached and goes on at once. If requests came one by
    // one, the first would wait out its 20 s and answer 503, so the test fails instead of hanging.
    const bool together = all_here.wait_for(lock, 20s, [&] { return arrived >= count; });
    res.status = together ? 200 : 503;
  });
  fake.start();
  std::vector<Request> requests;
  requests.reserve(count);
  // Each request has its own number in the path, so the check of the final address below would
  // reveal answers given under the wrong index.
  for (int i = 0; i < count; ++i) requests.push_back({parse(fake.url("/wait/" + std::to_string(i))), {}});
  const auto heads = heads_of(*client(), requests);
  for (int i = 0; i < count; ++i) {
    ASSERT_TRUE(heads[i]) << heads[i].error().message;
    EXPECT_EQ(heads[i]->status, 200) << i;
    EXPECT_EQ(heads[i]->url, fake.url("/wait/" + std::to_string(i)));
  }
  // The requests go out as GET although only heads are wanted, so they see the answer a GET would
  // get.
  for (const auto& seen : fake.requests()) EXPECT_EQ(seen.method, "GET");
}

// The same answers and failures as one request at a time gives, by index,
// without reading any body: an endless one ends at its head.
TEST(HttpClientHeads, AnswersAndFailuresByRequest) {
  FakeHttpServer fake;
  fake.server.Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
  fake.server.Get("/same", [](const httplib::Request&, httplib::Response& res) { res.status = 304; });
  fake.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  fake.server.Get("/once", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok"); });
  // Each address leads to the next number, so none comes up twice and only a limit on the number
  // of redirects can end the chain.
  fake.server.Get(R"(/loop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
    res.set_redirect("/loop/" + std::to_string(std::stoi(req.matches[1]) + 1));
  });
  fake.server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
      const std::string piece(64 << 10, 'e');
      // The provider never calls done, so it is asked for more as long as its writes succeed. The
      // body ends only when the client closes the connection.
      return sink.write(piece.data(), piece.size());
    });
  });
  fake.start();
  testing::SilentListener silent;
  ClientOptions options;
  // Sets how long the request to the silent listener takes to fail.
  options.read_timeout = 300ms;
  const std::vector<Request> requests = {
      {parse(fake.url("/ok")), {}},
      {parse(fake.url("/same")), {}},
      {parse(fake.url("/missing")), {}},
      {parse(fake.url("/once")), {}},
      {parse(fake.url("/loop/0")), {}},
      {parse(fake.url("/endless")), {}},
      {parse("http://127.0.0.1:" + std::to_string(testing::refused_port()) + "/"), {}},
      {parse(silent.url("/")), {}},
      {parse(fake.url("/ok")), {{"Bad Name", "v"}}},
      {parse("ftp://127.0.0.1/x"), {}},
  };
  const auto heads = heads_of(*client(options), requests);
  ASSERT_EQ(heads.size(), requests.size());
  // These are the indexes that must succeed, checked first because the lines below read their
  // heads. The others, 4 and 6 to 9, must each fail in their own way without disturbing these.
  for (std::size_t i : {0, 1, 2, 3, 5}) ASSERT_TRUE(heads[i]) << i << ": " << heads[i].error().message;
  EXPECT_EQ(heads[0]->status, 200);
  EXPECT_EQ(heads[1]->status, 304);
  EXPECT_EQ(heads[2]->status_text(), "404 Not Found");
  EXPECT_EQ(heads[3]->status, 200);
  EXPECT_EQ(heads[3]->url, fake.url("/ok"));
  EXPECT_EQ(heads[5]->status, 200);
  ASSERT_FALSE(heads[4]);
  EXPECT_EQ(heads[4].error().kind, Error::Kind::Redirect);
  // The error names the address the caller asked for, not the hop at which the chain was given up.
  EXPECT_EQ(heads[4].error().url, fake.url("/loop/0"));
  ASSERT_FALSE(heads[6]);
  EXPECT_TRUE(heads[6].error().is_connect()) << heads[6].error().message;
  ASSERT_FALSE(heads[7]);
  EXPECT_TRUE(heads[7].error().is_timeout()) << heads[7].error().message;
  ASSERT_FALSE(heads[8]);
  EXPECT_EQ(heads[8].error().kind, Error::Kind::Builder);
  ASSERT_FALSE(heads[9]);
  EXPECT_EQ(heads[9].error().kind, Error::Kind::Builder);
  // Ten redirects were followed, the eleventh refused; the bad header never left.
  std::size_t loops = 0;
  for (const auto& seen : fake.requests()) loops += seen.path.starts_with("/loop/") ? 1 : 0;
  // The first address and ten followed redirects are /loop/0 to /loop/10. The redirect to /loop/11
  // is the one refused.
  EXPECT_EQ(loops, 11u);
  // In order: /ok, /same and /missing once each, /once with the /ok it leads to, the eleven of the
  // loop, and /endless. That is 17, with nothing from the bad header or from the requests that
  // went elsewhere.
  EXPECT_EQ(fake.requests().size(), 1 + 1 + 1 + 2 + 11 + 1u);

  int called = 0;
  // An empty list is allowed: the call returns without using the callback.
  client()->get_heads({}, [&](std::size_t, std::expected<ResponseHead, Error>) { ++called; });
  EXPECT_EQ(called, 0);
}

// The no-proxy list as the library reads it, so that the client's answer to
// "does this address go through the proxy" is the library's.
TEST(HttpClientProxy, TheNoProxyListMatchesAsTheLibraryDoes) {
  const struct {
    const char* list;
    const char* host;
    bool matches;
  } cases[] = {
      {"*", "anything.example", true},
      {"*, other", "anything.example", false},
      {"internal.example", "internal.example", true},
      {"internal.example", "repo.internal.example", true},
      {".internal.example", "repo.internal.example", true},
      {"internal.example.", "INTERNAL.example.", true},
      {"internal.example", "notinternal.example", false},
      {"repo.internal.example", "internal.example", false},
      {"a.example, ,b.example", "b.example", true},
      {"a.example b.example", "b.example", true},
      {"a.example\tb.example", "b.example", true},
      {"10.0.0.0/8", "10.1.2.3", true},
      {"10.0.0.0/8", "11.1.2.3", false},
      {"192.168.1.7", "192.168.1.7", true},
      {"192.168.1.7", "192.168.1.8", false},
      {"100.64.0.0/10", "100.127.0.1", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"localhost,127.0.0.1,::1", "::1", true},
      {"", "internal.example", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(no_proxy_matches(c.list, c.host), c.matches) << "\"" << c.list << "\" " << c.host;
  }
}

TEST(HttpClient, RequestDebugFormRedactsHeaderValues) {
  std::string out;
  text::DebugWriter w(out);
  // The header name stays readable and its value is replaced, so a request can be written to a log
  // without giving away the token it carries.
  debug_fmt(w, Request{parse("https://example.com/x"), {{"Authorization", "Bearer secret"}}});
  EXPECT_EQ(out, R"(Request { url: "https://example.com/x", headers: {"Authorization": <redacted>} })");
}

}  // namespace
}  // namespace support::http
