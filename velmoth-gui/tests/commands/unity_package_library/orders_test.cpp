// The six order commands through the dispatcher, on the configuration of a
// temporary data folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <orvandel/state/gui_config_state.hpp>

#include "library_fixture.hpp"

namespace unity_package_orders_test {

using namespace unity_package_library_fixture;
using orvandel::testing::read_file;
using orvandel::testing::write_file;

// Entries go in unchanged, duplicates and empty texts too; no entries give an empty array, not
// null.
json::Value list_of(const std::vector<std::string>& entries) {
  json::Array out;
  for (const std::string& e : entries) out.push_back(json::Value(e));
  return json::Value(std::move(out));
}

// The configuration state is not set up by the constructor, so a test can prepare the data folder
// before it calls `start_config`.
class UnityPackageOrders : public LibraryFixture {
 protected:
  void start_config() {
    (void)fake.app()->state().manage_shared(
        std::make_shared<orvandel::state::GuiConfigState>(velmoth_vpm::io::DefaultEnvironmentIo(env_root), *blocking));
  }
  // Without a project the command is called with no arguments. The compact text lets a test
  // compare order and duplicates in one string, and a failed answer fails the test through `ok`.
  std::string get(const std::string& name, const char* project = nullptr) {
    return json::to_compact(project ? ok(name, args({{"projectPath", project}})) : ok(name));
  }
  [[nodiscard]] fs::path config_file() const { return env_root / "velmoth" / "gui-config.json"; }
};

TEST_F(UnityPackageOrders, ListsRoundTripAsGivenDuplicatesAndEmptyOnesIncluded) {
  start_config();
  // Nothing has been saved yet, so both lists and the order of an unknown project answer as empty,
  // not as an error.
  EXPECT_EQ(get("unity_package_resources_get_category_order"), "[]");
  EXPECT_EQ(get("unity_package_resources_get_custom_order"), "[]");
  EXPECT_EQ(get("unity_package_library_get_custom_order", "/p"), "[]");

  struct Pair {
    const char* getter;
    const char* setter;
  };
  const Pair pairs[] = {
      {"unity_package_resources_get_category_order", "unity_package_resources_set_category_order"},
      {"unity_package_resources_get_custom_order", "unity_package_resources_set_custom_order"},
  };
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.setter);
    // The repeated "b", the empty text and the spaces around "c" must all come back: orders are
    // not trimmed or cleaned the way item names are.
    EXPECT_TRUE(ok(p.setter, args({{"order", list_of({"b", "a", "b", "", " c "})}})).is_null());
    EXPECT_EQ(get(p.getter), R"(["b","a","b",""," c "])");
    // An empty list replaces the five entries stored just before; it is not taken as "no change".
    EXPECT_TRUE(ok(p.setter, args({{"order", list_of({})}})).is_null());
    EXPECT_EQ(get(p.getter), "[]");
  }
  // A plain text in place of the list is refused, and so is a call that leaves the list out.
  EXPECT_FALSE(call("unity_package_resources_set_custom_order", args({{"order", "a"}})).ok);
  EXPECT_FALSE(call("unity_package_resources_set_custom_order", args({})).ok);
}

TEST_F(UnityPackageOrders, PerProjectOrdersAreKeptApartByTheExactPath) {
  start_config();
  // These differ only in letter case, a trailing slash or the kind of separator, so any tidying of
  // the path would make two of them share an order.
  const char* projects[] = {"/home/u/Game", "/home/u/game", "/home/u/Game/", "\\home\\u\\Game"};
  int n = 0;
  // All four are stored before any is read. If "/home/u/Game/" were treated as the first path, its
  // "3" would have replaced "1" and the loop below would notice.
  for (const char* project : projects) {
    const std::string id = std::to_string(++n);
    EXPECT_TRUE(ok("unity_package_library_set_custom_order", args({{"projectPath", project}, {"order", list_of({id, id})}})).is_null());
  }
  n = 0;
  for (const char* project : projects) {
    const std::string id = std::to_string(++n);
    EXPECT_EQ(get("unity_package_library_get_custom_order", project), "[\"" + id + "\",\"" + id + "\"]") << project;
  }
  // Emptying the first project's order must leave the second's ["2","2"] alone.
  EXPECT_TRUE(ok("unity_package_library_set_custom_order", args({{"projectPath", projects[0]}, {"order", list_of({})}})).is_null());
  EXPECT_EQ(get("unity_package_library_get_custom_order", projects[0]), "[]");
  EXPECT_EQ(get("unity_package_library_get_custom_order", projects[1]), R"(["2","2"])");
  EXPECT_EQ(get("unity_package_library_get_custom_order", "/other"), "[]");
  // The project path is required; without it the order is refused.
  EXPECT_FALSE(call("unity_package_library_set_custom_order", args({{"order", list_of({})}})).ok);
}

TEST_F(UnityPackageOrders, AFailedSaveLeavesTheFileAndTheAnswersAsBefore) {
  // No configuration folder can be made where a file stands.
  write_file(env_root / "velmoth", "not a folder");
  // Started only after the file is in place, so the state meets the blocked folder from the
  // beginning.
  start_config();
  EXPECT_FALSE(call("unity_package_resources_set_category_order", args({{"order", list_of({"a"})}})).ok);
  EXPECT_FALSE(call("unity_package_library_set_custom_order", args({{"projectPath", "/p"}, {"order", list_of({"a"})}})).ok);
  // The refused orders must not linger in memory: the getters still give the empty lists from
  // before the failed saves.
  EXPECT_EQ(get("unity_package_resources_get_category_order"), "[]");
  EXPECT_EQ(get("unity_package_library_get_custom_order", "/p"), "[]");
  // The file in the way is neither removed nor overwritten to make room for the folder.
  EXPECT_EQ(read_file(env_root / "velmoth"), "not a folder");
}

}  // namespace unity_package_orders_test
