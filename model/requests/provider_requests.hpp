#pragma once
// The argument records of the storage provider's blob commands. Each is read from an object
// (unknown keys skipped, every key required, the first missing one named) or from an array in
// declaration order; texts are kept exactly as received.

#include <cstdint>
#include <string>

#include "base/record/record.hpp"

namespace velk::requests {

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

}  // namespace velk::requests
