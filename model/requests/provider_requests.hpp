#pragma once
// The argument records of the storage provider's blob commands. Each is read from an object
// (unknown keys skipped, every key required, the first missing one named) or from an array in
// declaration order; texts are kept exactly as received.

#include <cstdint>
#include <optional>
#include <string>

#include "base/record/record.hpp"

namespace velk::requests {

// The defaults of a challenge's reason tag and primitive when the page leaves them out.
constexpr const char* default_retrieval_reason_tag() { return "proof_accepted"; }
constexpr const char* default_primitive() { return "zkp"; }

struct ProviderListReq {
  std::string blob_dir;
  bool operator==(const ProviderListReq&) const = default;
};
inline constexpr auto kProviderListReq =
    record::define<ProviderListReq>("ProviderListReq", record::required("blob_dir", &ProviderListReq::blob_dir));

struct ProviderStoreReq {
  std::string blob_dir;
  std::string cid;
  std::string data_b64;
  bool operator==(const ProviderStoreReq&) const = default;
};
inline constexpr auto kProviderStoreReq = record::define<ProviderStoreReq>(
    "ProviderStoreReq", record::required("blob_dir", &ProviderStoreReq::blob_dir),
    record::required("cid", &ProviderStoreReq::cid), record::required("data_b64", &ProviderStoreReq::data_b64));

struct ProviderAuditReq {
  std::string blob_dir;
  std::string cid;
  std::uint64_t offset = 0;
  std::uint64_t len = 0;
  bool operator==(const ProviderAuditReq&) const = default;
};
inline constexpr auto kProviderAuditReq = record::define<ProviderAuditReq>(
    "ProviderAuditReq", record::required("blob_dir", &ProviderAuditReq::blob_dir),
    record::required("cid", &ProviderAuditReq::cid), record::required("offset", &ProviderAuditReq::offset),
    record::required("len", &ProviderAuditReq::len));

// A storage challenge: the first nine keys are required; the rest take their defaults when absent
// (or past the end of the array form). `leaf_index` null or absent lets the nonce choose the leaf;
// every other key refuses null.
struct Challenge {
  std::string verdict_id;
  std::string contract_id;
  std::string provider_id;
  std::string cid;
  std::string replica_id;
  std::string archive_class;
  std::string proof_family;
  std::string worldview_id;
  std::string challenge_nonce;
  std::string proof_id;
  std::string reason_tag = "storage-proof";
  std::string primitive = default_primitive();
  std::int64_t epoch = 0;
  std::int64_t proof_size_bytes = 0;
  std::optional<std::uint64_t> leaf_index;
  bool operator==(const Challenge&) const = default;
};
inline constexpr auto kChallenge = record::define<Challenge>(
    "Challenge", record::required("verdict_id", &Challenge::verdict_id),
    record::required("contract_id", &Challenge::contract_id), record::required("provider_id", &Challenge::provider_id),
    record::required("cid", &Challenge::cid), record::required("replica_id", &Challenge::replica_id),
    record::required("archive_class", &Challenge::archive_class),
    record::required("proof_family", &Challenge::proof_family),
    record::required("worldview_id", &Challenge::worldview_id),
    record::required("challenge_nonce", &Challenge::challenge_nonce),
    record::defaulted("proof_id", &Challenge::proof_id), record::defaulted("reason_tag", &Challenge::reason_tag),
    record::defaulted("primitive", &Challenge::primitive), record::defaulted("epoch", &Challenge::epoch),
    record::defaulted("proof_size_bytes", &Challenge::proof_size_bytes),
    record::optional("leaf_index", &Challenge::leaf_index).omitted_when_none());

struct ProviderProveReq {
  std::string blob_dir;
  Challenge challenge;
  bool operator==(const ProviderProveReq&) const = default;
};
inline constexpr auto kProviderProveReq = record::define<ProviderProveReq>(
    "ProviderProveReq", record::required("blob_dir", &ProviderProveReq::blob_dir),
    record::required("challenge", &ProviderProveReq::challenge, kChallenge));

// A retrieval challenge: seventeen required keys; `reason_tag` and `primitive` take their
// defaults only when absent (a null is refused like any other wrong type).
struct RetrievalChallenge {
  std::string verdict_id;
  std::string challenge_id;
  std::string session_id;
  std::string receipt_id;
  std::string response_id;
  std::string contract_id;
  std::string cid;
  std::string provider_id;
  std::string replica_id;
  std::string worldview_id;
  std::string nonce;
  std::string random_seed_hash;
  std::uint64_t start_byte = 0;
  std::uint64_t end_byte = 0;
  std::int64_t opened_height = 0;
  std::int64_t served_height = 0;
  std::string proof_id;
  std::string reason_tag = default_retrieval_reason_tag();
  std::string primitive = default_primitive();
  bool operator==(const RetrievalChallenge&) const = default;
};
inline constexpr auto kRetrievalChallenge = record::define<RetrievalChallenge>(
    "RetrievalChallenge", record::required("verdict_id", &RetrievalChallenge::verdict_id),
    record::required("challenge_id", &RetrievalChallenge::challenge_id),
    record::required("session_id", &RetrievalChallenge::session_id),
    record::required("receipt_id", &RetrievalChallenge::receipt_id),
    record::required("response_id", &RetrievalChallenge::response_id),
    record::required("contract_id", &RetrievalChallenge::contract_id),
    record::required("cid", &RetrievalChallenge::cid),
    record::required("provider_id", &RetrievalChallenge::provider_id),
    record::required("replica_id", &RetrievalChallenge::replica_id),
    record::required("worldview_id", &RetrievalChallenge::worldview_id),
    record::required("nonce", &RetrievalChallenge::nonce),
    record::required("random_seed_hash", &RetrievalChallenge::random_seed_hash),
    record::required("start_byte", &RetrievalChallenge::start_byte),
    record::required("end_byte", &RetrievalChallenge::end_byte),
    record::required("opened_height", &RetrievalChallenge::opened_height),
    record::required("served_height", &RetrievalChallenge::served_height),
    record::required("proof_id", &RetrievalChallenge::proof_id),
    record::defaulted("reason_tag", &RetrievalChallenge::reason_tag),
    record::defaulted("primitive", &RetrievalChallenge::primitive));

struct ProviderRetrieveReq {
  std::string blob_dir;
  RetrievalChallenge challenge;
  bool operator==(const ProviderRetrieveReq&) const = default;
};
inline constexpr auto kProviderRetrieveReq = record::define<ProviderRetrieveReq>(
    "ProviderRetrieveReq", record::required("blob_dir", &ProviderRetrieveReq::blob_dir),
    record::required("challenge", &ProviderRetrieveReq::challenge, kRetrievalChallenge));

}  // namespace velk::requests
