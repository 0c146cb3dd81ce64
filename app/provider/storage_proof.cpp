/*
 * Turns a storage challenge and a blob's leaf hashes into a proof record, and that record into
 * JSON. The builder refuses unsuitable blobs first, then picks a leaf, computes the root and path,
 * and lets the proof family decide whether a possession proof is attached. Both branches yield a
 * possession hash, which enters the evidence hash with the root and the challenge's fields. A
 * failure returns a text, not a partly filled proof.
 */
#include "app/provider/storage_proof.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "base/hash/hash.hpp"

namespace velk::provider {

std::uint64_t challenged_leaf(const requests::Challenge& challenge, std::uint64_t leaf_count) {
  // The remainder brings an index past the end back into range: 7 among 5 leaves gives leaf 2. A
  // count of zero would divide by zero, so the caller rules out an empty blob first.
  if (challenge.leaf_index) return *challenge.leaf_index % leaf_count;
  const crypto::Digest32 digest = crypto::sha256(as_bytes(challenge.challenge_nonce));
  std::uint64_t value = 0;
  // The first byte ends up highest: bytes 00 00 00 00 00 00 01 02 give 258, which among 5 leaves
  // picks leaf 3.
  for (std::size_t i = 0; i < 8; ++i) value = (value << 8) | digest[i];
  return value % leaf_count;
}

std::string empty_possession_hash() { return merkle_possession_hash(PossessionFields{}); }

Result<StorageProofJson> build_storage_proof(const BlobChunks& blob, const requests::Challenge& c) {
  const std::vector<LeafHash>& leaves = blob.leaves;
  if (leaves.empty()) return err(kEmptyReplicaText);
  const bool cryptographic = c.proof_family == kCryptographicFamily;
  if (cryptographic && leaves.size() == 1) return err(kSingleChunkText);

  const std::uint64_t index = challenged_leaf(c, leaves.size());
  MerkleRootAndPath tree = merkle_root_and_path(leaves, index);
  const std::string leaf_hash(leaf_text(leaves[index]));

  StorageProofJson proof;
  std::string possession_hash;
  if (cryptographic) {
    const std::string path_text = path_step_strings(tree.path);
    possession_hash = merkle_possession_hash({c.proof_id, c.contract_id, c.provider_id, c.cid, c.replica_id, index,
                                              leaf_hash, tree.root, path_text, c.challenge_nonce});
    // Only this branch reads blob bytes; the other families work from the leaf hashes and the size
    // alone.
    auto chunk = blob.chunk(index);
    if (!chunk) return err(std::move(chunk).error());
    proof.merkle_proof = MerklePossessionProof{
        c.proof_id, c.contract_id, c.provider_id, c.cid, c.replica_id, index, leaf_hash, tree.root, tree.path,
        c.challenge_nonce, c.worldview_id, c.reason_tag, to_base64(*chunk)};
  } else {
    // merkle_proof stays unset here, but the evidence hash still takes a possession hash in its
    // place.
    possession_hash = empty_possession_hash();
  }

  const auto length = static_cast<std::int64_t>(blob.size);
  // Reads tree.root, so it has to run before the root is moved into commitment_hash below.
  proof.evidence_hash = proof_text_hash(
      "storage-proof", {c.archive_class, c.proof_family, c.contract_id, c.provider_id, c.cid, c.replica_id,
                        c.challenge_nonce, tree.root, possession_hash, std::string_view(), std::string_view(), length,
                        c.epoch, c.proof_size_bytes, std::int64_t{0}, std::int64_t{0}});
  proof.verdict_id = c.verdict_id;
  proof.contract_id = c.contract_id;
  proof.provider_id = c.provider_id;
  proof.cid = c.cid;
  proof.archive_class = c.archive_class;
  proof.proof_family = c.proof_family;
  proof.replica_id = c.replica_id;
  proof.challenge_hash = c.challenge_nonce;
  proof.commitment_hash = std::move(tree.root);
  proof.bytes_proved = length;
  proof.epoch = c.epoch;
  proof.proof_size_bytes = c.proof_size_bytes;
  proof.worldview_id = c.worldview_id;
  proof.primitive = c.primitive;
  return proof;
}

Json storage_proof_to_json(const StorageProofJson& proof) {
  Json out = Json::object();
  out["VerdictID"] = proof.verdict_id;
  out["ContractID"] = proof.contract_id;
  out["ProviderID"] = proof.provider_id;
  out["CID"] = proof.cid;
  out["ArchiveClass"] = proof.archive_class;
  out["ProofFamily"] = proof.proof_family;
  out["ReplicaID"] = proof.replica_id;
  out["ChallengeHash"] = proof.challenge_hash;
  out["CommitmentHash"] = proof.commitment_hash;
  // Without a possession proof the key is absent, not null.
  if (proof.merkle_proof) out["MerkleProof"] = merkle_possession_proof_json(*proof.merkle_proof);
  out["EvidenceHash"] = proof.evidence_hash;
  out["BytesProved"] = proof.bytes_proved;
  out["Epoch"] = proof.epoch;
  out["ProofSizeBytes"] = proof.proof_size_bytes;
  out["WorldviewID"] = proof.worldview_id;
  out["Primitive"] = proof.primitive;
  return out;
}

}  // namespace velk::provider
