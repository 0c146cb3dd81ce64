/*
 * Exercises the file layer under the vault: replacing, reading, tightening, copying, hashing and
 * erasing files that are private to their owner. The tests prepare a path with ordinary file
 * calls, run an operation on it, and then inspect the content, mode or type of what is left,
 * because a refusal must also leave things unchanged. A write goes through a temporary sibling of
 * the target, so several tests look at that path too. Tests that need files of another owner are
 * skipped without root.
 */
#include "vault/store/private_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "tests/store/support.hpp"
#include "tests/support/as_user.hpp"

namespace velk::store {
namespace {

using test::mode_of;
using test::read_text;
using test::TempDir;
using test::write_text;
using Kind = StreamingRecoveryError::Kind;

const Bytes kContent = {'n', 'e', 'w'};

// The suffix is added and the extension kept, so vault.json and vault.key in one directory get
// different temporaries. Replacing the extension would give both vault.tmp.
TEST(TmpSibling, AppendsToTheWholePath) {
  const struct {
    const char* path;
    const char* sibling;
  } cases[] = {
      {"/a/vault.json", "/a/vault.json.tmp"},
      {"/a/vault.key", "/a/vault.key.tmp"},
      {"/a/vault.key.tmp", "/a/vault.key.tmp.tmp"},
      {"vault", "vault.tmp"},
  };
  for (const auto& c : cases) EXPECT_EQ(tmp_sibling(c.path), fs::path(c.sibling)) << c.path;
}

class PrivateFiles : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path target = dir / "vault.json";
};

TEST_F(PrivateFiles, WriteCreatesAndReplacesWithPrivateMode) {
  ASSERT_TRUE(write_file_securely(target, as_bytes("first")).ok());
  EXPECT_EQ(read_text(target), "first");
  EXPECT_EQ(mode_of(target), 0600u);
  ::chmod(target.c_str(), 0644);
  // The target was just opened up to 0644. The replacement must come out as 0600 and not take over
  // the old mode.
  ASSERT_TRUE(write_file_securely(target, kContent).ok());
  EXPECT_EQ(read_text(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_FALSE(fs::exists(tmp_sibling(target)));
  // Empty content is a valid write that leaves an empty file.
  ASSERT_TRUE(write_file_securely(target, {}).ok());
  EXPECT_EQ(read_text(target), "");
}

// Whatever stands at the target and is not a plain file is refused as it is, links not followed:
// nothing is written through it or in its place.
TEST_F(PrivateFiles, WriteRefusesWhatIsNotAPlainFile) {
  const fs::path real = dir / "real";
  // Never created by the test: if it appears, a write went through the dangling link.
  const fs::path nothing = dir / "nothing";
  struct Case {
    const char* name;
    std::function<void()> place;
  };
  const Case cases[] = {
      {"a directory", [&] { fs::create_directory(target); }},
      {"a link to a file",
       [&] {
         write_text(real, "old");
         fs::create_symlink(real, target);
       }},
      {"a dangling link", [&] { fs::create_symlink(nothing, target); }},
      {"a link to itself", [&] { fs::create_symlink(target, target); }},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); }},
      {"a socket", [&] { ASSERT_TRUE(test_files::make_socket_file(target)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left. For a link, remove_all takes away the link and not what
    // it points to.
    for (const fs::path& p : {target, real, nothing, tmp_sibling(target)}) fs::remove_all(p);
    c.place();
    // symlink_status describes the entry itself. Following it would report the link to a file as a
    // plain file and could not resolve the link to itself.
    const auto before = fs::symlink_status(target).type();
    auto written = write_file_securely(target, kContent);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), VaultFileError::Io);
    EXPECT_EQ(fs::symlink_status(target).type(), before);
    EXPECT_FALSE(fs::exists(fs::symlink_status(nothing)));
    EXPECT_FALSE(fs::exists(tmp_sibling(target)));
    // Only the case with a link to a file creates this one; its old content shows that the link
    // was not written through.
    if (fs::exists(real)) {
      EXPECT_EQ(read_text(real), "old");
    }
  }
}

TEST_F(PrivateFiles, WriteHandlesTheTemporarySibling) {
  // A temporary left by an interrupted write must not block the next one.
  write_text(tmp_sibling(target), "leftover");
  ASSERT_TRUE(write_file_securely(target, kContent).ok());
  EXPECT_EQ(read_text(target), "new");
  EXPECT_FALSE(fs::exists(tmp_sibling(target)));

  // A link in the sibling's place is removed, never followed.
  const fs::path victim = dir / "victim";
  write_text(victim, "keep");
  fs::create_symlink(victim, tmp_sibling(target));
  ASSERT_TRUE(write_file_securely(target, as_bytes("again")).ok());
  EXPECT_EQ(read_text(victim), "keep");
  EXPECT_EQ(read_text(target), "again");

  // A directory in the sibling's place is not cleared away. The write fails before the target is
  // touched, so the earlier content stays.
  fs::create_directory(tmp_sibling(target));
  EXPECT_EQ(write_file_securely(target, kContent).error(), VaultFileError::Io);
  EXPECT_EQ(read_text(target), "again");
}

TEST_F(PrivateFiles, WriteDropsExtendedAcl) {
  write_text(target, "old");
  // An ACL can name further users besides the owner, so the test looks for the ACL itself as well
  // as the mode.
  if (!test::add_user_acl(target, 4242)) GTEST_SKIP() << "no POSIX ACLs on this file system";
  ASSERT_TRUE(test::has_access_acl(target));
  ASSERT_TRUE(write_file_securely(target, kContent).ok());
  EXPECT_FALSE(test::has_access_acl(target));
  EXPECT_EQ(mode_of(target), 0600u);

  // Reading through a checked use tightens as well.
  ASSERT_TRUE(test::add_user_acl(target, 4242));
  ASSERT_TRUE(read_file_securely(target).ok());
  EXPECT_FALSE(test::has_access_acl(target));
}

TEST_F(PrivateFiles, ForeignOwnerIsRefusedAndLeftAlone) {
  if (!test::is_root()) GTEST_SKIP() << "needs root to change the owner";
  write_text(target, "theirs");
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_EQ(::chown(target.c_str(), 4242, 4242), 0);
  // Root could change this file, so the refusal comes from comparing the owner and not from a
  // failed system call.
  EXPECT_EQ(restrict_to_current_user(target, false).error().kind(), Kind::Corrupt);
  // The mode is still 0644, so the owner has to be checked before anything is tightened.
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_EQ(write_file_securely(target, kContent).error(), VaultFileError::Io);
  EXPECT_EQ(read_text(target), "theirs");
  EXPECT_EQ(read_file_securely(target).error(), VaultFileError::Io);
  // The same refusal has two forms: restricting and hashing report the streaming kind Corrupt,
  // while reading and writing report VaultFileError::Io.
  EXPECT_EQ(file_sha256_hex(target).error(), VaultError(StreamingRecoveryError::Kind::Corrupt));

  const fs::path theirs_dir = dir / "dir";
  fs::create_directory(theirs_dir);
  ASSERT_EQ(::chown(theirs_dir.c_str(), 4242, 4242), 0);
  EXPECT_EQ(restrict_to_current_user(theirs_dir, true).error().kind(), Kind::Corrupt);
}

TEST_F(PrivateFiles, RestrictChecksTypeAndTightens) {
  write_text(target, "x");
  const fs::path sub = dir / "sub";
  fs::create_directory(sub);
  ::chmod(sub.c_str(), 0755);
  ::chmod(target.c_str(), 0666);
  // Points to a plain file of ours that passes when named directly, so a refusal below is about
  // the link.
  const fs::path link = dir / "link";
  fs::create_symlink(target, link);

  EXPECT_TRUE(restrict_to_current_user(target, false).ok());
  EXPECT_EQ(mode_of(target), 0600u);
  EXPECT_TRUE(restrict_to_current_user(sub, true).ok());
  EXPECT_EQ(mode_of(sub), 0700u);

  // The flag says whether a directory is expected, and a mismatch either way is Corrupt. A path
  // that does not exist is Io instead.
  EXPECT_EQ(restrict_to_current_user(target, true).error().kind(), Kind::Corrupt);
  EXPECT_EQ(restrict_to_current_user(sub, false).error().kind(), Kind::Corrupt);
  EXPECT_EQ(restrict_to_current_user(link, false).error().kind(), Kind::Corrupt);
  EXPECT_EQ(restrict_existing_file(sub).error().kind(), Kind::Corrupt);
  EXPECT_EQ(restrict_existing_file(link).error().kind(), Kind::Corrupt);
  EXPECT_EQ(restrict_to_current_user(dir / "missing", false).error().kind(), Kind::Io);
  EXPECT_EQ(restrict_existing_file(dir / "missing").error().kind(), Kind::Io);
}

// Files and directories of ours whose mode shuts even us out (0000, 0200) are given back to us
// and made private on a checked use, not refused. Links and other users' files still are, and
// are left as they are. Run as an unprivileged user: root opens whatever the mode says.
TEST_F(PrivateFiles, OwnFilesThatWeCannotOpenAreTightenedNotRefused) {
  if (!test::is_root()) GTEST_SKIP() << "needs root to hand the files to another user";
  const fs::path none = dir / "none.json", write_only = dir / "write-only.json", shut = dir / "shut";
  const fs::path replaced = dir / "replaced.json", link = dir / "link.json", theirs = dir / "theirs.json";
  for (const fs::path& p : {none, write_only, replaced}) write_text(p, "kept");
  fs::create_directory(shut);
  fs::create_symlink(none, link);
  ASSERT_TRUE(test_files::chown_tree(dir.path(), test_files::kUnprivilegedUid));
  write_text(theirs, "root's");  // created after the hand-over: it stays root's
  // The modes go last, after the contents are written. The file left to root gets the same 0000 as
  // ours, so only the owner separates their results.
  for (const fs::path& p : {none, shut, replaced, theirs}) ASSERT_EQ(::chmod(p.c_str(), 0), 0);
  // The owner may write but not read, so hashing works only once the mode has been put right.
  ASSERT_EQ(::chmod(write_only.c_str(), 0200), 0);

  // Runs the checks in order as the other user and returns the name of the first that fails, or an
  // empty string. They report through their bool result and share the same files, so their order
  // matters.
  const std::string failed = test_files::first_failure_as(
      test_files::kUnprivilegedUid,
      {
          {"mode 0000 read", [&] {
             auto bytes = read_file_securely(none);
             return bytes && *bytes == Bytes{'k', 'e', 'p', 't'} && mode_of(none) == 0600u;
           }},
          {"mode 0200 hashed", [&] { return file_sha256_hex(write_only).ok() && mode_of(write_only) == 0600u; }},
          {"mode 0000 directory", [&] { return restrict_to_current_user(shut, true).ok() && mode_of(shut) == 0700u; }},
          {"mode 0000 replaced", [&] {
             return write_file_securely(replaced, kContent).ok() && read_text(replaced) == "new" &&
                    mode_of(replaced) == 0600u;
           }},
          {"link to a file of ours", [&] {
             ::chmod(none.c_str(), 0);
             // The first check already brought this file to 0600, hence the chmod back to 0 above.
             // It must still be 0 afterwards, or the link was followed.
             auto r = restrict_to_current_user(link, false);
             return !r && r.error().kind() == Kind::Corrupt && mode_of(none) == 0u;
           }},
          {"file of another user", [&] {
             // Reading the mode does not need the file to be opened, so this works on a file that
             // the user has no access to.
             auto r = restrict_to_current_user(theirs, false);
             return !r && r.error().kind() == Kind::Corrupt && mode_of(theirs) == 0u;
           }},
      });
  EXPECT_EQ(failed, "");
}

TEST_F(PrivateFiles, EmbeddedNulIsRefused) {
  std::string text = (dir / "vault").string();
  // Added as a single character, since a string literal would end at the NUL. A C call given this
  // path would see only the part up to "vault".
  text += '\0';
  text += ".json";
  const fs::path bad(text);
  EXPECT_EQ(write_file_securely(bad, kContent).error(), VaultFileError::Io);
  EXPECT_EQ(restrict_to_current_user(bad, false).error().kind(), Kind::Io);
  EXPECT_EQ(read_file_securely(bad).error(), VaultFileError::Io);
  // Erasing has to refuse as well: cut off at the NUL, the path would name a different file.
  EXPECT_EQ(erase_file(bad).error(), VaultFileError::Io);
  EXPECT_FALSE(fs::exists(dir / "vault"));
}

TEST_F(PrivateFiles, EraseZeroFillsThenDeletes) {
  write_text(target, std::string(1000, 'k'));
  // A second name for the same inode shows what was written before the delete.
  const fs::path witness = dir / "witness";
  fs::create_hard_link(target, witness);
  ASSERT_TRUE(erase_file(target).ok());
  EXPECT_FALSE(fs::exists(target));
  // The length is still 1000, so the bytes were overwritten in place and not truncated away first.
  EXPECT_EQ(read_text(witness), std::string(1000, '\0'));

  // Erasing what is not there succeeds, so an erase can be repeated.
  EXPECT_TRUE(erase_file(dir / "missing").ok());
}

TEST_F(PrivateFiles, EraseRemovesLinksNotTargetsAndRefusesDirectories) {
  write_text(target, "secret");
  const fs::path link = dir / "link";
  fs::create_symlink(target, link);
  // Only the link goes. Zero-filling through it would have destroyed the target, whose text is
  // checked below.
  ASSERT_TRUE(erase_file(link).ok());
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(read_text(target), "secret");

  const fs::path sub = dir / "sub";
  fs::create_directory(sub);
  // Refused although the directory is empty and could have been removed.
  EXPECT_EQ(erase_file(sub).error(), VaultFileError::Io);
  EXPECT_TRUE(fs::is_directory(sub));
}

TEST_F(PrivateFiles, HashAndCopy) {
  write_text(target, "abc");
  auto digest = file_sha256_hex(target);
  ASSERT_TRUE(digest.ok());
  // The well-known SHA-256 of the three bytes "abc", in lower-case hex.
  EXPECT_EQ(*digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  const fs::path copy = dir / "copy.json";
  ASSERT_TRUE(copy_file_securely(target, copy).ok());
  EXPECT_EQ(read_text(copy), "abc");
  EXPECT_EQ(mode_of(copy), 0600u);

  write_text(copy, "kept");
  // Unlike write_file_securely, a copy does not replace an existing file; the destination keeps
  // its content.
  EXPECT_EQ(copy_file_securely(target, copy).error(), VaultError(VaultFileError::Io));
  EXPECT_EQ(read_text(copy), "kept");

  // A hashing failure arrives as a VaultError with the streaming error inside: Io for a missing
  // file, Corrupt for a directory.
  EXPECT_EQ(file_sha256_hex(dir / "missing").error().kind(), VaultError::Kind::Streaming);
  EXPECT_EQ(file_sha256_hex(dir / "missing").error().streaming()->kind(), Kind::Io);
  fs::create_directory(dir / "sub");
  EXPECT_EQ(file_sha256_hex(dir / "sub").error(), VaultError(Kind::Corrupt));
  fs::create_symlink(target, dir / "link");
  // The source is refused before the destination is created, so no empty copy stays behind.
  EXPECT_EQ(copy_file_securely(dir / "link", dir / "other").error(), VaultError(Kind::Corrupt));
  EXPECT_FALSE(fs::exists(dir / "other"));
}

TEST(JsonFromSliceExact, TrailingTextAndDuplicates) {
  // White space may follow the value, but one other character, as in the next line, makes the
  // whole text invalid.
  EXPECT_TRUE(json_from_slice_exact(as_bytes("{\"a\":1}\r\n \t")).ok());
  EXPECT_FALSE(json_from_slice_exact(as_bytes("{\"a\":1}x")).ok());
  EXPECT_FALSE(json_from_slice_exact(as_bytes("{\"a\":1,\"a\":2}")).ok());
  // Duplicate keys are refused by default; passing false as the second argument lets them through.
  EXPECT_TRUE(json_from_slice_exact(as_bytes("{\"a\":1,\"a\":2}"), false).ok());
}

}  // namespace
}  // namespace velk::store
