#pragma once
// The program's embedded files: its pages (generated from the built pages, or the fall-back
// page when the pages were not built) and the application icons (PNG files named
// "/<size>x<size>.png").
#include "platform/asset_table.h"

namespace kelvo::context {

const platform::AssetTable& embedded_pages();
const platform::AssetTable& embedded_icons();

}  // namespace kelvo::context
