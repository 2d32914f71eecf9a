#include <support/tasks/pool.hpp>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <latch>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <pthread.h>

namespace tasks_pool_test {

using namespace support::tasks;

// Blocks until stop is requested on `stop`.
void wait_for_stop(const std::stop_token& stop) {
  std::mutex m;
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  cv.wait(lock, stop, [] { return false; });
}

TEST(Pool, JoinAllKeepsStartOrderWhateverTheFinishingOrder) {
  Pool pool({.max_threads = 4});
  // Task k may finish only after task k+1: they finish last to first.
  std::latch gates[3] = {std::latch(1), std::latch(1), std::latch(1)};
  std::mutex m;
  std::vector<int> finished;
  std::vector<JoinHandle<int>> handles;
  for (int k = 0; k < 3; ++k) {
    handles.push_back(pool.spawn([&, k] {
      gates[k].wait();
      {
        std::lock_guard lock(m);
        finished.push_back(k);
      }
      if (k > 0) gates[k - 1].count_down();
      if (k == 1) throw std::runtime_error("boom");
      return k * 10;
    }));
  }
  gates[2].count_down();
  const auto results = join_all(std::move(handles));
  EXPECT_EQ(finished, (std::vector<int>{2, 1, 0}));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0], 0);
  ASSERT_FALSE(results[1].has_value());
  EXPECT_EQ(results[1].error().kind, JoinError::Kind::Panicked);
  EXPECT_EQ(results[1].error().to_string(), "task panicked: boom");
  EXPECT_EQ(results[2], 20);
}

TEST(Pool, GrowsSoThatBlockedTasksDoNotStarveOthersUpToItsBound) {
  {
    // Four tasks that can only finish together: each must have its own thread.
    Pool pool({.max_threads = 4});
    std::latch all(4);
    std::vector<JoinHandle<void>> handles;
    for (int i = 0; i < 4; ++i) handles.push_back(pool.spawn([&] { all.arrive_and_wait(); }));
    for (auto& r : join_all(std::move(handles))) EXPECT_TRUE(r.has_value());
  }
  {
    Pool pool({.max_threads = 2});
    std::latch started(2), release(1);
    std::atomic<bool> third_ran = false;
    auto a = pool.spawn([&] { started.count_down(), release.wait(); });
    auto b = pool.spawn([&] { started.count_down(), release.wait(); });
    started.wait();
    auto c = pool.spawn([&] { third_ran = true; });
    EXPECT_EQ(pool.thread_count(), 2u);
    EXPECT_FALSE(third_ran);  // queued behind the bound
    release.count_down();
    EXPECT_TRUE(c.join().has_value());
    EXPECT_TRUE(third_ran);
    EXPECT_TRUE(a.join() && b.join());
  }
}

TEST(Pool, CancellationThroughStopToken) {
  Pool pool({.max_threads = 1});
  std::latch started(1);
  // a running task sees its stop token and ends as it likes
  auto running = pool.spawn([&](std::stop_token stop) {
    started.count_down();
    wait_for_stop(stop);
    return 42;
  });
  started.wait();
  // a queued task that is stopped before it starts never runs
  bool queued_ran = false;
  auto queued = pool.spawn([&] { queued_ran = true; });
  queued.request_stop();
  running.request_stop();
  EXPECT_EQ(running.join(), 42);
  const auto q = queued.join();
  ASSERT_FALSE(q.has_value());
  EXPECT_EQ(q.error().kind, JoinError::Kind::Cancelled);
  EXPECT_EQ(q.error().to_string(), "task was cancelled");
  EXPECT_FALSE(queued_ran);
  // a body may end itself as cancelled
  auto self = pool.spawn([](std::stop_token stop) {
    wait_for_stop(stop);
    throw_if_stop_requested(stop);
    return 1;
  });
  self.request_stop();
  EXPECT_EQ(self.join().error().kind, JoinError::Kind::Cancelled);
}

