#include "server/http/failure_text.h"

#include <fmt/format.h>

namespace kelvo::server::http {

std::string failure_text(const Error& error, std::string_view server, std::string_view item) {
  switch (error.kind) {
    case Error::Kind::TimedOut:
      return fmt::format("{} did not answer in time", server);
    case Error::Kind::TooLarge:
      return fmt::format("{} is larger than Kelvo allows", item);
    case Error::Kind::BrokenOff:
      return fmt::format("{}'s answer broke off before it was complete", server);
    case Error::Kind::Failed:
    case Error::Kind::Cancelled:
      break;
  }
  return fmt::format("{} could not be reached", server);
}

}  // namespace kelvo::server::http
