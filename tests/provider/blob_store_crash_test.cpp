// The store under crashes, races and a full file system: a blob's name only ever holds its
// exact body, and a failure leaves nothing of its own behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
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

std::vector<std::string> temporaries_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const std::string& name : names_in(dir))
    if (name.starts_with(".put-")) names.push_back(name);
  std::sort(names.begin(), names.end());
  return names;
}

// Kills a child process that stores `body` once its temporary file is there, until a kill lands
// before the rename; the temporary file it left.
std::string kill_a_store_mid_write(const fs::path& provider, const Bytes& body) {
  const std::string cid = crypto::sha256_hex(body);
  const std::string b64 = to_base64(body);
  const std::vector<std::string> before = temporaries_in(provider);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const pid_t child = ::fork();
    if (child < 0) return "";
    if (child == 0) ::_exit(store_blob(provider, provider.string(), cid, b64).ok() ? 0 : 1);
    auto is_new = [&](const std::string& name) { return std::find(before.begin(), before.end(), name) == before.end(); };
    for (;;) {
      const std::vector<std::string> now = temporaries_in(provider);
      if (std::any_of(now.begin(), now.end(), is_new)) break;
      int status = 0;
      if (::waitpid(child, &status, WNOHANG) == child) break;
    }
    ::kill(child, SIGKILL);
    wait_child(child);
    if (fs::exists(provider / cid)) {
      fs::remove(provider / cid);  // the store finished first: again
      continue;
    }
    for (const std::string& name : temporaries_in(provider))
      if (is_new(name)) return name;
  }
  return "";
}

// A store killed mid-write leaves its temporary file; the next listing and the next store of the
// directory remove such files, and nothing that is not one.
TEST(BlobStoreCrash, TemporariesOfKilledStoresAreRemovedByTheNextStoreAndListing) {
  ScratchDir tmp;
  const fs::path provider = tmp.path() / "provider-blobs";
  const Bytes body = patterned(16 << 20, 5);
  const Bytes kept = patterned(1000, 8);
  const std::string kept_cid = crypto::sha256_hex(kept);
  ASSERT_TRUE(store_blob(provider, provider.string(), kept_cid, to_base64(kept)).ok());

  const std::string first = kill_a_store_mid_write(provider, body);
  ASSERT_NE(first, "");
  ASSERT_EQ(temporaries_in(provider), std::vector<std::string>{first});

  // Names and files the sweep must leave: other forms, other types, a file written after the
  // sweep's store began, and one whose store is alive (it holds the file's lock).
  const std::string form = ".put-" + kept_cid + ".";
  const std::vector<std::string> files = {".put-" + kept_cid, form + "0123456789ABCDEF", form + "0123456789abcde",
                                          form + "0123456789abcdef0", ".put-x", "notes.txt"};
  for (const std::string& name : files) test_files::write_text(provider / name, "other");
  const std::string folder = form + "1111111111111111", link = form + "2222222222222222",
                    alive = form + "3333333333333333", later = form + "aaaaaaaaaaaaaaaa";
  fs::create_directory(provider / folder);
  test_files::write_text(tmp.path() / "outside", "outside");
  fs::create_symlink(tmp.path() / "outside", provider / link);
  test_files::write_text(provider / later, "later");
  const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + 3600, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (provider / later).c_str(), times, 0), 0);
  test_files::write_text(provider / alive, "alive");
  const int held = ::open((provider / alive).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  ::usleep(30000);  // file times tick coarsely: the files above are now older than what follows

  auto listed = list_blobs(provider, provider.string());
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed->size(), 1u);
  std::vector<std::string> left = temporaries_in(provider);
  EXPECT_TRUE(std::find(left.begin(), left.end(), first) == left.end());
  std::vector<std::string> stay = files;
  stay.insert(stay.end(), {folder, link, alive, later, kept_cid});
  for (const std::string& name : stay) EXPECT_TRUE(fs::exists(fs::symlink_status(provider / name))) << name;
  EXPECT_EQ(test_files::read_text(tmp.path() / "outside"), "outside");
  EXPECT_EQ(crypto::sha256_hex(file_bytes(provider / kept_cid)), kept_cid);

  // Once its store has died, the lock is gone and the next store takes the file away too, with
  // the temporary of a store killed meanwhile.
  ::close(held);
  const std::string second = kill_a_store_mid_write(provider, body);
  ASSERT_NE(second, "");
  ::usleep(30000);
  const Bytes next = patterned(3000, 9);
  ASSERT_TRUE(store_blob(provider, provider.string(), crypto::sha256_hex(next), to_base64(next)).ok());
  left = temporaries_in(provider);
  EXPECT_TRUE(std::find(left.begin(), left.end(), second) == left.end());
  EXPECT_TRUE(std::find(left.begin(), left.end(), alive) == left.end());
  EXPECT_TRUE(fs::exists(provider / later));
  EXPECT_TRUE(fs::exists(provider / kept_cid));
}

