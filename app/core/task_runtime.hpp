#pragma once
// The threads that command bodies run on; the window's thread runs none of them.
//
// TaskRuntime runs asynchronous command tasks. Task bodies block: on the network for up to
// 210 s, on the vault-wide file lock without any deadline, on a native dialog for as long as
// the user takes. A fixed pool would let a few such tasks starve every other one, so the pool
// grows: a task that finds no idle worker gets a new thread. Workers that stay idle for a
// while end, so the pool shrinks back after a burst. Nothing waits for a task, cancels it or
// limits how many run. Destroying the runtime lets every task already spawned run to its end,
// then joins the workers.
//
// CommandThread runs jobs one at a time, in the order they were posted, on one thread of its
// own: the synchronous command bodies, which may wait on the locks of the wallet's state but
// never on the vault-wide lock.
//
// Neither ever runs a job on the thread that hands it over: when no thread can be made for
// it, the job is refused (and destroyed unrun) and the caller answers for it.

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

  // Queues the task and makes sure a worker picks it up: an idle one, a new one, or, when no
  // thread can be created, one of the busy workers once it is free. False when no thread can
  // be created and no worker exists: the task was destroyed without running.
  [[nodiscard]] bool spawn(std::function<void()> task);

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
  std::size_t live_ = 0;  // worker threads that have not left their loop
  bool stopping_ = false;
};

class CommandThread {
 public:
  CommandThread() = default;
  // Runs every job already posted, then joins the thread.
  ~CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  // Queues the job behind every job posted before it. The thread is made by the first post
  // and lives until destruction. False when it does not exist and cannot be made (a later
  // post tries again): the job was destroyed without running.
  [[nodiscard]] bool post(std::function<void()> job);

 private:
  void loop();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velk::app
