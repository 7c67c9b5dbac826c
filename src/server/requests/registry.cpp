#include "server/requests/registry.h"

namespace kelvo::server {

std::optional<std::string> begin_request(RequestSlot& requests, std::string_view id) {
  return requests.with([&](std::optional<std::string>& slot) {
    std::optional<std::string> previous = std::move(slot);
    slot = std::string(id);
    return previous;
  });
}

bool is_current_request(const RequestSlot& requests, std::string_view id) {
  return requests.with([&](const std::optional<std::string>& slot) { return slot && *slot == id; });
}

bool replaced_unpublished(const RequestSlot& requests, std::string_view id,
                          const std::function<bool()>& published) {
  return requests.with([&](const std::optional<std::string>& slot) {
    return !(slot && *slot == id) && !published();
  });
}

bool with_current_request(RequestSlot& requests, std::string_view id,
                          const std::function<void()>& action) {
  return requests.with([&](std::optional<std::string>& slot) {
    if (!slot || *slot != id) return false;
    action();
    return true;
  });
}

bool finish_request(RequestSlot& requests, std::string_view id) {
  return requests.with([&](std::optional<std::string>& slot) {
    if (!slot || *slot != id) return false;
    slot.reset();
    return true;
  });
}

std::optional<std::string> take_request(RequestSlot& requests) {
  return requests.with([](std::optional<std::string>& slot) {
    std::optional<std::string> taken = std::move(slot);
    slot.reset();
    return taken;
  });
}

}  // namespace kelvo::server
