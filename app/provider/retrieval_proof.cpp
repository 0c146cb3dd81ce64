/*
 * Builds the proof that a blob's provider served one whole chunk in answer to a challenge.
 * build_retrieval_proof first checks the challenge against the blob's size and leaves, and only
 * then reads the chunk again and works out its Merkle path. It hashes the challenge, the response
 * and the possession record separately, then binds the three in an evidence hash, so that one
 * comes last. The JSON functions lay out the finished record and compute nothing.
 */
#include "app/provider/retrieval_proof.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/common/text.hpp"
#include "base/hash/hash.hpp"

namespace velk::provider {
namespace {

// The first required text that is blank once Unicode white space is trimmed from both ends, named
// as the error texts name it; the texts themselves are used untrimmed.
std::optional<std::string_view> first_blank(const requests::RetrievalChallenge& c) {
  // The order here decides which name is reported when several texts are blank. The names are
  // views of literals, so the returned one outlives this array.
  const std::array<std::pair<std::string_view, const std::string*>, 15> texts = {{
      {"verdict-id", &c.verdict_id},
      {"challenge-id", &c.challenge_id},
      {"session-id", &c.session_id},
      {"receipt-id", &c.receipt_id},
      {"response-id", &c.response_id},
      {"contract-id", &c.contract_id},
      {"cid", &c.cid},
      {"provider-id", &c.provider_id},
      {"replica-id", &c.replica_id},
      {"worldview-id", &c.worldview_id},
      {"nonce", &c.nonce},
      {"random-seed-hash", &c.random_seed_hash},
      {"proof-id", &c.proof_id},
      {"reason-tag", &c.reason_tag},
      {"primitive", &c.primitive},
  }};
  for (const auto& [name, text] : texts)
    if (trim_unicode_white_space(*text).empty()) return name;
  return std::nullopt;
}

}  // namespace

// The order of the arguments is the order of the hashed text. Many neighbours share the type
// string_view, so two swapped at a call still compile but give another hash.
std::string retrieval_challenge_hash(std::string_view challenge_id, std::string_view session_id,
                                     std::string_view contract_id, std::string_view cid, std::string_view provider_id,
                                     std::uint64_t start_byte, std::uint64_t end_byte, std::string_view nonce,
                                     std::string_view random_seed_hash, std::int64_t opened_height) {
  return proof_text_hash("retrieval-challenge", {challenge_id, session_id, contract_id, cid, provider_id, start_byte,
                                                 end_byte, nonce, random_seed_hash, opened_height});
}

std::string retrieval_response_hash(std::string_view response_id, std::string_view challenge_id,
                                    std::string_view session_id, std::string_view contract_id, std::string_view cid,
                                    std::string_view provider_id, std::uint64_t start_byte, std::uint64_t end_byte,
                                    std::string_view chunk_hash, std::int64_t served_height) {
  return proof_text_hash("retrieval-response", {response_id, challenge_id, session_id, contract_id, cid, provider_id,
                                                start_byte, end_byte, chunk_hash, served_height});
}

// The verdict id, receipt id and worldview id are covered by none of the three hashes passed in,
// so this is where they are bound.
std::string retrieval_evidence_hash(std::string_view verdict_id, std::string_view session_id,
                                    std::string_view receipt_id, std::string_view challenge_hash,
                                    std::string_view response_hash, std::string_view possession_hash,
                                    std::string_view worldview_id) {
  return proof_text_hash("retrieval-proof", {verdict_id, session_id, receipt_id, challenge_hash, response_hash,
                                             possession_hash, worldview_id});
}

Result<RetrievalProofJson> build_retrieval_proof(const BlobChunks& blob, const requests::RetrievalChallenge& c) {
  if (auto blank = first_blank(c)) return err(std::string(*blank) + " is required");
  if (c.opened_height < 0) return err("opened-height must be non-negative");
  // Together with the check before it, this keeps the served height non-negative as well.
  if (c.served_height < c.opened_height) return err("served-height must be at or after opened-height");
  // Rules out an empty range and keeps the length subtraction below from wrapping around.
  if (c.end_byte <= c.start_byte) return err("end-byte must exceed start-byte");
  const std::uint64_t size = blob.size;
  // With start below end, this also puts the start inside the blob, so `size - c.start_byte`
  // cannot wrap. An empty blob is refused here, as the end is at least 1.
  if (c.end_byte > size) return err("range exceeds replica size " + std::to_string(size));
  // Makes the division below exact: a start of 1,500 is refused, while 2,048 is the first byte of
  // leaf 2.
  if (c.start_byte % kChunkSize != 0) return err("served range must be chunk-aligned");
  const std::vector<LeafHash>& leaves = blob.leaves;
  // A lone leaf is its own root and has no siblings, so a blob of up to 1,024 bytes has no path to
  // show.
  if (leaves.size() < 2) return err("retrieval proof needs at least two object chunks");
  const std::uint64_t index = c.start_byte / kChunkSize;
  // Leaves and size are separate fields of the blob; this guards the indexing below should they
  // disagree.
  if (index >= leaves.size()) return err("leaf index exceeds object tree");
  // The last leaf covers whatever remains. For 2,500 bytes, leaf 1 must be asked for as 1,024 to
  // 2,048 and leaf 2 as 2,048 to 2,500, which is 452 bytes; the end is exclusive.
  const std::uint64_t expected = index + 1 == leaves.size() ? size - c.start_byte : kChunkSize;
  const std::uint64_t served_length = c.end_byte - c.start_byte;
  if (served_length != expected)
    return err("served range must span exactly leaf " + std::to_string(index) + " (" + std::to_string(expected) +
               " bytes, got " + std::to_string(served_length) + ")");

  auto served = blob.chunk(index);  // exactly the served range, as checked above
  if (!served) return err(std::move(served).error());
  // Plain SHA-256 of the served bytes without the leaf tag, so it differs from the leaf hash of
  // the same chunk.
  std::string chunk_hash = crypto::sha256_hex(*served);
  // The leaves are copied into the call, because the tree is built in place and the blob's own
  // list is still read afterwards.
  MerkleRootAndPath tree = merkle_root_and_path(leaves, index);
  const std::string leaf_hash(leaf_text(leaves[index]));
  // With two or more leaves the last combination always includes the tracked node, so even an odd
  // last leaf has at least one step.
  if (tree.path.empty()) return err("retrieval proof requires a non-empty Merkle path");
  const std::string path_text = path_step_strings(tree.path);

  std::string challenge_hash =
      retrieval_challenge_hash(c.challenge_id, c.session_id, c.contract_id, c.cid, c.provider_id, c.start_byte,
                               c.end_byte, c.nonce, c.random_seed_hash, c.opened_height);
  std::string response_hash =
      retrieval_response_hash(c.response_id, c.challenge_id, c.session_id, c.contract_id, c.cid, c.provider_id,
                              c.start_byte, c.end_byte, chunk_hash, c.served_height);
  // The values are matched to PossessionFields by position. The fields are views, so `leaf_hash`,
  // `tree.root` and `path_text` must still be intact here; the root is moved out only further
  // down.
  const std::string possession_hash = merkle_possession_hash({c.proof_id, c.contract_id, c.provider_id, c.cid,
                                                              c.replica_id, index, leaf_hash, tree.root, path_text,
                                                              c.nonce});
  // Has to run before the challenge and response hashes are moved into the proof.
  std::string evidence_hash = retrieval_evidence_hash(c.verdict_id, c.session_id, c.receipt_id, challenge_hash,
                                                      response_hash, possession_hash, c.worldview_id);

  RetrievalProofJson proof;
  proof.verdict_id = c.verdict_id;
  proof.worldview_id = c.worldview_id;
  proof.primitive = c.primitive;
  proof.challenge_hash = std::move(challenge_hash);
  proof.response = RetrievalResponseJson{
      c.response_id, c.challenge_id, c.session_id, c.contract_id, c.cid, c.provider_id, c.start_byte, c.end_byte,
      std::move(chunk_hash), std::move(response_hash), c.served_height, c.worldview_id, c.reason_tag};
  // leaf_bytes carries the chunk itself, from which a verifier can recompute both the leaf hash
  // and the response's chunk hash, then fold the path up to the root.
  proof.possession_proof = MerklePossessionProof{
      c.proof_id, c.contract_id, c.provider_id, c.cid, c.replica_id, index, leaf_hash, std::move(tree.root),
      std::move(tree.path), c.nonce, c.worldview_id, c.reason_tag, to_base64(*served)};
  proof.evidence_hash = std::move(evidence_hash);
  return proof;
}

Json retrieval_response_to_json(const RetrievalResponseJson& r) {
  Json out = Json::object();
  out["ResponseID"] = r.response_id;
  out["ChallengeID"] = r.challenge_id;
  out["SessionID"] = r.session_id;
  out["ContractID"] = r.contract_id;
  out["CID"] = r.cid;
  out["ProviderID"] = r.provider_id;
  out["StartByte"] = r.start_byte;
  out["EndByte"] = r.end_byte;
  out["ChunkHash"] = r.chunk_hash;
  out["ResponseHash"] = r.response_hash;
  out["ServedHeight"] = r.served_height;
  out["WorldviewID"] = r.worldview_id;
  out["ReasonTag"] = r.reason_tag;
  return out;
}

// The challenge's receipt id, random seed hash and opened height are not written out. They enter
// only through the hashes, so recomputing those takes the challenge as well as this object.
Json retrieval_proof_to_json(const RetrievalProofJson& proof) {
  Json out = Json::object();
  out["VerdictID"] = proof.verdict_id;
  out["WorldviewID"] = proof.worldview_id;
  out["Primitive"] = proof.primitive;
  out["ChallengeHash"] = proof.challenge_hash;
  out["Response"] = retrieval_response_to_json(proof.response);
  out["PossessionProof"] = merkle_possession_proof_json(proof.possession_proof);
  out["EvidenceHash"] = proof.evidence_hash;
  return out;
}

}  // namespace velk::provider
