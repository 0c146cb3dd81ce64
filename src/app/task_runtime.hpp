#pragma once
// The runtime that asynchronous command tasks run on. Task bodies block: on the network for
// up to 210 s, on the vault-wide file lock without any deadline, on a native dialog for as
// long as the user takes. A fixed pool would let a few such tasks starve every other one, so
// the pool grows: a task that finds no idle worker gets a new thread. Workers that stay idle
// for a while end, so the pool shrinks back after a burst.
//
// Nothing waits for a task, cancels it or limits how many run. Destroying the runtime lets
// every task already spawned run to its end, then joins the workers.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velk::app {

class TaskRuntime {
 public:
  explicit TaskRuntime(std::chrono::milliseconds idle_worker_lifetime = std::chrono::seconds(30));
  ~TaskRuntime();
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;

  // Queues the task and makes sure a worker picks it up at once. If no thread at all can be
  // created and no worker exists, the task runs on the calling thread.
  void spawn(std::function<void()> task);

  // Workers alive now (running a task or idle).
  std::size_t worker_count();

 private:
  void worker_loop();
  void reap_finished_locked(std::vector<std::thread>& to_join);

  const std::chrono::milliseconds idle_lifetime_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::thread> workers_;
  std::vector<std::thread::id> finished_;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace velk::app
