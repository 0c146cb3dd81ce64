/*
 * Hashes a blob's chunks into leaves, combines the leaves pairwise into a root while noting one
 * leaf's siblings, and hashes joined record fields into proof texts. Leaves made by
 * append_chunk_leaf_hashes feed merkle_root_and_path; fold_merkle_path repeats the same
 * combinations from one leaf and its path, so it must order left and right exactly as the tree
 * does. Leaf and node hashing share one hasher per thread, so each message has to run from its
 * first update to finish before another starts on that thread.
 */
#include "app/provider/merkle.hpp"

#include "base/hash/hash.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <type_traits>
#include <utility>


namespace velk::provider {
namespace {

// Writes two characters per byte, high half first (0xAF gives "af"), and no terminator; `out` must
// have room for 64 characters.
void write_hex(const crypto::Digest32& digest, char* out) {
  static constexpr char digits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 0x0F];
  }
}

std::string hex_of(const crypto::Digest32& digest) {
  std::string out(2 * digest.size(), '0');
  write_hex(digest, out.data());
  return out;
}

// Leaves of 1 KiB and nodes of 130 bytes are small enough that looking the digest up and setting
// up a context for each would cost as much as the hashing: each thread keeps one hasher.
crypto::Sha256& hasher() {
  thread_local crypto::Sha256 sha;
  return sha;
}

// SHA-256 over the concatenation of `parts`, as hex.
std::string sha256_hex_of(std::initializer_list<ByteView> parts) {
  crypto::Sha256& sha = hasher();
  for (ByteView part : parts) sha.update(part);
  return hex_of(sha.finish());
}

using HexDigest = LeafHash;

std::string text_of(const std::string& hash) { return hash; }
std::string text_of(const HexDigest& hash) { return std::string(leaf_text(hash)); }

// The root over `level` and the path of `index`: pairs are combined level by level, and an odd
// level's last node moves up unchanged without a step.
template <class Hash, class Combine>
MerkleRootAndPath root_and_path(std::vector<Hash> level, std::uint64_t index, Combine combine) {
  MerkleRootAndPath out;
  std::uint64_t p = index;
  // With five leaves and index 2, the steps are right (leaf 3), left (the node over 0 and 1),
  // right (leaf 4, moved up twice). Index 4 moves up twice without a step and then gets a single
  // left step.
  while (level.size() >= 2) {
    const std::size_t n = level.size();
    std::size_t written = 0;
    for (std::size_t j = 0; j < n; j += 2) {
      if (j + 1 == n) {
        // The level is rewritten in place. `written` is j / 2 and an unpaired node has j of at
        // least 2, so this never moves an element onto itself.
        level[written++] = std::move(level[j]);
        continue;
      }
      if (p == j) out.path.push_back({"right", text_of(level[j + 1])});
      if (p == j + 1) out.path.push_back({"left", text_of(level[j])});
      // The parent is finished before it is stored, because for the first pair its slot is the
      // left child's own. Sibling texts are copied into the path before this for the same reason.
      Hash parent = combine(level[j], level[j + 1]);
      level[written++] = std::move(parent);
    }
    level.resize(written);
    // Node p's parent lies in slot p / 2, which also holds for an unpaired last node that moved
    // up.
    p /= 2;
  }
  // A single leaf is its own root with an empty path; an empty list leaves the root text empty.
  if (!level.empty()) out.root = text_of(level.front());
  return out;
}

}  // namespace

std::string sha256_hex_tagged(std::uint8_t tag, ByteView bytes) {
  // The tag keeps leaves and inner nodes apart: a chunk whose bytes spell out a node's text still
  // hashes differently from that node.
  const std::uint8_t prefix[1] = {tag};
  return sha256_hex_of({ByteView(prefix, 1), bytes});
}

std::string merkle_node_hash(std::string_view left, std::string_view right) {
  const std::uint8_t prefix[1] = {kNodeTag};
  return sha256_hex_of({ByteView(prefix, 1), as_bytes(left), as_bytes("|"), as_bytes(right)});
}

std::vector<std::string> chunk_leaf_hashes(ByteView blob) {
  std::vector<std::string> leaves;
  // Rounded up to count a short last chunk: 2,500 bytes give 3 leaves, over 1,024, 1,024 and 452
  // bytes.
  leaves.reserve((blob.size() + kChunkSize - 1) / kChunkSize);
  for (std::size_t at = 0; at < blob.size(); at += kChunkSize)
    leaves.push_back(sha256_hex_tagged(kLeafTag, blob.subspan(at, std::min(kChunkSize, blob.size() - at))));
  return leaves;
}

void append_chunk_leaf_hashes(ByteView piece, std::vector<LeafHash>& leaves) {
  const std::uint8_t prefix[1] = {kLeafTag};
  for (std::size_t at = 0; at < piece.size(); at += kChunkSize) {
    crypto::Sha256& sha = hasher();
    sha.update(ByteView(prefix, 1));
    sha.update(piece.subspan(at, std::min(kChunkSize, piece.size() - at)));
    write_hex(sha.finish(), leaves.emplace_back().data());
  }
}

