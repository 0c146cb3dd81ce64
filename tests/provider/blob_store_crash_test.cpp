// The store under crashes, races and a full file system: a blob's name only ever holds its
// exact body, and a failure leaves nothing of its own behind.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/provider/blob_store.hpp"
#include "base/hash/hash.hpp"
#include "tests/support/files.hpp"

namespace velk::provider {
namespace {

namespace fs = std::filesystem;

Bytes patterned(std::size_t n, std::uint8_t seed) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 131 + seed) % 253);
  return out;
}

Bytes file_bytes(const fs::path& path) {
  const std::string text = test_files::read_text(path);
  return Bytes(text.begin(), text.end());
}

// A scratch directory in memory when the machine has /dev/shm (a flush there costs nothing, so
// three hundred stores fit in a few seconds), else in the usual temporary directory.
class ScratchDir {
 public:
  ScratchDir() {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "velk-provider-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  return names;
}

int wait_child(pid_t child) {
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

TEST(BlobStoreCrash, AKilledStoreLeavesTheNameAbsentOrExact) {
  ScratchDir tmp;
  const fs::path provider = tmp.path() / "provider-blobs";
  // Big enough for several write calls and a flush that takes a while; the kills are spread over
  // whatever one store takes here.
  const Bytes body = patterned(1 << 20, 7);
  const std::string cid = crypto::sha256_hex(body);
  const std::string b64 = to_base64(body);

  // How long one store takes here, to spread the kills over it.
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(store_blob(provider, provider.string(), cid, b64).ok());
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  fs::remove(provider / cid);

  std::mt19937 random(12345);
  std::uniform_int_distribution<long> delay(0, std::max<long>(1, span.count() * 5 / 4));
  int completed = 0;
  for (int round = 0; round < 300; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) ::_exit(store_blob(provider, provider.string(), cid, b64).ok() ? 0 : 1);
    ::usleep(static_cast<useconds_t>(delay(random)));
    ::kill(child, SIGKILL);
    const int status = wait_child(child);
    ASSERT_TRUE(status == 0 || status == 128 + SIGKILL) << status;
    const fs::path file = provider / cid;
    if (fs::exists(file)) {
      ++completed;
      std::error_code ec;
      ASSERT_EQ(fs::file_size(file, ec), body.size()) << "round " << round;
      ASSERT_EQ(crypto::sha256_hex(file_bytes(file)), cid) << "round " << round;
      fs::remove(file);
    }
    // Leftover temporaries are never listed.
    auto listed = list_blobs(provider, provider.string());
    ASSERT_TRUE(listed.ok());
    EXPECT_TRUE(listed->empty());
  }
  RecordProperty("completed", completed);
}

TEST(BlobStoreCrash, TwoProcessesStoringOneBlobBothSucceed) {
  ScratchDir tmp;
  const fs::path provider = tmp.path() / "provider-blobs";
  const Bytes body = patterned(256 << 10, 3);
  const std::string cid = crypto::sha256_hex(body);
  const std::string b64 = to_base64(body);
  std::vector<pid_t> children;
  for (int i = 0; i < 2; ++i) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int round = 0; round < 200; ++round) {
        auto stored = store_blob(provider, provider.string(), cid, b64);
        if (!stored || *stored != body.size()) ::_exit(1);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) EXPECT_EQ(wait_child(child), 0);
  EXPECT_EQ(names_in(provider), std::vector<std::string>{cid});
  EXPECT_EQ(crypto::sha256_hex(file_bytes(provider / cid)), cid);
}

TEST(BlobStoreCrash, AFullFileSystemStoresNothing) {
  test_files::TempDir tmp;
  const fs::path mount_point = tmp.path() / "small";
  fs::create_directories(mount_point);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A private mount namespace, so the small file system is seen by this child alone.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0)
      ::_exit(77);
    const fs::path provider = mount_point / "provider-blobs";
    const Bytes body = patterned(200 << 10, 9);
    auto stored = store_blob(provider, provider.string(), crypto::sha256_hex(body), to_base64(body));
    if (stored || stored.error() != "No space left on device") ::_exit(1);
    if (!names_in(provider).empty()) ::_exit(2);
    ::_exit(0);
  }
  const int status = wait_child(child);
  if (status == 77) GTEST_SKIP() << "no private mount namespace here";
  EXPECT_EQ(status, 0);
}

}  // namespace
}  // namespace velk::provider
