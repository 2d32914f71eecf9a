// The records of a repository cache file: the download metadata, the header
// map and its member writer, and the captured repository document. Readers
// are run on the value of their member in a cache-file-like object, so
// failures show the key path the cache reader reports them with.

#include <gtest/gtest.h>

#include <string>

#include <support/json/reader.hpp>
#include <support/json/value_reader.hpp>
#include <support/json/writer.hpp>
#include <velmoth_vpm/repository/cache_meta.hpp>
#include <velmoth_vpm/repository/headers_field.hpp>
#include <velmoth_vpm/repository/repository_document.hpp>

namespace cache_records_test {

namespace json = support::json;
using support::error::ErrorKind;
using support::error::IoError;
using velmoth_vpm::repository::HeaderMap;
using velmoth_vpm::repository::ParsedRepository;
using velmoth_vpm::repository::RepositoryCacheMeta;
using velmoth_vpm::repository::RepositoryDocument;

struct Case {
  std::string value;
  std::string expected;
};

// Reads `{"<member>": value}` with `read` on the member's value.
template <class Read>
std::string read_member(std::string_view member, const std::string& value, Read&& read) {
  const std::string text = "{\"" + std::string(member) + "\": " + value + "}";
  json::Reader r(text);
  std::string out;
  json::Status s = json::read_map(r, [&](json::Reader& r, std::string_view) -> json::Status {
    auto result = read(r);
    if (!result) return std::unexpected(std::move(result).error());
    out = *result;
    return {};
  });
  if (!s) return s.error().to_string();
  return out;
}

std::string read_meta(const std::string& value) {
  return read_member("velmoth", value, [](json::Reader& r) -> json::Result<std::string> {
    auto meta = RepositoryCacheMeta::deserialize(r);
    if (!meta) return std::unexpected(std::move(meta).error());
    if (!*meta) return std::string("(none)");
    std::string written;
    json::Writer w(written);
    (*meta)->serialize(w);
    return "etag=" + (*meta)->etag + " written=" + written;
  });
}

TEST(RepositoryCacheMetaRead, Table) {
  // The value of "velmoth" starts at column 13.
  const Case cases[] = {
      {"null", "(none)"},
      {"{}", "etag= written={}"},
      {R"({"etag": "abc", "more": [{"x": 1}]})", R"(etag=abc written={"etag":"abc"})"},
      {R"({"Etag": "abc"})", "etag= written={}"},
      // a weak tag with escaped quotes is read unescaped and written escaped
      {R"({"etag": "W/\"1a\""})", R"(etag=W/"1a" written={"etag":"W/\"1a\""})"},
      {R"(["W/\"1a\""])", R"(etag=W/"1a" written={"etag":"W/\"1a\""})"},
      {"[]", "etag= written={}"},
      {R"({"etag": "a", "etag": "b"})", "velmoth: duplicate field `etag` at line 1 column 32"},
      {R"({"etag": null})", "velmoth.etag: invalid type: null, expected a string at line 1 column 25"},
      {R"({"etag": 5})", "velmoth.etag: invalid type: integer `5`, expected a string at line 1 column 22"},
      {R"([null])", "velmoth[0]: invalid type: null, expected a string at line 1 column 17"},
      {R"(["a", "b"])", "velmoth: trailing characters at line 1 column 19"},
      {R"(["a",])", "velmoth: trailing comma at line 1 column 18"},
      {R"("abc")", "velmoth: invalid type: string \"abc\", expected struct VelmothMeta at line 1 column 17"},
      {"true", "velmoth: invalid type: boolean `true`, expected struct VelmothMeta at line 1 column 16"},
      {"1.5", "velmoth: invalid type: floating point `1.5`, expected struct VelmothMeta at line 1 column 15"},
      {"nul", "velmoth: expected ident at line 1 column 16"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_meta(c.value), c.expected) << c.value;
}

std::string read_headers(const std::string& value) {
  return read_member("headers", value, [](json::Reader& r) -> json::Result<std::string> {
    auto headers = velmoth_vpm::repository::deserialize_headers_field(r);
    if (!headers) return std::unexpected(std::move(headers).error());
    std::string out;
    for (const auto& [name, v] : *headers) out += name + "=" + v + ";";
    return out;
  });
}