TEST(Pool, BlockingFailuresReadBackgroundTaskFailed) {
  Pool blocking({.name = "blocking", .max_threads = 1});
  // the body throws
  auto thrown = run_blocking(blocking, []() -> int { throw std::runtime_error("disk on fire"); });
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error().kind, support::error::ErrorKind::Other);
  EXPECT_EQ(thrown.error().to_string(), "background task failed");
  // results pass through, an I/O error of the body unchanged
  EXPECT_EQ(run_blocking(blocking, [] { return 5; }), 5);
  EXPECT_TRUE(run_blocking(blocking, [] {}).has_value());
  const support::error::IoError not_found(support::error::ErrorKind::NotFound, "missing");
  auto io = run_blocking(blocking, [&]() -> std::expected<int, support::error::IoError> {
    return std::unexpected(not_found);
  });
  EXPECT_EQ(io.error(), not_found);

  // a task abandoned by its pool: stopped running tasks end, queued ones are cancelled
  auto pool = std::make_unique<Pool>(PoolOptions{.max_threads = 1});
  std::latch started(1);
  auto running = pool->spawn([&](std::stop_token stop) {
    started.count_down();
    wait_for_stop(stop);
  });
  started.wait();
  auto abandoned = pool->spawn([] { return 1; });
  pool.reset();
  EXPECT_TRUE(running.join().has_value());
  const auto a = abandoned.join();
  ASSERT_FALSE(a.has_value());
  EXPECT_EQ(a.error().kind, JoinError::Kind::Cancelled);
  EXPECT_EQ(a.error().to_io_error().to_string(), "background task failed");
}

TEST(Pool, BlockingWorkRunsOnThePoolAndReusesItsIdleThread) {
  Pool blocking({.name = "blocking", .max_threads = 8, .keep_alive = std::chrono::hours(1)});
  struct Ran {
    std::thread::id id;
    std::string name;
  };
  const auto where = [] {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return Ran{std::this_thread::get_id(), name};
  };
  std::set<std::thread::id> threads;
  for (int i = 0; i < 20; ++i) {
    const auto ran = run_blocking(blocking, where);
    ASSERT_TRUE(ran.has_value());
    EXPECT_NE(ran->id, std::this_thread::get_id());
    EXPECT_EQ(ran->name, "blocking");
    threads.insert(ran->id);
  }
  // One call after the other: the one thread, free again, takes each of them.
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(blocking.thread_count(), 1u);
}

TEST(Pool, NestedJoinsOnAFullPoolFinish) {
  // Every thread of the pool waits for a child task: the waiting threads run
  // their children themselves, since no thread is left to take them.
  Pool pool({.name = "nested", .max_threads = 2});
  std::function<int(int)> tree = [&](int depth) -> int {
    if (depth == 0) return 1;
    auto left = pool.spawn([&, depth] { return tree(depth - 1); });
    auto right = pool.spawn([&, depth] { return tree(depth - 1); });
    return left.join().value() + right.join().value();
  };
  auto root = pool.spawn([&] { return tree(6); });
  auto joined = root.join();
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(*joined, 64);

  // An outside caller still never runs the work itself.
  std::thread::id ran_on;
  Pool other({.name = "outside", .max_threads = 1});
  ASSERT_TRUE(other.spawn([&] { ran_on = std::this_thread::get_id(); }).join().has_value());
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(WhenFirstError, StopsWaitingAtTheFirstFailure) {
  using Result = std::expected<int, std::string>;
  std::latch release_slow(1);  // outlives the pool, which waits for the slow task
  Pool pool({.max_threads = 4});
  std::vector<JoinHandle<Result>> handles;
  handles.push_back(pool.spawn([]() -> Result { return 0; }));
  handles.push_back(pool.spawn([]() -> Result { return std::unexpected("second failed"); }));
  handles.push_back(pool.spawn([&]() -> Result {
    release_slow.wait();
    return 2;
  }));
  const auto slow_stop = handles[2].stop_token();
  // the slow task is still blocked: the answer does not wait for it
  const auto r = when_first_error(std::move(handles), [](const JoinError& e) { return e.to_string(); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "second failed");
  EXPECT_TRUE(slow_stop.stop_requested());  // the others are asked to stop
  release_slow.count_down();
}

TEST(WhenFirstError, AllSucceedingGiveValuesInStartOrder) {
  using Result = std::expected<int, std::string>;
  Pool pool({.max_threads = 3});
  std::latch gates[3] = {std::latch(1), std::latch(1), std::latch(1)};
  std::vector<JoinHandle<Result>> handles;
  for (int k = 0; k < 3; ++k) {
    handles.push_back(pool.spawn([&, k]() -> Result {
      gates[k].wait();
      if (k > 0) gates[k - 1].count_down();
      return k;
    }));
  }
  gates[2].count_down();
  auto on_join = [](const JoinError& e) { return e.to_string(); };
  EXPECT_EQ(when_first_error(std::move(handles), on_join), (std::vector<int>{0, 1, 2}));

  // a task that cannot be joined counts as a failure, converted by the caller
  std::vector<JoinHandle<std::expected<void, support::error::IoError>>> io;
  io.push_back(pool.spawn([]() -> std::expected<void, support::error::IoError> { return {}; }));
  io.push_back(pool.spawn([]() -> std::expected<void, support::error::IoError> { throw 7; }));
  const auto r = when_first_error(std::move(io), [](const JoinError& e) { return e.to_io_error(); });
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(), "background task failed");
}

}  // namespace
