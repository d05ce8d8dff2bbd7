/*
 * Workers sleep on `wake_` until `batch_` changes. `run` publishes the task and its count under
 * the mutex, takes tasks itself too, and waits on `finished_` until every task has ended. Indices
 * are handed out from `next_` under the lock, so each is claimed once.
 */
#include "src/render/worker_pool.hpp"

#include <system_error>

namespace melodrome::render {

WorkerPool::WorkerPool(unsigned workers) {
  // The caller counts as one worker, so only `workers - 1` threads start.
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  try {
    threads_.reserve(workers - 1);
    for (unsigned i = 1; i < workers; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads only make the work slower, never different.
  } catch (const std::bad_alloc&) {
  }
}

WorkerPool::~WorkerPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::take_tasks(std::unique_lock<std::mutex>& lock) {
  while (next_ < count_) {
    const std::size_t index = next_++;
    ++running_;
    const auto& task = *task_;
    // The lock is released while a task runs so that other threads can claim indices meanwhile.
    lock.unlock();
    task(index);
    lock.lock();
    if (--running_ == 0 && next_ == count_) finished_.notify_all();
  }
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  // A thread that starts after a batch was posted skips that batch.
  std::size_t seen = batch_;
  while (true) {
    wake_.wait(lock, [&] { return stopping_ || batch_ != seen; });
    if (stopping_) return;
    seen = batch_;
    take_tasks(lock);
  }
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& task) {
  if (count == 0) return;
  std::unique_lock lock(mutex_);
  task_ = &task;
  count_ = count;
  next_ = 0;
  ++batch_;
  // With one task or no threads, the caller does all the work without waking anyone.
  if (count > 1 && !threads_.empty()) wake_.notify_all();
  take_tasks(lock);
  // Waiting for `running_` to reach zero means a task another thread claimed has finished before
  // `task_` is cleared.
  finished_.wait(lock, [&] { return running_ == 0 && next_ == count_; });
  task_ = nullptr;
  count_ = 0;
  next_ = 0;
}

}  // namespace melodrome::render
