/*
 * Runs a child program with one pipe feeding its standard input and another carrying its standard
 * output, and trades newline-ended text with it. start creates the pipes and spawns the child;
 * write_line then sends text and read_line collects answers, keeping surplus bytes in pending_ for
 * the next call. Closing the input pipe marks the object as stopped, and the destructor runs stop
 * before it closes the output side.
 */
#include "tests/testkit/line_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velk::testkit {

std::unique_ptr<LineProcess> LineProcess::start(std::string what, std::vector<std::string> argv) {
  std::unique_ptr<LineProcess> process(new LineProcess(std::move(what)));
  // Applies to the whole process: a write to a child that has gone then returns an error, which
  // write_line turns into an exception.
  std::signal(SIGPIPE, SIG_IGN);
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec keeps the parent's pipe ends out of the child, while dup2 clears the flag on
  // descriptors 0 and 1. If the child held a copy of its input's write end, closing ours would not
  // give it end of input.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) process->fail("pipe failed");
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    process->fail("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv.at(0).c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    process->fail("cannot start " + argv[0] + ": " + std::strerror(rc));
  }
  process->pid_ = pid;
  process->to_child_ = in_pipe[1];
  process->from_child_ = out_pipe[0];
  return process;
}

LineProcess::~LineProcess() {
  stop();
  if (from_child_ >= 0) ::close(from_child_);
}

void LineProcess::fail(const std::string& why) const { throw std::runtime_error(what_ + ": " + why); }

void LineProcess::write_line(std::string_view line) {
  if (to_child_ < 0) fail("stopped");
  std::string data(line);
  data += '\n';
  std::string_view rest = data;
  while (!rest.empty()) {
    const ssize_t n = ::write(to_child_, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("its input is closed");
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The deadline covers the whole call, so output without a line feed does not extend it. After
// reading "a\nb" it returns "a" and keeps "b".
std::string LineProcess::read_line(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (true) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) fail("no answer in time");
    pollfd p{from_child_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready <= 0) continue;
    char buffer[65536];
    const ssize_t n = ::read(from_child_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("it has ended");
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

void LineProcess::stop() {
  if (to_child_ >= 0) {
    ::close(to_child_);
    to_child_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Zero means the child still runs; after 5 s it is killed and then reaped with a blocking
    // wait.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid_ = -1;
  }
}

}  // namespace velk::testkit
