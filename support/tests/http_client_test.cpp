#include <support/http/client.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_http_server.hpp"

namespace support::http {
namespace http_client_test {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::FakeHttpServer;

url::Url parse(const std::string& text) {
  auto u = url::Url::parse(text);
  if (!u) std::abort();
  return *u;
}

std::shared_ptr<Client> client() {
  auto c = Client::create();
  if (!c) std::abort();
  return *c;
}

TEST(HttpClient, SendsHeadersInOrderWithTheUserAgentAndDecodesTheAnswer) {
  FakeHttpServer fake;
  fake.server.Get("/index", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("ETag", "\"v1\"");
    res.set_content(std::string(2000, 'x'), "application/json");
  });
  fake.start();

  auto response = client()->get(
      {parse(fake.url("/index")), {{"X-Token", "secret"}, {"x-token", "second"}, {"X-Empty", ""}}});
  ASSERT_TRUE(response) << response.error().message;
  EXPECT_EQ(response->head.status, 200);
  ASSERT_NE(response->head.header("etag"), nullptr);
  EXPECT_EQ(*response->head.header("etag"), "\"v1\"");
  EXPECT_EQ(response->body, std::string(2000, 'x'));

  auto seen = fake.requests().at(0);
  EXPECT_EQ(seen.header("User-Agent"), "Orvandel/1.2.3");
  EXPECT_THAT(seen.header("Accept-Encoding"), HasSubstr("gzip"));
  std::vector<std::string> tokens;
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

  auto refused = c->get({parse("http://127.0.0.1:" + std::to_string(testing::refused_port()) + "/"), {}});
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_connect());
  EXPECT_FALSE(refused.error().is_timeout());

  struct Bad {
    HeaderList headers;
  } bad[] = {{{{"Bad Name", "v"}}}, {{{"", "v"}}}, {{{"X-Key", "line\nbreak-secret"}}}, {{{"X-Key", "del\x7fsecret"}}}};
  for (const auto& b : bad) {
    auto r = c->get({parse(fake.url("/missing")), b.headers});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::Builder);
    EXPECT_THAT(r.error().message, Not(HasSubstr("secret")));
  }
  EXPECT_TRUE(c->get({parse(fake.url("/missing")), {{"X-Key", "tab\tis fine"}}}));
  EXPECT_EQ(fake.requests().size(), 3u);  // the refused headers never left
}

TEST(HttpClient, RedirectsKeepHeadersOnTheSameOriginOnly) {
  FakeHttpServer other;
  other.server.Get("/final", [](const httplib::Request&, httplib::Response& res) { res.set_content("there", "text/plain"); });
  other.start();
  FakeHttpServer fake;
  fake.server.Get("/start", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/same"); });
  fake.server.Get("/same", [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(other.url("/final"), 307);
  });
  fake.start();

  auto r = client()->get({parse(fake.url("/start")), {{"Authorization", "Bearer secret"}, {"X-Api-Key", "k"}}});
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->body, "there");
  EXPECT_EQ(r->head.url, other.url("/final"));
  auto seen = fake.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].header("X-Api-Key"), "k");
  auto far = other.requests().at(0);
  EXPECT_FALSE(far.has_header("Authorization"));
  EXPECT_FALSE(far.has_header("X-Api-Key"));
  EXPECT_EQ(far.header("User-Agent"), "Orvandel/1.2.3");
}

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

  auto failed = c->get_streaming({parse(fake.url("/big")), {}}, [](const ResponseHead&) { return true; },
                                 [](std::string_view) -> std::optional<error::IoError> {
                                   return error::IoError(error::ErrorKind::WriteZero, "write zero");
                                 });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Error::Kind::Body);
  EXPECT_EQ(failed.error().to_io_error().kind, error::ErrorKind::WriteZero);

  bool chunk_seen = false;
  auto declined = c->get_streaming({parse(fake.url("/big")), {}}, [](const ResponseHead&) { return false; },
                                   [&](std::string_view) -> std::optional<error::IoError> {
                                     chunk_seen = true;
                                     return std::nullopt;
                                   });
  ASSERT_TRUE(declined);
  EXPECT_FALSE(chunk_seen);
}

TEST(HttpClient, RequestDebugFormRedactsHeaderValues) {
  std::string out;
  text::DebugWriter w(out);
  debug_fmt(w, Request{parse("https://example.com/x"), {{"Authorization", "Bearer secret"}}});
  EXPECT_EQ(out, R"(Request { url: "https://example.com/x", headers: {"Authorization": <redacted>} })");
}

}  // namespace
}  // namespace support::http
