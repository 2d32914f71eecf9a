// The public JSON parsing test suite (fixtures/json-test-suite, MIT licence):
// y_ files must be accepted, n_ files refused, i_ files may go either way but
// must neither crash nor hang. Accepted documents must also survive a write
// and a second read unchanged, and reading, skipping and the typed walk must
// give the same outcome (message, place and path) on every file.

#include <support/json/reader.hpp>
#include <support/json/writer.hpp>

#include "json_agreement.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace json = support::json;
namespace fs = std::filesystem;

namespace json_suite_test {

struct SuiteFile {
  std::string name;
  std::string bytes;
};

std::vector<SuiteFile> suite_files(char prefix) {
  std::vector<SuiteFile> out;
  for (const auto& entry : fs::directory_iterator(fs::path(ORVANDEL_FIXTURES) / "json-test-suite" / "test_parsing")) {
    std::string name = entry.path().filename().string();
    if (name.size() < 2 || name[0] != prefix || name[1] != '_') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out.push_back({name, ss.str()});
  }
  std::sort(out.begin(), out.end(), [](const SuiteFile& a, const SuiteFile& b) { return a.name < b.name; });
  return out;
}

bool skips_cleanly(std::string_view bytes) { return json_agreement::skipped(bytes) == "ok"; }

void expect_agreement(const SuiteFile& f) {
  const std::string read = json_agreement::parsed(f.bytes);
  EXPECT_EQ(json_agreement::skipped(f.bytes), read) << f.name;
  EXPECT_EQ(json_agreement::walked(f.bytes), read) << f.name;
}

TEST(JsonTestSuite, AcceptsEveryYFileAndRoundTripsIt) {
  auto files = suite_files('y');
  ASSERT_GT(files.size(), 90u);
  for (const auto& f : files) {
    auto v = json::parse(f.bytes);
    ASSERT_TRUE(v) << f.name << ": " << v.error().to_string();
    EXPECT_TRUE(skips_cleanly(f.bytes)) << f.name;
    expect_agreement(f);
    for (json::Formatter formatter : {json::compact_formatter, json::pretty_formatter,
                                      json::Formatter(json::CrlfJsonFormatter{})}) {
      std::string text = json::to_text(*v, formatter);
      auto again = json::parse(text);
      ASSERT_TRUE(again) << f.name << " written as " << text;
      EXPECT_EQ(*again, *v) << f.name << " written as " << text;
      EXPECT_EQ(json::to_text(*again, formatter), text) << f.name;
    }
  }
}

TEST(JsonTestSuite, RefusesEveryNFile) {
  auto files = suite_files('n');
  ASSERT_GT(files.size(), 180u);
  for (const auto& f : files) {
    auto v = json::parse(f.bytes);
    EXPECT_FALSE(v) << f.name << " was accepted";
    if (!v) {
      EXPECT_TRUE(v.error().has_position()) << f.name;
      EXPECT_FALSE(v.error().message().empty()) << f.name;
    }
    EXPECT_FALSE(skips_cleanly(f.bytes)) << f.name << " was skipped";
    expect_agreement(f);
  }
}

TEST(JsonTestSuite, ImplementationDefinedFilesEndCleanly) {
  auto files = suite_files('i');
  ASSERT_GT(files.size(), 30u);
  for (const auto& f : files) {
    auto v = json::parse(f.bytes);
    expect_agreement(f);
    // Text that is not UTF-8 and lone surrogates never become strings.
    if (f.name.find("utf-8") != std::string::npos || f.name.find("UTF-8_invalid") != std::string::npos ||
        f.name.find("lone") != std::string::npos || f.name.find("latin_1") != std::string::npos ||
        f.name.find("overlong") != std::string::npos || f.name.find("UTF-16") != std::string::npos) {
      EXPECT_FALSE(v) << f.name;
    }
  }
  // Numbers beyond the double range fail, below it become zero; nesting
  // beyond the allowance fails.
  EXPECT_EQ(json::parse("[1.5e999]").error().message(), "number out of range");
  EXPECT_EQ(*json::parse("[-123123e-100000]")->if_array()->at(0).as_f64(), 0.0);
  EXPECT_EQ(json::parse(std::string(500, '[') + std::string(500, ']')).error().message(), "recursion limit exceeded");
}

}  // namespace json_suite_test
