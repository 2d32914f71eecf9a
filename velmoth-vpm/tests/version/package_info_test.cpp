// Debug forms of found package versions, as the migration's debug log lists
// them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <support/text/debug.hpp>
#include <velmoth_vpm/version/package_info.hpp>

namespace package_info_test {

using support::text::DebugLayout;
using support::text::debug_string;
using support::url::Url;
using velmoth_vpm::repository::LocalCachedRepository;
using velmoth_vpm::version::PackageInfo;
using velmoth_vpm::version::PackageManifest;
using velmoth_vpm::version::PartialUnityVersion;
using velmoth_vpm::version::Version;
using velmoth_vpm::version::VersionRange;
using velmoth_vpm::version::YankState;

// Leaves some optional fields unset, such as the description and the changelog link, so that the
// golden text shows both the Some and the None form.
PackageManifest full_manifest() {
  PackageManifest m;
  m.name = "com.example.tool";
  m.version = Version(1, 2, 3);
  m.display_name = "Tool";
  m.unity = PartialUnityVersion{2022, 3};
  m.url = Url::parse("https://example.com/tool.zip").value();
  m.vpm_dependencies.insert("com.a", VersionRange::parse("^1.0.0").value());
  // Given with B before A on purpose: the debug form is expected to list the paths sorted, A
  // first.
  m.legacy_folders = {{"Assets/B", std::nullopt}, {"Assets/A", "0a1b"}};
  m.legacy_packages = {"com.old"};
  // The value must be a text that occurs nowhere else in the manifest, since the test searches the
  // whole output for it.
  m.headers.insert("Authorization", "Bearer secret-token");
  m.keywords = {"k"};
  m.license = "MIT";
  m.velmoth.yanked = YankState::reason("broken \"x\"");
  m.velmoth.aliases = {"t"};
  return m;
}

// Sets just the name and version, so the other fields show their defaults.
PackageManifest small_manifest(std::string name) {
  PackageManifest m;
  m.name = std::move(name);
  m.version = Version(1, 0, 0);
  return m;
}

// Either argument may be absent. The URL goes through the parser, so what a source shows is the
// normalised form and not the text passed in.
LocalCachedRepository repository(std::optional<std::string> id, std::optional<std::string> url) {
  LocalCachedRepository repo;
  repo.repo.view.id = std::move(id);
  if (url) repo.repo.view.url = Url::parse(*url).value();
  return repo;
}

// The repository has both an id and a URL here, and the id is what the source shows. A header
// keeps its name while its value becomes <redacted>, without quotes.
TEST(PackageInfoDebug, GoldenFormRedactsHeaderValues) {
  const PackageManifest m = full_manifest();
  const LocalCachedRepository repo = repository("com.viroze.repos.curated", "https://x.org/curated");
  const std::string text = debug_string(PackageInfo::remote(m, repo));
  EXPECT_EQ(text,
            "PackageInfo { json: PackageManifest { name: \"com.example.tool\", version: Version { major: 1, minor: "
            "2, patch: 3, pre: Prerelease(), build: BuildMetadata() }, display_name: Some(\"Tool\"), description: "
            "None, unity: Some(PartialUnityVersion(2022, 3)), url: Some(\"https://example.com/tool.zip\"), "
            "zip_sha_256: None, dependencies: {}, vpm_dependencies: {\"com.a\": VersionRange { comparators: "
            "[ComparatorSet([Caret(PartialVersion { major: Segment(1), minor: Segment(0), patch: Segment(0), pre: "
            "Prerelease(), build: BuildMetadata() })])] }}, legacy_folders: {\"Assets/A\": Some(\"0a1b\"), "
            "\"Assets/B\": None}, legacy_files: {}, legacy_packages: [\"com.old\"], headers: {\"Authorization\": "
            "<redacted>}, changelog_url: None, documentation_url: None, keywords: [\"k\"], license: Some(\"MIT\"), "
            "velmoth: VelmothMeta { yanked: Reason(\"broken \\\"x\\\"\"), aliases: [\"t\"] } }, source: "
            "Remote(\"com.viroze.repos.curated\") }");
  // Separate from the golden comparison so that the secret is still looked for if the expected
  // text is ever changed. The multi-line layout gets the same search because no golden text here
  // covers it with headers present.
  EXPECT_EQ(text.find("secret-token"), std::string::npos);
  EXPECT_EQ(debug_string(PackageInfo::remote(m, repo), DebugLayout::MultiLine).find("secret-token"),
            std::string::npos);
}

TEST(PackageInfoDebug, Sources) {
  const PackageManifest m = small_manifest("a");
  const LocalCachedRepository with_url = repository(std::nullopt, "HTTPS://X.org/index.json");
  const LocalCachedRepository bare = repository(std::nullopt, std::nullopt);
  // Holds backslashes and quotes to show that a local path is escaped like any other text in the
  // debug form.
  const std::filesystem::path windows_folder = "C:\\Users\\me\\Pkg \"1\"";
  struct Case {
    PackageInfo info;
    std::string source;
  };
  const Case cases[] = {
      {PackageInfo::remote(m, with_url), "Remote(\"https://x.org/index.json\")"},
      {PackageInfo::remote(m, bare), "Remote(\"(unknown id)\")"},
      {PackageInfo::local(m, windows_folder), "Local(\"C:\\\\Users\\\\me\\\\Pkg \\\"1\\\"\")"},
  };
  for (const auto& c : cases) {
    const std::string text = debug_string(c.info);
    // The source is the last field, so comparing the end of the text is enough and the manifest in
    // front of it need not be spelled out.
    const std::string tail = ", source: " + c.source + " }";
    // Guards the subtraction below: sizes are unsigned, so a text shorter than the tail would wrap
    // around to a huge start position.
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
  }
}

// An empty reason must stay distinct from no reason: the first shows as Reason("") and the second
// as NoReason.
TEST(PackageInfoDebug, YankStates) {
  PackageManifest m = small_manifest("a");
  const std::filesystem::path folder = "/p";
  struct Case {
    YankState yanked;
    std::string shown;
  };
  const Case cases[] = {
      {YankState::not_yanked(), "yanked: NotYanked"},
      {YankState::no_reason(), "yanked: NoReason"},
      {YankState::reason(""), "yanked: Reason(\"\")"},
  };
  for (const auto& c : cases) {
    // One manifest is reused, and the debug text is made after this assignment in the same round,
    // so it shows the state just set.
    m.velmoth.yanked = c.yanked;
    EXPECT_NE(debug_string(PackageInfo::local(m, folder)).find(c.shown), std::string::npos) << c.shown;
  }
}

// The expected text is put together from the debug forms of the single elements, so only the
// brackets and the separator are tested here, whatever the fields look like. An empty list is a
// bare [].
TEST(PackageInfoDebug, ListForm) {
  const PackageManifest a = small_manifest("a");
  const PackageManifest b = small_manifest("b");
  const std::filesystem::path folder = "/p";
  EXPECT_EQ(debug_string(std::vector<PackageInfo>{}), "[]");
  const std::vector<PackageInfo> two{PackageInfo::local(a, folder), PackageInfo::local(b, folder)};
  EXPECT_EQ(debug_string(two),
            "[" + debug_string(two[0]) + ", " + debug_string(two[1]) + "]");
}

// Pins the layout: four blanks per level and a comma after each entry, the last one included.
// Empty maps, lists and Prerelease() stay on one line, while Local, which holds a value, is opened
// over three.
TEST(PackageInfoDebug, MultiLineForm) {
  const PackageManifest m = small_manifest("a");
  const std::filesystem::path folder = "/p";
  EXPECT_EQ(debug_string(PackageInfo::local(m, folder), DebugLayout::MultiLine),
            "PackageInfo {\n"
            "    json: PackageManifest {\n"
            "        name: \"a\",\n"
            "        version: Version {\n"
            "            major: 1,\n"
            "            minor: 0,\n"
            "            patch: 0,\n"
            "            pre: Prerelease(),\n"
            "            build: BuildMetadata(),\n"
            "        },\n"
            "        display_name: None,\n"
            "        description: None,\n"
            "        unity: None,\n"
            "        url: None,\n"
            "        zip_sha_256: None,\n"
            "        dependencies: {},\n"
            "        vpm_dependencies: {},\n"
            "        legacy_folders: {},\n"
            "        legacy_files: {},\n"
            "        legacy_packages: [],\n"
            "        headers: {},\n"
            "        changelog_url: None,\n"
            "        documentation_url: None,\n"
            "        keywords: [],\n"
            "        license: None,\n"
            "        velmoth: VelmothMeta {\n"
            "            yanked: NotYanked,\n"
            "            aliases: [],\n"
            "        },\n"
            "    },\n"
            "    source: Local(\n"
            "        \"/p\",\n"
            "    ),\n"
            "}");
}

}  // namespace
