#pragma once
// A dialog host for tests: a "main thread" that runs posted jobs in order, a presenter that
// answers from a script (optionally holding the dialog open until released) and a clock that
// moves only when told.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/review/native_dialog.hpp"
#include "tests/support/fake_clock.hpp"

namespace velk::review::testing {

using test_clock::FakeClock;

// Answers each dialog with the next scripted outcome; with hold(), a dialog stays open until
// release() is called.
class ScriptedPresenter : public DialogPresenter {
 public:
  using Script = std::function<DialogOutcome(const NativeDialogRequest&)>;

  void answer_with(Script script) {
    std::lock_guard guard(mu_);
    script_ = std::move(script);
  }
  void hold() {
    std::lock_guard guard(mu_);
    holding_ = true;
  }
  void release() {
    std::lock_guard guard(mu_);
    holding_ = false;
    cv_.notify_all();
  }
  // Waits until a dialog is on screen.
  void wait_until_open() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return open_; });
  }

  DialogOutcome present(const NativeDialogRequest& request) override {
    std::unique_lock lock(mu_);
    seen.push_back(request);
    open_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return !holding_; });
    open_ = false;
    Script script = script_;
    lock.unlock();
    if (!script) return err(kDialogCancelledText);
    return script(request);
  }

  std::vector<NativeDialogRequest> seen;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  Script script_;
  bool holding_ = false;
  bool open_ = false;
};

// Runs posted jobs on one thread, in order. refuse_posts() makes posting fail; drop_posts()
// accepts jobs and destroys them unrun (an event loop that has ended).
class MainThread {
 public:
  MainThread() : thread_([this] { loop(); }) {}
  ~MainThread() {
    {
      std::lock_guard guard(mu_);
      stop_ = true;
      cv_.notify_all();
    }
    thread_.join();
  }

  bool post(std::function<void()> job) {
    std::lock_guard guard(mu_);
    if (refuse_) return false;
    if (drop_) return true;  // `job` is destroyed on return, unrun
    jobs_.push_back(std::move(job));
    cv_.notify_all();
    return true;
  }
  void refuse_posts() { std::lock_guard g(mu_); refuse_ = true; }
  void drop_posts() { std::lock_guard g(mu_); drop_ = true; }
  // Waits until every job posted so far has run.
  void drain() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return jobs_.empty() && !running_; });
  }

 private:
  void loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      running_ = true;
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      running_ = false;
      cv_.notify_all();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stop_ = false, refuse_ = false, drop_ = false, running_ = false;
  std::thread thread_;
};

struct ScriptedHost {
  ScriptedHost() {
    presenter = std::make_shared<ScriptedPresenter>();
    clock = std::make_shared<FakeClock>();
    host.post = [this](std::function<void()> job) { return main.post(std::move(job)); };
    host.presenter = presenter;
    host.slot = &slot;
    host.clock = clock;
  }

  NativeDialogSlot slot;
  std::shared_ptr<ScriptedPresenter> presenter;
  std::shared_ptr<FakeClock> clock;
  DialogHost host;
  MainThread main;  // last: its thread stops before the rest goes away
};

inline DialogTexts texts(std::initializer_list<const char*> values) {
  DialogTexts out;
  for (const char* v : values) out.emplace_back(v);
  return out;
}

}  // namespace velk::review::testing