TEST(HeadersFieldRead, Table) {
  // The value of "headers" starts at column 13.
  const Case cases[] = {
      {"{}", ""},
      {R"({"A": "1", "B": "2", "A": "3"})", "A=3;B=2;"},
      {R"({"A": "1", "a": "2"})", "A=1;a=2;"},
      {R"({"": "", "X-Tab": "a\tb"})", "=;X-Tab=a\tb;"},
      {R"({"A": 1})", "headers.A: invalid type: integer `1`, expected a string at line 1 column 19"},
      {R"({"A": null})", "headers.A: invalid type: null, expected a string at line 1 column 22"},
      {"null", "headers: invalid type: null, expected a map at line 1 column 16"},
      {"[]", "headers: invalid type: sequence, expected a map at line 1 column 12"},
      {R"("A")", "headers: invalid type: string \"A\", expected a map at line 1 column 15"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_headers(c.value), c.expected) << c.value;
}

const HeaderMap kTwoHeaders{{"Authorization", "Bearer a\"b\\c"}, {"X-Repo", "1"}};

// The member at nesting level 1: a member of the file's top-level object.
std::string level_one(json::Formatter formatter, const HeaderMap& headers, bool first) {
  std::string out;
  json::Writer w(out, formatter);
  w.begin_object();
  if (!first) w.key("repo").begin_object().end_object();
  velmoth_vpm::repository::serialize_headers_field(w, headers);
  w.end_object();
  return out;
}

// The member at nesting level 3: inside an entry of the settings' "userRepos".
std::string level_three(json::Formatter formatter, const HeaderMap& headers) {
  std::string out;
  json::Writer w(out, formatter);
  w.begin_object().key("userRepos").begin_array().begin_object();
  w.key("localPath").string("p");
  velmoth_vpm::repository::serialize_headers_field(w, headers);
  w.end_object().end_array().end_object();
  return out;
}

TEST(HeadersFieldWrite, ExactBytesAtLevelOneWithCrLf) {
  EXPECT_EQ(level_one(json::CrlfJsonFormatter{}, kTwoHeaders, false),
            "{\r\n"
            "  \"repo\": {},\r\n"
            "  \"headers\": {\r\n"
            "    \"Authorization\": \"Bearer a\\\"b\\\\c\",\r\n"
            "    \"X-Repo\": \"1\"\r\n"
            "  }\r\n"
            "}");
  EXPECT_EQ(level_one(json::CrlfJsonFormatter{}, kTwoHeaders, true),
            "{\r\n"
            "  \"headers\": {\r\n"
            "    \"Authorization\": \"Bearer a\\\"b\\\\c\",\r\n"
            "    \"X-Repo\": \"1\"\r\n"
            "  }\r\n"
            "}");
}

TEST(HeadersFieldWrite, ExactBytesAtLevelThreeWithLf) {
  EXPECT_EQ(level_three(json::pretty_formatter, kTwoHeaders),
            "{\n"
            "  \"userRepos\": [\n"
            "    {\n"
            "      \"localPath\": \"p\",\n"
            "      \"headers\": {\n"
            "        \"Authorization\": \"Bearer a\\\"b\\\\c\",\n"
            "        \"X-Repo\": \"1\"\n"
            "      }\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(HeadersFieldWrite, ExactBytesAtLevelThreeWithCrLf) {
  EXPECT_EQ(level_three(json::CrlfJsonFormatter{}, HeaderMap{{"k", "v"}}),
            "{\r\n  \"userRepos\": [\r\n    {\r\n      \"localPath\": \"p\",\r\n      \"headers\": {\r\n"
            "        \"k\": \"v\"\r\n      }\r\n    }\r\n  ]\r\n}");
}

TEST(HeadersFieldWrite, EmptyMapStaysOnTheKeysLine) {
  EXPECT_EQ(level_one(json::CrlfJsonFormatter{}, {}, false), "{\r\n  \"repo\": {},\r\n  \"headers\": {}\r\n}");
  EXPECT_EQ(level_three(json::pretty_formatter, {}),
            "{\n  \"userRepos\": [\n    {\n      \"localPath\": \"p\",\n      \"headers\": {}\n    }\n  ]\n}");
}

TEST(HeadersFieldWrite, WrittenMapReadsBackEqual) {
  const std::string text = level_one(json::CrlfJsonFormatter{}, kTwoHeaders, true);
  json::Reader r(text);
  HeaderMap back;
  json::Status s = json::read_map(r, [&](json::Reader& r, std::string_view) -> json::Status {
    auto headers = velmoth_vpm::repository::deserialize_headers_field(r);
    if (!headers) return std::unexpected(std::move(headers).error());
    back = std::move(*headers);
    return {};
  });
  ASSERT_TRUE(s.has_value()) << s.error().to_string();
  EXPECT_EQ(back, kTwoHeaders);
}

// A small typed reading for these tests only: "id" and "name" as texts, and
// "packages", which must be an object. The real typed view is built by the
// repository module; here it only has to show how its result and its failure
// come back through the capture.
std::expected<RepositoryDocument, IoError> typed_view(json::Object captured) {
  ParsedRepository view;
  const json::Object copy = captured;
  json::Status s = json::for_each_member(copy, [&](std::string_view key, const json::Value& v) -> json::Status {
    if (key == "id" || key == "name") {
      auto text = json::expect_string(v);
      if (!text) return std::unexpected(std::move(text).error());
      (key == "id" ? view.id : view.name) = std::string(*text);
    } else if (key == "packages") {
      auto object = json::expect_object(v, "a map of package names to package versions");
      if (!object) return std::unexpected(std::move(object).error());
    }
    return {};
  });
  if (!s) return std::unexpected(IoError(ErrorKind::InvalidData, s.error().to_string()));
  return RepositoryDocument{std::move(captured), std::move(view)};
}

std::string read_repo(const std::string& value) {
  return read_member("repo", value, [](json::Reader& r) -> json::Result<std::string> {
    auto doc = RepositoryDocument::deserialize(r, typed_view);
    if (!doc) return std::unexpected(std::move(doc).error());
    return "id=" + doc->view.id.value_or("-") + " name=" + doc->view.name.value_or("-") +
           " written=" + json::to_compact(json::Value(*doc->captured.held()));
  });
}

TEST(RepositoryDocumentRead, CaptureKeepsEveryMemberInOrder) {
  // The value of "repo" starts at column 10.
  const Case cases[] = {
      {"{}", "id=- name=- written={}"},
      // members the view does not read survive, in document order, at every depth
      {R"({"packages": {}, "name": "N", "id": "com.x", "extra": {"b": 1, "a": [1.5, -2, 7, 1e2, null, true]}})",
       R"(id=com.x name=N written={"packages":{},"name":"N","id":"com.x","extra":{"b":1,"a":[1.5,-2,7,100.0,null,true]}})"},
      // a repeated name keeps its first place and its last value, in the view too
      {R"({"name": "A", "id": "i", "name": "B", "x": {"k": 1, "j": 2, "k": 3}})",
       R"(id=i name=B written={"name":"B","id":"i","x":{"k":3,"j":2}})"},
      {R"({"s": "\u00e9\n\"/"})", R"(id=- name=- written={"s":"é\n\"/"})"},
      {"[]", "repo: invalid type: sequence, expected a map at line 1 column 9"},
      {"null", "repo: invalid type: null, expected a map at line 1 column 13"},
      {R"("x")", "repo: invalid type: string \"x\", expected a map at line 1 column 12"},
      // a failure of the typed reading: the path ends at "repo", the typed
      // reader's own path is part of the message, the place is the end of "repo"
      {R"({"packages": "x"})",
       "repo: packages: invalid type: string \"x\", expected a map of package names to package versions at line 1 "
       "column 26"},
      {R"({"id": 5})", "repo: id: invalid type: integer `5`, expected a string at line 1 column 18"},
      // a failure of the text inside: the key path down to the failing value
      {R"({"a": [{"b": "\q"}]})", "repo.a[0].b: invalid escape at line 1 column 25"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_repo(c.value), c.expected) << c.value;
}

}  // namespace
