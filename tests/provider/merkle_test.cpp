/*
 * Checks the Merkle tree that storage proofs are built on, partly against a JSON fixture and
 * partly against small trees put together by hand. A blob is cut into 1024-byte chunks, each chunk
 * is hashed to a leaf, and merkle_root_and_path gives the root with the siblings on the way up
 * from one leaf. Folding that path over the leaf must give the root again. Other tests cover
 * chunks read again after hashing, and the exact text that proof hashes and records are made from.
 */
#include "app/provider/merkle.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/hash/hash.hpp"
#include "base/json/json.hpp"
#include "tests/provider/pattern_blob.hpp"

namespace velk::provider {
namespace {

Json fixture() {
  std::ifstream in(std::string(VELK_SOURCE_DIR) + "/tests/crosscheck/provider/merkle_cases.json");
  return Json::parse(in);
}

using test_blobs::pattern_blob;

// Turns a JSON list into proof fields, keeping the type the parser chose: non-negative integers
// are held as unsigned, so only negative ones reach the signed branch. Text is viewed inside the
// Json through get_ref, so the list should outlive the use of the fields.
std::vector<ProofField> fields_of(const Json& list) {
  std::vector<ProofField> out;
  for (const Json& f : list) {
    if (f.is_string()) out.emplace_back(std::string_view(f.get_ref<const std::string&>()));
    else if (f.is_number_unsigned()) out.emplace_back(f.get<std::uint64_t>());
    else out.emplace_back(f.get<std::int64_t>());
  }
  return out;
}

TEST(MerkleTest, LeavesRootsAndEveryPathMatchTheFixture) {
  const Json cases = fixture();
  // A fixed count keeps a shortened fixture from passing with fewer blobs compared.
  ASSERT_EQ(cases["blobs"].size(), 7u);
  for (const Json& c : cases["blobs"]) {
    SCOPED_TRACE(c["size"].dump());
    const Bytes blob = pattern_blob(c["size"].get<std::size_t>());
    const std::vector<std::string> leaves = chunk_leaf_hashes(blob);
    ASSERT_EQ(Json(leaves), c["leaves"]);
    for (std::size_t i = 0; i < leaves.size(); ++i) {
      const MerkleRootAndPath got = merkle_root_and_path(leaves, i);
      EXPECT_EQ(got.root, c["root"].get<std::string>());
      EXPECT_EQ(path_step_strings(got.path), c["paths"][i].get<std::string>()) << "leaf " << i;
      EXPECT_EQ(fold_merkle_path(leaves[i], got.path), got.root) << "leaf " << i;
      for (std::size_t s = 0; s < got.path.size(); ++s) {
        // Each round starts from a fresh copy and alters one sibling, so every step is shown to
        // matter by itself. The swap always yields another character: '0' becomes '1' and anything
        // else becomes '0'.
        std::vector<MerklePathStep> changed = got.path;
        changed[s].sibling_hash[0] = changed[s].sibling_hash[0] == '0' ? '1' : '0';
        EXPECT_NE(fold_merkle_path(leaves[i], changed), got.root) << "leaf " << i << " step " << s;
      }
    }
  }
}

TEST(MerkleTest, AChunkIsReadAgainAndCheckedAgainstItsLeaf) {
  const Bytes blob = pattern_blob(2500);
  Bytes file = blob;
  // The reader captures `file` by reference, so a later change to it is seen by chunk(), while
  // `blob` keeps the original bytes to compare with.
  BlobChunks chunks{blob.size(), {}, [&file](std::uint64_t offset, std::size_t length) {
                      const auto from = file.begin() + static_cast<std::ptrdiff_t>(offset);
                      return Result<Bytes>(Bytes(from, from + static_cast<std::ptrdiff_t>(length)));
                    }};
  // The split lies on a chunk boundary; cut elsewhere, the short piece would be hashed as a leaf
  // of its own. Here 1024 bytes give one leaf and the other 1476 give two.
  append_chunk_leaf_hashes(ByteView(blob).first(1024), chunks.leaves);
  append_chunk_leaf_hashes(ByteView(blob).subspan(1024), chunks.leaves);
  // Hashed in pieces, the leaves are the whole blob's.
  const std::vector<std::string> whole = chunk_leaf_hashes(blob);
  ASSERT_EQ(chunks.leaves.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_EQ(leaf_text(chunks.leaves[i]), whole[i]);
  const auto last = chunks.chunk(2);
  ASSERT_TRUE(last);
  EXPECT_EQ(*last, Bytes(blob.begin() + 2048, blob.end()));
  // Byte 1030 lies in chunk 1, which covers 1024 to 2047, so chunk 1 is refused while chunk 0 is
  // still returned.
  file[1030] ^= 1;  // the file changed after it was hashed
  const auto changed = chunks.chunk(1);
  ASSERT_FALSE(changed);
  EXPECT_EQ(changed.error(), kChunkChangedText);
  EXPECT_TRUE(chunks.chunk(0));
}

TEST(MerkleTest, ShapesOfSmallTrees) {
  EXPECT_TRUE(chunk_leaf_hashes({}).empty());
  const std::vector<std::string> leaves = chunk_leaf_hashes(pattern_blob(5 * 1024));
  ASSERT_EQ(leaves.size(), 5u);
  // A leaf hashes its tag byte too.
  EXPECT_NE(leaves[0], crypto::sha256_hex(ByteView(pattern_blob(5 * 1024)).first(1024)));
  const std::string n01 = merkle_node_hash(leaves[0], leaves[1]);
  const std::string n23 = merkle_node_hash(leaves[2], leaves[3]);
  // With five leaves the last has no partner on the first two levels and is carried up unchanged,
  // adding no step. Its path is therefore one step, the node over leaves 0 to 3 on its left.
  const MerkleRootAndPath four = merkle_root_and_path(leaves, 4);
  ASSERT_EQ(four.path.size(), 1u);
  EXPECT_EQ(four.path[0], (MerklePathStep{"left", merkle_node_hash(n01, n23)}));
  EXPECT_EQ(four.root, merkle_node_hash(merkle_node_hash(n01, n23), leaves[4]));

  const std::vector<std::string> three(leaves.begin(), leaves.begin() + 3);
  const MerkleRootAndPath last = merkle_root_and_path(three, 2);
  ASSERT_EQ(last.path.size(), 1u);
  EXPECT_EQ(last.path[0], (MerklePathStep{"left", n01}));
  // Leaf 0 meets leaf 1 first, then leaf 2, which was carried up as it was and so appears as a
  // bare leaf hash.
  EXPECT_EQ(merkle_root_and_path(three, 0).path,
            (std::vector<MerklePathStep>{{"right", leaves[1]}, {"right", leaves[2]}}));

  const MerkleRootAndPath one = merkle_root_and_path({leaves[0]}, 0);
  EXPECT_EQ(one.root, leaves[0]);
  EXPECT_TRUE(one.path.empty());
  EXPECT_EQ(path_step_strings(one.path), "");

  // Texts that are not 64-character digests are combined as they are.
  const MerkleRootAndPath odd = merkle_root_and_path({"a", "b", "c"}, 2);
  EXPECT_EQ(odd.root, merkle_node_hash(merkle_node_hash("a", "b"), "c"));
  EXPECT_EQ(odd.path, (std::vector<MerklePathStep>{{"left", merkle_node_hash("a", "b")}}));
}

TEST(MerkleTest, ProofTextHashesMatchTheFixture) {
  const Json cases = fixture();
  for (const Json& c : cases["possession"]) {
    const Json& f = c["fields"];
    // The fields are taken by position, so the fixture's order must match the struct's. The sixth,
    // the leaf index, is the one number among texts.
    PossessionFields fields{f[0].get_ref<const std::string&>(), f[1].get_ref<const std::string&>(),
                            f[2].get_ref<const std::string&>(), f[3].get_ref<const std::string&>(),
                            f[4].get_ref<const std::string&>(), f[5].get<std::uint64_t>(),
                            f[6].get_ref<const std::string&>(), f[7].get_ref<const std::string&>(),
                            f[8].get_ref<const std::string&>(), f[9].get_ref<const std::string&>()};
    EXPECT_EQ(merkle_possession_hash(fields), c["hash"].get<std::string>()) << c["text"];
  }
  for (const Json& c : cases["proof_texts"])
    EXPECT_EQ(proof_text_hash(c["domain"].get<std::string>(), fields_of(c["fields"])), c["hash"].get<std::string>())
        << c.dump();
}

TEST(MerkleTest, PossessionRecordKeysComeOutInByteOrder) {
  MerklePossessionProof proof;
  proof.leaf_index = 7;
  proof.path = {{"right", "ab"}};
  const std::string text = merkle_possession_proof_json(proof).dump();
  // The whole text is compared because order matters: "CID" precedes "ContractID" since 'I' sorts
  // before 'o' in bytes. Fields left unset still appear, as empty strings.
  EXPECT_EQ(text,
            R"({"CID":"","ContractID":"","LeafBytes":"","LeafHash":"","LeafIndex":7,"Nonce":"",)"
            R"("Path":[{"Direction":"right","SiblingHash":"ab"}],"ProofID":"","ProviderID":"","ReasonTag":"",)"
            R"("ReplicaID":"","RootHash":"","WorldviewID":""})");
}

}  // namespace
}  // namespace velk::provider
