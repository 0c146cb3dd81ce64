#pragma once
// The answer to a storage challenge: the Merkle root of a blob as the commitment, for the
// cryptographic family the possession proof of one chosen chunk, and the evidence hash that binds
// the challenge's identifiers, the root, the possession hash and the blob's length. Local: the
// caller hashes the blob's chunks and gives the way to read the chosen one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/provider/merkle.hpp"
#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/requests/provider_requests.hpp"

namespace velk::provider {

// The one family that carries a possession proof; any other text, however close, does not.
inline constexpr std::string_view kCryptographicFamily = "cryptographic_storage_proof";
inline constexpr const char* kEmptyReplicaText = "empty replica";
inline constexpr const char* kSingleChunkText = "cryptographic_storage_proof needs >= 2 chunks (>1024 bytes)";

struct StorageProofJson {
  std::string verdict_id;
  std::string contract_id;
  std::string provider_id;
  std::string cid;  // as the challenge gave it
  std::string archive_class;
  std::string proof_family;
  std::string replica_id;
  std::string challenge_hash;   // the challenge's nonce, unchanged
  std::string commitment_hash;  // the Merkle root
  std::optional<MerklePossessionProof> merkle_proof;  // cryptographic family only
  std::string evidence_hash;
  std::int64_t bytes_proved = 0;
  std::int64_t epoch = 0;
  std::int64_t proof_size_bytes = 0;
  std::string worldview_id;
  std::string primitive;
};

// The leaf a challenge proves among `leaf_count` (> 0): `leaf_index` mod the count when given,
// else the first eight bytes of SHA-256 of the nonce, big-endian, mod the count.
std::uint64_t challenged_leaf(const requests::Challenge& challenge, std::uint64_t leaf_count);

// The possession hash every proof outside the cryptographic family carries: nine empty texts and
// leaf index 0.
std::string empty_possession_hash();

// "empty replica" for an empty blob; "cryptographic_storage_proof needs ..." for a one-chunk blob
// in the cryptographic family; the chunk reader's refusal.
Result<StorageProofJson> build_storage_proof(const BlobChunks& blob, const requests::Challenge& challenge);

// The PascalCase members; `MerkleProof` left out when there is none. Written, the keys come out in
// byte order.
Json storage_proof_to_json(const StorageProofJson& proof);

}  // namespace velk::provider
