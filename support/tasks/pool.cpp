#include <support/tasks/pool.hpp>

#include <support/log/quiet.hpp>

#include <algorithm>

#include <system_error>

#include <pthread.h>

namespace support::tasks {

namespace {

// Ends a job that never ran as cancelled, unless someone else claimed it.
void abandon(detail::Job& job) {
  if (job.claimed.exchange(true)) return;
  auto finish = std::move(job.abandon);
  job.run = nullptr;
  if (finish) finish();
}

}  // namespace

std::string JoinError::to_string() const {
  if (kind == Kind::Cancelled) return "task was cancelled";
  if (message.empty()) return "task panicked";
  return "task panicked: " + message;
}

support::error::IoError JoinError::to_io_error() const {
  return support::error::IoError(support::error::ErrorKind::Other, std::string(background_task_failed));
}

Pool::Pool(PoolOptions options) : options_(std::move(options)) {
  options_.max_threads = std::max<std::size_t>(options_.max_threads, 1);
}

Pool::~Pool() {
  std::deque<std::shared_ptr<detail::Job>> queued;
  std::map<std::thread::id, std::thread> threads;
  std::vector<std::thread> exited;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queued.swap(queue_);
    threads.swap(threads_);
    exited.swap(exited_);
  }
  work_.notify_all();
  for (auto& job : queued) abandon(*job);
  stop_.request_stop();
  for (auto& [id, t] : threads) t.join();
  for (auto& t : exited) t.join();
}

std::size_t Pool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void Pool::join_exited(std::unique_lock<std::mutex>& lock) {
  if (exited_.empty()) return;
  std::vector<std::thread> done;
  done.swap(exited_);
  lock.unlock();
  for (auto& t : done) t.join();
  lock.lock();
}

void Pool::submit(std::shared_ptr<detail::Job> job) {
  // A task started by work no user asked for does such work too: its errors stay quiet.
  if (support::log::quiet_errors()) {
    job->run = [run = std::move(job->run)](std::stop_token stop) mutable {
      struct Quiet {
        Quiet() { support::log::begin_quiet_errors(); }
        ~Quiet() { support::log::end_quiet_errors(); }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;
      } quiet;
      run(std::move(stop));
    };
  }
  std::unique_lock lock(mutex_);
  join_exited(lock);
  if (stopping_) {
    lock.unlock();
    abandon(*job);
    return;
  }
  queue_.push_back(job);
  if (queue_.size() > threads_.size() - busy_ && threads_.size() < options_.max_threads) {
    try {
      std::thread t([this] { worker_main(); });
      const auto id = t.get_id();
      threads_.emplace(id, std::move(t));
      return;
    } catch (const std::system_error&) {
      // No thread to be had: the job waits for one of the others, or, with
      // none left, fails as cancelled.
      if (threads_.empty()) {
        queue_.pop_back();
        lock.unlock();
        abandon(*job);
        return;
      }
    }
  }
  work_.notify_one();
}

void Pool::worker_main() {
  pthread_setname_np(pthread_self(), options_.name.substr(0, 15).c_str());
  detail::current_pool = this;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      auto job = std::move(queue_.front());
      queue_.pop_front();
      if (job->claimed.exchange(true)) continue;  // abandoned by a shutdown
      ++busy_;
      lock.unlock();
      auto run = std::move(job->run);
      auto publish = std::move(job->publish);
      job->abandon = nullptr;
      run(stop_.get_token());
      run = nullptr;  // the body's captures go before anyone learns of the result
      lock.lock();
      --busy_;
      lock.unlock();
      publish();
      job.reset();
      lock.lock();
      continue;
    }
    if (stopping_) return;  // the destructor joins this thread
    const bool woken =
        work_.wait_for(lock, options_.keep_alive, [&] { return !queue_.empty() || stopping_; });
    if (!woken) {
      // Idle for too long: leave, and let the next submit or the destructor join us.
      auto self = threads_.find(std::this_thread::get_id());
      exited_.push_back(std::move(self->second));
      threads_.erase(self);
      return;
    }
  }
}

}  // namespace support::tasks