Result<Bytes> BlobChunks::chunk(std::uint64_t index) const {
  const std::uint64_t start = index * kChunkSize;
  // An index past the last leaf would make `size - start` wrap around, hence the caller's duty to
  // keep it in range. For a 2,500-byte blob, index 2 starts at 2,048 and asks for 452 bytes.
  auto bytes = read(start, static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, size - start)));
  if (!bytes) return bytes;
  // A read that came back short is caught here too, since fewer bytes give another hash.
  if (sha256_hex_tagged(kLeafTag, *bytes) != leaf_text(leaves[index])) return err(kChunkChangedText);
  return bytes;
}

MerkleRootAndPath merkle_root_and_path(const std::vector<std::string>& leaves, std::uint64_t index) {
  // Only the length is tested, not the digits: both routes hash the characters as given and reach
  // the same root.
  const bool all_digests =
      std::all_of(leaves.begin(), leaves.end(), [](const std::string& leaf) { return leaf.size() == 64; });
  if (all_digests) {
    // Fixed 64-character texts: building the tree allocates nothing per node.
    std::vector<HexDigest> level(leaves.size());
    for (std::size_t i = 0; i < leaves.size(); ++i) std::copy_n(leaves[i].data(), 64, level[i].data());
    // The element type selects the LeafHash overload, so this is not a recursive call.
    return merkle_root_and_path(std::move(level), index);
  }
  // Texts of other lengths (never our own leaves) are combined as they are.
  return root_and_path(leaves, index, [](const std::string& left, const std::string& right) {
    return merkle_node_hash(left, right);
  });
}

MerkleRootAndPath merkle_root_and_path(std::vector<LeafHash> leaves, std::uint64_t index) {
  return root_and_path(std::move(leaves), index, [](const HexDigest& left, const HexDigest& right) {
    // Tag, 64 characters, "|", 64 characters: the same 130 bytes that merkle_node_hash feeds in
    // parts. The two must stay alike, or fold_merkle_path no longer arrives at this root.
    std::array<unsigned char, 130> node{};
    node[0] = kNodeTag;
    std::copy_n(left.data(), 64, node.data() + 1);
    node[65] = '|';
    std::copy_n(right.data(), 64, node.data() + 66);
    HexDigest out;
    write_hex(hasher().update(node).finish(), out.data());
    return out;
  });
}

std::string fold_merkle_path(std::string_view leaf, const std::vector<MerklePathStep>& path) {
  std::string running(leaf);
  // A "right" sibling puts the running hash on the left; any other direction text is taken as
  // "left".
  for (const MerklePathStep& step : path)
    running = step.direction == "right" ? merkle_node_hash(running, step.sibling_hash)
                                        : merkle_node_hash(step.sibling_hash, running);
  return running;
}

std::string path_step_strings(const std::vector<MerklePathStep>& path) {
  std::string out;
  for (const MerklePathStep& step : path) {
    // A step adds at least its colon, so `out` is empty only before the first one.
    if (!out.empty()) out += ',';
    out += step.direction;
    out += ':';
    out += step.sibling_hash;
  }
  return out;
}

// The domain comes first so that records of different kinds with equal fields hash apart. Domain
// "d" with fields "a" and 7 hashes the text "d|a|7".
std::string proof_text_hash(std::string_view domain, const std::vector<ProofField>& fields) {
  std::string text(domain);
  for (const ProofField& field : fields) {
    text += '|';
    std::visit(
        [&text](const auto& value) {
          // Must be decided at compile time, because std::to_string has no overload for a
          // string_view.
          if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string_view>) {
            text += value;
          } else {
            text += std::to_string(value);
          }
        },
        field);
  }
  return crypto::sha256_hex(as_bytes(text));
}

// The order of the fields is part of the hash. The chunk's bytes are bound through leaf_hash.
std::string merkle_possession_hash(const PossessionFields& f) {
  return proof_text_hash("merkle-possession", {f.proof_id, f.contract_id, f.provider_id, f.cid, f.replica_id,
                                               f.leaf_index, f.leaf_hash, f.root_hash, f.path_text, f.nonce});
}

Json merkle_path_step_json(const MerklePathStep& step) {
  return Json{{"Direction", step.direction}, {"SiblingHash", step.sibling_hash}};
}

Json merkle_possession_proof_json(const MerklePossessionProof& proof) {
  Json path = Json::array();
  for (const MerklePathStep& step : proof.path) path.push_back(merkle_path_step_json(step));
  Json out = Json::object();
  out["ProofID"] = proof.proof_id;
  out["ContractID"] = proof.contract_id;
  out["ProviderID"] = proof.provider_id;
  out["CID"] = proof.cid;
  out["ReplicaID"] = proof.replica_id;
  out["LeafIndex"] = proof.leaf_index;
  out["LeafHash"] = proof.leaf_hash;
  out["RootHash"] = proof.root_hash;
  out["Path"] = std::move(path);
  out["Nonce"] = proof.nonce;
  out["WorldviewID"] = proof.worldview_id;
  out["ReasonTag"] = proof.reason_tag;
  out["LeafBytes"] = proof.leaf_bytes;
  return out;
}

}  // namespace velk::provider
