#pragma once
// A cancel token for HTTP exchanges: fired by hand (cancel) or by a check that the exchange
// polls between its slices. Firing by hand wakes every exchange waiting on the token at once.
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace kelvo::server::http {

class CancelToken {
 public:
  // `should_stop` is polled by the exchange at least every slice (40 ms); it may be empty.
  explicit CancelToken(std::function<bool()> should_stop = {});
  CancelToken(const CancelToken&) = delete;
  CancelToken& operator=(const CancelToken&) = delete;

  // Thread-safe; wakes the waiting exchanges.
  void cancel();
  bool stopped() const;
  // True when a `should_stop` was given: only then must a waiting exchange wake to poll it.
  bool polled() const { return static_cast<bool>(should_stop_); }

  // For exchanges: `wake` runs (from the cancelling thread) when cancel() is called while the
  // exchange is registered. The id releases the registration.
  std::size_t add_waker(std::function<void()> wake) const;
  void remove_waker(std::size_t id) const;

 private:
  std::function<bool()> should_stop_;
  mutable std::mutex mu_;
  bool cancelled_ = false;
  mutable std::size_t next_id_ = 0;
  mutable std::vector<std::pair<std::size_t, std::function<void()>>> wakers_;
};

}  // namespace kelvo::server::http
