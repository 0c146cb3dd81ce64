#pragma once
// The answer to a retrieval challenge: one whole chunk of a blob, served with a response record,
// the chunk's possession proof and four hashes (over the challenge, the response, the possession
// proof, and the evidence that binds those three to the verdict, session, receipt and worldview).
// Local: the caller hashes the blob's chunks and gives the way to read the served one.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/provider/merkle.hpp"
#include "base/common/bytes.hpp"
#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "model/requests/provider_requests.hpp"

namespace velk::provider {

struct RetrievalResponseJson {
  std::string response_id;
  std::string challenge_id;
  std::string session_id;
  std::string contract_id;
  std::string cid;  // as received
  std::string provider_id;
  std::uint64_t start_byte = 0;
  std::uint64_t end_byte = 0;
  std::string chunk_hash;  // plain SHA-256 of the served bytes
  std::string response_hash;
  std::int64_t served_height = 0;
  std::string worldview_id;
  std::string reason_tag;
};

struct RetrievalProofJson {
  std::string verdict_id;
  std::string worldview_id;
  std::string primitive;
  std::string challenge_hash;
  RetrievalResponseJson response;
  MerklePossessionProof possession_proof;
  std::string evidence_hash;
};

// "retrieval-challenge" over the ten challenge fields.
std::string retrieval_challenge_hash(std::string_view challenge_id, std::string_view session_id,
                                     std::string_view contract_id, std::string_view cid, std::string_view provider_id,
                                     std::uint64_t start_byte, std::uint64_t end_byte, std::string_view nonce,
                                     std::string_view random_seed_hash, std::int64_t opened_height);

// "retrieval-response" over the ten response fields.
std::string retrieval_response_hash(std::string_view response_id, std::string_view challenge_id,
                                    std::string_view session_id, std::string_view contract_id, std::string_view cid,
                                    std::string_view provider_id, std::uint64_t start_byte, std::uint64_t end_byte,
                                    std::string_view chunk_hash, std::int64_t served_height);

// "retrieval-proof" over the verdict, session, receipt, the three hashes and the worldview.
std::string retrieval_evidence_hash(std::string_view verdict_id, std::string_view session_id,
                                    std::string_view receipt_id, std::string_view challenge_hash,
                                    std::string_view response_hash, std::string_view possession_hash,
                                    std::string_view worldview_id);

// Checks the challenge against the blob (the first failing check's text is the answer) and builds
// the proof of the one leaf its range covers.
Result<RetrievalProofJson> build_retrieval_proof(const BlobChunks& blob, const requests::RetrievalChallenge& challenge);

// The PascalCase members; written, the keys come out in byte order.
Json retrieval_response_to_json(const RetrievalResponseJson& response);
Json retrieval_proof_to_json(const RetrievalProofJson& proof);

}  // namespace velk::provider
