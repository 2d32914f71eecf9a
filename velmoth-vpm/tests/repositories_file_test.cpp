// The repositories file: the reader's line rules, and the writer's exact
// bytes together with a read of what it wrote.

#include <velmoth_vpm/repositories_file.hpp>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <support/log/log.hpp>
#include <velmoth_vpm/environment/settings.hpp>

namespace repositories_file_test {

using velmoth_vpm::parse_repositories_file;
using velmoth_vpm::environment::Settings;
using velmoth_vpm::environment::UserRepoSetting;
using Headers = std::vector<std::pair<std::string, std::string>>;

/// A repository as the tests compare it: the address text and the headers in order.
struct Repo {
  std::string url;
  Headers headers;
  friend bool operator==(const Repo&, const Repo&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Repo.
// The brackets make empty and padded texts visible: an empty name with value "v" prints as []=[v].
void PrintTo(const Repo& r, std::ostream* os) {
  *os << r.url << " {";
  for (const auto& [n, v] : r.headers) *os << " [" << n << "]=[" << v << "]";
  *os << " }";
}

// Addresses are compared in the form the URL parser gives them, not as typed in the file.
std::vector<Repo> repos_of(const velmoth_vpm::ParsedRepositoriesFile& parsed) {
  std::vector<Repo> out;
  for (const auto& entry : parsed.repositories) {
    // Copying the headers into a vector makes their order part of the comparison.
    out.push_back({entry.url.href(), Headers(entry.headers.begin(), entry.headers.end())});
  }
  return out;
}

struct ReadCase {
  const char* name;
  std::string text;
  std::vector<Repo> repositories;
  std::vector<std::string> unparsable;
  // The default lets rows that expect no logged error leave this out.
  std::vector<std::string> errors_logged = {};
};

TEST(RepositoriesFileReader, LineRules) {
  // Rows append their parameters to this link, so each must start with "&".
  const std::string link = "zur://vpm/addRepo?url=https%3A%2F%2Fr.example%2Fi.json";
  // Parameters are decoded before a header is split, so "%3A" can serve as the colon. "+K+:a:b+"
  // decodes to " K :a:b " and splits into the name " K " and the value "a:b ". Among the
  // unparsable links, one has a lower-case "addrepo", one has two url parameters, one has none,
  // and one has a header without a colon. Each such fault rejects the whole line, while an unknown
  // parameter only logs an error.
  const ReadCase cases[] = {
      {"comments and blank lines", "# exported by hand\n\n   \n\t# another\n", {}, {}},
      {"bare address, spaces and a comment", "  https://example.com/index.json   # main one\n",
       {{"https://example.com/index.json", {}}}, {}},
      {"CR LF, and a last line without LF", "https://a.example/one\r\nhttp://b.example/two\r\nhttps://c.example/",
       {{"https://a.example/one", {}}, {"http://b.example/two", {}}, {"https://c.example/", {}}}, {}},
      // U+3000 and U+00A0 are White_Space, which the URL parser would not drop itself.
      {"Unicode White_Space around the line", "\u3000https://a.example/x\u00A0\u2003\n",
       {{"https://a.example/x", {}}}, {}},
      {"a link with headers", link + "&headers%5B%5D=Authorization%3ABearer+t0k&headers%5B%5D=X-Empty%3A\n",
       {{"https://r.example/i.json", {{"Authorization", "Bearer t0k"}, {"X-Empty", ""}}}}, {}},
      {"a repeated header keeps its first place and takes the last value",
       link + "&headers[]=A:1&headers[]=B:2&headers[]=A:3",
       {{"https://r.example/i.json", {{"A", "3"}, {"B", "2"}}}}, {}},
      {"header texts split at the first colon and kept untrimmed", link + "&headers[]=:v&headers[]=+K+:a:b+",
       {{"https://r.example/i.json", {{"", "v"}, {" K ", "a:b "}}}}, {}},
      {"an unknown parameter is logged and passed over", link + "&foo=bar",
       {{"https://r.example/i.json", {}}}, {}, {"Unknown query parameter: foo"}},
      {"unparsable lines are kept trimmed, without their comment",
       "  ftp://files.example/x  # old mirror\n"
       "zur://other/addRepo?url=https://r.example/\n"
       "zur://vpm/addrepo?url=https://r.example/\n"
       "zur://vpm/addRepo?url=https://r.example/&url=https://s.example/\n"
       "zur://vpm/addRepo?headers[]=A:1\n"
       "zur://vpm/addRepo?url=file:///etc/passwd\n"
       "zur://vpm/addRepo?url=https://r.example/&headers[]=NoColon\n"
       "not an address   \n",
       {},
       {"ftp://files.example/x", "zur://other/addRepo?url=https://r.example/",
        "zur://vpm/addrepo?url=https://r.example/",
        "zur://vpm/addRepo?url=https://r.example/&url=https://s.example/", "zur://vpm/addRepo?headers[]=A:1",
        "zur://vpm/addRepo?url=file:///etc/passwd", "zur://vpm/addRepo?url=https://r.example/&headers[]=NoColon",
        "not an address"}},
      {"good and bad lines keep file order", "https://a.example/\nbad one\nhttps://b.example/\nworse\n",
       {{"https://a.example/", {}}, {"https://b.example/", {}}}, {"bad one", "worse"}},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Made inside the loop and before the parse, so a row is compared only with the errors of its
    // own text.
    support::log::CaptureSink logs;
    const auto parsed = parse_repositories_file(c.text);
    EXPECT_EQ(repos_of(parsed), c.repositories);
    EXPECT_EQ(parsed.unparsable_lines, c.unparsable);
    std::vector<std::string> errors;
    for (const auto& r : logs.records()) {
      // Records of other targets or lower levels are passed over and cannot fail a row.
      if (r.target == velmoth_vpm::repositories_file_target && r.level == support::log::Level::Error) {
        errors.push_back(r.message);
      }
    }
    EXPECT_EQ(errors, c.errors_logged);
  }
}

// Without an address the url stays unset, which is how the writer test gets an entry that must not
// be exported.
UserRepoSetting user_repo(std::optional<std::string> url, Headers headers = {}) {
  UserRepoSetting repo;
  repo.local_path = "/env/Repos/x.json";
  // The result is used without a check, so callers must pass an address that parses.
  if (url) repo.url = *support::url::Url::parse(*url);
  for (auto& [n, v] : headers) repo.headers.insert(n, v);
  return repo;
}

// An entry with headers is written as an addRepo link, and one without as a bare address on its
// own line.
TEST(RepositoriesFileWriter, ExactBytesAndReadBack) {
  Settings settings;
  auto& repos = settings.vpm.as_json.user_repos;
  repos.push_back(user_repo("https://a.example/idx?download", {{"A", "1"}, {"B", "x y"}}));
  repos.push_back(user_repo(std::nullopt, {{"A", "1"}}));  // no address: not exported
  repos.push_back(user_repo("HTTPS://Plain.Example"));
  // Encoded twice on purpose of the format: the URL parser turns "ü" into "%C3%BC", and the query
  // encoding then turns each "%" into "%25". In the header value a real "+" must become "%2B",
  // because a bare "+" stands for a space, as in "Bearer+a".
  repos.push_back(user_repo("https://c.example/ü", {{"Authorization", "Bearer a/b+c=="}}));

  const std::string text = settings.export_repositories();
  EXPECT_EQ(text,
            "zur://vpm/addRepo?url=https%3A%2F%2Fa.example%2Fidx%3Fdownload&headers%5B%5D=A%3A1&headers%5B%5D=B%3Ax+y\n"
            "https://plain.example/\n"
            "zur://vpm/addRepo?url=https%3A%2F%2Fc.example%2F%25C3%25BC&headers%5B%5D=Authorization%3ABearer+a%2Fb%2Bc%3D%3D\n");

  const auto parsed = parse_repositories_file(text);
  EXPECT_TRUE(parsed.unparsable_lines.empty());
  // Three of the four entries come back, in their order. Reading undoes only the query encoding,
  // so the last address keeps "%C3%BC".
  EXPECT_EQ(repos_of(parsed), (std::vector<Repo>{{"https://a.example/idx?download", {{"A", "1"}, {"B", "x y"}}},
                                                 {"https://plain.example/", {}},
                                                 {"https://c.example/%C3%BC", {{"Authorization", "Bearer a/b+c=="}}}}));

  // Without repositories the text is empty, with no header line or stray line break.
  EXPECT_EQ(Settings{}.export_repositories(), "");
}

}  // namespace repositories_file_test
