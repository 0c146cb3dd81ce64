#include "app/provider/merkle.hpp"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "base/hash/hash.hpp"

namespace velk::provider {
namespace {

std::string hex_of(const unsigned char (&digest)[SHA256_DIGEST_LENGTH]) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out(2 * SHA256_DIGEST_LENGTH, '0');
  for (std::size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    out[2 * i] = digits[digest[i] >> 4];
    out[2 * i + 1] = digits[digest[i] & 0x0F];
  }
  return out;
}

// One digest context and one fetched SHA-256 per thread: leaves of 1 KiB and nodes of 130 bytes
// are small enough that a fresh context and algorithm lookup per hash would dominate.
struct Sha256Context {
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Sha256Context() {
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
  }
};

// SHA-256 over the concatenation of `parts`, as hex.
std::string sha256_hex_of(std::initializer_list<ByteView> parts) {
  thread_local Sha256Context context;
  unsigned char digest[SHA256_DIGEST_LENGTH];
  bool ok = context.md != nullptr && context.ctx != nullptr && EVP_DigestInit_ex2(context.ctx, context.md, nullptr) == 1;
  for (ByteView part : parts) ok = ok && EVP_DigestUpdate(context.ctx, part.data(), part.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(context.ctx, digest, nullptr) == 1;
  if (!ok) {
    // Only an exhausted or broken crypto library gets here; the one-call digest is the fallback.
    Bytes joined;
    for (ByteView part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return crypto::sha256_hex(joined);
  }
  return hex_of(digest);
}

}  // namespace

std::string sha256_hex_tagged(std::uint8_t tag, ByteView bytes) {
  const std::uint8_t prefix[1] = {tag};
  return sha256_hex_of({ByteView(prefix, 1), bytes});
}

std::string merkle_node_hash(std::string_view left, std::string_view right) {
  const std::uint8_t prefix[1] = {kNodeTag};
  return sha256_hex_of({ByteView(prefix, 1), as_bytes(left), as_bytes("|"), as_bytes(right)});
}

std::vector<std::string> chunk_leaf_hashes(ByteView blob) {
  std::vector<std::string> leaves;
  leaves.reserve((blob.size() + kChunkSize - 1) / kChunkSize);
  for (std::size_t at = 0; at < blob.size(); at += kChunkSize)
    leaves.push_back(sha256_hex_tagged(kLeafTag, blob.subspan(at, std::min(kChunkSize, blob.size() - at))));
  return leaves;
}

MerkleRootAndPath merkle_root_and_path(const std::vector<std::string>& leaves, std::uint64_t index) {
  MerkleRootAndPath out;
  std::vector<std::string> level = leaves;
  std::uint64_t p = index;
  while (level.size() >= 2) {
    const std::size_t n = level.size();
    std::vector<std::string> next;
    next.reserve((n + 1) / 2);
    for (std::size_t j = 0; j < n; j += 2) {
      if (j + 1 == n) {
        next.push_back(std::move(level[j]));  // carried up unpaired, no step
        continue;
      }
      if (p == j) out.path.push_back({"right", level[j + 1]});
      if (p == j + 1) out.path.push_back({"left", level[j]});
      next.push_back(merkle_node_hash(level[j], level[j + 1]));
    }
    level = std::move(next);
    p /= 2;
  }
  if (!level.empty()) out.root = std::move(level.front());
  return out;
}

std::string fold_merkle_path(std::string_view leaf, const std::vector<MerklePathStep>& path) {
  std::string running(leaf);
  for (const MerklePathStep& step : path)
    running = step.direction == "right" ? merkle_node_hash(running, step.sibling_hash)
                                        : merkle_node_hash(step.sibling_hash, running);
  return running;
}

std::string path_step_strings(const std::vector<MerklePathStep>& path) {
  std::string out;
  for (const MerklePathStep& step : path) {
    if (!out.empty()) out += ',';
    out += step.direction;
    out += ':';
    out += step.sibling_hash;
  }
  return out;
}

std::string proof_text_hash(std::string_view domain, const std::vector<ProofField>& fields) {
  std::string text(domain);
  for (const ProofField& field : fields) {
    text += '|';
    std::visit(
        [&text](const auto& value) {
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
