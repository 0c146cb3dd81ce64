#pragma once
// Every built-in host and address of a service the wallet talks to, in one place.
//
// The shipped values come from `built_in_settings()`; flows take a `Settings` so tests can hand
// in their own (local servers, short time-outs). The six WALLET_* environment variables replace
// endpoints; they are read at every use through `environment`, and each flow checks them against
// its endpoint's policy before use. Nothing here can weaken TLS: `transport` is filled only by
// tests, in process.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/net/http.hpp"

namespace velk::settings {

// Reads one environment variable as std::getenv does: its value, or nullptr when it is unset.
using EnvironmentReader = std::function<const char*(const char*)>;

// Ethereum endpoint replacements taken from the environment (set and not white space alone),
// unchecked. The intake endpoints' variables are read by their own resolvers (app/intake).
struct EndpointOverrides {
  std::optional<std::string> eth_rpc_primary;        // WALLET_ETH_RPC_PRIMARY
  std::optional<std::string> eth_rpc_backup;         // WALLET_ETH_RPC_BACKUP
  std::optional<std::string> eth_session_url;        // WALLET_ETH_SESSION_URL
};

struct Settings {
  // The registrable domain of the maker's service stack (lower-case ASCII).
  std::string stack_domain;

  // Release manifest and download page of the maker's web site.
  std::string update_manifest_url;
  std::string download_page_url;
  std::chrono::nanoseconds update_timeout{};

  // Ethereum JSON-RPC and its access-token service. The endpoint policy compares a URL's host
  // byte for byte with these names (the stack domain also as a suffix after a dot).
  std::string eth_rpc_host;             // the maker's Ethereum RPC host, under the stack domain
  std::string public_eth_rpc_host;      // a public Ethereum RPC host: the backup endpoint
  std::string public_polygon_rpc_host;  // a public Polygon RPC host, allowed as a named endpoint
  std::string eth_rpc_primary;          // "https://" and eth_rpc_host
  std::string eth_rpc_backup;           // "https://" and public_eth_rpc_host
  std::string eth_session_url;          // "https://", eth_rpc_host, "/session-token"
  // Each JSON-RPC or token request: connection, request and the whole reply together.
  std::chrono::nanoseconds eth_rpc_timeout{};

  // The Sorvat chain's REST host (also the intake service's: the three intake endpoints are
  // "https://" + this host + the role's path, and the intake policy admits https to it alone),
  // and the chain's REST and Comet RPC bases.
  std::string sorvat_rest_host;
  std::string sorvat_rest_base;
  std::string sorvat_rpc_base;

  // The maker's Osmosis endpoint (no path): Comet RPC and REST.
  std::string osmosis_rpc;
  // The Osmosis account every LP delivery is sent from (bech32, prefix "osmo", 43 characters).
  std::string lp_delivery_sender;

  // The validator operator a bond to each host chain delegates to (bech32).
  struct BondValidators {
    std::string celestia;   // "celestiavaloper1...", 54 characters
    std::string osmosis;    // "osmovaloper1...", 50 characters
    std::string akash;      // "akashvaloper1...", 51 characters
    std::string cosmoshub;  // "cosmosvaloper1...", 52 characters
    std::string axelar;     // "axelarvaloper1...", 52 characters
    std::string lava;       // "lava@valoper1...", 51 characters
  };
  BondValidators bond_validators;
  // The Lava provider every Lava bond delegates through ("lava@1...", 44 characters).
  std::string lava_bond_provider;

  // Bridge service origin: https, no port, no path (quote lookup, "/rest", "/rpc", delivery).
  std::string bridge_origin;

  // The bridge chain's pool account that user-swap payments go to (bech32, prefix "bridge").
  std::string bridge_pool_address;

  // Comet RPC endpoints of the maker's chains for legacy funding.
  std::string bridge_chain_rpc;
  std::string home_chain_rpc;

