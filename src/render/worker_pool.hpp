#pragma once
/// A fixed set of threads that share out numbered tasks. Rendering uses one
/// for a whole song, so a song of thousands of layers needs no more threads
/// than the processor runs at once.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace melodrome::render {

class WorkerPool {
 public:
  /// `workers` threads in all, the caller counted; 0 means one per hardware
  /// thread. A thread that cannot be started is done without: the caller
  /// works through the tasks alone if need be.
  explicit WorkerPool(unsigned workers = 0);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// The threads that take tasks, the caller counted.
  unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

  /// Runs `task(i)` for every i below `count`, each once, on any of the
  /// threads, and returns when all have finished. Tasks must not throw.
  void run(std::size_t count, const std::function<void(std::size_t)>& task);

 private:
  void work();
  void take_tasks(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable wake_;      ///< a new batch, or the end
  std::condition_variable finished_;  ///< the last task of a batch ended
  const std::function<void(std::size_t)>* task_ = nullptr;
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::size_t batch_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace melodrome::render
