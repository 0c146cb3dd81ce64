#include "src/app/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>

namespace velk::app {
namespace {

using namespace std::chrono_literals;

// A gate that blocked tasks wait on until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock guard(mu_);
    cv_.wait(guard, [&] { return open_; });
  }
  void open() {
    std::lock_guard guard(mu_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

TEST(TaskRuntime, BlockedTasksNeverStarveANewOne) {
  Gate gate;  // outlives the runtime, whose destruction waits for the blocked tasks
  TaskRuntime runtime;
  constexpr int kBlocked = 64;
  std::latch all_running(kBlocked);
  for (int i = 0; i < kBlocked; ++i) {
    runtime.spawn([&] {
      all_running.count_down();
      gate.wait();
    });
  }
  // Every blocked task got a thread of its own: all of them are running at once.
  all_running.wait();
  std::latch extra_ran(1);
  runtime.spawn([&] { extra_ran.count_down(); });
  extra_ran.wait();
  EXPECT_GE(runtime.worker_count(), static_cast<std::size_t>(kBlocked + 1));
  gate.open();
}

TEST(TaskRuntime, DestructionRunsEveryQueuedTask) {
  std::atomic<int> ran{0};
  {
    TaskRuntime runtime;
    for (int i = 0; i < 200; ++i) runtime.spawn([&] { ran.fetch_add(1); });
  }
  EXPECT_EQ(ran.load(), 200);
}

TEST(TaskRuntime, IdleWorkersLeaveAndNewOnesComeWhenNeeded) {
  TaskRuntime runtime(5ms);
  std::latch first(1);
  runtime.spawn([&] { first.count_down(); });
  first.wait();
  // Wait for the idle worker to end (bounded).
  for (int i = 0; i < 2000 && runtime.worker_count() != 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(runtime.worker_count(), 0u);
  std::latch second(1);
  runtime.spawn([&] { second.count_down(); });
  second.wait();
}

TEST(TaskRuntime, IdleWorkersAreReused) {
  TaskRuntime runtime;
  for (int i = 0; i < 50; ++i) {
    std::latch done(1);
    runtime.spawn([&] { done.count_down(); });
    done.wait();
  }
  // Sequential tasks mostly find a worker that is already idle (one that is still finishing
  // its previous task when the next arrives may add a thread).
  EXPECT_LE(runtime.worker_count(), 25u);
}

}  // namespace
}  // namespace velk::app