  // REST endpoints of the bridge chain (path "/rest") and of the home chain (path "/api"). The
  // page signs home-chain requests with this same home-chain endpoint (web/src/chains.ts).
  std::string bridge_chain_rest;
  std::string home_chain_rest;

  // REST endpoints of Akash and Axelar on the maker's domain ("https://" + the page host of the
  // chain + "/rest"): the page signs its governance votes on those chains through them.
  std::string akash_chain_rest;
  std::string axelar_chain_rest;

  // The accounts an operation deposit is paid to on each funding chain (bech32, 20-byte accounts).
  struct DepositAccounts {
    std::string sorvat;  // prefix "sorvat", 45 characters
    std::string bridge;  // prefix "bridge", 45 characters
    std::string home;    // prefix "velk", 43 characters
  };
  DepositAccounts deposit_accounts;

  // Hosts the page's content security policy names, by role (each an https source).
  struct PageHosts {
    std::string main_chain;          // images and connections
    std::string dovek_chain;         // images and connections
    std::string bridge_chain;        // connections
    std::string sorvat_chain;        // connections
    std::string akash_chain;         // connections: the page's Akash endpoint (governance)
    std::string axelar_chain;        // connections: the page's Axelar endpoint (governance)
    std::string token_images;        // raw repository files with token images
    std::string price_data;          // an outside price-data API
    std::string mining;              // the maker's mining host
    std::vector<std::string> rpc_wildcards;  // public chain-RPC providers, e.g. "*.example.org"
  };
  PageHosts page_hosts;

  // Where the WALLET_* variables are read; none: the process environment.
  EnvironmentReader environment;

  // Test-only transport settings (test certificate authority, host pins); empty when shipped.
  net::TransportOverrides transport;
};

// The values this build ships with.
Settings built_in_settings();

// Chain ids of the maker's Cosmos chains, of Osmosis, and of the governance chains the page votes on.
inline constexpr std::string_view kHomeChainId = "velk";
inline constexpr std::string_view kBridgeChainId = "bridge-1";
inline constexpr std::string_view kSorvatChainId = "sorvat-1";
inline constexpr std::string_view kOsmosisChainId = "osmosis-1";
inline constexpr std::string_view kAkashChainId = "akashnet-2";
inline constexpr std::string_view kAxelarChainId = "axelar-dojo-1";

// The settings' own endpoints of one Cosmos chain the wallet signs on: its Comet RPC endpoint and
// its REST endpoint, each empty where the settings name none.
struct CosmosChainEndpoints {
  std::string chain_id;
  std::string comet;
  std::string rest;
};
// Every such chain: the home chain, the bridge chain, Sorvat, Osmosis, Akash and Axelar. A chain
// the page signs on has its row here (a test reads the page's chain table), so that a saved
// transaction whose stored endpoint no longer answers can still be asked about.
std::vector<CosmosChainEndpoints> cosmos_chain_endpoints(const Settings& settings);
// The row of `chain_id` (compared byte for byte); nothing for any other chain id.
std::optional<CosmosChainEndpoints> built_in_cosmos_endpoints(const Settings& settings, std::string_view chain_id);

// One environment variable, read now through the settings' `environment` (the process
// environment when none): its value, or nullptr when it is unset.
const char* read_environment(const Settings& settings, const char* name);

// Reads the three WALLET_ETH_* variables now, through `getenv` (the process environment by default); a
// variable that is unset, empty or white space alone leaves its override absent. Values are passed
// on as they stand.
EndpointOverrides read_endpoint_overrides(const EnvironmentReader& getenv = nullptr);
// The same through the settings' `environment`: what a flow calls each time it needs an endpoint.
EndpointOverrides read_endpoint_overrides(const Settings& settings);

// `is_stack_endpoint` on the settings' stack domain.
bool is_stack_endpoint(const Settings& settings, std::string_view url);

}  // namespace velk::settings
