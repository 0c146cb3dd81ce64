// The provider commands as the page calls them: the store, its confinement to the provider
// directory, the listing, the audit stripes and the onboarding material.

#include <gtest/gtest.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "app/provider/blob_store.hpp"
#include "app/provider/onboard.hpp"
#include "base/hash/hash.hpp"
#include "tests/provider/provider_fixture.hpp"
#include "tests/support/as_user.hpp"

namespace velk::commands::test {
namespace {

// Uses lstat, so a symlink would report its own mode and not its target's. The mask keeps the
// permission, set-id and sticky bits and drops the file type, which lets callers compare with
// plain values such as 0700. If lstat fails, the expectation records it and the zeroed struct
// gives 0.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ProviderRegistration, KindsAndIdleChecks) {
  app::CommandTable table;
  register_provider_commands(table);
  using app::CommandKind;
  using app::IdleCheck;
  struct Row {
    const char* name;
    CommandKind kind;
    IdleCheck idle;
  };
  const Row rows[] = {
      {"provider_dir", CommandKind::sync, IdleCheck::none},
      {"provider_list", CommandKind::sync, IdleCheck::none},
      {"provider_intake_store", CommandKind::async, IdleCheck::none},
      {"provider_audit_stripe", CommandKind::async, IdleCheck::none},
      {"provider_prove", CommandKind::async, IdleCheck::none},
      {"provider_retrieve", CommandKind::async, IdleCheck::none},
      {"provider_onboard_material", CommandKind::sync, IdleCheck::in_body},
  };
  // Together with the lookups by distinct names below, the equal count means an extra command in
  // the table fails the test as surely as a missing one does.
  EXPECT_EQ(table.size(), std::size(rows));
  for (const Row& row : rows) {
    const app::CommandSpec* spec = table.find(row.name);
    // Has to be an ASSERT: the next two lines dereference spec, so a missing command must end the
    // test here.
    ASSERT_NE(spec, nullptr) << row.name;
    EXPECT_EQ(spec->kind, row.kind) << row.name;
    EXPECT_EQ(spec->idle_check, row.idle) << row.name;
  }
}

// Pins which spellings of a cid are taken and the exact text of each base64 refusal. The cid in
// the base64 cases is valid but belongs to another body, so getting the decoder's text and not a
// hash mismatch also shows that decoding comes first.
TEST_F(ProviderCommands, CidFormsAndBase64Refusals) {
  const std::string body = "hello provider";
  const std::string cid = cid_of(body);
  const std::string b64 = to_base64(as_bytes(body));
  struct Case {
    std::string cid;
    std::string b64;
    std::string reply;  // "" for the stored size
  };
  const std::string dir = (provider / "a").string();
  // The prefix may be in either case and outer whitespace is dropped, but a space after the
  // prefix, a second prefix, 63 or 65 digits, or a non-hex digit is refused. Symbols are reported
  // by byte value and zero-based offset: '-' is 45. In the last case '9' has the value 61, binary
  // 111101; two trailing bytes use just its upper four bits, so the low 01 is refused, while '8',
  // 111100, would pass.
  const std::vector<Case> cases = {
      {"SHA256:" + hex_upper(cid), b64, ""},
      {" \t" + cid + "\n ", b64, ""},
      {"sha256:" + cid, b64, ""},
      {cid.substr(1), b64, "bad cid"},
      {cid + "0", b64, "bad cid"},
      {"sha256:", b64, "bad cid"},
      {"sha256: " + cid, b64, "bad cid"},
      {"sha256:sha256:" + cid, b64, "bad cid"},
      {std::string(63, 'a') + "g", b64, "bad cid"},
      {cid, "aGVs-G8=", "Invalid symbol 45, offset 4."},
      {cid, "aGVs_G8=", "Invalid symbol 95, offset 4."},
      {cid, "aGVs bG8=", "Invalid symbol 32, offset 4."},
      {cid, "aGVs\nbG8=", "Invalid symbol 10, offset 4."},
      {cid, "aGVsbG8", "Invalid padding"},
      {cid, "A", "Invalid input length: 1"},
      {cid, "=A==", "Invalid padding"},
      {cid, "aGVsbG9=", "Invalid last symbol 57, offset 6."},
  };
  for (const Case& c : cases) {
    const CommandReply reply = store(dir, c.cid, c.b64);
    if (c.reply.empty()) {
      EXPECT_TRUE(Replied(reply, std::to_string(body.size()))) << c.cid;
    } else {
      EXPECT_TRUE(Refused(reply, c.reply)) << c.cid << " " << c.b64;
    }
  }
  // The three accepted spellings must end up as one blob with a lower-case name. The listing is
  // taken before the empty body is stored, since that would add a second entry.
  EXPECT_TRUE(Replied(list(dir), R"([{"cid":"sha256:)" + cid + R"(","size":14}])"));
  // The empty body under the digest of no bytes.
  EXPECT_TRUE(Replied(store(dir, cid_of(""), ""), "0"));
}

TEST_F(ProviderCommands, MismatchTouchesNothingAndMissingDirectoriesAreMadePrivate) {
  const std::string dir = (provider / "x" / "y").string();
  const std::string other = cid_of("other");
  // The refusal gives the digest of the body that was sent, not the one that was claimed.
  EXPECT_TRUE(Refused(store(dir, other, to_base64(as_bytes("body"))), "hash mismatch: body sha256=" + cid_of("body")));
  // The store was refused before any directory was made, even though the path given lies two
  // levels below a provider directory that does not exist yet.
  EXPECT_FALSE(fs::exists(provider));
  ASSERT_TRUE(Replied(store_text(dir, "body"), "4"));
  // The mode is checked at each level the store had to create, because a private leaf under an
  // open parent would still differ from what is promised here.
  for (const fs::path& made : {provider, provider / "x", provider / "x" / "y"}) EXPECT_EQ(mode_of(made), 0700u) << made;
  EXPECT_EQ(mode_of(provider / "x" / "y" / cid_of("body")), 0600u);
  EXPECT_EQ(read_text(provider / "x" / "y" / cid_of("body")), "body");
}

// Storing the same blob twice must leave the existing file alone, yet a file whose content no
// longer fits its name must be written again. Both replies are the same size text, so the file
// itself has to be inspected.
TEST_F(ProviderCommands, AGoodBlobIsKeptAndADamagedOneReplaced) {
  const std::string dir = provider.string();
  const std::string body(5000, 'z');
  ASSERT_TRUE(Replied(store_text(dir, body), "5000"));
  const fs::path file = provider / cid_of(body);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  ::usleep(20000);
  // The pause before this second store gives a rewrite a visibly later modification time.
  ASSERT_TRUE(Replied(store_text(dir, body), "5000"));
  struct stat again {};
  ASSERT_EQ(::stat(file.c_str(), &again), 0);
  // The inode and the time catch different faults: a new file renamed into place changes the
  // inode, while a rewrite in place keeps the inode but changes the time.
  EXPECT_EQ(again.st_ino, before.st_ino);
  EXPECT_EQ(again.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(again.st_mtim.tv_sec, before.st_mtim.tv_sec);

  std::string damaged = body;
  // Changes the last byte and keeps the length at 5000, so comparing sizes, or looking at the
  // start of the file, would not notice the damage.
  damaged[4999] = 'y';
  write_text(file, damaged);
  ASSERT_TRUE(Replied(store_text(dir, body), "5000"));
  EXPECT_EQ(read_text(file), body);
  // Nothing but the blob is left in the directory.
  std::vector<std::string> names;
  // Collects the names in the directory after a first store, a repeat and a replacement; a
  // temporary file left behind by one of them would show up here.
  for (const auto& entry : fs::directory_iterator(provider)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{cid_of(body)});
}

TEST_F(ProviderCommands, AuditStripes) {
  const std::string dir = provider.string();
  const std::string body = "0123456789";
  const std::string cid = cid_of(body);
  ASSERT_TRUE(Replied(store_text(dir, body), "10"));
  struct Case {
    std::uint64_t offset;
    std::uint64_t len;
    std::string bytes;
  };
  // A range is cut to the blob's end, and an offset at or past the end gives an empty stripe, not
  // an error. For {5, UINT64_MAX}, offset plus length would wrap round to 4, below the offset, so
  // the length must be limited without that sum; the expected answer is the five bytes from 5 on.
  const std::vector<Case> cases = {
      {0, 10, body}, {2, 3, "234"}, {8, 100, "89"}, {10, 1, ""}, {11, 1, ""}, {3, 0, ""},
      {0, UINT64_MAX, body}, {5, UINT64_MAX, "56789"}, {UINT64_MAX, UINT64_MAX, ""},
  };
  // The reply is a JSON string, hence the added quotes; an empty stripe is a pair of quotes with
  // nothing between them.
  for (const Case& c : cases)
    EXPECT_TRUE(Replied(stripe(dir, cid, c.offset, c.len), '"' + to_base64(as_bytes(c.bytes)) + '"'))
        << c.offset << " " << c.len;
  EXPECT_TRUE(Refused(stripe(dir, "nope", 0, 1), "bad cid"));
  EXPECT_TRUE(Refused(stripe(dir, cid_of("missing"), 0, 1), "absent"));
  // A directory with a valid blob name must count as absent, because the name alone does not make
  // it a blob.
  fs::create_directories(provider / cid_of("dir"));
  EXPECT_TRUE(Refused(stripe(dir, cid_of("dir"), 0, 1), "absent"));
  EXPECT_TRUE(Refused(stripe((provider / "none").string(), cid, 0, 1), "absent"));
}

// Pins the refusal texts for malformed arguments. A request may be an object with named fields or
// an array in field order, and an array that is too short is worded differently from one that is
// too long.
TEST_F(ProviderCommands, ArgumentErrors) {
  struct Case {
    std::string command;
    Json args;
    std::string reason;
  };
  const std::string d = provider.string();
  // A missing outer key and a missing field inside req have separate texts. For a u64, -1 is an
  // integer with a bad value, while 1.5 is already the wrong type.
  const std::vector<Case> cases = {
      {"provider_intake_store", {{"req", {{"blob_dir", d}, {"data_b64", ""}}}},
       "invalid args `req` for command `provider_intake_store`: missing field `cid`"},
      {"provider_intake_store", {{"req", Json::array({d, "c"})}},
       "invalid args `req` for command `provider_intake_store`: invalid length 2, expected struct ProviderStoreReq "
       "with 3 elements"},
      {"provider_intake_store", {{"req", Json::array({d, "c", "", 1})}},
       "invalid args `req` for command `provider_intake_store`: invalid length 4, expected fewer elements in array"},
      {"provider_list", {{"req", Json::array()}},
       "invalid args `req` for command `provider_list`: invalid length 0, expected struct ProviderListReq with 1 "
       "element"},
      {"provider_list", {{"req", {{"blob_dir", 5}}}},
       "invalid args `req` for command `provider_list`: invalid type: integer `5`, expected a string"},
      {"provider_audit_stripe", {{"req", Json::array({d, "c", 0})}},
       "invalid args `req` for command `provider_audit_stripe`: invalid length 3, expected struct ProviderAuditReq "
       "with 4 elements"},
      {"provider_audit_stripe", {{"req", {{"blob_dir", d}, {"cid", "c"}, {"offset", -1}, {"len", 0}}}},
       "invalid args `req` for command `provider_audit_stripe`: invalid value: integer `-1`, expected u64"},
      {"provider_audit_stripe", {{"req", {{"blob_dir", d}, {"cid", "c"}, {"offset", 1.5}, {"len", 0}}}},
       "invalid args `req` for command `provider_audit_stripe`: invalid type: floating point `1.5`, expected u64"},
      {"provider_list", Json::object(),
       "invalid args `req` for command `provider_list`: command provider_list missing required key req"},
      {"provider_onboard_material", Json::object(),
       "invalid args `ts` for command `provider_onboard_material`: command provider_onboard_material missing "
       "required key ts"},
      {"provider_onboard_material", {{"ts", "5"}},
       "invalid args `ts` for command `provider_onboard_material`: invalid type: string \"5\", expected i64"},
  };
  for (const Case& c : cases) EXPECT_TRUE(Refused(call(c.command, c.args), c.reason)) << c.args.dump();
  // The blob is looked up before the range is.
  EXPECT_TRUE(Refused(call("provider_audit_stripe", {{"req", Json::array({d, cid_of("q"), 0, 0})}}), "absent"));
}

TEST_F(ProviderCommands, BlobDirectoriesOutsideTheProviderDirectoryAreRefused) {
  fs::create_directories(provider / "sub");
  fs::create_directories(root / "elsewhere");
  // One link sits directly in the provider directory and another a level down, so a check of just
  // the first or just the last path component would miss one of the cases below.
  fs::create_symlink(root / "elsewhere", provider / "top-link");
  fs::create_directories(provider / "mid");
  fs::create_symlink(root / "elsewhere", provider / "mid" / "link");
  // A blob-named link to a file outside.
  write_text(root / "secret", "outside");
  // The target's content really has the digest in the link's name, so a hash check would pass it;
  // what must stop the read is that the entry is a link.
  fs::create_symlink(root / "secret", provider / "sub" / cid_of("outside"));

  // The process id keeps this path apart from those of other running test processes, so the later
  // check that it does not exist is about this run.
  const fs::path outside_tmp = fs::temp_directory_path() / ("velk-provider-outside-" + std::to_string(::getpid()));
  const std::string outside = "blob directory is outside the provider directory";
  struct Case {
    std::string dir;
    bool inside;
  };
  // A trailing slash is accepted, but paths with "." or ".." are refused even where they lead back
  // inside, and so are relative paths. The "-other" path begins with the provider directory's own
  // text, so comparing bare string prefixes would wrongly accept it.
  const std::vector<Case> cases = {
      {provider.string(), true},
      {(provider / "sub").string(), true},
      {provider.string() + "/", true},
      {"provider-blobs", false},
      {(provider / "sub" / ".." / "sub").string(), false},
      {(provider / "." / "sub").string(), false},
      {"/tmp/x", false},
      {outside_tmp.string(), false},
      {(root / "elsewhere").string(), false},
      {(provider / "top-link").string(), false},
      {(provider / "top-link" / "deeper").string(), false},
      {(provider / "mid" / "link").string(), false},
      {(provider.string() + "-other"), false},
  };
  const std::string body = "kept";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    // The store runs first so that, for an inside directory, the stripe below has a blob to read.
    // In the refused cases all three commands must give the same text.
    const CommandReply stored = store_text(c.dir, body);
    const CommandReply listed = list(c.dir);
    const CommandReply read = stripe(c.dir, cid_of(body), 0, 4);
    if (c.inside) {
      EXPECT_TRUE(Replied(stored, "4"));
      EXPECT_TRUE(listed.ok);
      EXPECT_TRUE(Replied(read, "\"a2VwdA==\""));
    } else {
      EXPECT_TRUE(Refused(stored, outside));
      EXPECT_TRUE(Refused(listed, outside));
      EXPECT_TRUE(Refused(read, outside));
    }
  }
  // The directory itself is allowed here, so the answer is "absent" and not the outside refusal:
  // the link is treated as if no blob were there.
  EXPECT_TRUE(Refused(stripe((provider / "sub").string(), cid_of("outside"), 0, 7), "absent"));
  // Nothing was made or changed outside the provider directory.
  EXPECT_TRUE(fs::is_empty(root / "elsewhere"));
  EXPECT_FALSE(fs::exists(outside_tmp));
  EXPECT_FALSE(fs::exists(root / "provider-blobs-other"));
  EXPECT_EQ(read_text(root / "secret"), "outside");
}

TEST_F(ProviderCommands, ListingShowsOnlyLowerCaseBlobFiles) {
  const std::string dir = provider.string();
  EXPECT_TRUE(Replied(list(dir), "[]"));  // missing
  ASSERT_TRUE(Replied(store_text(dir, "blob"), "4"));
  const std::string cid = cid_of("blob");
  // Plants one entry for each reason to be left out: an upper-case name, a directory, a link to a
  // real blob, a temporary name, 63 digits, and a digest with an extension.
  write_text(provider / hex_upper(cid_of("upper")), "x");
  fs::create_directories(provider / cid_of("directory"));
  fs::create_symlink(provider / cid, provider / cid_of("link"));
  write_text(provider / (".put-" + cid_of("temp") + ".0123456789abcdef"), "t");
  write_text(provider / cid.substr(1), "63");
  write_text(provider / (cid_of("ext") + ".json"), "e");
  // The reply holds the single stored blob, so none of the entries planted above may appear or
  // cause an error.
  EXPECT_TRUE(Replied(list(dir), R"([{"cid":"sha256:)" + cid + R"(","size":4}])"));
  EXPECT_TRUE(Replied(list((provider / "missing").string()), "[]"));
}

TEST_F(ProviderCommands, ProviderDirIsMadePrivateAndAnsweredTwice) {
  const CommandReply first = call("provider_dir");
  EXPECT_TRUE(Replied(first, Json(provider.string()).dump()));
  // On the second call the directory already exists; that must give the same text and not a
  // failure.
  EXPECT_TRUE(Replied(call("provider_dir"), first.text));
  EXPECT_EQ(mode_of(provider), 0700u);
}

// The data directory as HOME or XDG_DATA_HOME may give it: the provider directory's text is one
// that every blob command then takes as inside, or a clear refusal.
TEST(ProviderDirPaths, EveryAnsweredPathIsOneTheCommandsTake) {
  test_files::TempDir tmp;
  const fs::path t = tmp.path();
  fs::create_directories(t / "x");
  fs::create_directories(t / "elsewhere" / "sub");
  // The link leads to elsewhere/sub, so link/.. is elsewhere when the link is followed, but would
  // be the temporary directory itself if ".." were removed from the text alone.
  fs::create_symlink(t / "elsewhere" / "sub", t / "link");
  struct Case {
    std::string data;      // the application data directory
    std::string answered;  // the provider directory's text; "" for the refusal
  };
  const std::string not_text = velk::provider::kProviderDirNotTextText;
  // Dots are resolved in the answer, even after a folder that does not exist, while a doubled
  // slash is kept as given. The byte E9 followed by nothing is not valid UTF-8, so such a path
  // cannot be given back as text and is refused.
  const std::vector<Case> cases = {
      {t / "data", t / "data" / "provider-blobs"},
      {t / "." / "data", t / "data" / "provider-blobs"},
      {t / "x" / ".." / "data", t / "data" / "provider-blobs"},
      {t / "missing" / ".." / "data", t / "data" / "provider-blobs"},
      {t / "data" / ".", t / "data" / "provider-blobs"},
      {(t / "data").string() + "/", t / "data" / "provider-blobs"},
      {t.string() + "//data", t.string() + "//data/provider-blobs"},
      {t / "link" / ".." / "data", t / "elsewhere" / "data" / "provider-blobs"},  // as the kernel resolves it
      {t / "caf\xE9", ""},
      {t / "x" / ".." / "caf\xE9", ""},
  };
  const std::string body = "path forms";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    const app::Services services = app::services_at(c.data);
    auto text = velk::provider::prepare_provider_dir(services);
    if (c.answered.empty()) {
      EXPECT_EQ(text.error(), not_text);
      // A refusal must come before anything is created on disk.
      EXPECT_FALSE(fs::exists(fs::path(c.data) / "provider-blobs"));
      EXPECT_EQ(velk::provider::provider_directory(services).error(), not_text);
      continue;
    }
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, c.answered);
    auto base = velk::provider::provider_directory(services);
    ASSERT_TRUE(base.ok());
    // Runs the base and a subdirectory through store, list and read, using the answered text
    // unchanged, as a caller would hand it back.
    for (const std::string& dir : {*text, *text + "/sub"}) {
      auto stored = velk::provider::store_blob(*base, dir, cid_of(body), to_base64(as_bytes(body)));
      EXPECT_TRUE(stored.ok()) << dir << ": " << stored.error();
      auto listed = velk::provider::list_blobs(*base, dir);
      ASSERT_TRUE(listed.ok()) << dir << ": " << listed.error();
      EXPECT_EQ(listed->size(), 1u);
      auto stripe = velk::provider::read_blob_range(*base, dir, cid_of(body), 0, 4);
      EXPECT_TRUE(stripe.ok() && *stripe == Bytes(body.begin(), body.begin() + 4)) << dir;
    }
    // Many cases answer with the same directory, so it is removed here to make the next one start
    // without it.
    fs::remove_all(c.answered);
  }

  app::Services unknown = app::services_at(t);
  // Replaces the resolver with a failing one; its error text must come through unchanged.
  unknown.resolve_app_data_dir = [] { return Result<fs::path>(err("unknown path")); };
  EXPECT_EQ(velk::provider::prepare_provider_dir(unknown).error(), "unknown path");
}

