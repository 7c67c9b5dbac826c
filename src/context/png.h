#pragma once
// PNG pictures (and only PNG) decoded to straight RGBA.
#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "platform/shell_host.h"

namespace kelvo::context {

// The error is libpng's description of what is wrong with the bytes.
std::expected<platform::Image, std::string> decode_png(std::span<const std::uint8_t> png);

}  // namespace kelvo::context
