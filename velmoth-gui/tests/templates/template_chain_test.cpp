// Following template bases: the built-in ids and their version bands, blank,
// legacy folder names (and the ones refused), chains of file templates with
// their packages merged, and chains that do not end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include <velmoth_vpm/version/range.hpp>
#include <velmoth_vpm/version/version.hpp>

#include <orvandel/templates/base_projects.hpp>
#include <orvandel/templates/template_chain.hpp>

namespace template_chain_test {

namespace tpl = orvandel::templates;
using velmoth_vpm::version::UnityVersion;
using velmoth_vpm::version::VersionRange;

// Both ids do double duty: tests resolve them or name them as a base, and base_text hands them to
// base_project_archive to find out which archive came back.
constexpr std::string_view kWorlds = "com.quenwick7.velmoth.viroze.worlds";
constexpr std::string_view kAvatars = "com.quenwick7.velmoth.viroze.avatars";
// The trailing dot belongs to the prefix, so a folder name is appended to it directly.
constexpr std::string_view kLegacy = "com.quenwick7.velmoth.zur.";

// Text that does not parse becomes a default UnityVersion without a test failure, so a misspelt
// version shows up later as an unexpected base.
UnityVersion unity(std::string_view text) { return UnityVersion::parse(text).value_or(UnityVersion{}); }
// The text must be a valid range, since the result of parse is dereferenced unchecked.
VersionRange range(std::string_view text) { return *VersionRange::parse(text); }

// Having content is what sets these entries apart from those of legacy_template: the chain goes on
// through content.base, and the packages come from there too. The id also serves as display name.
tpl::ProjectTemplate file_template(std::string id, std::string base,
                                   std::vector<std::pair<std::string, std::string>> dependencies = {},
                                   std::vector<std::string> packages = {}) {
  tpl::ProjectTemplate t{.display_name = id, .id = id};
  tpl::PellixTemplateContent content{.display_name = id, .base = {std::move(base)}};
  for (auto& [name, r] : dependencies) content.vpm_dependencies.insert(name, range(r));
  for (auto& p : packages) content.unity_packages.emplace_back(p);
  t.content = std::move(content);
  return t;
}

/// The chain `id` resolves to; a resolution to nothing fails the test.
tpl::ResolvedTemplate resolve(const tpl::TemplateLookup& lookup, std::string_view id, std::string_view version) {
  // The version does not affect which templates are followed in these tests; it picks the band of
  // a built-in archive, or is carried along by a blank base.
  auto resolved = tpl::resolve_template_chain(lookup, id, unity(version));
  if (!resolved) {
    // ADD_FAILURE records the failure and carries on. ASSERT_ macros return without a value, so
    // they do not compile in a function that returns a ResolvedTemplate.
    ADD_FAILURE() << id << " with " << version << " resolves to nothing";
    return {};
  }
  return std::move(*resolved);
}

tpl::ProjectTemplate legacy_template(std::string id) { return tpl::ProjectTemplate{.display_name = id, .id = id}; }

/// The band an archive base stands for, as "worlds 2" / "avatars 0"; other bases as their kind.
std::string base_text(const tpl::TemplateBase& base) {
  // Blank and Legacy are ruled out first, because std::get below throws std::bad_variant_access
  // for a base that is not an Archive.
  if (const auto* blank = std::get_if<tpl::TemplateBase::Blank>(&base.kind))
    return "blank " + blank->unity_version.to_string();
  if (const auto* legacy = std::get_if<tpl::TemplateBase::Legacy>(&base.kind)) return "legacy " + legacy->name;
  const auto& archive = std::get<tpl::TemplateBase::Archive>(base.kind);
  for (std::string_view id : {kWorlds, kAvatars}) {
    for (std::size_t band = 0; band < tpl::base_project_bands; ++band) {
      // An archive carries no label of its own here, so it is recognised by comparing it with the
      // archive of each id and band until one is equal.
      if (tpl::TemplateBase::Archive{tpl::base_project_archive(id, band)} == archive) {
        return std::string(id == kWorlds ? "worlds " : "avatars ") + std::to_string(band);
      }
    }
  }
  // No expected text in the tests reads like this, so an archive outside the table fails the
  // comparison and does not pass for a band.
  return "unknown archive";
}

TEST(TemplateChain, BuiltInIdsTakeTheirBandsArchive) {
  // With an empty lookup, the built-in ids have to resolve without any entry in a template list.
  const tpl::TemplateLookup none;
  struct Case {
    std::string_view id;
    std::string_view version;
    std::string base;
  };
  // The versions sit on both sides of each band edge: 2022.3.5f1 is still band 0 and 2022.3.6f1 is
  // band 1, 2022.3.22f1 opens band 2, and 6000.0.67f1 opens band 3. The release letter counts as
  // well: 2022.3.22b1 stays in band 1, while c1 and p1 of the same number are in band 2.
  const Case cases[] = {
      {kWorlds, "2019.4.31f1", "worlds 0"},   {kWorlds, "2022.3.5f1", "worlds 0"},
      {kWorlds, "2022.3.6f1", "worlds 1"},    {kWorlds, "2022.3.21f1", "worlds 1"},
      {kWorlds, "2022.3.22f1", "worlds 2"},   {kWorlds, "6000.0.66f1", "worlds 2"},
      {kWorlds, "6000.0.67f1", "worlds 3"},   {kWorlds, "6000.1.0f1", "worlds 3"},
      {kAvatars, "2019.4.31f1", "avatars 0"}, {kAvatars, "2022.3.5f1", "avatars 0"},
      {kAvatars, "2022.3.6f1", "avatars 1"},  {kAvatars, "2022.3.21f1", "avatars 1"},
      {kAvatars, "2022.3.22f1", "avatars 2"}, {kAvatars, "6000.0.66f1", "avatars 2"},
      {kAvatars, "6000.0.67f1", "avatars 3"}, {kAvatars, "6000.1.0f1", "avatars 3"},
      {kAvatars, "2022.3.22b1", "avatars 1"}, {kAvatars, "2022.3.22c1", "avatars 2"},
      {kAvatars, "2022.3.22p1", "avatars 2"}, {"com.quenwick7.velmoth.blank", "2022.3.22f1", "blank 2022.3.22f1"},
  };
  for (const Case& c : cases) {
    const tpl::ResolvedTemplate resolved = resolve(none, c.id, c.version);
    EXPECT_EQ(base_text(resolved.base), c.base) << c.id << " " << c.version;
    EXPECT_TRUE(resolved.vpm_dependencies.empty());
    EXPECT_TRUE(resolved.unity_packages.empty());
  }
  // The eight archives are eight different ones.
  EXPECT_NE(tpl::base_project_archive(kWorlds, 1).data(), tpl::base_project_archive(kWorlds, 2).data());
  // An unknown id and a band one past the last, 4 where the bands run from 0 to 3, both give an
  // empty archive.
  EXPECT_TRUE(tpl::base_project_archive("com.example.other", 0).empty());
  EXPECT_TRUE(tpl::base_project_archive(kWorlds, 4).empty());
}

TEST(TemplateChain, LegacyIdsNameOnlyListedFoldersOfOneComponent) {
  const std::string spaced = std::string(kLegacy) + "My Old Template";
  // The prefix is taken off as often as it repeats, so this id names the folder "Twice". By the
  // same rule the doubled prefix at the end of the refused list leaves no name at all.
  const std::string twice = std::string(kLegacy) + std::string(kLegacy) + "Twice";
  const std::vector<std::string> refused = {
      std::string(kLegacy),  // no name at all
      std::string(kLegacy) + "..",
      std::string(kLegacy) + ".",
      std::string(kLegacy) + "../../../x",
      std::string(kLegacy) + "a/b",
      std::string(kLegacy) + "a\\b",
      std::string(kLegacy) + "C:x",
      std::string(kLegacy) + std::string(kLegacy),
  };
  std::vector<tpl::ProjectTemplate> list = {legacy_template(spaced), legacy_template(twice)};
  // The refused ids are listed too, so that their refusal below comes from the folder name and not
  // from a missing entry.
  for (const auto& id : refused) list.push_back(legacy_template(id));
  const auto lookup = tpl::template_lookup(list);

  EXPECT_EQ(base_text(resolve(lookup, spaced, "2022.3.22f1").base), "legacy My Old Template");
  EXPECT_EQ(base_text(resolve(lookup, twice, "2022.3.22f1").base), "legacy Twice");
  for (const auto& id : refused) {
    EXPECT_FALSE(tpl::resolve_template_chain(lookup, id, unity("2022.3.22f1")).has_value()) << id;
  }
  // A legacy id the published list does not hold.
  EXPECT_FALSE(tpl::resolve_template_chain(lookup, std::string(kLegacy) + "Other", unity("2022.3.22f1")).has_value());
}

TEST(TemplateChain, FileTemplatesAddTheirPackagesOnTopOfTheirBase) {
  // The chain under test is com.example.b on com.example.a on the avatars base. Both file
  // templates name com.p, which forces a merge, while com.q comes from the upper one alone.
  const std::vector<tpl::ProjectTemplate> list = {
      file_template("com.example.a", std::string(kAvatars), {{"com.p", ">=1.0.0"}}, {"X.unitypackage"}),
      file_template("com.example.b", "com.example.a", {{"com.p", "<2.0.0"}, {"com.q", "^3.1.0"}}, {"Y.unitypackage"}),
      file_template("com.example.blank", "com.quenwick7.velmoth.blank", {{"com.r", "1.2.3"}}),
  };
  const auto lookup = tpl::template_lookup(list);
  const tpl::ResolvedTemplate resolved = resolve(lookup, "com.example.b", "2022.3.22f1");
  EXPECT_EQ(base_text(resolved.base), "avatars 2");
  std::vector<std::pair<std::string, std::string>> deps;
  for (const auto& [name, r] : resolved.vpm_dependencies) deps.emplace_back(name, r.to_string());
  // The ranges are compared as text, so the operands of intersect stand in the order the resolver
  // uses: the range of the derived template first, then that of its base.
  EXPECT_EQ(deps, (std::vector<std::pair<std::string, std::string>>{
                      {"com.p", VersionRange::intersect(range("<2.0.0"), range(">=1.0.0")).to_string()},
                      {"com.q", range("^3.1.0").to_string()}}));
  // Packages of the base come before those of the template built on it, so X from com.example.a
  // precedes Y from com.example.b.
  EXPECT_EQ(resolved.unity_packages, (std::vector<std::filesystem::path>{"X.unitypackage", "Y.unitypackage"}));

  // A blank base keeps the requested version itself and does not map it to a band.
  const tpl::ResolvedTemplate on_blank = resolve(lookup, "com.example.blank", "6000.0.67f1");
  EXPECT_EQ(base_text(on_blank.base), "blank 6000.0.67f1");
  EXPECT_EQ(on_blank.vpm_dependencies.size(), 1u);
}

TEST(TemplateChain, RangesNarrowedAlongALongChainStayBounded) {
  // Sixteen templates on one another, each naming the package with two
  // alternatives: the plain product would be 65,536 sets.
  const auto chain = [](const std::vector<std::string>& ranges) {
    std::vector<tpl::ProjectTemplate> list;
    list.reserve(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      // Template t0 stands on the avatars base and each later one on its predecessor, so resolving
      // t{n} merges n + 1 ranges.
      list.push_back(file_template(fmt::format("com.example.t{}", i),
                                   i == 0 ? std::string(kAvatars) : fmt::format("com.example.t{}", i - 1),
                                   {{"com.p", ranges[i]}}));
    }
    return list;
  };
  // The same range each time: repeated comparators and sets are dropped.
  const auto same = chain(std::vector<std::string>(16, "^1.0.0 || ^2.0.0"));
  const auto same_lookup = tpl::template_lookup(same);
  const tpl::ResolvedTemplate resolved = resolve(same_lookup, "com.example.t15", "2022.3.22f1");
  const VersionRange* merged = resolved.vpm_dependencies.find("com.p");
  ASSERT_NE(merged, nullptr);
  // Two copies multiply out to ^1 ^1, ^1 ^2, ^2 ^1 and ^2 ^2. Dropping repeated comparators and
  // then repeated sets leaves three, and merging the same range again yields the same three, so
  // sixteen templates end where two do.
  EXPECT_EQ(merged->to_string(), "^1.0.0 || ^1.0.0 ^2.0.0 || ^2.0.0");
  // One version for each outer alternative; the middle set asks for ^1.0.0 and ^2.0.0 at once,
  // which no version meets.
  for (const char* v : {"1.5.0", "2.5.0"}) {
    EXPECT_TRUE(
        merged->matches(*velmoth_vpm::version::Version::parse(v), velmoth_vpm::version::PrereleaseAcceptance::Never))
        << v;
  }

  // Ranges that differ: above 1,024 sets the chain is refused.
  std::vector<std::string> ranges;
  ranges.reserve(16);
  // Both bounds change with i, from ">=0.0.0 || <100.0.0" to ">=15.0.0 || <115.0.0", so no
  // comparator repeats and each template doubles the number of sets.
  for (int i = 0; i < 16; ++i) ranges.push_back(fmt::format(">={}.0.0 || <{}.0.0", i, 100 + i));
  const auto differing = chain(ranges);
  const auto lookup = tpl::template_lookup(differing);
  // Resolving t9 merges ten ranges, 2^10 = 1,024 sets, which is exactly the limit and still
  // accepted; t10 would need 2,048.
  EXPECT_TRUE(tpl::resolve_template_chain(lookup, "com.example.t9", unity("2022.3.22f1")).has_value());  // 1,024
  EXPECT_FALSE(tpl::resolve_template_chain(lookup, "com.example.t10", unity("2022.3.22f1")).has_value());
  EXPECT_FALSE(tpl::resolve_template_chain(lookup, "com.example.t15", unity("2022.3.22f1")).has_value());
}

TEST(TemplateChain, ChainsThatCannotBeFollowedGiveNothing) {
  // Each entry breaks off differently: a base that is not listed, a loop of two, a loop of one, a
  // legacy folder that is not listed, and an entry without content, met both directly and as a
  // base.
  std::vector<tpl::ProjectTemplate> list = {
      file_template("com.example.missing-base", "com.example.nowhere"),
      file_template("com.example.ping", "com.example.pong"),
      file_template("com.example.pong", "com.example.ping"),
      file_template("com.example.self", "com.example.self"),
      file_template("com.example.on-legacy", std::string(kLegacy) + "Gone"),
      tpl::ProjectTemplate{.display_name = "no content", .id = "com.example.bare"},
      file_template("com.example.on-bare", "com.example.bare"),
  };
  const auto lookup = tpl::template_lookup(list);
  for (std::string_view id :
       {"com.example.missing-base", "com.example.ping", "com.example.self", "com.example.on-legacy", "com.example.bare",
        "com.example.on-bare", "com.example.unknown"}) {
    EXPECT_FALSE(tpl::resolve_template_chain(lookup, id, unity("2022.3.22f1")).has_value()) << id;
  }
  // The later of two entries with one id is the one followed.
  list.push_back(file_template("com.example.ping", std::string(kWorlds)));
  // push_back may move the elements of the list, so the lookup is built afresh from it.
  const auto relisted = tpl::template_lookup(list);
  EXPECT_EQ(base_text(resolve(relisted, "com.example.pong", "2019.4.31f1").base), "worlds 0");
}

}  // namespace template_chain_test
