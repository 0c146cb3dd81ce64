#include "src/app/task_runtime.hpp"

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
  }
  cv_.notify_all();
  {
    std::lock_guard guard(mu_);
    all.swap(workers_);
  }
  // Workers drain the queue before they leave; no new worker is made once stopping_ is set
  // except through spawn, which runs the task inline instead.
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

void TaskRuntime::spawn(std::function<void()> task) {
  std::vector<std::thread> to_join;
  bool run_inline = false;
  {
    std::unique_lock guard(mu_);
    reap_finished_locked(to_join);
    if (stopping_) {
      run_inline = true;
    } else {
      queue_.push_back(std::move(task));
      if (queue_.size() > idle_) {
        try {
          workers_.emplace_back([this] { worker_loop(); });
          pthread_setname_np(workers_.back().native_handle(), "velk-task");
        } catch (const std::system_error&) {
          if (workers_.empty()) {
            task = std::move(queue_.back());
            queue_.pop_back();
            run_inline = true;
          }
          // Otherwise a busy worker takes the task when it is free.
        }
      }
    }
  }
  if (!run_inline) cv_.notify_one();
  for (std::thread& t : to_join) t.join();
  if (run_inline) task();
}

std::size_t TaskRuntime::worker_count() {
  std::lock_guard guard(mu_);
  return workers_.size() - finished_.size();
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
    if (stopping_) return;
    ++idle_;
    const bool woke = cv_.wait_for(guard, idle_lifetime_, [this] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woke) {
      // Idle too long: leave; the next spawn (or the destructor) joins this thread.
      finished_.push_back(std::this_thread::get_id());
      return;
    }
  }
}

}  // namespace velk::app
