/*
 * Runs one ganache child process per chain id and hands out its address. The first ganache() call
 * for an id builds a Node, which picks a port, forks, and polls over HTTP until the child answers.
 * Failures are not thrown: they end up in info_.error, and a failed Node stays in the map, so
 * later calls return the same error without a new attempt.
 */
#include "tests/eth_rpc/ganache.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/net/http.hpp"

namespace velk::eth_rpc::testing {
namespace {

// Binding to port 0 makes the kernel choose a free port, which getsockname reads back; 0 means
// failure. The socket is closed before ganache binds, so another process can take the port in
// between.
std::uint16_t free_loopback_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t length = sizeof addr;
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

// execv does not search the PATH, so the search happens here: "/a:/b" tries /a/node, then /b/node.
// Empty when neither is executable.
std::string find_node() {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::filesystem::path candidate = std::filesystem::path(std::string(dirs.substr(0, colon))) / "node";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

class Node {
 public:
  explicit Node(std::uint64_t chain_id) : chain_id_(std::to_string(chain_id)) {
    const std::filesystem::path cli =
        std::filesystem::path(VELK_SOURCE_DIR) / "tests/peers/ethereum/node_modules/ganache/dist/node/cli.js";
    if (!std::filesystem::exists(cli)) {
      info_.error = "ganache is not installed (" + cli.string() + "): run scripts/setup";
      return;
    }
    // Each attempt picks a new port, so losing one to another process is not final.
    for (int attempt = 0; attempt < 3 && info_.url.empty(); ++attempt) start(cli);
  }
  ~Node() { stop(); }

  const Ganache& info() const { return info_; }

 private:
  void start(const std::filesystem::path& cli) {
    const std::uint16_t port = free_loopback_port();
    const std::string port_text = std::to_string(port);
    std::vector<std::string> args = {"node",
                                     cli.string(),
                                     "--chain.chainId", chain_id_,
                                     "--wallet.mnemonic", kGanachePhrase,
                                     "--wallet.totalAccounts", "2",
                                     "--server.host", "127.0.0.1",
                                     "--server.port", port_text,
                                     "--logging.quiet"};
    const std::string node = find_node();
    if (node.empty()) {
      info_.error = "node is not on the PATH";
      return;
    }
    // Everything the child needs is made before the fork: it only calls async-signal-safe functions.
    std::vector<char*> argv;
    // These pointers aim into the strings of args, which must stay untouched until execv.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // A parent that died before prctl took effect would trigger no signal; the changed parent
      // pid reveals that case.
      if (::getppid() != parent) ::_exit(127);
      int null_fd = ::open("/dev/null", O_RDWR);
      ::dup2(null_fd, STDIN_FILENO);
      ::dup2(null_fd, STDOUT_FILENO);
      ::execv(node.c_str(), argv.data());
      ::_exit(127);
    }
    if (pid_ < 0) {
      info_.error = "fork failed";
      return;
    }

    net::TransportOverrides direct;
    direct.no_proxy = true;
    auto client = net::build_http_client(std::chrono::seconds(2), direct);
    const std::string url = "http://127.0.0.1:" + port_text;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG returns 0 while the child runs. A match means it is already reaped, so pid_ is
      // cleared to keep stop() from signalling a reused pid.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        info_.error = "ganache exited while starting";
        return;
      }
      auto response = client->send(
          net::HttpRequest::post_json(url, R"({"id":1,"jsonrpc":"2.0","method":"eth_chainId","params":[]})"));
      if (response && response->status() == 200) {
        // Replacing the whole struct also clears the error of an earlier attempt.
        info_ = Ganache{port, url, {}};
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    info_.error = "ganache did not answer within 60 s";
    stop();
  }

  void stop() {
    // The guard matters: kill with -1 would signal every process this user may signal, and 0 the
    // whole process group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  std::string chain_id_;
  pid_t pid_ = -1;
  Ganache info_;
};

}  // namespace

const Ganache& ganache(std::uint64_t chain_id) {
  static std::mutex mu;
  static std::map<std::uint64_t, std::unique_ptr<Node>> nodes;  // kept until the process ends
  // Held while a node starts, so concurrent callers wait instead of starting a second one. The
  // returned reference stays valid because entries are never removed.
  std::lock_guard guard(mu);
  auto& node = nodes[chain_id];
  if (!node) node = std::make_unique<Node>(chain_id);
  return node->info();
}

}  // namespace velk::eth_rpc::testing