// Run under strace by the test below: one store into a provider directory whose parents and
// blob folders do not exist yet.
TEST(BlobStoreTraced, DISABLED_StoreIntoNewFolders) {
  const char* dir = std::getenv("VELK_TRACED_STORE_DIR");
  ASSERT_NE(dir, nullptr);
  const fs::path provider = fs::path(dir) / "data" / "app" / "provider-blobs";
  const Bytes body = patterned(5000, 4);
  ASSERT_TRUE(store_blob(provider, (provider / "a" / "b").string(), crypto::sha256_hex(body), to_base64(body)).ok());
}

// Every directory a store makes is flushed into its parent before the blob's rename, as the
// system calls show.
TEST(BlobStoreCrash, EveryNewFolderIsFlushedIntoItsParent) {
  if (std::system("strace -qq -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace (or no tracing) here";
  ScratchDir tmp;
  const fs::path log = tmp.path() / "trace.log";
  // LeakSanitizer refuses to run under a tracer: the traced child goes without it.
  const std::string command = "ASAN_OPTIONS=detect_leaks=0 VELK_TRACED_STORE_DIR='" + tmp.path().string() + "' strace -f -y -qq -o '" +
                              log.string() + "' -e trace=mkdir,mkdirat,fsync,rename,renameat,renameat2 " +
                              fs::read_symlink("/proc/self/exe").string() +
                              " --gtest_also_run_disabled_tests --gtest_filter=BlobStoreTraced.* >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(log);
  const std::regex made_absolute(R"re(mkdir\("([^"]+)", 0700\) = 0)re");
  const std::regex made_at(R"re(mkdirat\(\d+<([^>]+)>, "([^"]+)", 0700\) = 0)re");
  const std::regex flushed(R"re(fsync\(\d+<([^>]+)>\) = 0)re");
  std::set<std::string> awaiting;  // parents of new folders, not yet flushed
  std::vector<std::string> made;
  std::string line;
  bool renamed = false;
  std::smatch m;
  while (std::getline(in, line) && !renamed) {
    if (std::regex_search(line, m, made_absolute)) {
      made.push_back(m[1]);
      awaiting.insert(fs::path(m[1].str()).parent_path().string());
    } else if (std::regex_search(line, m, made_at)) {
      made.push_back(m[1].str() + "/" + m[2].str());
      awaiting.insert(m[1]);
    } else if (std::regex_search(line, m, flushed)) {
      awaiting.erase(m[1]);
    } else if (line.find("rename") != std::string::npos) {
      renamed = true;
    }
  }
  EXPECT_TRUE(renamed);
  // data, app, provider-blobs, a and b were all made, and each one's parent flushed after it.
  EXPECT_EQ(made.size(), 5u);
  EXPECT_TRUE(awaiting.empty()) << *awaiting.begin();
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
