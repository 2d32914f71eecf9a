/*
 * Fixes the answer PackageManifest::is_unity_compatible gives for a package name, a package
 * version, an optional named editor line and a project's editor version. The table test builds one
 * manifest per row and compares the answer with the row's flag. The second test keeps each
 * manifest fixed and varies just what follows major.minor in the project version. Both build
 * manifests through one helper that sets name, version and unity and leaves the other fields at
 * their defaults, so a row's outcome rests on those three and the project.
 */
#include <velmoth_vpm/version/package_manifest.hpp>

#include <gtest/gtest.h>

#include "../support/version_values.hpp"

#include <optional>
#include <string>

using namespace velmoth_vpm::version;

namespace unity_compatibility_test {

// The version text must parse: value() throws on a failed parse, so a mistyped row stops the test
// instead of being judged with a default version.
PackageManifest manifest(std::string name, std::string_view version, std::optional<PartialUnityVersion> unity) {
  PackageManifest m;
  m.name = std::move(name);
  m.version = Version::parse(version).value();
  m.unity = unity;
  return m;
}

using velmoth_vpm::testing::editor;

// Naming no editor line is not the same as u(2019, 0): for an ordinary package the first accepts
// 5.6.7f1, while the second refuses 2018.4.36f1.
constexpr std::optional<PartialUnityVersion> kNone = std::nullopt;
// Keep minor within 0 to 255: the argument is converted to eight bits at the call, so 256 would
// arrive as 0.
constexpr PartialUnityVersion u(std::uint16_t major, std::uint8_t minor) { return {major, minor}; }

TEST(UnityCompatibility, Table) {
  struct Case {
    std::string name;
    std::string version;
    std::optional<PartialUnityVersion> unity;
    std::string project;
    bool compatible;
  };
  // Rows sit on both sides of each boundary, so a shifted limit fails at least one of them. For
  // example, com.viroze.worlds naming 2022.3 refuses 2022.3.6f1 at 3.4.2 and accepts it at 3.5.0;
  // the resolver with no named line refuses that editor at 0.1.26 and accepts it at 0.1.27 and at
  // 0.0.9.
  const Case cases[] = {
      // SDK 3.0 to 3.4: the 2019 editor only, whatever "unity" says.
      {"com.viroze.worlds", "3.4.2", u(2022, 3), "2019.4.31f1", true},
      {"com.viroze.worlds", "3.4.2", u(2022, 3), "2022.3.6f1", false},
      {"com.viroze.worlds", "3.4.2-beta.1", u(2022, 3), "2019.4.31f1", true},
      {"com.viroze.worlds", "3.4.2-beta.1", kNone, "2022.3.6f1", false},
      {"com.viroze.base", "3.0.0", kNone, "2019.1.0f1", true},
      {"com.viroze.base", "3.0.0", kNone, "2018.4.0f1", false},
      {"com.viroze.avatars", "3.4.99", u(2019, 4), "2020.1.0f1", false},
      // Later SDKs: exactly the editor line they name, or any when they name none.
      {"com.viroze.worlds", "3.5.0", u(2022, 3), "2022.3.6f1", true},
      {"com.viroze.worlds", "3.5.0", u(2022, 3), "2022.3.62f2", true},
      {"com.viroze.worlds", "3.5.0", u(2022, 3), "2019.4.31f1", false},
      {"com.viroze.worlds", "3.5.0", u(2022, 3), "2022.2.1f1", false},
      {"com.viroze.worlds", "3.5.0", u(2022, 3), "6000.0.23f1", false},
      {"com.viroze.avatars", "3.5.0", kNone, "2019.4.31f1", true},
      {"com.viroze.avatars", "3.5.0", kNone, "6000.0.23f1", true},
      {"com.viroze.base", "2.9.0", u(2019, 4), "2019.4.31f1", true},
      {"com.viroze.base", "4.0.0", u(2022, 3), "2022.3.0a1", true},
      // The resolver 0.1.0 to 0.1.26 needs the 2019 editor; later ones follow the general rule.
      {"com.viroze.core.vpm-resolver", "0.1.0", kNone, "2019.4.31f1", true},
      {"com.viroze.core.vpm-resolver", "0.1.26", kNone, "2019.4.31f1", true},
      {"com.viroze.core.vpm-resolver", "0.1.26", kNone, "2022.3.6f1", false},
      {"com.viroze.core.vpm-resolver", "0.1.26", u(2022, 3), "2019.4.31f1", true},
      {"com.viroze.core.vpm-resolver", "0.1.27", kNone, "2022.3.6f1", true},
      {"com.viroze.core.vpm-resolver", "0.1.27", u(2022, 3), "2019.4.31f1", false},
      {"com.viroze.core.vpm-resolver", "0.2.0", u(2019, 0), "2022.3.6f1", true},
      {"com.viroze.core.vpm-resolver", "0.0.9", kNone, "2022.3.6f1", true},
      // Any other package: the project's major.minor is at least the one named.
      {"com.example.tool", "1.0.0", kNone, "5.6.7f1", true},
      {"com.example.tool", "1.0.0", u(2019, 0), "2019.0.0f1", true},
      {"com.example.tool", "1.0.0", u(2019, 0), "2019.4.31f1", true},
      {"com.example.tool", "1.0.0", u(2019, 0), "2022.1.0f1", true},
      {"com.example.tool", "1.0.0", u(2019, 0), "2018.4.36f1", false},
      {"com.example.tool", "1.0.0", u(2022, 3), "2022.3.6f1", true},
      {"com.example.tool", "1.0.0", u(2022, 3), "6000.0.23f1", true},
      {"com.example.tool", "1.0.0", u(2022, 3), "2022.2.21f1", false},
      {"com.example.tool", "1.0.0", u(2022, 3), "2021.3.45f1", false},
      // Revision, channel and increment never count.
      {"com.example.tool", "1.0.0", u(2022, 3), "2022.3.0a1", true},
      {"com.example.tool", "1.0.0", u(2022, 4), "2022.3.62f2", false},
      // Names compare exactly: another letter case follows the general rule.
      {"com.viroze.Worlds", "3.4.2", u(2022, 3), "2022.3.6f1", true},
      {"com.viroze.worlds ", "3.4.2", kNone, "2022.3.6f1", true},
      {"com.viroze.core.VPM-resolver", "0.1.26", kNone, "2022.3.6f1", true},
  };
  for (const auto& c : cases) {
    const auto m = manifest(c.name, c.version, c.unity);
    // A failed EXPECT_EQ lets the loop go on, so one run reports each wrong row. The message is
    // what tells rows apart; std::to_string writes the numbers as digits, where streaming a
    // character-sized integer would print a character.
    EXPECT_EQ(m.is_unity_compatible(editor(c.project)), c.compatible)
        << c.name << "@" << c.version << " unity "
        << (c.unity ? std::to_string(c.unity->major) + "." + std::to_string(c.unity->minor) : "none")
        << " on " << c.project;
  }
}

TEST(UnityCompatibility, RevisionChannelAndIncrementNeverChangeTheAnswer) {
  const char* projects[] = {"2022.3.0a1", "2022.3.62f2", "2022.3.1b9", "2022.3.7p3", "2022.3.22f1c1", "2022.3.5x1"};
  // The packages cover the general, SDK and resolver rules with both outcomes: for 2022.3 the
  // first and third are compatible, the others are not.
  const PackageManifest packages[] = {
      manifest("com.example.tool", "1.0.0", u(2022, 3)),
      manifest("com.example.tool", "1.0.0", u(2022, 4)),
      manifest("com.viroze.worlds", "3.5.0", u(2022, 3)),
      manifest("com.viroze.worlds", "3.4.0", kNone),
      manifest("com.viroze.core.vpm-resolver", "0.1.3", kNone),
  };
  for (const auto& p : packages) {
    // The first project's answer is the reference, so this test proves sameness, not correctness;
    // the table above fixes which answer is right.
    const bool first = p.is_unity_compatible(editor(projects[0]));
    for (const char* project : projects) {
      EXPECT_EQ(p.is_unity_compatible(editor(project)), first) << p.name << "@" << p.version.to_string() << " on " << project;
    }
  }
}

}  // namespace unity_compatibility_test
