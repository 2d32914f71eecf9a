/*
 * Tests a counting semaphore whose waiters are served in arrival order, whatever number of permits
 * they ask for. A permit returns its count when it is destroyed or released. Each test starts its
 * waiting threads, polls waiting() until they are queued, and then changes the semaphore, so the
 * order of events is fixed.
 */
#include <support/tasks/semaphore.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tasks_semaphore_test {

using namespace support::tasks;

void wait_until_waiting(const Semaphore& s, std::size_t n) {
  while (s.waiting() < n) std::this_thread::yield();
}

TEST(Semaphore, ServesWaitersInArrivalOrderAlsoForSeveralPermits) {
  Semaphore sem(0);
  std::mutex m;
  std::vector<std::string> order;
  std::vector<Permit> held;
  std::vector<std::thread> threads;
  auto waiter = [&](std::string name, std::size_t n) {
    threads.emplace_back([&, name, n] {
      auto permit = sem.acquire(n);
      ASSERT_TRUE(permit.has_value());
      std::lock_guard lock(m);
      order.push_back(name);
      // Moved out of the thread so that the permits stay taken after it ends and the counts below
      // hold still.
      held.push_back(std::move(*permit));
    });
  };
  waiter("a", 2);
  wait_until_waiting(sem, 1);
  waiter("b", 1);
  wait_until_waiting(sem, 2);
  waiter("c", 1);
  wait_until_waiting(sem, 3);

  // Each grant is awaited before the next add, so `order` is the order of the grants.
  auto granted = [&](std::size_t n) {
    for (;;) {
      {
        std::lock_guard lock(m);
        // Returns a copy made under the lock; the lock is dropped before yielding so that a waiter
        // can add its name.
        if (order.size() >= n) return order;
      }
      std::this_thread::yield();
    }
  };
  sem.add_permits(1);  // enough for b, but a is first
  EXPECT_EQ(sem.waiting(), 3u);
  EXPECT_EQ(sem.available(), 1u);
  EXPECT_FALSE(sem.try_acquire(1).has_value());  // no jumping the queue either
  sem.add_permits(1);
  EXPECT_EQ(granted(1), std::vector<std::string>{"a"});
  EXPECT_EQ(sem.waiting(), 2u);
  sem.add_permits(1);
  EXPECT_EQ(granted(2), (std::vector<std::string>{"a", "b"}));
  sem.add_permits(1);
  EXPECT_EQ(granted(3), (std::vector<std::string>{"a", "b", "c"}));
  for (auto& t : threads) t.join();
  // All 4 added permits sit in `held`: 2 for a, 1 each for b and c.
  EXPECT_EQ(sem.available(), 0u);
  held.clear();  // permits go back when dropped
  EXPECT_EQ(sem.available(), 4u);
  auto p = sem.try_acquire(3);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(sem.available(), 1u);
  p->release();
  EXPECT_EQ(sem.available(), 4u);
}

TEST(Semaphore, CancelledWaiterLeavesTheQueueAndLetsTheNextThrough) {
  Semaphore sem(0);
  std::stop_source stop;
  std::expected<Permit, AcquireError> first = std::unexpected(AcquireError{});
  std::expected<Permit, AcquireError> second = std::unexpected(AcquireError{});
  std::thread a([&] { first = sem.acquire(2, stop.get_token()); });
  wait_until_waiting(sem, 1);
  std::thread b([&] { second = sem.acquire(1); });
  wait_until_waiting(sem, 2);
  sem.add_permits(1);
  EXPECT_EQ(sem.waiting(), 2u);
  // One permit is free, but a is first and wants 2, so b waits behind it. Stopping a takes it out
  // of the queue, and the free permit then goes to b without another add.
  stop.request_stop();
  a.join();
  b.join();
  ASSERT_FALSE(first.has_value());
  EXPECT_EQ(first.error().kind, AcquireError::Kind::Cancelled);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->count(), 1u);
}

TEST(Semaphore, CloseFailsWaitingAndLaterAcquires) {
  Semaphore sem(1);
  auto held = sem.acquire();
  ASSERT_TRUE(held.has_value());
  // Preset to Cancelled, so the closed error checked below must come from acquire().
  std::expected<Permit, AcquireError> waiting = std::unexpected(AcquireError{AcquireError::Kind::Cancelled});
  std::thread t([&] { waiting = sem.acquire(); });
  wait_until_waiting(sem, 1);
  sem.close();
  t.join();
  ASSERT_FALSE(waiting.has_value());
  EXPECT_EQ(waiting.error().to_string(), "semaphore closed");
  EXPECT_EQ(sem.acquire().error().kind, AcquireError::Kind::Closed);
  EXPECT_EQ(held->count(), 1u);  // taken permits stay valid
}

}  // namespace
