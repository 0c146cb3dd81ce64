// The storage and retrieval proofs as the page asks for them: byte for byte against the
// independent fixture, the refusals in the order they are tested, the readers of both challenges,
// and the command thread kept free while a large blob is proved.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "app/provider/blob_store.hpp"
#include "app/provider/storage_proof.hpp"
#include "base/hash/hash.hpp"
#include "tests/provider/pattern_blob.hpp"
#include "tests/provider/provider_fixture.hpp"

namespace velk::commands::test {
namespace {

using test_blobs::pattern_blob;

Json proof_cases() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/provider/proof_cases.json");
  return Json::parse(in);
}

// Writes the bytes as they are, making the parent directories first and replacing a file already
// there, which the changed-blob test relies on. A failed assertion here ends only this helper, not
// the test that called it.
void write_bytes(const fs::path& path, ByteView bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

// Gives the tests blobs on disk, both proof commands and a valid challenge for each. In here
// `provider` alone is the inherited directory path, while `provider::` still means the namespace,
// because a name before `::` is never looked up as a variable.
class ProofCommands : public ProviderCommands {
 protected:
  // The pattern blob of `size` bytes in the provider directory; its content id.
  std::string put_blob(std::size_t size) {
    // The file is written directly, not through store_blob, so the name is computed here from the
    // same body. A test can then overwrite the file under that name to make the two disagree.
    const Bytes body = pattern_blob(size);
    const std::string cid = crypto::sha256_hex(body);
    write_bytes(provider / cid, body);
    return cid;
  }
  // An empty `dir` stands for the provider directory, so an empty blob_dir cannot be sent through
  // this helper.
  CommandReply prove(const Json& challenge, const std::string& dir = "") {
    return call("provider_prove", {{"req", {{"blob_dir", dir.empty() ? provider.string() : dir}, {"challenge", challenge}}}});
  }
  CommandReply retrieve(const Json& challenge, const std::string& dir = "") {
    return call("provider_retrieve",
                {{"req", {{"blob_dir", dir.empty() ? provider.string() : dir}, {"challenge", challenge}}}});
  }

  // Holds just the nine keys the reader insists on. With no leaf_index given, the leaf is chosen
  // from the nonce and the number of leaves.
  static Json storage_challenge(const std::string& cid) {
    return {{"verdict_id", "v"},      {"contract_id", "c"},  {"provider_id", "p"},
            {"cid", cid},             {"replica_id", "r"},   {"archive_class", "a"},
            {"proof_family", std::string(provider::kCryptographicFamily)},
            {"worldview_id", "w"},    {"challenge_nonce", "n"}};
  }
  // Holds the seventeen required keys and leaves out reason_tag and primitive, so their defaults
  // show in the proof. The heights 5 and 9 are in the accepted order; a test that changes one must
  // keep served at or after opened unless it wants a refusal.
  static Json retrieval_challenge(const std::string& cid, std::uint64_t start, std::uint64_t end) {
    return {{"verdict_id", "v"},   {"challenge_id", "ch"},   {"session_id", "s"},    {"receipt_id", "rc"},
            {"response_id", "rs"}, {"contract_id", "c"},     {"cid", cid},           {"provider_id", "p"},
            {"replica_id", "r"},   {"worldview_id", "w"},    {"nonce", "n"},         {"random_seed_hash", "seed"},
            {"start_byte", start}, {"end_byte", end},        {"opened_height", 5},   {"served_height", 9},
            {"proof_id", "pr"}};
  }
};

TEST_F(ProofCommands, ProofsMatchTheCrossCheckByteForByte) {
  const Json cases = proof_cases();
  // Comparing the content ids first shows that pattern_blob and the fixture agree on the bytes;
  // otherwise every proof below would differ for a reason that has nothing to do with proving.
  for (const Json& blob : cases["blobs"]) ASSERT_EQ(put_blob(blob["size"].get<std::size_t>()), blob["cid"]);
  // The lower bound allows the fixture to grow but stops a truncated one from passing with little
  // compared.
  ASSERT_GE(cases["storage"].size(), 60u);
  for (const Json& c : cases["storage"]) {
    SCOPED_TRACE(c["name"].get<std::string>() + " over " + c["size"].dump());
    const CommandReply reply = prove(c["challenge"]);
    EXPECT_TRUE(Replied(reply, c["proof"].get<std::string>()));
    // The leaf the fixture chose is the one proved (or, outside the cryptographic family, none).
    const Json proof = Json::parse(reply.text);
    // Only some families carry a MerkleProof, so the leaf is compared where there is one. The byte
    // comparison above already covers its absence.
    if (proof.contains("MerkleProof")) {
      EXPECT_EQ(proof["MerkleProof"]["LeafIndex"], c["leaf"]);
    }
  }
  ASSERT_GE(cases["retrieval"].size(), 18u);
  for (const Json& c : cases["retrieval"]) {
    SCOPED_TRACE(c["name"].get<std::string>() + " over " + c["size"].dump());
    EXPECT_TRUE(Replied(retrieve(c["challenge"]), c["proof"].get<std::string>()));
  }
}

TEST_F(ProofCommands, ABlobReadInPiecesProvesAsTheWholeBlob) {
  // Past the first pieces a blob is read in: each piece's leaves follow on from the one before's.
  const std::size_t size = 3 * provider::kReadPiece + 1500;
  const std::string cid = put_blob(size);
  const Bytes body = pattern_blob(size);
  const std::vector<std::string> leaves = provider::chunk_leaf_hashes(body);
  // The three leaves are the very first, the one at the start of the second piece, and the last. A
  // leaf numbering that began again with each piece would show at the second.
  for (const std::size_t leaf : {std::size_t{0}, provider::kReadPiece / provider::kChunkSize, leaves.size() - 1}) {
    SCOPED_TRACE(leaf);
    Json challenge = storage_challenge(cid);
    // Naming the leaf bypasses the choice by nonce, so the loop decides which piece is read again.
    challenge["leaf_index"] = leaf;
    const CommandReply reply = prove(challenge);
    ASSERT_TRUE(reply.ok) << reply.text;
    const Json proof = Json::parse(reply.text);
    EXPECT_EQ(proof["CommitmentHash"], provider::merkle_root_and_path(leaves, leaf).root);
    EXPECT_EQ(proof["MerkleProof"]["LeafHash"], leaves[leaf]);
    const std::size_t start = leaf * provider::kChunkSize;
    // The last chunk is shorter than kChunkSize, so its length is capped at what is left of the
    // blob; LeafBytes must hold the real bytes without padding.
    EXPECT_EQ(proof["MerkleProof"]["LeafBytes"],
              to_base64(ByteView(body).subspan(start, std::min(provider::kChunkSize, size - start))));
  }
}

TEST(StorageProofRules, NonceLeafChoiceAndTheFixedPossessionHash) {
  // One "|" before each of the ten fields: six separators before the leaf index 0, four after.
  EXPECT_EQ(provider::empty_possession_hash(), crypto::sha256_hex(as_bytes("merkle-possession||||||0||||")));
  struct Row {
    const char* nonce;
    std::uint64_t leaves;
    std::uint64_t chosen;
  };
  // The choice depends on the leaf count as well as the nonce: "abc" picks leaf 0 of 3 but leaf 4
  // of 5.
  const Row rows[] = {{"abc", 2, 0}, {"abc", 3, 0}, {"abc", 5, 4}, {"", 2, 0}, {"", 3, 1}, {"", 5, 2}};
  for (const Row& row : rows) {
    requests::Challenge challenge;
    challenge.challenge_nonce = row.nonce;
    EXPECT_EQ(provider::challenged_leaf(challenge, row.leaves), row.chosen) << row.nonce << " " << row.leaves;
  }
  requests::Challenge given;
  // An index beyond the tree is wrapped round, not refused: 7 over 3 leaves is 7 mod 3 = 1.
  given.leaf_index = 7;
  EXPECT_EQ(provider::challenged_leaf(given, 3), 1u);
}

TEST_F(ProofCommands, StorageRefusalsInOrder) {
  const std::string cid = put_blob(3000);
  const std::string one_chunk = put_blob(1024);
  const std::string empty = put_blob(0);
  // The directory's name is a well-formed content id, so the request gets past the id check and
  // must be turned away because the entry is not a file.
  fs::create_directories(provider / cid_of("a directory"));
  fs::create_directories(root / "elsewhere");
  const std::string outside = "blob directory is outside the provider directory";
  struct Case {
    std::string name;
    Json challenge;
    std::string dir;
    std::string reason;
  };
  // The space after the colon makes the id malformed. The unknown family is there to show that the
  // id is judged before the family plays a part.
  Json bad_cid = storage_challenge("sha256: " + cid);
  bad_cid["proof_family"] = "x";
  const auto with_family = [](Json challenge, const char* family) {
    challenge["proof_family"] = family;
    return challenge;
  };
  // An empty blob is refused under either family, having no leaf to prove, whereas the two-chunk
  // minimum belongs to the cryptographic family alone. A missing blob, a directory in its place
  // and a missing blob directory all read as "absent", while a directory outside the provider's
  // gets its own message.
  const std::vector<Case> cases = {
      {"malformed content id", bad_cid, "", "bad cid"},
      {"63 digits", storage_challenge(cid.substr(1)), "", "bad cid"},
      {"no such blob", storage_challenge(cid_of("none")), "", "absent"},
      {"a directory named like a blob", storage_challenge(cid_of("a directory")), "", "absent"},
      {"missing blob directory", storage_challenge(cid), (provider / "none").string(), "absent"},
      {"outside the provider directory", storage_challenge(cid), (root / "elsewhere").string(), outside},
      {"empty blob, cryptographic", storage_challenge(empty), "", "empty replica"},
      {"empty blob, other family", with_family(storage_challenge(empty), "replication"), "", "empty replica"},
      {"one chunk, cryptographic", storage_challenge(one_chunk), "",
       "cryptographic_storage_proof needs >= 2 chunks (>1024 bytes)"},
  };
  for (const Case& c : cases) EXPECT_TRUE(Refused(prove(c.challenge, c.dir), c.reason)) << c.name;

  // Outside the cryptographic family a single chunk is its own root and no possession proof is sent.
  const CommandReply single = prove(with_family(storage_challenge(one_chunk), "cryptographic_storage_proof "));
  // The trailing space in the family name is enough to make it another family: the name is
  // compared exactly, so the two-chunk minimum does not apply.
  ASSERT_TRUE(single.ok) << single.text;
  const Json proof = Json::parse(single.text);
  // The tag byte 0x00 goes in front of the chunk when a leaf is hashed, so this root differs from
  // the blob's content id even though the tree has one leaf.
  EXPECT_EQ(proof["CommitmentHash"], provider::sha256_hex_tagged(0x00, pattern_blob(1024)));
  EXPECT_FALSE(proof.contains("MerkleProof"));
  EXPECT_EQ(proof["BytesProved"], 1024);
}

TEST_F(ProofCommands, RetrievalRefusalsInOrder) {
  const std::string cid = put_blob(3000);
  const std::string one_chunk = put_blob(1024);
  struct Case {
    std::string name;
    Json challenge;
    std::string reason;
  };
  // Builds a valid challenge for the range, then lays `changes` over it, so a change wins even
  // over the cid and the range. An empty `blob` means the 3000-byte one.
  const auto with = [&](std::uint64_t start, std::uint64_t end, Json changes = Json::object(),
                        const std::string& blob = "") {
    Json challenge = retrieval_challenge(blob.empty() ? cid : blob, start, end);
    challenge.update(changes);
    return challenge;
  };
  // Several rows carry two faults, and the expected text tells which check comes first: 100 to
  // 3001 is both unaligned and too long, and the size is reported. The 3000-byte blob has leaves
  // of 1024, 1024 and 952 bytes, so leaf 2 must be asked for as exactly 2048 to 3000. Ending at
  // 2400 gives 352 bytes, and rounding up to 3072 runs past the end.
  std::vector<Case> cases = {
      {"blob first", with(0, 0, {{"cid", "sha256:" + cid.substr(1)}, {"verdict_id", ""}}), "bad cid"},
      {"absent first", with(0, 0, {{"cid", cid_of("none")}, {"opened_height", -1}}), "absent"},
      {"verdict before the heights", with(0, 0, {{"verdict_id", " \t\u3000"}, {"opened_height", -1}}),
       "verdict-id is required"},
      {"opened below zero", with(0, 1024, {{"opened_height", -1}, {"served_height", -1}}),
       "opened-height must be non-negative"},
      {"served before opened", with(0, 1024, {{"opened_height", 5}, {"served_height", 4}}),
       "served-height must be at or after opened-height"},
      {"empty range", with(1024, 1024), "end-byte must exceed start-byte"},
      {"reversed range", with(2048, 1024), "end-byte must exceed start-byte"},
      {"past the end", with(2048, 3072), "range exceeds replica size 3000"},
      {"size before alignment", with(100, 3001), "range exceeds replica size 3000"},
      {"unaligned", with(100, 1124), "served range must be chunk-aligned"},
      {"one chunk", with(0, 1024, Json::object(), one_chunk), "retrieval proof needs at least two object chunks"},
      {"two leaves at once", with(0, 2048), "served range must span exactly leaf 0 (1024 bytes, got 2048)"},
      {"short last leaf", with(2048, 2400), "served range must span exactly leaf 2 (952 bytes, got 352)"},
      {"short first leaf", with(0, 1000), "served range must span exactly leaf 0 (1024 bytes, got 1000)"},
  };
  // Each required text, blank after trimming Unicode white space, named in order: a blank text
  // is reported before every later one and before the heights.
  const char* const required[][2] = {
      {"verdict_id", "verdict-id"},   {"challenge_id", "challenge-id"}, {"session_id", "session-id"},
      {"receipt_id", "receipt-id"},   {"response_id", "response-id"},   {"contract_id", "contract-id"},
      {"provider_id", "provider-id"}, {"replica_id", "replica-id"},     {"worldview_id", "worldview-id"},
      {"nonce", "nonce"},             {"random_seed_hash", "random-seed-hash"},
      {"proof_id", "proof-id"},       {"reason_tag", "reason-tag"},     {"primitive", "primitive"}};
  for (std::size_t i = 0; i < std::size(required); ++i) {
    // Odd rows use an empty text and even rows one made only of white space, including a no-break
    // space and a paragraph separator, so both kinds of blank are tried along the list.
    Json changes = {{required[i][0], i % 2 ? "" : "\u00a0 \n\u2029"}, {"served_height", -5}};
    // Blanking the next text too means each row proves one neighbouring pair, and together the
    // rows fix the whole order. The last text has no successor and is tested against the bad
    // height alone.
    if (i + 1 < std::size(required)) changes[required[i + 1][0]] = "";
    cases.push_back({std::string("blank ") + required[i][0], with(0, 1024, changes), std::string(required[i][1]) + " is required"});
  }
  // A blank content id is refused by the store before the challenge is looked at.
  cases.push_back({"blank cid", with(0, 1024, {{"cid", " "}}), "bad cid"});
  for (const Case& c : cases) EXPECT_TRUE(Refused(retrieve(c.challenge), c.reason)) << c.name;

  // Equal heights pass; a single-byte last leaf is served whole.
  EXPECT_TRUE(retrieve(with(2048, 3000, {{"opened_height", 5}, {"served_height", 5}})).ok);
  const std::string odd = put_blob(1025);
  // A blob of 1025 bytes has leaves of 1024 bytes and 1 byte, so the range 1024 to 1025 is the
  // whole of leaf 1. Its path is the single sibling, leaf 0.
  const CommandReply last = retrieve(with(1024, 1025, Json::object(), odd));
  ASSERT_TRUE(last.ok) << last.text;
  const Json proof = Json::parse(last.text);
  EXPECT_EQ(proof["PossessionProof"]["LeafBytes"], to_base64(Bytes{pattern_blob(1025)[1024]}));
  EXPECT_EQ(proof["PossessionProof"]["Path"].size(), 1u);
  // The challenge names neither a reason tag nor a primitive, so these two values are the defaults
  // filled in by the reader.
  EXPECT_EQ(proof["Response"]["ReasonTag"], "proof_accepted");
  EXPECT_EQ(proof["Primitive"], "zkp");
}

// A blob whose bytes no longer hash to its name (changed on disk, or rotten) is refused by both
// proofs, in the store's words, before any challenge check: its root would not be the one the
// content id commits to. An empty file under a content id that is not the empty body's is one too.
TEST_F(ProofCommands, AStoredBlobThatNoLongerMatchesItsContentIdIsNotProved) {
  const std::string cid = put_blob(3000);
  Bytes changed = pattern_blob(3000);
  // The size and the first two chunks stay as they were, so the damage shows only when the whole
  // file is hashed, whichever leaf the challenge picks.
  changed[2999] ^= 0x01;  // the last byte of the last chunk
  write_bytes(provider / cid, changed);
  const std::string grown = put_blob(2048);
  Bytes longer = pattern_blob(2048);
  // The first two chunks are untouched here as well; a check of just the asked range 0 to 1024
  // would not notice the extra byte.
  longer.push_back(0);
  write_bytes(provider / grown, longer);
  const std::string emptied = put_blob(1500);
  write_bytes(provider / emptied, Bytes{});
  for (const std::string& id : {cid, grown, emptied}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(Refused(prove(storage_challenge(id)), provider::kStoredBlobChangedText));
    // This family sends no possession proof, yet the blob must still match its name, because the
    // commitment hash would otherwise be the root of other content.
    Json other_family = storage_challenge(id);
    other_family["proof_family"] = "replication";
    EXPECT_TRUE(Refused(prove(other_family), provider::kStoredBlobChangedText));
    // Ahead of the challenge's own refusals: the blob is looked at first.
    EXPECT_TRUE(Refused(retrieve(retrieval_challenge(id, 100, 1124)), provider::kStoredBlobChangedText));
    EXPECT_TRUE(Refused(retrieve(retrieval_challenge(id, 0, 1024)), provider::kStoredBlobChangedText));
  }
  // A sound blob beside them is still proved.
  const std::string sound = put_blob(3000 + 1);
  // The size is 3001 because put_blob(3000) would write over the changed file and make it match
  // its name again.
  EXPECT_TRUE(prove(storage_challenge(sound)).ok);
  EXPECT_TRUE(retrieve(retrieval_challenge(sound, 0, 1024)).ok);
}

// ---- reading rules ----------------------------------------------------------------------------

struct ReadCase {
  std::string name;
  Json req;
  std::string reason;  // the reader's refusal; "" when the request is read
  // The default lets a row stop after three values, as most do, and still be a plain aggregate.
  std::string body = "";  // then the body's refusal; "" for a proof
};

void expect_read(const ReadCase& c, const CommandReply& reply, const std::string& command);

// The request {blob_dir, challenge} with `changes` merged into the challenge.
Json request_with(const std::string& dir, Json challenge, const Json& changes) {
  // update stores a null as the key's value and does not remove the key, which the null rows below
  // depend on. To leave a key out, a test has to erase it from the challenge.
  challenge.update(changes);
  return Json{{"blob_dir", dir}, {"challenge", std::move(challenge)}};
}

// Returns what follows the reader's fixed prefix. The result is empty both for a success and for a
// refusal that came from elsewhere, so an empty result alone does not mean the command worked.
std::string read_failure(const CommandReply& reply, const std::string& command) {
  const std::string prefix = "invalid args `req` for command `" + command + "`: ";
  // rfind with position 0 can match only at the start of the text, so a prefix quoted further on
  // does not count.
  if (reply.ok || reply.text.rfind(prefix, 0) != 0) return "";
  return reply.text.substr(prefix.size());
}

void expect_read(const ReadCase& c, const CommandReply& reply, const std::string& command) {
  // For a request that should be readable this only shows that the reader did not object. The
  // checks below then tell a finished proof from a refusal by the command's body.
  EXPECT_EQ(read_failure(reply, command), c.reason) << c.name << ": " << reply.text;
  if (!c.reason.empty()) return;
  if (c.body.empty()) {
    EXPECT_TRUE(reply.ok) << c.name << ": " << reply.text;
  } else {
    EXPECT_TRUE(Refused(reply, c.body)) << c.name;
  }
}

TEST_F(ProofCommands, StorageChallengeReadingRules) {
  const std::string cid = put_blob(3000);
  const std::string d = provider.string();
  const Json base = storage_challenge(cid);
  const auto changed = [&](const char* key, Json value) { return request_with(d, base, {{key, std::move(value)}}); };
  // Gives the challenge as an array of its first `n` values in field order. The nine required ones
  // come first, then six optional ones, then one too many, so `n` may be at most 16.
  const auto array_of = [&](std::size_t n) {
    const Json full = Json::array({"v", "c", "p", cid, "r", "a", "cryptographic_storage_proof", "w", "n", "id",
                                   "tag", "zkp", 1, 2, 3, "extra"});
    return Json{{"blob_dir", d}, {"challenge", Json(Json::array_t(full.begin(), full.begin() + n))}};
  };
  Json missing = base;
  // Both keys are missing, and the reader has to name verdict_id, the first in field order. Going
  // through the keys alphabetically would name cid.
  missing.erase("cid");
  missing.erase("verdict_id");
  // The integer limits are parsed from text so that they arrive as they would from the page.
  // 9223372036854775808 still fits an unsigned 64-bit number, so it is refused as an integer out
  // of range. -9223372036854775809 fits neither kind, so the parser makes it a floating point
  // number and the message shows it rounded. Of the nulls, only leaf_index accepts one. "Cid" is
  // an unknown key because names are case-sensitive, and its wrong type goes unnoticed.
  const std::vector<ReadCase> cases = {
      {"array of 8", array_of(8), "invalid length 8, expected struct Challenge with 15 elements"},
      {"array of 9", array_of(9), ""},
      {"array of 15", array_of(15), ""},
      {"array of 16", array_of(16), "invalid length 16, expected fewer elements in array"},
      {"null leaf index", changed("leaf_index", nullptr), ""},
      {"null reason tag", changed("reason_tag", nullptr), "invalid type: null, expected a string"},
      {"null proof id", changed("proof_id", nullptr), "invalid type: null, expected a string"},
      {"null epoch", changed("epoch", nullptr), "invalid type: null, expected i64"},
      {"largest epoch", changed("epoch", Json::parse("9223372036854775807")), ""},
      {"smallest epoch", changed("epoch", Json::parse("-9223372036854775808")), ""},
      {"epoch one past the top", changed("epoch", Json::parse("9223372036854775808")),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"epoch one past the bottom", changed("proof_size_bytes", Json::parse("-9223372036854775809")),
       "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {"fractional epoch", changed("epoch", 1.5), "invalid type: floating point `1.5`, expected i64"},
      {"largest leaf index", changed("leaf_index", Json::parse("18446744073709551615")), ""},
      {"negative leaf index", changed("leaf_index", -1), "invalid value: integer `-1`, expected u64"},
      {"fractional leaf index", changed("leaf_index", 0.5), "invalid type: floating point `0.5`, expected u64"},
      {"number for a text", changed("challenge_nonce", 5), "invalid type: integer `5`, expected a string"},
      {"unknown key", changed("Cid", 5), ""},
      {"first missing key in table order", {{"blob_dir", d}, {"challenge", missing}}, "missing field `verdict_id`"},
      {"challenge not a record", {{"blob_dir", d}, {"challenge", "x"}},
       "invalid type: string \"x\", expected struct Challenge"},
      {"challenge missing", {{"blob_dir", d}}, "missing field `challenge`"},
      {"request of one element", Json::array({d}), "invalid length 1, expected struct ProviderProveReq with 2 elements"},
      {"request of three", Json::array({d, base, 1}), "invalid length 3, expected fewer elements in array"},
      {"request as an array", Json::array({d, base}), ""},
      {"request not a record", 5, "invalid type: integer `5`, expected struct ProviderProveReq"},
  };
  for (const ReadCase& c : cases) {
    expect_read(c, call("provider_prove", {{"req", c.req}}), "provider_prove");
  }
  // With no req at all the same prefix is used, but what follows names the missing argument
  // instead of a type or length.
  EXPECT_TRUE(Refused(call("provider_prove"),
                      "invalid args `req` for command `provider_prove`: command provider_prove missing required key req"));
}

TEST_F(ProofCommands, RetrievalChallengeReadingRules) {
  const std::string cid = put_blob(3000);
  const std::string d = provider.string();
  // The range is the whole last leaf, 3000 - 2048 = 952 bytes, so a row that is read correctly
  // also passes the later checks and ends in a proof.
  const Json base = retrieval_challenge(cid, 2048, 3000);
  const auto changed = [&](const char* key, Json value) { return request_with(d, base, {{key, std::move(value)}}); };
  // Seventeen values are required, the reason tag and primitive may follow, and the twentieth is
  // one too many; `n` must not exceed 20.
  const auto array_of = [&](std::size_t n) {
    const Json full = Json::array({"v", "ch", "s", "rc", "rs", "c", cid, "p", "r", "w", "n", "seed", 2048, 3000, 5, 9,
                                   "pr", "tag", "zkp", "extra"});
    return Json{{"blob_dir", d}, {"challenge", Json(Json::array_t(full.begin(), full.begin() + n))}};
  };
  // Both heights move together because served may not come before opened: raising opened_height
  // alone to the limit would be refused after reading and hide whether the number itself was read.
  const auto both_heights = [&](const Json& height) {
    return request_with(d, base, {{"opened_height", height}, {"served_height", height}});
  };
  Json missing = base;
  missing.erase("nonce");
  missing.erase("challenge_id");
  // The row with the smallest heights separates the two stages: the reader takes the value, since
  // it fits an i64, and the body then refuses it as negative. 18446744073709551616 is one past the
  // unsigned range, so it reaches the reader as a rounded floating point number. leaf_index
  // belongs to the storage challenge and is ignored here, even as text.
  const std::vector<ReadCase> cases = {
      {"array of 16", array_of(16), "invalid length 16, expected struct RetrievalChallenge with 19 elements"},
      {"array of 17", array_of(17), ""},
      {"array of 19", array_of(19), ""},
      {"array of 20", array_of(20), "invalid length 20, expected fewer elements in array"},
      {"null reason tag", changed("reason_tag", nullptr), "invalid type: null, expected a string"},
      {"null primitive", changed("primitive", nullptr), "invalid type: null, expected a string"},
      {"null proof id", changed("proof_id", nullptr), "invalid type: null, expected a string"},
      {"largest heights", both_heights(Json::parse("9223372036854775807")), ""},
      {"smallest heights", both_heights(Json::parse("-9223372036854775808")), "",
       "opened-height must be non-negative"},
      {"height one past the top", changed("served_height", Json::parse("9223372036854775808")),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"height one past the bottom", changed("opened_height", Json::parse("-9223372036854775809")),
       "invalid type: floating point `-9223372036854776000.0`, expected i64"},
      {"fractional height", changed("served_height", 9.5), "invalid type: floating point `9.5`, expected i64"},
      {"negative start", changed("start_byte", -1), "invalid value: integer `-1`, expected u64"},
      {"fractional end", changed("end_byte", 3000.5), "invalid type: floating point `3000.5`, expected u64"},
      {"end past the 64-bit range", changed("end_byte", Json::parse("18446744073709551616")),
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"text for a number", changed("start_byte", "0"), "invalid type: string \"0\", expected u64"},
      {"unknown key", changed("leaf_index", "x"), ""},
      {"first missing key in table order", {{"blob_dir", d}, {"challenge", missing}}, "missing field `challenge_id`"},
      {"challenge not a record", {{"blob_dir", d}, {"challenge", true}},
       "invalid type: boolean `true`, expected struct RetrievalChallenge"},
      {"request of one element", Json::array({d}),
       "invalid length 1, expected struct ProviderRetrieveReq with 2 elements"},
      {"request as an array", Json::array({d, base}), ""},
      {"request not a record", "x", "invalid type: string \"x\", expected struct ProviderRetrieveReq"},
  };
  for (const ReadCase& c : cases) {
    expect_read(c, call("provider_retrieve", {{"req", c.req}}), "provider_retrieve");
  }
  EXPECT_TRUE(Refused(call("provider_retrieve"),
                      "invalid args `req` for command `provider_retrieve`: command provider_retrieve missing "
                      "required key req"));
}

TEST_F(ProofCommands, ALargeProofDoesNotHoldUpTheLock) {
  const std::size_t size = std::size_t{256} << 20;
  // A sparse file of zeros: made at once, read and hashed like any other. Its content id is the
  // SHA-256 of 256 MiB of zeros (sha256sum).
  const std::string cid = "a6d72ac7690f53be6ae46ba88506bd97302a093f7108472bd9efc3cefda06484";
  fs::create_directories(provider);
  { std::ofstream(provider / cid, std::ios::binary); }
  // Growing the empty file fills it with zeros without writing them, so the test spends its time
  // on the proof. The stream above is closed by its block before the size is set.
  fs::resize_file(provider / cid, size);
  // start returns while the command is still running, where call would wait for the reply; the
  // lock has to be sent in between.
  Pending pending = start("provider_prove", {{"req", {{"blob_dir", provider.string()}, {"challenge", storage_challenge(cid)}}}});
  ::usleep(50000);  // the proof is under way
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(Replied(call("vault_lock"), "null"));
  const auto took = std::chrono::steady_clock::now() - started;
  // The lock answered while the proof still ran; the bound only catches a lock that waited for
  // most of it on a loaded machine.
  EXPECT_EQ(pending.log->size(), 0u) << "the proof ended before the lock answered";
  EXPECT_LT(took, std::chrono::milliseconds(500));
  // The body is empty because the waiting happens in the condition. The rounds give a slow machine
  // more time and end as soon as the reply is logged.
  for (int round = 0; round < 12 && !pending.log->wait_for(1); ++round) {
  }
  const CommandReply reply = pending.wait();
  ASSERT_TRUE(reply.ok) << reply.text;
  // The full size shows that the proof ran to its end over the whole blob and was not cut short by
  // the lock.
  EXPECT_EQ(Json::parse(reply.text)["BytesProved"], size);
}

}  // namespace
}  // namespace velk::commands::test
