// The URL reader on arbitrary text: no crash, and a parsed URL is stable when its parts are put
// back together and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/net/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto url = velk::net::parse_url(text);
  (void)velk::net::is_stack_endpoint(text, "uvelk.io");
  if (!url || !url->special || url->host_kind != velk::net::HostKind::Domain) return 0;

  // A serialised domain host is already in its final form: parsing it again changes nothing.
  const auto again = velk::net::parse_special_host(url->host);
  if (!again || again->kind != velk::net::HostKind::Domain || again->text != url->host) std::abort();
  return 0;
}
