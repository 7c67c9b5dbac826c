#pragma once
// The three windows of the application: main, overlay and splash, in that order.
#include <vector>

#include "context/window_definition.h"

namespace kelvo::context {

std::vector<WindowDefinition> window_definitions();

}  // namespace kelvo::context