// A plain file where a folder of the blob directory's path should be is named as such.
TEST_F(ProviderCommands, AFileUsedAsAFolderIsNamed) {
  fs::create_directories(provider);
  write_text(provider / "plain", "x");
  const std::string named = velk::provider::kFileNotFolderText;
  // Covers the file as the blob directory itself and as a folder in the middle of the path.
  for (const fs::path& dir : {provider / "plain", provider / "plain" / "deeper"}) {
    SCOPED_TRACE(dir);
    EXPECT_TRUE(Refused(store_text(dir.string(), "kept"), named));
    EXPECT_TRUE(Refused(list(dir.string()), named));
    EXPECT_TRUE(Refused(stripe(dir.string(), cid_of("kept"), 0, 1), named));
  }
  EXPECT_EQ(read_text(provider / "plain"), "x");
}

TEST_F(ProviderCommands, UnreadableAndUnwritableDirectoriesAnswerTheSystemText) {
  ASSERT_TRUE(Replied(store_text(provider.string(), "blob"), "4"));
  fs::create_directories(provider / "shut");
  fs::create_directories(provider / "readonly");
  // Ownership moves to the unprivileged user first, so the owner bits set below are the ones that
  // apply to it. The checks run under that user because root is not held back by permission bits.
  ASSERT_TRUE(test_files::chown_tree(root, test_files::kUnprivilegedUid));
  // 0300 allows entering and writing but not listing; 0500 on the next line allows entering and
  // listing but not creating files.
  ASSERT_EQ(::chmod((provider / "shut").c_str(), 0300), 0);
  ASSERT_EQ(::chmod((provider / "readonly").c_str(), 0500), 0);
  const std::string failure = test_files::first_failure_as(
      test_files::kUnprivilegedUid,
      {{"unreadable listing",
        [&] {
          // Before "::" the compiler looks up provider as a namespace or type, so it means the
          // namespace there, while the plain argument is the fixture's path.
          auto listed = provider::list_blobs(provider, (provider / "shut").string());
          return !listed && listed.error() == "Permission denied";
        }},
       {"unwritable store",
        [&] {
          auto stored = provider::store_blob(provider, (provider / "readonly").string(), cid_of("blob"),
                                             to_base64(as_bytes("blob")));
          return !stored && stored.error() == "Permission denied";
        }},
       {"readable listing", [&] { return provider::list_blobs(provider, provider.string()).ok(); }}});
  // The third check above is a control: it shows that the user can reach the provider directory,
  // so the two denials come from the modes and not from a parent folder.
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(fs::is_empty(provider / "readonly"));
}

