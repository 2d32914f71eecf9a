/*
 * Tests a shared snapshot that readers can load even while a writer holds the permit, and that
 * lock holders replace one at a time. lock() waits its turn; publish() swaps the snapshot and
 * gives the permit back, while store() on the writer swaps it and keeps the permit. The tests use
 * waiting() to know that a thread has queued up before they go on.
 */
#include <support/tasks/published.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tasks_published_test {

using support::tasks::Published;
using Text = Published<std::string>;

std::shared_ptr<const std::string> text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

// Polls until at least `n` writers are queued; it does not return if fewer arrive.
void wait_until_waiting(const Text& p, std::size_t n) {
  while (p.waiting() < n) std::this_thread::yield();
}

TEST(Published, ReadersKeepTheSnapshotTheyLoadedWhileAWriterPublishes) {
  Text empty;
  EXPECT_EQ(empty.load(), nullptr);

  Text published(text("first"));
  const auto before = published.load();
  auto writer = published.lock();
  EXPECT_TRUE(writer.holds());
  EXPECT_EQ(writer.current(), before);
  writer.publish(text("second"));
  EXPECT_FALSE(writer.holds());
  EXPECT_EQ(*before, "first");
  EXPECT_EQ(*published.load(), "second");
  // The permit is back: the next writer does not wait.
  auto next = published.lock();
  EXPECT_EQ(*next.current(), "second");
}

TEST(Published, StoringKeepsThePermitAndReleasingKeepsTheSnapshot) {
  Text published(text("kept"));
  std::optional<Text::Writer> first(published.lock());
  first->store(nullptr);
  EXPECT_TRUE(first->holds());
  EXPECT_EQ(published.load(), nullptr);

  std::shared_ptr<const std::string> seen_by_second;
  std::thread second([&] {
    auto w = published.lock();
    seen_by_second = w.current();
  });
  wait_until_waiting(published, 1);
  first->store(text("stored"));
  EXPECT_EQ(published.waiting(), 1u);  // storing let nobody in
  first->release();
  second.join();
  ASSERT_NE(seen_by_second, nullptr);
  EXPECT_EQ(*seen_by_second, "stored");

  // A writer that ends without publishing gives the permit back too.
  first.emplace(published.lock());
  first.reset();
  // The temporary writer lives to the end of this statement and then gives its permit back; the
  // lock() that follows would otherwise wait forever.
  EXPECT_EQ(*published.lock().current(), "stored");
  // So does a permitless store, which waits for no one.
  auto held = published.lock();
  published.store(text("outside"));
  EXPECT_EQ(*held.current(), "outside");
}

TEST(Published, WritersGetThePermitInTheirOrderOfArrival) {
  Text published(text("start"));
  auto holder = published.lock();
  std::mutex m;
  std::vector<std::string> order;
  std::vector<std::thread> writers;
  for (std::string name : {"a", "b", "c"}) {
    // Taken before the thread is added: with `holder` keeping the permit, it is the number already
    // queued. For "b" it is 1, so the loop goes on once 2 are waiting, which fixes the arrival
    // order.
    const std::size_t ahead = writers.size();
    writers.emplace_back([&, name] {
      auto w = published.lock();
      {
        std::lock_guard lock(m);
        order.push_back(name + " after " + *w.current());
      }
      w.publish(text(name));
    });
    wait_until_waiting(published, ahead + 1);
  }
  holder.publish(text("holder"));
  for (auto& t : writers) t.join();
  EXPECT_EQ(order, (std::vector<std::string>{"a after holder", "b after a", "c after b"}));
  EXPECT_EQ(*published.load(), "c");
  EXPECT_EQ(published.waiting(), 0u);
}

}  // namespace tasks_published_test
