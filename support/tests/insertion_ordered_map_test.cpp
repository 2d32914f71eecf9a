#include <support/collections/insertion_ordered_map.hpp>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace insertion_ordered_map_test {

using Map = support::collections::InsertionOrderedMap<std::pair<std::string, int>, support::collections::PairAccess>;

Map numbered(int count) {
  Map map;
  for (int i = 0; i < count; ++i) map.insert_full("k" + std::to_string(i), i);
  return map;
}

// Every key is found where it stands, and only those keys.
void expect_consistent(const Map& map, const std::vector<int>& expected) {
  ASSERT_EQ(map.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(map.at_index(i).second, expected[i]) << "at " << i;
    EXPECT_EQ(map.index_of("k" + std::to_string(expected[i])), i);
  }
}

TEST(InsertionOrderedMap, RemovingKeepsTheIndexInStep) {
  struct Case {
    int size;
    std::size_t removed;
    bool shift;
  };
  // Small maps are searched in order, large ones through the index; the
  // 25-entry maps drop back to the search once one entry is gone.
  const std::vector<Case> cases = {{5, 1, false},   {5, 1, true},  {40, 3, false},  {40, 3, true},
                                   {40, 39, false}, {40, 0, true}, {25, 10, false}, {25, 10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " entries, removing " << c.removed
                                    << (c.shift ? " by shift" : " by swap"));
    Map map = numbered(c.size);
    std::vector<int> model;
    for (int i = 0; i < c.size; ++i) model.push_back(i);

    const auto removed = c.shift ? map.shift_remove_index(c.removed) : map.swap_remove_index(c.removed);
    EXPECT_EQ(removed.second, static_cast<int>(c.removed));
    if (c.shift) {
      model.erase(model.begin() + static_cast<std::ptrdiff_t>(c.removed));
    } else {
      model[c.removed] = model.back();
      model.pop_back();
    }
    expect_consistent(map, model);
    EXPECT_EQ(map.index_of("k" + std::to_string(c.removed)), std::nullopt);

    // A key added afterwards goes to the end and is found.
    map.insert_full("new", -1);
    model.push_back(-1);
    EXPECT_EQ(map.index_of("new"), model.size() - 1);
  }
}

}  // namespace insertion_ordered_map_test
