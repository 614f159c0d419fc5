#pragma once
// A fixed pool of worker threads that runs command handlers off the GTK thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace nvt {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 0);  // 0: one per core, at least two
  ~WorkerPool();                              // finishes queued tasks, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace nvt