TEST_F(ProviderCommands, ALargeStoreDoesNotHoldUpTheLock) {
  // Decoding, hashing, writing, flushing and reading back 64 MiB takes far longer than the lock.
  const std::size_t size = std::size_t{64} << 20;
  Bytes body(size);
  // Writes a mark at the start of each 4096-byte page, the page number modulo 256: page 1 gets 1
  // and page 256 gets 0 again. The other bytes stay zero.
  for (std::size_t i = 0; i < size; i += 4096) body[i] = static_cast<std::uint8_t>(i >> 12);
  Json args = {{"req", {{"blob_dir", provider.string()}, {"cid", crypto::sha256_hex(body)}, {"data_b64", to_base64(body)}}}};
  // Gives back the 64 MiB body once its digest and base64 text are in the arguments.
  body = Bytes();
  Pending pending = start("provider_intake_store", args);
  args = Json();
  ::usleep(50000);  // the store is under way
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(Replied(call("vault_lock"), "null"));
  const auto took = std::chrono::steady_clock::now() - started;
  // What shows the lock was not held up: it answered while the store still ran. The bound only
  // catches a lock that waited for most of the store on a loaded machine.
  EXPECT_EQ(pending.log->size(), 0u) << "the store ended before the lock answered";
  EXPECT_LT(took, std::chrono::milliseconds(500));
  // A loaded machine may need more than one reply wait for the store itself.
  for (int round = 0; round < 12 && !pending.log->wait_for(1); ++round) {
  }
  EXPECT_TRUE(Replied(pending.wait(), std::to_string(size)));
}

