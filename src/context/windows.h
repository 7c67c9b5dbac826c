#pragma once
// The three windows of the application: main, overlay and splash, in that order.
#include <vector>

#include "platform/window_definition.h"

namespace kelvo::context {

std::vector<platform::WindowDefinition> window_definitions();

}  // namespace kelvo::context
