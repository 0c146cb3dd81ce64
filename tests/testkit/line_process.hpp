#pragma once
// A helper program of the test kit spoken to in lines: started from the PATH with pipes on its
// standard input and output, ended by closing its input (and killed when it has not ended 5 s
// later). A stand-in that ends early does not end the test process with SIGPIPE.

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velk::testkit {

class LineProcess {
 public:
  // Starts argv[0] from the PATH; failures throw std::runtime_error with `what` as their prefix.
  static std::unique_ptr<LineProcess> start(std::string what, std::vector<std::string> argv);
  ~LineProcess();
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  // Writes `line` and a line feed.
  void write_line(std::string_view line);
  // The next line, without its line feed; throws when none comes within `timeout_ms`.
  std::string read_line(int timeout_ms);
  // Closes the program's input and waits for it to end. Idempotent.
  void stop();
  bool running() const { return to_child_ >= 0; }
  [[noreturn]] void fail(const std::string& why) const;

 private:
  explicit LineProcess(std::string what) : what_(std::move(what)) {}

  std::string what_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
};

}  // namespace velk::testkit
