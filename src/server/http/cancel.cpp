#include "server/http/cancel.h"

#include <algorithm>

namespace kelvo::server::http {

CancelToken::CancelToken(std::function<bool()> should_stop)
    : should_stop_(std::move(should_stop)) {}

void CancelToken::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  for (auto& [id, wake] : wakers_) wake();
}

bool CancelToken::stopped() const {
  {
    std::lock_guard lock(mu_);
    if (cancelled_) return true;
  }
  return should_stop_ && should_stop_();
}

std::size_t CancelToken::add_waker(std::function<void()> wake) const {
  std::lock_guard lock(mu_);
  wakers_.emplace_back(next_id_, std::move(wake));
  return next_id_++;
}

void CancelToken::remove_waker(std::size_t id) const {
  std::lock_guard lock(mu_);
  std::erase_if(wakers_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace kelvo::server::http
