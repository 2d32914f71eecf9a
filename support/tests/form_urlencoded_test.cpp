/*
 * Checks that form-encoded query text is split into decoded name and value pairs, and that pairs
 * are written back as such text. Parsing runs over a table of inputs with expected pairs and once
 * over the query of a parsed link. The last test joins both directions: what the serializer writes
 * must parse to the pairs it was given.
 */
#include <support/url/form_urlencoded.hpp>
#include <support/url/url.hpp>

#include <gtest/gtest.h>

using support::url::FormPair;
using support::url::parse_form_urlencoded;
using support::url::serialize_form_urlencoded;
using support::url::Url;

using Pairs = std::vector<FormPair>;

TEST(FormUrlencodedParse, SplitsDecodesAndKeepsOrder) {
  struct Case {
    std::string_view text;
    Pairs pairs;
  };
  // Plus signs turn into blanks before escapes are decoded: c+d%2B gives "c d+", where the other
  // order would lose the real plus.
  const Case cases[] = {
      {"", {}},
      {"&&", {}},
      {"a=b%20c&&d", {{"a", "b c"}, {"d", ""}}},
      {"download=1&a=b&Download=2", {{"download", "1"}, {"a", "b"}, {"Download", "2"}}},
      {"a+b=c+d%2B", {{"a b", "c d+"}}},
      {"=x&y=", {{"", "x"}, {"y", ""}}},
      {"a=b=c", {{"a", "b=c"}}},
      {"a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      // escapes that are not two hex digits stay as they are
      {"p=%zz%4&q=100%", {{"p", "%zz%4"}, {"q", "100%"}}},
      // bytes that are not UTF-8 become U+FFFD; a byte order mark is kept
      {"k=%FF%C3", {{"k", "\xEF\xBF\xBD\xEF\xBF\xBD"}}},
      {"%EF%BB%BFk=%C3%A9", {{"\xEF\xBB\xBFk", "\xC3\xA9"}}},
      {"url=https%3A%2F%2Fexample.com%2Findex.json&headers%5B%5D=Authorization%3A+Bearer+x",
       {{"url", "https://example.com/index.json"}, {"headers[]", "Authorization: Bearer x"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_form_urlencoded(c.text), c.pairs) << c.text;
}

TEST(FormUrlencodedParse, ReadsTheQueryOfADeepLink) {
  const auto url = Url::parse(
      "zur://vpm/addRepo?url=https%3A%2F%2Fexample.com%2Fvpm.json&headers[]=X-Key:%20a+b");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(parse_form_urlencoded(url->query().value_or("")),
            (Pairs{{"url", "https://example.com/vpm.json"}, {"headers[]", "X-Key: a b"}}));
}

TEST(FormUrlencodedSerialize, EncodesAllButLettersDigitsAndFourMarks) {
  const Pairs pairs = {{"url", "https://example.com/a b"},
                       {"headers[]", "Authorization:Bearer t~!'()"},
                       {"*-._", "\xC3\xA9+&="}};
  EXPECT_EQ(serialize_form_urlencoded(pairs),
            "url=https%3A%2F%2Fexample.com%2Fa+b"
            "&headers%5B%5D=Authorization%3ABearer+t%7E%21%27%28%29"
            "&*-._=%C3%A9%2B%26%3D");
  EXPECT_EQ(serialize_form_urlencoded({}), "");
  // Even an empty pair keeps its equals sign, because text of bare & signs parses to no pairs.
  EXPECT_EQ(serialize_form_urlencoded(Pairs{{"", ""}, {"", ""}}), "=&=");
  // bytes that are not UTF-8 go out as U+FFFD
  EXPECT_EQ(serialize_form_urlencoded(Pairs{{"k", "\xFF"}}), "k=%EF%BF%BD");
}

TEST(FormUrlencodedSerialize, ReadsBackToTheSamePairs) {
  // Written raw, these would read back differently: & and = would split the pair, %41 would become
  // A and + a blank.
  const Pairs pairs = {{"a b", "c&d=e"}, {"%41", "+"}, {"\xE2\x80\xA0", ""}, {"x", "\t\n"}};
  EXPECT_EQ(parse_form_urlencoded(serialize_form_urlencoded(pairs)), pairs);
}
