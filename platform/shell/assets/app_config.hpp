#pragma once
// What the shell is configured with: the application's identity, its one window and the page's
// content security policy (host names from the settings).

#include <string>
#include <vector>

#include "app/settings/settings.hpp"
#include "velk_version.hpp"

namespace velk::shell {

inline constexpr const char* kProductName = "VELK Wallet";
inline constexpr const char* kAppVersion = kWalletVersion;

struct WindowConfig {
  std::string label = "main";
  std::string title = "VELK Wallet";
  int width = 420;
  int height = 760;
  bool resizable = true;
};

// The page is served under this scheme and host: "velk://app/index.html".
inline constexpr const char* kPageScheme = "velk";
inline constexpr const char* kPageOrigin = "velk://app";
inline constexpr const char* kPageStartUrl = "velk://app/index.html";
// Every URL of the page starts with this: the origin and "/".
inline constexpr const char* kPageRoot = "velk://app/";
// Development builds only: the page's development server.
inline constexpr const char* kDevServerUrl = "http://127.0.0.1:5173";
inline constexpr const char* kDevServerRoot = "http://127.0.0.1:5173/";

// The HTTPS hosts the page's policy names, by role.
struct PageHosts {
  std::vector<std::string> image_hosts;    // raw repository files, main chain, dovek chain
  std::vector<std::string> connect_hosts;  // the maker's chains, price data, mining host, Osmosis endpoint
  std::vector<std::string> rpc_wildcards;  // public chain-RPC providers, e.g. "*.example.org"
};

// Every host comes from the settings, by role.
PageHosts page_hosts_from(const settings::Settings& settings);

// The release policy: default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline';
// img-src, connect-src by role; object-src 'none'; base-uri 'none'; frame-ancestors 'none'.
std::string release_content_security_policy(const PageHosts& hosts);
// The development policy (development builds only).
std::string development_content_security_policy(const PageHosts& hosts);

struct AppConfig {
  WindowConfig window;
  std::string content_security_policy;
  bool development = false;
};

// Built once, on the start-up thread. `development` only in builds made for the development
// server.
AppConfig build_app_config(const settings::Settings& settings, bool development);

}  // namespace velk::shell
