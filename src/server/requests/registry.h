#pragma once
// The one active agent request (chat, regenerate, approval, voice turn) and the checks every
// piece of its work makes: is my request still the active one?
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "server/api/api_error.h"
#include "server/http/cancel.h"

namespace kelvo::server {

// The slot of the active request's id, with its own mutex. The shell's state owns it; work that
// runs while the slot's lock is held may take the preferences' lock, never the other way round.
using RequestSlot = base::Guarded<std::optional<std::string>>;

// Makes `id` the active request; gives the one it replaced.
std::optional<std::string> begin_request(RequestSlot& slot, std::string_view id);
bool is_current_request(const RequestSlot& slot, std::string_view id);
// True when `id` is no longer the active request and `published` still says false, both asked
// in one hold of the slot's lock: work that publishes inside `with_current_request` has either
// been seen or can no longer happen.
bool replaced_unpublished(const RequestSlot& slot, std::string_view id,
                          const std::function<bool()>& published);
// Runs `action` while the slot's lock is held, only when `id` is active.
bool with_current_request(RequestSlot& slot, std::string_view id,
                          const std::function<void()>& action);
// Empties the slot when it holds `id`.
bool finish_request(RequestSlot& slot, std::string_view id);
std::optional<std::string> take_request(RequestSlot& slot);

// Runs `work` for request `id`. The work gets a cancel token that fires (within one 40 ms
// slice) once `id` stops being the active request; a work whose request is no longer active
// before it starts or after it ends gives "Reply stopped." (409), whatever it produced.
template <typename T>
std::expected<T, ApiError> run_cancellable(
    RequestSlot& slot, std::string_view id,
    const std::function<std::expected<T, ApiError>(const http::CancelToken&)>& work) {
  const std::string own(id);
  auto stopped = [] { return ApiError::refusal(std::string(kReplyStopped), 409); };
  if (!is_current_request(slot, own)) return std::unexpected(stopped());
  const http::CancelToken token([&slot, &own] { return !is_current_request(slot, own); });
  auto result = work(token);
  if (!is_current_request(slot, own)) return std::unexpected(stopped());
  return result;
}

}  // namespace kelvo::server
