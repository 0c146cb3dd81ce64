#pragma once
// The provider's hashing core: leaf hashes of a blob's 1,024-byte chunks, the Merkle root with
// the inclusion path of one leaf, the text form of a path, and the "|"-joined proof texts that
// bind every proof record. Every hash is handled as 64 lower-case hex digits; inner nodes hash
// the texts of their children, not their raw bytes. Pure functions (a blob's chunks are read again
// through the function its caller gives), callable from any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"

namespace velk::provider {

inline constexpr std::size_t kChunkSize = 1024;
inline constexpr std::uint8_t kLeafTag = 0x00;
inline constexpr std::uint8_t kNodeTag = 0x01;

// One step of an inclusion path: the side on which the sibling lies ("left" or "right") and the
// sibling's hash.
struct MerklePathStep {
  std::string direction;
  std::string sibling_hash;
  bool operator==(const MerklePathStep&) const = default;
};

struct MerkleRootAndPath {
  std::string root;
  std::vector<MerklePathStep> path;
};

// SHA-256 hex of the tag byte followed by the bytes.
std::string sha256_hex_tagged(std::uint8_t tag, ByteView bytes);

// The inner-node hash of two children: tag 0x01, then left + "|" + right as text.
std::string merkle_node_hash(std::string_view left, std::string_view right);

// Tag-0x00 hashes of every chunk in order; empty for an empty blob.
std::vector<std::string> chunk_leaf_hashes(ByteView blob);

// A leaf hash as its 64 hex digits, held in place: a blob's leaves in one array, no allocation
// per leaf.
using LeafHash = std::array<char, 64>;
inline std::string_view leaf_text(const LeafHash& leaf) { return {leaf.data(), leaf.size()}; }
// The same hashes for a blob that comes a piece at a time: appends those of the chunks of
// `piece`, which starts at a chunk's first byte; only a blob's last piece may end inside a chunk.
void append_chunk_leaf_hashes(ByteView piece, std::vector<LeafHash>& leaves);

inline constexpr const char* kChunkChangedText = "stored blob changed while it was read";

// A blob as the proofs need it: its length and the leaf hashes of its chunks, worked out once,
// and a way to read a few of its bytes again (a stored blob is not held whole in memory).
struct BlobChunks {
  std::uint64_t size = 0;
  std::vector<LeafHash> leaves;
  // `length` bytes from `offset`, fewer when the blob ends first.
  std::function<Result<Bytes>(std::uint64_t offset, std::size_t length)> read;

  // The bytes of chunk `index` (below the number of leaves), read again and checked against its
  // leaf hash: kChunkChangedText when they differ (the file was changed while it was proven).
  Result<Bytes> chunk(std::uint64_t index) const;
};

// The root over `leaves` and the path of leaf `index`, leaf level first. An odd level's last node
// moves up unchanged and adds no step. The caller passes a non-empty list and an index below its
// length.
MerkleRootAndPath merkle_root_and_path(const std::vector<std::string>& leaves, std::uint64_t index);
MerkleRootAndPath merkle_root_and_path(std::vector<LeafHash> leaves, std::uint64_t index);

// The running hash folded along `path` from `leaf`: what a verifier compares with the root.
std::string fold_merkle_path(std::string_view leaf, const std::vector<MerklePathStep>& path);

// "right:<hash>,left:<hash>,..."; "" for an empty path.
std::string path_step_strings(const std::vector<MerklePathStep>& path);

// A field of a proof text: text as given, integers in plain decimal.
using ProofField = std::variant<std::string_view, std::uint64_t, std::int64_t>;

// SHA-256 hex of domain + "|" + field 1 + "|" + field 2 ... (nothing escaped).
std::string proof_text_hash(std::string_view domain, const std::vector<ProofField>& fields);

struct PossessionFields {
  std::string_view proof_id;
  std::string_view contract_id;
  std::string_view provider_id;
  std::string_view cid;
  std::string_view replica_id;
  std::uint64_t leaf_index = 0;
  std::string_view leaf_hash;
  std::string_view root_hash;
  std::string_view path_text;
  std::string_view nonce;
};

// proof_text_hash under "merkle-possession" over the ten fields in their declared order.
std::string merkle_possession_hash(const PossessionFields& fields);

// The possession proof of one chunk as the storage and retrieval proofs carry it.
struct MerklePossessionProof {
  std::string proof_id;
  std::string contract_id;
  std::string provider_id;
  std::string cid;
  std::string replica_id;
  std::uint64_t leaf_index = 0;
  std::string leaf_hash;
  std::string root_hash;
  std::vector<MerklePathStep> path;
  std::string nonce;
  std::string worldview_id;
  std::string reason_tag;
  std::string leaf_bytes;  // the chunk in standard base64
};

// {"Direction": ..., "SiblingHash": ...}
Json merkle_path_step_json(const MerklePathStep& step);
// The thirteen PascalCase members; written, the keys come out in byte order.
Json merkle_possession_proof_json(const MerklePossessionProof& proof);

}  // namespace velk::provider