// What this process has read through read(2) and pread(2) so far.
std::uint64_t bytes_read_by_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  // The file is made of "name: value" pairs, so the key is read with its colon. The rchar count
  // includes reads served from the page cache, so a cached blob is measured as well.
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

TEST_F(ProviderCommands, AStripeReadsOnlyItsRangeAndDoesNotHoldUpTheLock) {
  const std::size_t size = std::size_t{64} << 20;
  Bytes body(size);
  for (std::size_t i = 0; i < size; i += 4096) body[i] = static_cast<std::uint8_t>(i >> 12);
  const std::string cid = crypto::sha256_hex(body);
  fs::create_directories(provider);
  // Writes the blob directly under its digest. The stream is a temporary, so it is flushed and
  // closed at the end of this statement, before the first stripe is read.
  std::ofstream(provider / cid, std::ios::binary)
      .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(size));
  const std::string dir = provider.string();

  // Sixteen bytes from the middle of the blob read sixteen bytes, not the blob.
  const std::uint64_t before = bytes_read_by_process();
  // The range straddles a page boundary, eight bytes on either side. Its second half starts page
  // 8193, whose mark is 8193 modulo 256, or 1, so the expected bytes are not all zero and a
  // shifted read would show.
  EXPECT_TRUE(Replied(stripe(dir, cid, size / 2 + 4096 - 8, 16),
                      '"' + to_base64(ByteView(body).subspan(size / 2 + 4096 - 8, 16)) + '"'));
  // The count covers the whole process, so a bound of 1 MiB leaves room for unrelated small reads
  // and is still far below the 64 MiB blob.
  EXPECT_LT(bytes_read_by_process() - before, std::uint64_t{1} << 20);

  // The whole blob, read and encoded, is a task: the lock answers while it runs.
  const std::string whole = '"' + to_base64(body) + '"';
  body = Bytes();
  Pending pending = start("provider_audit_stripe",
                          {{"req", {{"blob_dir", dir}, {"cid", cid}, {"offset", 0}, {"len", UINT64_MAX}}}});
  ::usleep(20000);  // the stripe is under way
  EXPECT_TRUE(Replied(call("vault_lock"), "null"));
  EXPECT_EQ(pending.log->size(), 0u) << "the stripe ended before the lock answered";
  for (int round = 0; round < 12 && !pending.log->wait_for(1); ++round) {
  }
  const CommandReply reply = pending.wait();
  EXPECT_TRUE(reply.ok);
  // Compares inside EXPECT_TRUE so that a failure prints a length and not two strings of about 89
  // million characters.
  EXPECT_TRUE(reply.text == whole) << "a stripe of " << reply.text.size() << " characters";
}

