#include "app/core/task_runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <latch>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/core/test_support.hpp"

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
    const bool spawned = runtime.spawn([&] {
      all_running.count_down();
      gate.wait();
    });
    if (!spawned) {
      gate.open();  // the runtime's destruction waits for the tasks already blocked
      FAIL() << "task " << i << " was refused";
    }
  }
  // Every blocked task got a thread of its own: all of them are running at once.
  all_running.wait();
  std::latch extra_ran(1);
  if (!runtime.spawn([&] { extra_ran.count_down(); })) {
    gate.open();
    FAIL() << "the extra task was refused";
  }
  extra_ran.wait();
  EXPECT_GE(runtime.worker_count(), static_cast<std::size_t>(kBlocked + 1));
  gate.open();
}

TEST(TaskRuntime, DestructionRunsEveryQueuedTask) {
  std::atomic<int> ran{0};
  {
    TaskRuntime runtime;
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(runtime.spawn([&] { ran.fetch_add(1); }));
  }
  EXPECT_EQ(ran.load(), 200);
}

TEST(TaskRuntime, IdleWorkersLeaveAndNewOnesComeWhenNeeded) {
  TaskRuntime runtime(5ms);
  std::latch first(1);
  ASSERT_TRUE(runtime.spawn([&] { first.count_down(); }));
  first.wait();
  // Wait for the idle worker to end (bounded).
  for (int i = 0; i < 2000 && runtime.worker_count() != 0; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(runtime.worker_count(), 0u);
  std::latch second(1);
  ASSERT_TRUE(runtime.spawn([&] { second.count_down(); }));
  second.wait();
}

TEST(TaskRuntime, IdleWorkersAreReused) {
  TaskRuntime runtime;
  for (int i = 0; i < 50; ++i) {
    std::latch done(1);
    ASSERT_TRUE(runtime.spawn([&] { done.count_down(); }));
    done.wait();
  }
  // Sequential tasks mostly find a worker that is already idle (one that is still finishing
  // its previous task when the next arrives may add a thread).
  EXPECT_LE(runtime.worker_count(), 25u);
}

TEST(TaskRuntime, WithoutAnyThreadATaskIsRefusedNotRunInPlace) {
  const int rc = run_in_unprivileged_child([] {
    TaskRuntime runtime;
    CommandThread commands;
    if (!forbid_new_threads()) return kThreadsStillPossible;
    bool ran = false;
    if (runtime.spawn([&] { ran = true; })) return 1;
    if (commands.post([&] { ran = true; })) return 2;
    if (ran) return 3;
    if (runtime.worker_count() != 0) return 4;
    return 0;
  });
  if (rc == kThreadsStillPossible) GTEST_SKIP() << "a thread could still be made under RLIMIT_NPROC";
  EXPECT_EQ(rc, 0);
}

// When no new thread can be made but workers exist, a task waits for a busy worker instead.
// The command thread, once made, keeps taking jobs.
TEST(TaskRuntime, WithoutNewThreadsExistingThreadsTakeTheWork) {
  const int rc = run_in_unprivileged_child([] {
    Gate gate;
    TaskRuntime runtime;
    CommandThread commands;
    std::latch busy(1);
    if (!runtime.spawn([&] {
          busy.count_down();
          gate.wait();
        })) {
      return 1;
    }
    busy.wait();
    std::latch first_job(1);
    if (!commands.post([&] { first_job.count_down(); })) return 2;
    first_job.wait();
    if (!forbid_new_threads()) return kThreadsStillPossible;

    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> task_ran{false};
    std::thread::id task_thread, job_thread;
    std::latch task_done(1), job_done(1);
    if (!runtime.spawn([&] {
          task_thread = std::this_thread::get_id();
          task_ran = true;
          task_done.count_down();
        })) {
      return 3;
    }
    if (!commands.post([&] {
          job_thread = std::this_thread::get_id();
          job_done.count_down();
        })) {
      return 4;
    }
    job_done.wait();
    if (job_thread == caller) return 5;
    if (task_ran) return 6;  // its only worker is still busy
    gate.open();
    task_done.wait();
    if (task_thread == caller) return 7;
    return 0;
  });
  if (rc == kThreadsStillPossible) GTEST_SKIP() << "a thread could still be made under RLIMIT_NPROC";
  EXPECT_EQ(rc, 0);
}

TEST(CommandThread, RunsJobsInOrderOnOneThreadOfItsOwn) {
  std::vector<int> order;
  std::vector<std::thread::id> threads;
  {
    CommandThread commands;
    for (int i = 0; i < 100; ++i) {
      ASSERT_TRUE(commands.post([&, i] {
        order.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
    }
  }  // destruction runs every job already posted
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
  EXPECT_NE(threads.front(), std::this_thread::get_id());
  for (const auto& id : threads) EXPECT_EQ(id, threads.front());
}

}  // namespace
}  // namespace velk::app
