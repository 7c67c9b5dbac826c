#include "base/catch_all.h"

#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "base/log.h"

namespace kelvo::base {
namespace {

std::string describe(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const nlohmann::json::exception& e) {
    // Its text may quote the input it read (a page's arguments, a server's reply): only its id.
    return "JSON error " + std::to_string(e.id);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "an exception of an unknown type";
  }
}

}  // namespace

void log_uncaught(std::string_view where) noexcept {
  try {
    log::error(log::kApp, "{}: uncaught exception: {}", where, describe(std::current_exception()));
  } catch (...) {  // nothing is left to tell it with
  }
}

}  // namespace kelvo::base