// ---- onboarding -----------------------------------------------------------------------------

Json onboard_cases() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/provider/onboard_cases.json");
  return Json::parse(in)["cases"];
}

// OpenSSL's own ECDSA verification of r || s over SHA-256 of the statement.
bool openssl_verifies(const std::string& pubkey_hex, const std::string& sig_hex, const std::string& statement) {
  const Bytes pub = from_hex(pubkey_hex).value();
  // The signature must decode to 64 bytes, because the first 32 are read below as r and the next
  // 32 as s.
  const Bytes sig = from_hex(sig_hex).value();
  EVP_PKEY* key = nullptr;
  EVP_PKEY_CTX* make = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  // The casts are needed because these constructors take non-const pointers. A length of 0 makes
  // OpenSSL measure the group name itself, and pub has to outlive the import below.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string("group", const_cast<char*>("secp256k1"), 0),
      OSSL_PARAM_construct_octet_string("pub", const_cast<std::uint8_t*>(pub.data()), pub.size()),
      OSSL_PARAM_construct_end()};
  bool ok = make && EVP_PKEY_fromdata_init(make) == 1 && EVP_PKEY_fromdata(make, &key, EVP_PKEY_PUBLIC_KEY, params) == 1;
  EVP_PKEY_CTX_free(make);
  if (!ok) return false;
  ECDSA_SIG* ecdsa = ECDSA_SIG_new();
  // ECDSA_SIG_set0 takes ownership of both numbers, so freeing the signature object later frees
  // them too.
  ECDSA_SIG_set0(ecdsa, BN_bin2bn(sig.data(), 32, nullptr), BN_bin2bn(sig.data() + 32, 32, nullptr));
  unsigned char* der = nullptr;
  // OpenSSL verifies a DER-encoded signature, not raw r and s. With der null, the call allocates
  // the buffer, which is why it is released with OPENSSL_free.
  const int der_len = i2d_ECDSA_SIG(ecdsa, &der);
  ECDSA_SIG_free(ecdsa);
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // Compares with 1 because a bad signature gives 0 and other errors can give negative values,
  // which would count as true in a bare test.
  ok = EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
       EVP_DigestVerify(md, der, static_cast<std::size_t>(der_len),
                        reinterpret_cast<const unsigned char*>(statement.data()), statement.size()) == 1;
  EVP_MD_CTX_free(md);
  OPENSSL_free(der);
  EVP_PKEY_free(key);
  return ok;
}

