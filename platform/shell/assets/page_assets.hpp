#pragma once
// The page's files embedded in the executable (generated from the built page, web/).

#include <span>

#include "platform/shell/assets/asset_table.hpp"

namespace velk::shell::embedded {

std::span<const EmbeddedAsset> page_assets();

}  // namespace velk::shell::embedded
