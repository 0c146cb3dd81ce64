#pragma once
// The page's mining view. This program has no mining worker: the three commands keep the
// page's contract and say so.

#include <cstdint>
#include <optional>
#include <string>

#include "src/record/record.hpp"

namespace velk::app {

// The argument "req" of `miner_start`.
struct MinerStartReq {
  std::string host;
  std::optional<std::uint16_t> port;
  std::string account;
  std::optional<std::uint32_t> threads;
  std::optional<bool> light;
};

inline constexpr auto kMinerStartReq = record::define<MinerStartReq>(
    "MinerStartReq", record::required("host", &MinerStartReq::host), record::optional("port", &MinerStartReq::port),
    record::required("account", &MinerStartReq::account), record::optional("threads", &MinerStartReq::threads),
    record::optional("light", &MinerStartReq::light));

}  // namespace velk::app
