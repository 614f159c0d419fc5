/*
 * Runs posted tasks on a fixed set of threads sharing one mutex-guarded queue; the destructor sets
 * stopping_ and joins, and a worker returns only when the queue is empty.
 */
#include "bridge/worker_pool.h"

#include <algorithm>

namespace nvt {

WorkerPool::WorkerPool(unsigned threads) {
  // hardware_concurrency may report 0, so the floor of two also covers an unknown core count.
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::loop() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

}  // namespace nvt