TEST_F(ProviderCommands, OnboardingMaterialMatchesTheCrossCheck) {
  make_phrase_vault();
  EXPECT_TRUE(Refused(call("provider_onboard_material", {{"ts", 0}}), "vault is locked"));
  unlock();
  // Adds the account that index 1 selects in the loop below.
  ASSERT_TRUE(call("account_add", {{"label", "Second"}}).ok);
  for (std::uint32_t account : {0u, 1u}) {
    ASSERT_TRUE(Replied(call("account_select", {{"index", account}}), "null"));
    for (const Json& c : onboard_cases()) {
      if (c["account"] != account) continue;
      // The case file keeps the timestamp as a decimal string, so it is parsed to an integer for
      // the call, while the expected reply uses the same digits without quotes.
      const std::int64_t ts = std::stoll(c["ts"].get<std::string>());
      const std::string expected = R"({"provider_id":")" + c["provider_id"].get<std::string>() + R"(","pubkey":")" +
                                   c["pubkey"].get<std::string>() + R"(","sig":")" + c["sig"].get<std::string>() +
                                   R"(","ts":)" + c["ts"].get<std::string>() + "}";
      EXPECT_TRUE(Replied(call("provider_onboard_material", {{"ts", ts}}), expected)) << account << " " << ts;
      // The line above ties the reply to the recorded signature; this one has OpenSSL confirm that
      // the recorded signature fits the key and statement, so the two do not merely agree with
      // each other.
      EXPECT_TRUE(openssl_verifies(c["pubkey"], c["sig"], c["statement"])) << c["statement"];
    }
  }
}

TEST_F(ProviderCommands, OnboardingRefusals) {
  const std::string view_only = provider::kOnboardViewOnlyText;
  EXPECT_EQ(view_only.size(), 81u);
  make_key_vault();
  unlock();
  EXPECT_TRUE(call("provider_onboard_material", {{"ts", 1}}).ok);
  {
    // An imported key serves account 0 only.
    state->with_session([](std::optional<UnlockedVault>& session) { session->active_index = 1; });
  }
  EXPECT_TRUE(Refused(call("provider_onboard_material", {{"ts", 1}}), "key derivation failed"));
  use_other_machine();
  EXPECT_TRUE(Refused(call("provider_onboard_material", {{"ts", 1}}), view_only));
  {
    // The guard is held while the session is locked and goes out of scope with this block, before
    // the next command is called.
    auto held = state->lock_lifecycle();
    state->lock_vault_session();
  }
  // With the session locked as well, the view-only text must still be the answer, not "vault is
  // locked", so the view-only check takes precedence.
  EXPECT_TRUE(Refused(call("provider_onboard_material", {{"ts", 1}}), view_only));
}

}  // namespace
}  // namespace velk::commands::test
