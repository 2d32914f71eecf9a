/*
 * Tests a channel between threads and the semaphore permits sent through it. Senders can be
 * copied, and receive() gives values until the senders are gone and the queue is empty. Permits
 * serve as values whose destruction shows, since the budget's available count rises again.
 */
#include <support/tasks/channel.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include <support/tasks/semaphore.hpp>

namespace tasks_channel_test {

using support::tasks::make_channel;
using support::tasks::Permit;
using support::tasks::Semaphore;

TEST(Channel, DeliversEverySentValueAndEndsWhenTheLastSenderGoes) {
  auto [tx, rx] = make_channel<int>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    producers.emplace_back([p, copy = tx] {
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(copy.send(p * 1000 + i).has_value());
    });
  }
  // The threads hold copies, but this first sender would keep the channel open and the receive
  // loop below would not end.
  tx.reset();
  std::vector<int> last(4, -1);
  int count = 0;
  while (auto v = rx.receive()) {
    // Each sender's values arrive in its own order.
    EXPECT_GT(*v % 1000, last[*v / 1000]);
    last[*v / 1000] = *v % 1000;
    ++count;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(count, 4000);
}

TEST(Channel, DroppingTheReceiverDestroysQueuedValuesAndRefusesLaterSends) {
  Semaphore budget(10);
  auto [tx, rx] = make_channel<Permit>();
  ASSERT_TRUE(tx.send(*budget.acquire(3)).has_value());
  ASSERT_TRUE(tx.send(*budget.acquire(4)).has_value());
  EXPECT_EQ(budget.available(), 3u);
  // 3 + 4 permits are still queued; destroying them brings the budget from 3 back to 10.
  rx.close();
  EXPECT_EQ(budget.available(), 10u);
  auto refused = tx.send(*budget.acquire(5));
  ASSERT_FALSE(refused.has_value());
  // The value comes back to the sender, still holding its permits.
  EXPECT_EQ(refused.error().count(), 5u);
}

TEST(Permit, ShrinkToGivesBackWhatIsNotKept) {
  Semaphore budget(101);
  auto permit = budget.acquire(101);
  ASSERT_TRUE(permit.has_value());
  permit->shrink_to(6);
  EXPECT_EQ(permit->count(), 6u);
  EXPECT_EQ(budget.available(), 95u);
  permit->shrink_to(50);  // keeping more than it holds changes nothing
  EXPECT_EQ(permit->count(), 6u);
  EXPECT_EQ(budget.available(), 95u);
  permit->shrink_to(0);
  EXPECT_EQ(budget.available(), 101u);
  permit->release();
  EXPECT_EQ(budget.available(), 101u);
}

}  // namespace tasks_channel_test
