/*
 * Tests the URL parser against the web-platform-tests data files and against hand-written cases.
 * The helpers load a JSON fixture and read its members leniently, and the data-driven tests walk
 * the cases, collect mismatches and pin the number of cases, so a damaged fixture cannot pass by
 * being empty. The other tests cover the error texts, the parts of a parsed URL, equality, and
 * which hosts count as local or private. One test compares the normal parse with the plain state
 * machine over many generated inputs, so that both give the same result.
 */
#include <support/json/reader.hpp>
#include <support/url/url.hpp>

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using support::url::Domain;
using support::url::EmptyHost;
using support::url::Host;
using support::url::Ipv4Address;
using support::url::Ipv6Address;
using support::url::OpaqueHost;
using support::url::ParseError;
using support::url::Url;

namespace url_test {

using Json = support::json::Value;

// Reports a missing or malformed fixture as a test failure but still returns an empty array, so
// callers can dereference if_array() without a check. Their fixed case counts then fail too.
Json load_fixture(const std::string& name) {
  std::ifstream in(std::string(ORVANDEL_FIXTURES) + "/wpt-url/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  auto doc = support::json::parse(ss.str());
  // A file that could not be opened has its fail bit set without end-of-file, so neither condition
  // holds.
  EXPECT_TRUE(in.good() || in.eof()) << name;
  EXPECT_TRUE(doc.has_value()) << name << ": " << (doc ? "" : doc.error().to_string());
  EXPECT_TRUE(doc && doc->is_array()) << name;
  return doc && doc->is_array() ? std::move(*doc) : Json(support::json::Array{});
}

// A null pointer means that the key is absent or the value is no object. A key whose value is JSON
// null gives a pointer to that null value, and the callers rely on the difference.
const Json* find(const Json& object, std::string_view key) {
  return object.is_object() ? object.if_object()->find(key) : nullptr;
}

// Gives an empty string for an absent key and for a value that is not a string. Where that
// matters, call find first.
std::string text_of(const Json& object, std::string_view key) {
  const Json* v = find(object, key);
  return v != nullptr && v->is_string() ? v->if_string()->str() : std::string();
}

// Lower-cased scheme-like prefix of an input after the outer blanks the
// parser drops, for the rule that no skipped case may be an http, https or
// file URL.
std::string scheme_prefix(std::string_view input) {
  std::string clean;
  for (char c : input) {
    if (c != '\t' && c != '\n' && c != '\r') clean += c;
  }
  std::size_t i = 0;
  while (i < clean.size() && static_cast<unsigned char>(clean[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < clean.size() && clean[i] != ':'; ++i) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes from 0x80 up would be where char is signed.
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(clean[i])));
  }
  return scheme;
}

// Cases of urltestdata.json that this parser does not meet, each with the
// reason; none at present. Keys are the inputs exactly as in the data.
const std::map<std::string, std::string>& known_differences() {
  // Static, so the returned reference stays valid for the callers that compare its iterators.
  static const std::map<std::string, std::string> skips = {};
  return skips;
}

// ---------------------------------------------------------------------------

TEST(WptUrlData, EveryCaseWithoutBaseParsesAsExpected) {
  const Json doc = load_fixture("urltestdata.json");
  int total = 0;
  int passed = 0;
  int skipped = 0;
  for (const Json& c : *doc.if_array()) {
    if (!c.is_object()) continue;  // comment lines
    const Json* base = find(c, "base");
    // Keeps only cases whose base is present and null. An absent base and a base URL are both
    // passed over, and neither counts towards the total.
    if (base == nullptr || !base->is_null()) continue;
    ++total;
    const std::string input = text_of(c, "input");
    const Json* failure = find(c, "failure");
    // An absent failure member means that the input must parse.
    const bool must_fail = failure != nullptr && failure->as_bool().value_or(false);

    // Mismatches are collected before anything is reported, because a listed difference is
    // expected to have some.
    std::vector<std::string> problems;
    const auto url = Url::parse(input);
    if (must_fail) {
      if (url) problems.push_back("parsed as " + url->href() + " but must fail");
    } else if (!url) {
      problems.push_back(fmt::format("failed with \"{}\"", url.error()));
    } else {
      // The parser gives no port for a scheme's default one, and the data writes that as an empty
      // string.
      const std::string port = url->port() ? std::to_string(*url->port()) : "";
      const std::string host = url->hostname() + (port.empty() ? "" : ":" + port);
      // The data uses an empty search both for no query and for a bare "?", so both are folded
      // into "" here. The difference still shows in href. The fragment is treated the same way.
      const std::string search = url->query() && !url->query()->empty()
                                     ? "?" + std::string(*url->query()) : "";
      const std::string hash = url->fragment() && !url->fragment()->empty()
                                   ? "#" + std::string(*url->fragment()) : "";
      const std::pair<const char*, std::string> parts[] = {
          {"href", url->href()},
          {"protocol", std::string(url->scheme()) + ":"},
          {"username", std::string(url->username())},
          {"password", std::string(url->password())},
          {"host", host},
          {"hostname", url->hostname()},
          {"port", port},
          {"pathname", std::string(url->path())},
          {"search", search},
          {"hash", hash},
      };
      for (const auto& [key, got] : parts) {
        // Members that the case does not state are skipped; otherwise text_of would turn them into
        // an expected empty string.
        if (find(c, key) == nullptr) continue;
        const std::string want = text_of(c, key);
        if (got != want) problems.push_back(fmt::format("{} is \"{}\", expected \"{}\"", key, got, want));
      }
    }

    const auto skip = known_differences().find(input);
    if (skip != known_differences().end()) {
      ++skipped;
      // A listed difference that now passes is a failure, so outdated entries have to be removed
      // from the list.
      EXPECT_FALSE(problems.empty()) << "listed as a known difference but passes: " << input;
      continue;
    }
    if (problems.empty()) {
      ++passed;
    } else {
      for (const auto& p : problems) ADD_FAILURE() << "input \"" << input << "\": " << p;
    }
  }
  fmt::print("urltestdata.json: {} of {} cases with a null base pass, {} known differences\n",
             passed, total, skipped);
  // Pins the number of cases, so a fixture that lost cases, or a filter that drops too many, is
  // noticed. Change it together with the data.
  EXPECT_EQ(total, 555);
  EXPECT_EQ(passed + skipped, total);
}

// Each input is placed as the host of an https URL. A null output means that the URL must be
// refused; otherwise the host name must equal the output exactly.
TEST(WptUrlData, EveryToAsciiHostCaseConvertsAsExpected) {
  const Json doc = load_fixture("toascii.json");
  int total = 0;
  int passed = 0;
  for (const Json& c : *doc.if_array()) {
    if (!c.is_object()) continue;
    ++total;
    const std::string input = text_of(c, "input");
    const Json* output = find(c, "output");
    // Ends the test if a case has no output member, because the pointer is dereferenced below.
    ASSERT_NE(output, nullptr) << input;
    // As a host of a special URL, where the conversion applies.
    const auto url = Url::parse("https://" + input + "/x");
    std::string problem;
    if (output->is_null()) {
      if (url) problem = "gave " + url->href() + " but must fail";
    } else if (!url) {
      problem = fmt::format("failed with \"{}\"", url.error());
    } else if (!output->is_string() || url->hostname() != *output->if_string() || url->path() != "/x") {
      problem = "gave " + url->href();
    }
    if (problem.empty()) {
      ++passed;
    } else {
      ADD_FAILURE() << "host \"" << input << "\": " << problem;
    }
  }
  EXPECT_EQ(total, 87);
  EXPECT_EQ(passed, total);
}

TEST(UrlHost, MappingsOfUnicode15Point1HoldWhateverTheIcuTable) {
  // Each host written with the changed character converts as written with
  // what the newer table maps it to.
  const std::pair<const char*, const char*> same[] = {
      {"\xE1\xBA\x9E.com", "\xC3\x9F.com"},                  // U+1E9E to U+00DF
      {"\xE1\x82\xA0\xE1\x83\x85.ge", "\xE2\xB4\x80\xE2\xB4\xA5.ge"},  // U+10A0, U+10C5 to U+2D00, U+2D25
      {"\xE2\x84\xB2x.com", "\xE2\x85\x8Ex.com"},            // U+2132 to U+214E
      {"\xF0\xAF\xA6\xBF.jp", "\xE4\x97\x97.jp"},            // U+2F9BF to U+45D7
      {"a\xF0\x9D\x85\xB3\xE3\x85\xA4" "b.com", "ab.com"},      // U+1D173, U+3164 dropped
  };
  // Two parses are compared instead of a fixed ASCII form, so each pair states only that the two
  // spellings name the same host.
  for (const auto& [written, mapped] : same) {
    SCOPED_TRACE(written);
    const auto a = Url::parse(std::string("https://") + written + "/");
    const auto b = Url::parse(std::string("https://") + mapped + "/");
    // Both must parse before their host names are read; two failures would prove nothing.
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(a->hostname(), b->hostname());
  }
}

// Guards entries added to the list later; while it is empty the loop has nothing to check. Each
// entry also needs a reason.
TEST(WptUrlData, KnownDifferencesAreNoHttpHttpsOrFileUrls) {
  for (const auto& [input, reason] : known_differences()) {
    const std::string scheme = scheme_prefix(input);
    EXPECT_TRUE(scheme != "http" && scheme != "https" && scheme != "file") << input;
    EXPECT_FALSE(reason.empty()) << input;
  }
}

// The same input is placed in the query and in the fragment, and both must give the same encoded
// text. The fixture lists outputs by encoding name, and only the utf-8 one is read.
TEST(WptUrlData, QueryAndFragmentArePercentEncodedAsUtf8) {
  const Json doc = load_fixture("percent-encoding.json");
  int total = 0;
  for (const Json& c : *doc.if_array()) {
    if (!c.is_object()) continue;
    const std::string input = text_of(c, "input");
    const Json* output = find(c, "output");
    ASSERT_NE(output, nullptr);
    const std::string want = text_of(*output, "utf-8");
    const auto url = Url::parse("https://doesnotmatter.invalid/?" + input + "#" + input);
    ASSERT_TRUE(url.has_value()) << input;
    // Compares an optional with a string, so an absent query is unequal even to an empty expected
    // text.
    EXPECT_EQ(url->query(), want) << input;
    EXPECT_EQ(url->fragment(), want) << input;
    ++total;
  }
  EXPECT_EQ(total, 7);
}

// ---------------------------------------------------------------------------

TEST(UrlParseError, EachTextHasAnInputThatProducesIt) {
  struct Case {
    ParseError error;
    std::string_view text;
    std::vector<std::string_view> inputs;
  };
  // Many inputs lie just past a limit: port 65536 is one above the 16-bit maximum, and 0x100000000
  // is one above the largest IPv4 address. In foo.09 the last label is numeric, so the host must
  // be an IPv4 address, which it cannot be. A host of only U+00AD becomes empty in the domain
  // mapping and counts as an invalid international name, not as an empty host.
  const Case cases[] = {
      {ParseError::EmptyHost, "empty host", {"https://", "http://user@/path", "http://:8080/", "sc://:1/"}},
      {ParseError::InvalidInternationalDomainName, "invalid international domain name",
       {"https://%EF%BF%BD/", "https://xn--a.\xC3\x9F/", "https://\xC2\xAD/", "https://a\xE2\x80\x8D" "b/"}},
      {ParseError::InvalidPort, "invalid port number",
       {"http://example.com:65536/", "http://example.com:8a/", "http://example.com:-1/",
        "sc://h:99999999999999999999/"}},
      {ParseError::InvalidIpv4Address, "invalid IPv4 address",
       {"http://256.0.0.1/", "http://1.2.3.4.5/", "http://0x100000000/", "http://foo.09/"}},
      {ParseError::InvalidIpv6Address, "invalid IPv6 address",
       {"http://[1::2::3]/", "http://[::1/", "http://[1:2:3:4:5:6:7:8:9]/", "sc://[::1.2.3]/"}},
      {ParseError::InvalidDomainCharacter, "invalid domain character",
       {"http://a b/", "http://a%25b/", "http://exa<mple/", "sc://a^b/"}},
      {ParseError::RelativeUrlWithoutBase, "relative URL without a base",
       {"", "  \t ", "/path/only", "example.com", "1http://x/"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(c.error), c.text);
    // The fmt formatter and to_string have to give the same text.
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
    for (auto input : c.inputs) {
      const auto url = Url::parse(input);
      // The error is read next, which is only allowed when parsing failed.
      ASSERT_FALSE(url.has_value()) << input;
      EXPECT_EQ(url.error(), c.error) << input << " gave " << to_string(url.error());
    }
  }
  // Only the text is checked here; the input that produces this error takes a mapping of over 4
  // GiB and has its own test.
  EXPECT_EQ(to_string(ParseError::Overflow), "URLs more than 4 GB are not supported");
}

TEST(UrlParseError, TextsOverFourGibibytesAreRefused) {
  // A real input of 4 GiB + 1 page, mapped without backing store: only the
  // first page is ever touched.
  const std::size_t size = (std::size_t{1} << 32) + 4096;
  // Anonymous pages read as zeros and take memory only once touched, and MAP_NORESERVE avoids
  // reserving swap for the full size. The parser has to refuse by length alone; scanning the text
  // would touch every page.
  void* mem = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  auto* bytes = static_cast<char*>(mem);
  // Copies the 20 characters of the URL without the terminating NUL, so the text starts like a
  // valid URL and only its length is wrong.
  std::memcpy(bytes, "https://example.com/", 20);
  const auto url = Url::parse(std::string_view(bytes, size));
  // Unmapped before the assertions, because a failing ASSERT returns from the test and would leave
  // the mapping behind.
  munmap(mem, size);
  ASSERT_FALSE(url.has_value());
  EXPECT_EQ(url.error(), ParseError::Overflow);
  EXPECT_EQ(fmt::format("{}", url.error()), "URLs more than 4 GB are not supported");
}

// ---------------------------------------------------------------------------

TEST(UrlParts, HostKindsAndOptionalParts) {
  // Optional members keep absent and empty apart: "/a?" has an empty query, while "/a" has none.
  // In the same way EmptyHost, as in file URLs, differs from no host at all, as in mailto.
  struct Case {
    std::string_view input;
    std::optional<Host> host;
    std::optional<std::uint16_t> port;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
  };
  const Case cases[] = {
      {"HTTPS://Example.COM:443", Domain{"example.com"}, std::nullopt, "/", std::nullopt, std::nullopt},
      {"http://0x7f.1:8080/a?", Ipv4Address{0x7F000001}, 8080, "/a", "", std::nullopt},
      {"http://[::FFFF:1.2.3.4]/#", Ipv6Address{{0, 0, 0, 0, 0, 0xFFFF, 0x0102, 0x0304}}, std::nullopt,
       "/", std::nullopt, ""},
      // zur links: a non-special scheme, so the host keeps its letter case
      {"ZUR://VPM/addRepo?url=https%3A%2F%2Fx#f", OpaqueHost{"VPM"}, std::nullopt, "/addRepo",
       "url=https%3A%2F%2Fx", "f"},
      {"file:///C:/x/../y", EmptyHost{}, std::nullopt, "/C:/y", std::nullopt, std::nullopt},
      {"file://localhost/etc", EmptyHost{}, std::nullopt, "/etc", std::nullopt, std::nullopt},
      {"mailto:someone@example.com", std::nullopt, std::nullopt, "someone@example.com", std::nullopt,
       std::nullopt},
      {"sc:/a/b", std::nullopt, std::nullopt, "/a/b", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto url = Url::parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->host(), c.host) << c.input;
    EXPECT_EQ(url->port(), c.port) << c.input;
    EXPECT_EQ(url->path(), c.path) << c.input;
    EXPECT_EQ(url->query(), c.query) << c.input;
    EXPECT_EQ(url->fragment(), c.fragment) << c.input;
  }
  const auto zur = Url::parse("ZUR://VPM/addRepo");
  EXPECT_EQ(zur->scheme(), "zur");
  EXPECT_FALSE(zur->is_special());
  EXPECT_TRUE(Url::parse("mailto:x")->has_opaque_path());
  EXPECT_FALSE(Url::parse("https://x")->has_opaque_path());
  // Two runs of two zero pieces are equally long, and the first one is shortened to "::", while
  // the second is written out as 0:0.
  EXPECT_EQ(to_string(Host{Ipv6Address{{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}}}), "[2001:db8::1:0:0:1]");
}

// Outer blanks, letter case of scheme and host, the default port and dot segments do not count:
// /a/./b/../c resolves to /a/c, so both inputs are one URL.
TEST(UrlParts, EqualityAndTextAreTheNormalisedSerialisation) {
  const auto a = Url::parse("  HTTPS://Example.COM:443/a/./b/../c  ");
  const auto b = Url::parse("https://example.com/a/c");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(a->href(), "https://example.com/a/c");
  EXPECT_EQ(a->to_string(), a->href());
  EXPECT_EQ(fmt::format("<{}>", *a), "<https://example.com/a/c>");
  // a query, even an empty one, and a trailing slash make another URL
  EXPECT_NE(*b, *Url::parse("https://example.com/a/c?"));
  // Path segments are compared exactly, so the trailing slash, which adds an empty last segment,
  // makes a difference.
  EXPECT_NE(*b, *Url::parse("https://example.com/a/c/"));
  // invalid UTF-8 is read as U+FFFD
  EXPECT_EQ(Url::parse("https://x/\xFF\xC3")->path(), "/%EF%BF%BD%EF%BF%BD");
}

// Every part of a parse result, for comparing two parses.
std::string parts_of(const std::expected<Url, support::url::ParseError>& url) {
  // A refusal also becomes text, so two parses that fail match only if they give the same error.
  if (!url) return fmt::format("error {}", url.error());
  const auto host = url->host();
  // Includes the index of the host's alternative, because a domain and an opaque host can print
  // the same text. An absent port is shown as -1, which no 16-bit port can be, and absent query
  // and fragment get a marker, which keeps them apart from empty ones.
  return fmt::format("{}|{}|{}|{}|{}|{}|{}|{}|{}|{}|{}", url->href(), url->scheme(), url->username(), url->password(),
                     host ? fmt::format("{}:{}", host->index(), *host) : "none", url->hostname(),
                     url->port() ? *url->port() : -1, url->path(), url->query().value_or("<none>"),
                     url->fragment().value_or("<none>"), url->has_opaque_path());
}

TEST(UrlParts, NormalUrlsReadAsTheStateMachineReadsThem) {
  // Inputs at the edges of what is read without the state machine, and each
  // WPT input, must come out exactly as the state machine reads them.
  std::vector<std::string> inputs = {
      "https://example.com/a/b.zip", "https://example.com", "http://example.com?q", "https://example.com#f",
      "https://a.b-c.example/x?y=1&z=%41#frag#more", "https://example.com/a/./b", "https://example.com/a/..",
      "https://example.com/%2e/b", "https://example.com/a/.%2E", "https://example.com/.well-known/x",
      "https://example.com/a..b/...", "https://Example.com/", "HTTPS://example.com/", "https://example.com:443/",
      "https://example.com:8443/", "https://user:pw@example.com/", "https://xn--nxasmq6b.com/", "https://1.2.3.4/",
      "https://example.123/", "https://example.0x1f/", "https://example.com./", "https://a..b/",
      "https://example.com/a b", "https://example.com/a^b", "https://example.com/a`b", "https://example.com/{x}",
      "https://example.com/a\\b", "https://example.com/?a'b", "https://example.com/?a`b", "https://example.com/#a`b",
      "https://example.com/#a'b", " https://example.com/", "https://example.com/\t", "https://exa\nmple.com/",
      "https://example.com/\xc3\xa9", "https://", "https:///x", "https:/x", "https://-.example/", "http://a/",
      "https://example.com/a%2", "https://example.com/a%2?e", "https://example.com/a/.", "https://example.com/./",
      "https://example.com//..", "https://example.com/a/..?q", "https://example.com/.#f", "https://a.xn--b/",
      "https://xn--a.b/", "https://a.b1/", "https://a.1b/", "https://a.b?q/..", "https://a.b#/./",
  };
  // Long paths, read sixteen bytes at a time, with each byte the path
  // treats apart at every place of a block and at the edges between blocks.
  for (const char c : std::string_view("\"#<>?`{}^\\/%. \x1F\x7F\x80!~\0", 20)) {
    // Positions 0 to 39 reach into the third block of sixteen bytes. The explicit length 20 of the
    // character list is needed to include its final NUL.
    for (std::size_t at = 0; at < 40; ++at) {
      std::string path(44, 'a');
      path[at] = c;
      inputs.push_back("https://example.com/" + path);
      // The same path cut right after the tested byte, so that it is also the last one: at 16 the
      // path is 17 bytes long and the byte stands alone in the second block.
      inputs.push_back("https://example.com/" + path.substr(0, at + 1));
    }
  }
  // Segments that are, or only begin like, dot segments, at every place of
  // a block, the path's end included.
  for (const std::string_view segment : {"/./", "/../", "/.", "/..", "/.x/", "/..x", "/...", "/.?q", "/..#f"}) {
    // The list pairs true dot segments with near misses such as "/..x" and "/...", which must stay
    // in the path. Those followed by "?" or "#" end the path early and are still dot segments.
    for (std::size_t at = 0; at < 40; ++at) {
      std::string path(44, 'a');
      // Inserting makes the path longer instead of overwriting it, so letters always follow the
      // segment in the first input; the second input ends with the segment.
      path.insert(at, segment);
      inputs.push_back("https://example.com/" + path);
      inputs.push_back("https://example.com/" + path.substr(0, at + segment.size()));
    }
  }
  // The removed segment is longer than two blocks, so going back to its start crosses block edges.
  // The next input does this with the dots percent-encoded in mixed case.
  inputs.push_back("https://example.com/" + std::string(35, 'a') + "/../" + std::string(20, 'b'));
  inputs.push_back("https://example.com/" + std::string(30, 'a') + "/%2E%2e/" + std::string(20, 'b'));
  const Json doc = load_fixture("urltestdata.json");
  for (const Json& c : *doc.if_array()) {
    // Takes all inputs, also those meant for use with a base: here only agreement counts, and a
    // shared refusal is agreement.
    if (c.is_object()) inputs.push_back(text_of(c, "input"));
  }
  for (const auto& input : inputs) {
    EXPECT_EQ(parts_of(Url::parse(input)), parts_of(support::url::detail::parse_by_state_machine(input))) << input;
  }
}

TEST(UrlHost, LocalAndPrivateHostsAreKnownByTheirText) {
  const struct {
    const char* url;
    bool local;
  } cases[] = {
      {"http://127.0.0.1/", true},
      {"http://127.8.9.1:8080/", true},
      {"http://0x7f.1/", true},
      {"http://10.1.2.3/", true},
      {"http://172.16.0.1/", true},
      {"http://172.31.255.255/", true},
      {"http://172.32.0.1/", false},
      {"http://192.168.1.1/", true},
      {"http://169.254.169.254/", true},
      {"http://0.0.0.0/", true},
      {"http://8.8.8.8/", false},
      {"http://11.0.0.1/", false},
      {"http://[::1]/", true},
      {"http://[::]/", true},
      {"http://[fe80::1]/", true},
      {"http://[febf::1]/", true},
      {"http://[fec0::1]/", false},
      {"http://[fd00::1]/", true},
      {"http://[::ffff:192.168.0.1]/", true},
      {"http://[::ffff:8.8.8.8]/", false},
      {"http://[2001:db8::1]/", false},
      // The shared address space of carrier NAT and overlay networks, and
      // the benchmarking networks, to their last address and no further.
      {"http://100.64.0.1/", true},
      {"http://100.127.255.255/", true},
      {"http://100.63.255.255/", false},
      {"http://100.128.0.0/", false},
      {"http://198.18.0.1/", true},
      {"http://198.19.255.255/", true},
      {"http://198.17.255.255/", false},
      {"http://198.20.0.0/", false},
      {"http://[::ffff:100.64.1.2]/", true},
      // IPv4-compatible and NAT64 forms, by their IPv4 part.
      {"http://[::127.0.0.1]/", true},
      {"http://[::10.0.0.1]/", true},
      {"http://[::100.100.1.1]/", true},
      {"http://[::8.8.8.8]/", false},
      {"http://[64:ff9b::127.0.0.1]/", true},
      {"http://[64:ff9b::a9fe:a9fe]/", true},
      {"http://[64:ff9b::192.168.0.1]/", true},
      {"http://[64:ff9b::100.64.0.1]/", true},
      {"http://[64:ff9b::8.8.8.8]/", false},
      {"http://[64:ff9b:0:0:0:1:7f00:1]/", false},
      {"http://localhost/", true},
      {"http://LOCALHOST./", true},
      {"http://api.localhost/", true},
      {"http://localhost.example/", false},
      {"http://example.com/", false},
      {"sc://127.0.0.1/", false},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.url);
    ASSERT_TRUE(url) << c.url;
    const std::optional<Host> host = url->host();
    // Each URL here must have a host, since the check below takes the host and not the URL.
    ASSERT_TRUE(host.has_value()) << c.url;
    EXPECT_EQ(host.has_value() && support::url::is_local_or_private(*host), c.local) << c.url;
  }
}

}  // namespace url_test
