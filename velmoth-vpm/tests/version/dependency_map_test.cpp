/*
 * Fills an insertion-ordered map with values that count their copies, then checks order,
 * replacement and lookup. A single counter outside the map is shared by the values through a
 * pointer, so a copy made anywhere during growth shows up in it.
 */
#include <velmoth_vpm/version/dependency_map.hpp>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace dependency_map_test {

using velmoth_vpm::version::InsertionOrderedMap;

// A value that counts its copies; moving it is free, as it is for the
// versions of a package.
struct Counted {
  int id = 0;
  int* copies = nullptr;

  Counted(int id, int* copies) : id(id), copies(copies) {}
  Counted(const Counted& other) : id(other.id), copies(other.copies) { ++*copies; }
  // Must stay noexcept: std::vector, for one, copies elements on regrowth when their move could
  // throw.
  Counted(Counted&&) noexcept = default;
  Counted& operator=(const Counted& other) {
    id = other.id;
    copies = other.copies;
    ++*copies;
    return *this;
  }
  Counted& operator=(Counted&&) noexcept = default;
  friend bool operator==(const Counted& a, const Counted& b) { return a.id == b.id; }
};

TEST(InsertionOrderedMap, GrowingMovesTheValuesInsteadOfCopyingThem) {
  int copies = 0;
  InsertionOrderedMap<Counted> map;
  constexpr int kCount = 300;  // past the linear search, through many regrowths
  for (int i = 0; i < kCount; ++i) map.insert(fmt::format("com.example.p{}", i), Counted(i, &copies));
  // Inserting a present key replaces the value in its old place: the size stays 300 and position 7
  // now holds -7.
  map.insert("com.example.p7", Counted(-7, &copies));
  EXPECT_EQ(copies, 0);

  ASSERT_EQ(map.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    const auto& [key, value] = map.entries()[static_cast<std::size_t>(i)];
    EXPECT_EQ(key, fmt::format("com.example.p{}", i));
    EXPECT_EQ(value.id, i == 7 ? -7 : i);
    // Compares addresses, so find must point at the stored element and not at some equal value.
    EXPECT_EQ(map.find(key), &value);
  }
  EXPECT_EQ(map.find("com.example.p300"), nullptr);
}

}  // namespace dependency_map_test
