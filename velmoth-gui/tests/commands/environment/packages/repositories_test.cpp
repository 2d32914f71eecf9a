// The repository list commands through the dispatcher on the fake shell, on
// the settings files of a temporary environment root, and the lookups of
// known repositories.

#include <orvandel/commands/environment/packages/repositories.hpp>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "repository_fixture.hpp"

namespace repositories_test {

namespace env = velmoth_vpm::environment;
namespace packages = orvandel::commands::environment::packages;
using repository_fixture::Entry;
using repository_fixture::Harness;
using repository_fixture::stored_identities;

// Runs the commands that list, switch and reorder the user's repositories on real settings files,
// and checks the lookups that map a known id or address to its label. A command test puts its
// files in place, starts the harness, and compares the JSON answer and, where something is saved,
// the files on disk. The reorder tests also watch the cached package collection, which goes after
// a saved reorder and stays after a failed one. The tests of the reference reader and of the
// lookups call the functions directly, without a harness. The text below ends the refusals of
// references that no longer fit the stored list.
constexpr std::string_view kRefresh = "settings.json was likely modified externally; please refresh.";

// ---- the list ----

TEST(RepositoriesInfo, ListsEntriesByPositionWithTheHiddenTextsAndFlags) {
  // Four entries are stored and three listed: the second has neither id nor address and is left
  // out, yet the others keep their stored positions 0, 2 and 3, the positions by which the reorder
  // command addresses entries. A missing id is filled by the address, a missing name by that id,
  // and a missing address stays null.
  Harness h;
  h.write_settings({{"com.a", "https://a.example/", "A"},
                    {std::nullopt, std::nullopt, "nameless"},
                    {std::nullopt, "https://only.example/idx", std::nullopt},
                    {"com.c", std::nullopt, std::nullopt}},
                   R"("showPrereleasePackages":true)");
  // The hidden names come back as written, in this order and including the one that matches no
  // repository.
  h.write("velmoth/gui-config.json",
          R"({"guiHiddenRepositories":["zeta","com.a","names-nothing"],"hideLocalUserPackages":true})");
  h.start();
  auto got = h.call("environment_repositories_info");
  ASSERT_TRUE(got.ok) << got.json;
  EXPECT_EQ(got.json,
            R"({"user_repositories":[)"
            R"({"index":0,"id":"com.a","url":"https://a.example/","display_name":"A"},)"
            R"({"index":2,"id":"https://only.example/idx","url":"https://only.example/idx","display_name":"https://only.example/idx"},)"
            R"({"index":3,"id":"com.c","url":null,"display_name":"com.c"}],)"
            R"("hidden_user_repositories":["zeta","com.a","names-nothing"],)"
            R"("hide_local_user_packages":true,"show_prerelease_packages":true})");
}

TEST(RepositoriesInfo, AFreshEnvironmentAndUnreadableSettings) {
  {
    // This harness lives in a block of its own, so it is gone before the one with the broken file
    // is made. No file is written for it, and the answers show the defaults: empty lists and false
    // flags.
    Harness h;
    h.start();
    EXPECT_EQ(h.call("environment_repositories_info").json,
              R"({"user_repositories":[],"hidden_user_repositories":[],"hide_local_user_packages":false,)"
              R"("show_prerelease_packages":false})");
    EXPECT_EQ(h.call("environment_vir_official_curated_state").json, R"({"official_ignored":false,"curated_ignored":false})");
  }
  Harness h;
  // The file is broken before start, and start still goes through; the error only comes with the
  // commands that read the settings.
  h.write("settings.json", "{\"userRepos\": [");
  h.start();
  for (const char* command : {"environment_repositories_info", "environment_vir_official_curated_state"}) {
    auto got = h.call(command);
    EXPECT_FALSE(got.ok) << command;
    EXPECT_TRUE(got.json.starts_with(R"({"type":"Unrecoverable","message":"syntax error loading )")) << got.json;
  }
}

// ---- the official and curated switches ----

TEST(IgnoreSwitches, WriteEverySettingsFileEachTimeAndShowInTheState) {
  // Each switch has to save all the files even if its value was already set, leave the other
  // switch alone and keep the user's repository entries.
  Harness h;
  h.write_settings({{"com.a", "https://a.example/", "A"}});
  h.start();
  // The main settings file, its backup and the file in which the two switches are stored.
  const std::vector<std::string> files = {"settings.json", "velmoth/zur-settings-backup.json", "velmoth/settings.json"};
  struct Step {
    const char* command;
    bool value;
    const char* state;
  };
  // The second step repeats the first: its state is the same, but the files still have to be
  // written again.
  const Step steps[] = {
      {"environment_set_ignore_official_repository", true, R"({"official_ignored":true,"curated_ignored":false})"},
      {"environment_set_ignore_official_repository", true, R"({"official_ignored":true,"curated_ignored":false})"},
      {"environment_set_ignore_curated_repository", true, R"({"official_ignored":true,"curated_ignored":true})"},
      {"environment_set_ignore_official_repository", false, R"({"official_ignored":false,"curated_ignored":true})"},
  };
  ASSERT_TRUE(h.call("environment_vir_official_curated_state").ok);
  for (const Step& step : steps) {
    SCOPED_TRACE(fmt::format("{} {}", step.command, step.value));
    // Each file gets a mark that leaves its meaning as it is (a trailing
    // space) and that a rewrite drops; the first step also makes the backup.
    for (const auto& f : files) {
      // On the first pass not all three files stand yet, so the mark goes only on those that do.
      if (h.exists(f)) h.write(f, h.read(f) + " ");
    }
    auto set = h.call(step.command, fmt::format(R"({{"value":{}}})", step.value));
    ASSERT_TRUE(set.ok) << set.json;
    EXPECT_EQ(set.json, "null");
    for (const auto& f : files) {  // also when nothing changed
      // Asserted before the read below, which needs the file to be there.
      ASSERT_TRUE(h.exists(f)) << f;
      EXPECT_FALSE(h.read(f).ends_with(' ')) << f << " was not written again";
    }
    EXPECT_EQ(h.call("environment_vir_official_curated_state").json, step.state);
    EXPECT_EQ(stored_identities(h.read("settings.json")), std::vector<std::string>{"com.a"});
  }
  auto own = support::json::parse(h.read("velmoth/settings.json"));
  ASSERT_TRUE(own);
  // The values left by the last step for each switch: official went back to false in the fourth
  // step, curated stayed true from the third.
  EXPECT_EQ(support::json::to_compact(*own), R"({"ignoreOfficialRepository":false,"ignoreCuratedRepository":true})");

  // A text is not taken for a boolean; the refusal names the argument and the command.
  auto refused = h.call("environment_set_ignore_curated_repository", R"({"value":"yes"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.json,
            R"("invalid args `value` for command `environment_set_ignore_curated_repository`: invalid type: string \"yes\", expected a boolean")");
}

// ---- the order ----

struct ReorderCase {
  const char* name;
  std::vector<Entry> entries;
  std::string repos;  // the argument's JSON
  std::vector<std::string> order = {};  // after a successful reorder
  // Also chooses the branch of the test: an empty error means that the reorder has to succeed and
  // that order is compared.
  std::string error = {};               // the whole rejection otherwise
};

// Covers the three ways an entry may be filled: with a name, without a name, and with an id only.
const std::vector<Entry> abc = {{"a", "https://a.example/", "A"}, {"b", "https://b.example/", std::nullopt}, {"c", std::nullopt, std::nullopt}};

// The referenced entries move to the front in the order given, and the rest follow in their old
// order. With a, b, c stored, the references 2 and 0 give c, a, b; the references 1, 2, 1 give b,
// c, a, since an entry moves only once. Each reference carries the id next to the position, so a
// list that has changed since the page read it is noticed instead of the wrong entry being moved.
TEST(ReorderRepositories, OneTableOfOrdersAndRefusals) {
  // The caller passes found already escaped for JSON. The id y"q is first quoted as a text inside
  // Some(...), which escapes its quote once, and the JSON string around it escapes quotes and
  // backslashes again.
  const auto changed = [](std::string_view found) {
    return fmt::format(R"({{"type":"Unrecoverable","message":"Repository at index 1 changed (expected id x, found {}). {}"}})",
                       found, kRefresh);
  };
  // References are refused as a whole. With positions 0 and 5 the first is valid, but nothing
  // moves and nothing is saved.
  const ReorderCase cases[] = {
      {"two moved to the front", abc, R"([{"index":2,"id":"c"},{"index":0,"id":"a"}])", {"c", "a", "b"}},
      {"the same as index-id arrays", abc, R"([[2,"c"],[0,"a"]])", {"c", "a", "b"}},
      {"other keys of a reference are passed over", abc, R"([{"id":"b","index":1,"seen":true}])", {"b", "a", "c"}},
      {"an empty list keeps the order", abc, "[]", {"a", "b", "c"}},
      {"one reference twice moves once", abc, R"([[1,"b"],[2,"c"],[1,"b"]])", {"b", "c", "a"}},
      {"an address-only entry is named by its address",
       {{"a", "https://a.example/", std::nullopt}, {std::nullopt, "https://u.example/idx", std::nullopt}},
       R"([[1,"https://u.example/idx"]])",
       {"https://u.example/idx", "a"}},
      {"a position past the end",
       abc,
       R"([[0,"a"],[5,"x"]])",
       {},
       fmt::format(R"({{"type":"Unrecoverable","message":"Repository index 5 out of range (expected id x). {}"}})",
                   kRefresh)},
      {"an entry that changed",
       {{"a", std::nullopt, std::nullopt}, {"y\"q", std::nullopt, std::nullopt}},
       R"([[1,"x"]])",
       {},
       changed(R"(Some(\"y\\\"q\"))")},
      {"an entry without identity",
       {{"a", std::nullopt, std::nullopt}, {std::nullopt, std::nullopt, "n"}},
       R"([[1,"x"]])",
       {},
       changed("None")},
      {"a negative index",
       abc,
       R"([{"index":-1,"id":"a"}])",
       {},
       R"("invalid args `repos` for command `environment_reorder_repositories`: invalid value: integer `-1`, expected u64")"},
      {"a repeated index key",
       abc,
       R"([{"index":0,"index":0,"id":"a"}])",
       {},
       R"("invalid args `repos` for command `environment_reorder_repositories`: duplicate field `index`")"},
      {"a repeated id key",
       abc,
       R"([{"index":1,"id":"b","id":"b"}])",
       {},
       R"("invalid args `repos` for command `environment_reorder_repositories`: duplicate field `id`")"},
      {"a fractional index",
       abc,
       R"([[1.5,"b"]])",
       {},
       R"("invalid args `repos` for command `environment_reorder_repositories`: invalid type: floating point `1.5`, expected u64")"},
  };
  for (const ReorderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h;
    h.write_settings(c.entries);
    // The exact text, so a refused reorder is shown not to have written the file even with equal
    // content in another form.
    const std::string before = h.read("settings.json");
    h.start();
    // A collection has to be cached at this point; otherwise finding none after a successful
    // reorder would prove nothing.
    ASSERT_NE(h.packages->cached(), nullptr);
    auto got = h.call("environment_reorder_repositories", fmt::format(R"({{"repos":{}}})", c.repos));
    if (c.error.empty()) {
      ASSERT_TRUE(got.ok) << got.json;
      EXPECT_EQ(got.json, "null");
      EXPECT_EQ(stored_identities(h.read("settings.json")), c.order);
      EXPECT_TRUE(h.exists("velmoth/settings.json"));  // saved also when the order stays
      // A saved reorder drops the cached packages, also when the order came out the same.
      EXPECT_EQ(h.packages->cached(), nullptr);
    } else {
      EXPECT_FALSE(got.ok);
      EXPECT_EQ(got.json, c.error);
      EXPECT_EQ(h.read("settings.json"), before);
      EXPECT_FALSE(h.exists("velmoth/settings.json"));
      // A refusal comes before any effect: the files stand as they were and the cached packages
      // remain.
      EXPECT_NE(h.packages->cached(), nullptr);
    }
  }
}

// The reference is valid, so this failure comes from saving and not from the arguments. The cached
// packages are dropped only once the save has succeeded.
TEST(ReorderRepositories, AFailedSaveLeavesThePackageCache) {
  Harness h;
  h.write_settings(abc);
  // The backup copy cannot be written where a folder stands.
  std::filesystem::create_directories(h.root.path() / "velmoth/zur-settings-backup.json");
  h.start();
  auto got = h.call("environment_reorder_repositories", R"({"repos":[[2,"c"]]})");
  EXPECT_FALSE(got.ok);
  EXPECT_TRUE(got.json.starts_with(R"({"type":"Unrecoverable")")) << got.json;
  EXPECT_NE(h.packages->cached(), nullptr);
}

TEST(RepositoryRefReader, ObjectAndArrayFormsAndTheirRefusals) {
  struct Case {
    const char* text;
    std::string read;  // "index id", or the failure's message
  };
  // An object may have its keys in any order and may carry unknown ones, but a repeated index or
  // id is refused. An array is read by position and needs exactly two elements: one is an invalid
  // length, a third counts as trailing characters. A number such as 2.0 is refused for being
  // written as a fraction, although its value is whole.
  const Case cases[] = {
      {R"({"index":3,"id":"com.a"})", "3 com.a"},
      {R"({"id":"com.a","other":[1,{}],"index":0})", "0 com.a"},
      {R"([7,"u"])", "7 u"},
      {R"({"index":0,"id":"a","index":1})", "duplicate field `index`"},
      {R"({"index":0,"id":"a","id":"b"})", "duplicate field `id`"},
      {R"({"index":-2,"id":"a"})", "invalid value: integer `-2`, expected u64"},
      {R"({"index":2.0,"id":"a"})", "invalid type: floating point `2.0`, expected u64"},
      {R"({"index":1})", "missing field `id`"},
      {R"([1])", "invalid length 1, expected struct GuiUserRepositoryRef with 2 elements"},
      {R"([1,"a",true])", "trailing characters"},
      {R"("a")", "invalid type: string \"a\", expected struct GuiUserRepositoryRef"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    support::json::Reader r(c.text);
    auto ref = packages::GuiUserRepositoryRef::read(r);
    // Success and failure are folded into one text, so a single column of the table holds both.
    EXPECT_EQ(ref ? fmt::format("{} {}", ref->index, ref->id) : ref.error().message(), c.read);
  }
}

// ---- the known-repository lookups ----

env::UserRepoSetting user_repo(std::optional<std::string> id, std::optional<std::string> url, std::optional<std::string> name) {
  env::UserRepoSetting r;
  r.local_path = "/env/Repos/r.json";
  r.id = std::move(id);
  // The address is kept parsed, so spelling differences vanish before any lookup: an upper-case
  // scheme and host become lower case, and an empty path becomes a slash.
  if (url) r.url = *support::url::Url::parse(*url);
  r.name = std::move(name);
  return r;
}

using Labels = std::map<std::string, std::string>;

// Copied into an ordered map, so the comparison does not depend on the order in which the lookup
// holds its entries.
Labels sorted(const packages::KnownRepositories& known) { return Labels(known.begin(), known.end()); }

// Two lookups are built from the same entries, one by id and one by address. The label is the
// name, else the id, else the address, and a later entry with the same key replaces the label of
// an earlier one.
TEST(KnownRepositories, UserEntriesThenTheBuiltInOnesUnlessIgnored) {
  const std::string official(env::official_repository_id);
  const std::string curated(env::curated_repository_id);
  const std::string official_url = env::OFFICIAL_REPOSITORY_URL().href();
  const std::string curated_url = env::CURATED_REPOSITORY_URL().href();
  env::Settings settings;
  // The sixth and seventh entries take the id and the address of the official repository, to show
  // which label wins while the built-in one counts and while it is ignored.
  settings.vpm.as_json.user_repos = {
      user_repo("com.x", "https://x.example/", "X"),
      user_repo("com.x", "https://x2.example/", "X2"),  // the same id later: relabels
      user_repo("com.i", "https://i.example/", std::nullopt),
      user_repo(std::nullopt, "https://u.example/", std::nullopt),
      user_repo(std::nullopt, "HTTPS://X.EXAMPLE", "Later"),  // the same address later: relabels
      user_repo(official, "https://mine.example/", "Mine"),
      user_repo(std::nullopt, official_url, "Shadow"),
      user_repo("com.nameless", std::nullopt, std::nullopt),
  };
  // The id com.x is stored twice and ends as X2. The entries without an id add nothing here.
  const Labels user_ids = {{"com.x", "X2"}, {"com.i", "com.i"}, {official, "Mine"}, {"com.nameless", "com.nameless"}};
  // The first address ends as Later, because the fifth entry is the same address once parsed. The
  // entry with an address only is labelled by that address, and com.nameless is missing since it
  // has no address.
  const Labels user_urls = {{"https://x.example/", "Later"}, {"https://x2.example/", "X2"}, {"https://i.example/", "com.i"},
                            {"https://u.example/", "https://u.example/"}, {"https://mine.example/", "Mine"},
                            {official_url, "Shadow"}};
  struct Case {
    bool ignore_official;
    bool ignore_curated;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
    SCOPED_TRACE(fmt::format("official ignored {}, curated ignored {}", c.ignore_official, c.ignore_curated));
    settings.ignore_official_repository = c.ignore_official;
    settings.ignore_curated_repository = c.ignore_curated;
    // Fresh copies for each case, so that the built-in labels added for one combination do not
    // carry over into the next.
    Labels ids = user_ids;
    Labels urls = user_urls;
    if (!c.ignore_curated) {
      // A built-in repository is labelled by its id in both lookups. When it is ignored, no entry
      // is added for it.
      ids[curated] = curated;
      urls[curated_url] = curated;
    }
    if (!c.ignore_official) {
      ids[official] = official;  // replaces the user entry's label
      urls[official_url] = official;
    }
    EXPECT_EQ(sorted(packages::known_repository_ids(settings)), ids);
    EXPECT_EQ(sorted(packages::known_repository_urls(settings)), urls);
  }
}

}  // namespace repositories_test
