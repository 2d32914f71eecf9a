// The listing and the item commands through the dispatcher: the order of the
// listing, rename and set source with their trimming and refusals, and what
// the reveal hands to the file manager.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include <platform/os/file_manager.hpp>

#include "library_fixture.hpp"

namespace unity_package_items_test {

using namespace unity_package_library_fixture;

// An item of the file with one version, stored as "<id>.unitypackage" in the item's folder.
std::string item(std::string_view id, long long added_at, std::string_view current = "v") {
  // Doubled braces are fmt's escape for a literal brace. `{0}` fills the id, the name and the file
  // name's stem, and `{1}` fills both times. The id goes in unescaped, so it must be plain text. A
  // `current` other than "v" names a version the item does not have.
  return fmt::format(R"({{"id": "{0}", "name": "{0}", "addedAt": {1}, "versions": [{{"id": "v", "version": "1",)"
                     R"( "fileName": "{0}.unitypackage", "sizeBytes": 1, "addedAt": {1}}}], "currentVersionId": "{2}"}})",
                     id, added_at, current);
}

// Keeps the listing's order. The array pointer is used unchecked, so the caller must pass an
// array; an entry without a text id shows up as "".
std::vector<std::string> listed_ids(const json::Value& listing) {
  std::vector<std::string> ids;
  for (const json::Value& v : *listing.if_array()) ids.push_back(text_of(v, "id"));
  return ids;
}

using UnityPackageItemCommands = LibraryFixture;

TEST_F(UnityPackageItemCommands, ListsNewestFirstKeepingTheFileOrderOfEqualTimes) {
  // The fixture writes no library file, so this first call shows that a missing file lists as
  // empty.
  EXPECT_EQ(json::to_compact(ok("unity_package_library_list")), "[]");
  write_library("[" + item("a", 1000) + "," + item("b", 3000) + "," + item("c", 2000) + "," + item("d", 3000) + "," +
                item("e", 1000) + "]");
  const json::Value listing = ok("unity_package_library_list");
  // b and d share 3000, a and e share 1000. Each pair must stay in file order, which a sort that
  // is not stable could break.
  EXPECT_EQ(listed_ids(listing), (std::vector<std::string>{"b", "d", "c", "a", "e"}));
  // The whole text is compared, so it also pins the member order and the `null` source, a key the
  // written item did not have.
  EXPECT_EQ(json::to_compact(listing.if_array()->front()),
            R"({"id":"b","name":"b","addedAt":3000,"versions":[{"id":"v","version":"1","fileName":"b.unitypackage",)"
            R"("sizeBytes":1,"addedAt":3000}],"currentVersionId":"v","source":null})");
  // Text that does not parse lists as empty instead of failing the command.
  write_library("not json");
  EXPECT_EQ(json::to_compact(ok("unity_package_library_list")), "[]");
}

TEST_F(UnityPackageItemCommands, RenameTrimsAndRefusesBlankNamesBeforeTheLock) {
  const std::string original = "[" + item("a", 1) + "," + item("b", 2) + "]";
  write_library(original);
  {
    // Held here: a refusal that took the lock first would never answer.
    const auto held = library::lock_unity_package_library();
    // The last name is made of an ideographic space, a plain space and a no-break space, so
    // trimming has to know more than ASCII blanks. No item is called "nobody", so the name is also
    // checked before the id is looked up.
    for (const char* blank : {"", "   ", "\t\n\r", "\u3000 \u00a0"}) {
      EXPECT_EQ(failure("unity_package_library_rename", args({{"id", "nobody"}, {"name", blank}})), "A name is required");
    }
  }
  // Ids match by exact case: "A" does not find "a", and the refused rename leaves the file text
  // untouched.
  EXPECT_EQ(failure("unity_package_library_rename", args({{"id", "A"}, {"name", "New"}})), "Unity Package not found");
  EXPECT_EQ(library_text(), original);

  ok("unity_package_library_rename", args({{"id", "b"}, {"name", "  Shader Pack \n"}}));
  const auto after = items();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[0].name, "a");
  EXPECT_EQ(after[1].name, "Shader Pack");
  // Compared with the versions parsed from the original text, so a rename that also touched them
  // would fail here.
  EXPECT_EQ(after[1].versions, library::parse_unity_package_library(original).items[1].versions);
}

