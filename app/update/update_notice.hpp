#pragma once
// The update notice: the newest published version, its notes and the download page, read from
// the release manifest on the maker's web site. Versions are compared by the page, not here.

#include <cstddef>
#include <memory>
#include <string_view>

#include "base/common/result.hpp"
#include "base/json/json.hpp"
#include "app/net/http.hpp"
#include "app/settings/settings.hpp"

namespace velk::update {

// The manifest is a small service reply; a larger one is refused while it is read.
inline constexpr std::size_t kManifestCap = 49152;

// {"version", "notes", "download_page"} or the error text for the page. Fetches the manifest on
// every call. `app_version` is the running version; the comparison with it is the page's.
// The request goes through `transport`, or the process's own when none is given.
Result<Json> update_notice(const settings::Settings& settings, std::string_view app_version,
                           const std::shared_ptr<net::HttpTransport>& transport = nullptr);

}  // namespace velk::update
