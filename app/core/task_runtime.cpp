#include "app/core/task_runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace velk::app {

TaskRuntime::TaskRuntime(std::chrono::milliseconds idle_worker_lifetime) : idle_lifetime_(idle_worker_lifetime) {}

TaskRuntime::~TaskRuntime() {
  std::vector<std::thread> all;
  {
    std::lock_guard guard(mu_);
    stopping_ = true;
    all.swap(workers_);
  }
  cv_.notify_all();
  // Workers drain the queue before they leave, including tasks that running tasks spawn now.
  for (std::thread& t : all) t.join();
}

void TaskRuntime::reap_finished_locked(std::vector<std::thread>& to_join) {
  for (std::thread::id id : finished_) {
    auto it = std::find_if(workers_.begin(), workers_.end(), [&](const std::thread& t) { return t.get_id() == id; });
    if (it != workers_.end()) {
      to_join.push_back(std::move(*it));
      workers_.erase(it);
    }
  }
  finished_.clear();
}

bool TaskRuntime::spawn(std::function<void()> task) {
  std::vector<std::thread> to_join;
  bool accepted = true;
  {
    std::lock_guard guard(mu_);
    reap_finished_locked(to_join);
    queue_.push_back(std::move(task));
    if (stopping_) {
      // Only a running task can spawn while the runtime is being destroyed: its worker runs
      // the queue dry before it leaves. No new worker is made, the destructor could not join it.
      accepted = live_ > 0;
    } else if (queue_.size() > idle_) {
      try {
        workers_.emplace_back([this] { worker_loop(); });
        ++live_;
        pthread_setname_np(workers_.back().native_handle(), "velk-task");
      } catch (const std::system_error&) {
        // With workers alive, a busy one takes the task when it is free.
        accepted = live_ > 0;
      }
    }
    if (!accepted) {
      task = std::move(queue_.back());
      queue_.pop_back();
    }
  }
  if (accepted) cv_.notify_one();
  for (std::thread& t : to_join) t.join();
  return accepted;  // a refused task is destroyed here, outside the lock
}

std::size_t TaskRuntime::worker_count() {
  std::lock_guard guard(mu_);
  return live_;
}

void TaskRuntime::worker_loop() {
  std::unique_lock guard(mu_);
  for (;;) {
    if (!queue_.empty()) {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      guard.unlock();
      task();
      task = nullptr;  // the task's captures are released before the worker waits again
      guard.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woke = cv_.wait_for(guard, idle_lifetime_, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woke) {
      // Idle too long: leave; the next spawn (or the destructor) joins this thread.
      finished_.push_back(std::this_thread::get_id());
      break;
    }
  }
  --live_;
}

CommandThread::~CommandThread() {
  {
    std::lock_guard guard(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool CommandThread::post(std::function<void()> job) {
  {
    std::lock_guard guard(mu_);
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { loop(); });
        pthread_setname_np(thread_.native_handle(), "velk-command");
      } catch (const std::system_error&) {
        return false;  // `job` is destroyed on return, after the lock is released
      }
    }
    queue_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void CommandThread::loop() {
  std::unique_lock guard(mu_);
  for (;;) {
    cv_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, and every posted job has run
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    job();
    job = nullptr;  // its captures are released before the next job starts
    guard.lock();
  }
}

}  // namespace velk::app