TEST_F(UnityPackageItemCommands, SetSourceStoresTrimmedTextOrNull) {
  const std::string original = "[" + item("a", 1) + "]";
  write_library(original);
  EXPECT_EQ(failure("unity_package_library_set_source", args({{"id", "b"}, {"source", "x"}})), "Unity Package not found");
  EXPECT_EQ(library_text(), original);

  struct Case {
    json::Value arguments;
    std::optional<std::string> stored;
  };
  // The cases run in order on one item. Each "x" puts a source back, so that the empty, blank,
  // null and missing ones that follow really have something to clear; without it they would pass
  // even if the call did nothing.
  const std::vector<Case> cases = {
      {args({{"id", "a"}, {"source", "  https://example.com/pack \t"}}), "https://example.com/pack"},
      {args({{"id", "a"}, {"source", ""}}), std::nullopt},
      {args({{"id", "a"}, {"source", "x"}}), "x"},
      {args({{"id", "a"}, {"source", " \n "}}), std::nullopt},
      {args({{"id", "a"}, {"source", "x"}}), "x"},
      {args({{"id", "a"}, {"source", json::Value()}}), std::nullopt},
      {args({{"id", "a"}, {"source", "x"}}), "x"},
      {args({{"id", "a"}}), std::nullopt},
  };
  for (const Case& c : cases) {
    ok("unity_package_library_set_source", c.arguments);
    EXPECT_EQ(items().at(0).source, c.stored) << json::to_compact(c.arguments);
  }
  // The last case cleared the source, and the file keeps the key with an explicit null instead of
  // dropping it.
  EXPECT_NE(library_text().find("\"source\": null"), std::string::npos);
}

TEST_F(UnityPackageItemCommands, RevealHandsTheStoredFileToTheFileManager) {
  // "nocurrent" points at version "other", which it lacks, and the id ".." would lead out of the
  // storage folder if it were used as a folder name.
  write_library("[" + item("stored", 1) + "," + item("legacy", 2) + "," + item("lost", 3) + "," +
                item("nocurrent", 4, "other") + "," +
                R"({"id": "..", "name": "bad", "addedAt": 5, "versions": [{"id": "v", "version": "1",)"
                R"( "fileName": "x.unitypackage", "sizeBytes": 1, "addedAt": 5}], "currentVersionId": "v"})" + "]");
  // One file lies in its item's folder and one directly in the storage folder; "lost" gets none.
  orvandel::testing::write_file(storage / "stored" / "stored.unitypackage", "x");
  orvandel::testing::write_file(storage / "legacy.unitypackage", "x");

  for (const char* id : {"stored", "legacy", "lost", ".."}) {
    EXPECT_EQ(json::to_compact(ok("unity_package_library_reveal_in_explorer", args({{"id", id}}))), "null") << id;
  }
  // `shown` gathers the URIs of all calls, so this checks the order as well. A file found nowhere
  // is still shown at its place in the item's folder, and the ".." item falls back to the storage
  // folder itself.
  EXPECT_EQ(shown, (std::vector<std::string>{
                       platform::os::file_uri(storage / "stored" / "stored.unitypackage"),
                       platform::os::file_uri(storage / "legacy.unitypackage"),
                       platform::os::file_uri(storage / "lost" / "lost.unitypackage"),  // found nowhere
                       platform::os::file_uri(storage),                                  // no usable path
                   }));
  EXPECT_EQ(failure("unity_package_library_reveal_in_explorer", args({{"id", "nocurrent"}})),
            "Unity Package has no current version");
  EXPECT_EQ(failure("unity_package_library_reveal_in_explorer", args({{"id", "Stored"}})), "Unity Package not found");
  // Still the four from the loop: the two refused calls handed nothing to the file manager.
  EXPECT_EQ(shown.size(), 4u);
}

}  // namespace unity_package_items_test
