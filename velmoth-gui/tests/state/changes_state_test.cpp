// The one stored plan: its version counter from 0 and across the wrap, two
// stores racing, taking and clearing, and the project a plan names.

#include <orvandel/state/changes.hpp>

#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace changes_state_test {

using orvandel::state::ChangesState;
using velmoth_vpm::environment::PackageCollection;
using velmoth_vpm::unity_project::PackageChange;
using velmoth_vpm::unity_project::PendingProjectChanges;
using velmoth_vpm::unity_project::RemoveReason;

/// A plan that removes `name`, so that plans can be told apart.
PendingProjectChanges removing(const std::string& name) {
  PendingProjectChanges plan;
  plan.package_changes.emplace(name, PackageChange{PackageChange::Remove{RemoveReason::Requested}});
  return plan;
}

TEST(ChangesState, VersionsCountFromZeroAndWrap) {
  ChangesState changes;
  EXPECT_EQ(changes.take(), nullptr);
  EXPECT_EQ(changes.store(std::make_shared<const PackageCollection>(), removing("com.a"), "/p/A"), 0u);
  EXPECT_EQ(changes.store(std::make_shared<const PackageCollection>(), removing("com.b"), "/p/B"), 1u);
  // The later plan replaced the earlier one, whatever its project.
  auto held = changes.take();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->version, 1u);
  EXPECT_TRUE(held->changes.package_changes.contains("com.b"));
  EXPECT_EQ(changes.take(), nullptr);

  ChangesState near_end(4294967295u);
  EXPECT_EQ(near_end.store(nullptr, {}, "/p"), 4294967295u);
  EXPECT_EQ(near_end.store(nullptr, {}, "/p"), 0u);
  near_end.clear();
  EXPECT_EQ(near_end.take(), nullptr);
  near_end.clear();  // clearing an empty slot is fine
}

TEST(ChangesState, ConcurrentStoresGetDistinctVersionsAndOneStays) {
  ChangesState changes;
  constexpr int kThreads = 2;
  constexpr int kRounds = 200;
  std::vector<std::vector<std::uint32_t>> versions(kThreads);
  std::vector<std::weak_ptr<const PackageCollection>> collections;
  std::mutex collections_mutex;
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kRounds; ++i) {
        auto collection = std::make_shared<const PackageCollection>();
        {
          std::lock_guard lock(collections_mutex);
          collections.push_back(collection);
        }
        versions[t].push_back(changes.store(std::move(collection), removing(fmt::format("com.{}.{}", t, i)), "/p"));
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<std::uint32_t> all;
  for (const auto& v : versions) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  EXPECT_EQ(all.front(), 0u);
  EXPECT_EQ(all.back(), static_cast<std::uint32_t>(kThreads * kRounds - 1));

  // Every replaced plan was dropped with its collection; the one that stayed
  // keeps its own alive.
  auto alive = std::count_if(collections.begin(), collections.end(), [](const auto& w) { return !w.expired(); });
  EXPECT_EQ(alive, 1);
  auto held = changes.take();
  ASSERT_NE(held, nullptr);
  EXPECT_TRUE(std::binary_search(all.begin(), all.end(), held->version));
  held.reset();
  alive = std::count_if(collections.begin(), collections.end(), [](const auto& w) { return !w.expired(); });
  EXPECT_EQ(alive, 0);
}

TEST(ChangesState, PlanNamesItsProjectByTheNormalisedPath) {
  ChangesState changes;
  (void)changes.store(nullptr, {}, "/home/u/Projects/A/./");
  auto held = changes.take();
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->project, "/home/u/Projects/A");
  EXPECT_TRUE(held->made_for("/home/u/Projects/A"));
  EXPECT_TRUE(held->made_for("/home/u/Projects//B/../A/"));
  EXPECT_FALSE(held->made_for("/home/u/Projects/B"));
  EXPECT_FALSE(held->made_for("/home/u/Projects/a"));
}

}  // namespace changes_state_test
