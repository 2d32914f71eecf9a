// The entries of a project's VPM manifest, read from text as the manifest
// loader reads them: the tables under the top-level keys "dependencies" and
// "locked", so every failure shows the key path it would be reported with.

#include <gtest/gtest.h>

#include <string>

#include <support/json/reader.hpp>
#include <velmoth_vpm/version/vpm_dependency.hpp>

namespace vpm_dependency_test {

namespace json = support::json;
using velmoth_vpm::version::DependencyMap;
using velmoth_vpm::version::VersionRange;
using velmoth_vpm::version::VpmDependency;
using velmoth_vpm::version::VpmDependencyMap;
using velmoth_vpm::version::VpmLockedDependency;
using velmoth_vpm::version::VpmLockedMap;

std::string range_text(const VersionRange& r) { return r.to_string(); }

std::string summary(const VpmDependencyMap& table) {
  std::string out;
  for (const auto& [name, entry] : table) out += name + "=" + range_text(entry.version) + ";";
  return out;
}

std::string summary(const DependencyMap& map) {
  std::string out = "{";
  for (const auto& [name, range] : map) out += name + "=" + range_text(range) + ";";
  return out + "}";
}

std::string summary(const VpmLockedMap& table) {
  std::string out;
  for (const auto& [name, entry] : table) {
    out += name + "=" + entry.version.to_string();
    out += entry.dependencies ? summary(*entry.dependencies) : std::string("(no map)");
    out += ";";
  }
  return out;
}

// Reads the manifest's top-level "dependencies" or "locked" with the table
// readers and answers the tables' summary or the failure's full text.
std::string load(const std::string& text) {
  json::Reader r(text);
  std::string out;
  json::Status s = json::read_map(r, [&](json::Reader& r, std::string_view key) -> json::Status {
    if (key == "dependencies") {
      auto table = VpmDependency::deserialize_map(r);
      if (!table) return std::unexpected(std::move(table).error());
      out += summary(*table);
      return {};
    }
    if (key == "locked") {
      auto table = VpmLockedDependency::deserialize_map(r);
      if (!table) return std::unexpected(std::move(table).error());
      out += summary(*table);
      return {};
    }
    return r.skip_value();
  });
  if (!s) return s.error().to_string();
  return out;
}

// One entry named com.a, alone on line 2 from column 10 on.
std::string direct(const std::string& entry) { return "{\"dependencies\": {\n\"com.a\": " + entry + "\n}}"; }
std::string locked(const std::string& entry) { return "{\"locked\": {\n\"com.a\": " + entry + "\n}}"; }

struct Case {
  std::string entry;
  std::string expected;
};

TEST(VpmDependencyRead, DirectEntries) {
  const Case cases[] = {
      // object form; further keys are skipped whatever they hold
      {R"({"version": "^1.0.0"})", "com.a=^1.0.0;"},
      {R"({"x": [{"y": 1}], "version": ">=1.2.0 <2.0.0"})", "com.a=>=1.2.0 <2.0.0;"},
      // positional form
      {R"(["^1.0.0"])", "com.a=^1.0.0;"},
      {R"(  [ "1.0.0" ]  )", "com.a=1.0.0;"},
      // keys keep their letter case
      {R"({"Version": "1.0.0"})", "dependencies.com.a: missing field `version` at line 2 column 29"},
      {R"({})", "dependencies.com.a: missing field `version` at line 2 column 11"},
      // a repeated key fails before its value is looked at
      {R"({"version": "1.0.0", "version": "^2.0.0"})",
       "dependencies.com.a: duplicate field `version` at line 2 column 39"},
      {R"({"version": "1.0.0", "version": [)", "dependencies.com.a: duplicate field `version` at line 2 column 39"},
      {R"([])",
       "dependencies.com.a: invalid length 0, expected struct VpmDependency with 1 element at line 2 column 11"},
      {R"(["^1.0.0", "^2.0.0"])", "dependencies.com.a: trailing characters at line 2 column 21"},
      {R"(["^1.0.0",])", "dependencies.com.a: trailing comma at line 2 column 20"},
      {R"("^1.0.0")",
       "dependencies.com.a: invalid type: string \"^1.0.0\", expected struct VpmDependency at line 2 column 17"},
      {R"(null)", "dependencies.com.a: invalid type: null, expected struct VpmDependency at line 2 column 13"},
      {R"(12)", "dependencies.com.a: invalid type: integer `12`, expected struct VpmDependency at line 2 column 11"},
      {R"({"version": 1})",
       "dependencies.com.a.version: invalid type: integer `1`, expected valid version range at line 2 column 22"},
      {R"({"version": null})",
       "dependencies.com.a.version: invalid type: null, expected valid version range at line 2 column 25"},
      // the range grammar's own reason is not part of the message
      {R"({"version": ">>1"})",
       "dependencies.com.a.version: invalid value: string \">>1\", expected valid version range at line 2 column "
       "26"},
      {R"([">>1"])",
       "dependencies.com.a[0]: invalid value: string \">>1\", expected valid version range at line 2 column 15"},
      {R"({"version" "^1.0.0"})", "dependencies.com.a.version: expected `:` at line 2 column 21"},
  };
  for (const auto& c : cases) EXPECT_EQ(load(direct(c.entry)), c.expected) << c.entry;
}

TEST(VpmDependencyRead, LockedEntries) {
  const Case cases[] = {
      // no map, a null map and an empty map: the first two are the same value
      {R"({"version": "1.0.0"})", "com.a=1.0.0(no map);"},
      {R"({"version": "1.0.0", "dependencies": null})", "com.a=1.0.0(no map);"},
      {R"({"version": "1.0.0", "dependencies": {}})", "com.a=1.0.0{};"},
      {R"({"dependencies": {"b": "^2"}, "version": "1.0.0-beta.1+build.5", "other": {"x": [1]}})",
       "com.a=1.0.0-beta.1+build.5{b=^2;};"},
      // a repeated dependency keeps its first place and takes its last range
      {R"({"version": "1.0.0", "dependencies": {"a": "^1", "b": "^2", "a": "^3"}})", "com.a=1.0.0{a=^3;b=^2;};"},
      // positional forms
      {R"(["1.0.0"])", "com.a=1.0.0(no map);"},
      {R"(["1.0.0", null])", "com.a=1.0.0(no map);"},
      {R"(["1.0.0", {"b": "1.2.3"}])", "com.a=1.0.0{b=1.2.3;};"},
      {R"([])",
       "locked.com.a: invalid length 0, expected struct VpmLockedDependency with 2 elements at line 2 column 11"},
      {R"(["1.0.0", null, 3])", "locked.com.a: trailing characters at line 2 column 26"},
      // the repeat fails even when the first "dependencies" was null
      {R"({"version": "1.0.0", "dependencies": null, "dependencies": {}})",
       "locked.com.a: duplicate field `dependencies` at line 2 column 66"},
      {R"({"version": "1.0.0", "version": "1.0.0"})", "locked.com.a: duplicate field `version` at line 2 column 39"},
      {R"({"dependencies": {}})", "locked.com.a: missing field `version` at line 2 column 29"},
      // a failure inside a member is reported before the missing version
      {R"({"dependencies": {"b": 1}})",
       "locked.com.a.dependencies.b: invalid type: integer `1`, expected valid version range at line 2 column 33"},
      {R"({"version": "1.0"})",
       "locked.com.a.version: invalid value: string \"1.0\", expected valid version at line 2 column 26"},
      {R"({"version": "1.0.0 "})",
       "locked.com.a.version: invalid value: string \"1.0.0 \", expected valid version at line 2 column 29"},
      {R"({"version": 1.5})",
       "locked.com.a.version: invalid type: floating point `1.5`, expected valid version at line 2 column 24"},
      {R"({"version": "1.0.0", "dependencies": 5})",
       "locked.com.a.dependencies: invalid type: integer `5`, expected a map at line 2 column 47"},
      {R"({"version": "1.0.0", "dependencies": []})",
       "locked.com.a.dependencies: invalid type: sequence, expected a map at line 2 column 46"},
      {R"({"version": "1.0.0", "dependencies": nul})", "locked.com.a.dependencies: expected ident at line 2 column 50"},
      {R"({"version": "1.0.0", "dependencies": {"b": ">>1"}})",
       "locked.com.a.dependencies.b: invalid value: string \">>1\", expected valid version range at line 2 column "
       "57"},
      {R"("1.0.0")",
       "locked.com.a: invalid type: string \"1.0.0\", expected struct VpmLockedDependency at line 2 column 16"},
      {R"(true)", "locked.com.a: invalid type: boolean `true`, expected struct VpmLockedDependency at line 2 column 13"},
  };
  for (const auto& c : cases) EXPECT_EQ(load(locked(c.entry)), c.expected) << c.entry;
}

TEST(VpmDependencyRead, Tables) {
  const Case cases[] = {
      {R"({"dependencies": {}, "locked": {}})", ""},
      {R"({"dependencies": {"": {"version": "1.0.0"}}})", "=1.0.0;"},
      // a repeated package keeps its first place and takes its last entry
      {R"({"dependencies": {"p": ["1.0.0"], "q": ["2.0.0"], "p": ["3.0.0"]}})", "p=3.0.0;q=2.0.0;"},
      {R"({"locked": {"p": ["1.0.0"], "q": ["2.0.0"], "p": ["3.0.0", {}]}})",
       "p=3.0.0{};q=2.0.0(no map);"},
      {R"({"dependencies": null})", "dependencies: invalid type: null, expected a map at line 1 column 21"},
      {R"({"dependencies": []})", "dependencies: invalid type: sequence, expected a map at line 1 column 17"},
      {R"({"locked": "x"})", "locked: invalid type: string \"x\", expected a map at line 1 column 14"},
      // one refused entry fails the whole table
      {R"({"dependencies": {"a": ["1.0.0"], "b": ["2.0.0"], "c": [">>1"]}})",
       "dependencies.c[0]: invalid value: string \">>1\", expected valid version range at line 1 column 61"},
  };
  for (const auto& c : cases) EXPECT_EQ(load(c.entry), c.expected) << c.entry;
}

TEST(VpmDependencyRead, EntryReaderConsumesExactlyOneValue) {
  const std::string text = R"(  {"version": "^1.0.0"}  ,)";
  json::Reader r(text);
  auto entry = VpmDependency::deserialize(r);
  ASSERT_TRUE(entry.has_value()) << entry.error().to_string();
  EXPECT_EQ(entry->version.to_string(), "^1.0.0");
  EXPECT_EQ(r.peek_byte(), ',');

  json::Reader empty("   ");
  auto eof = VpmLockedDependency::deserialize(empty);
  ASSERT_FALSE(eof.has_value());
  EXPECT_EQ(eof.error().message(), "EOF while parsing a value");
}

TEST(VpmDependencyRead, NoMapAndEmptyMapStayDifferentValues) {
  const VpmLockedDependency none{velmoth_vpm::version::Version(1, 0, 0), std::nullopt};
  const VpmLockedDependency empty{velmoth_vpm::version::Version(1, 0, 0), DependencyMap{}};
  EXPECT_NE(none, empty);
}

}  // namespace
