#pragma once
// A value with a mutex of its own.
#include <mutex>
#include <utility>

namespace kelvo::base {

template <typename T>
class Guarded {
 public:
  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  T get() const {
    std::lock_guard lock(mu_);
    return value_;
  }
  void set(T value) {
    std::lock_guard lock(mu_);
    value_ = std::move(value);
  }
  // Runs `fn` with the value while the lock is held; returns what `fn` returns.
  template <typename F>
  decltype(auto) with(F&& fn) {
    std::lock_guard lock(mu_);
    return std::forward<F>(fn)(value_);
  }
  template <typename F>
  decltype(auto) with(F&& fn) const {
    std::lock_guard lock(mu_);
    return std::forward<F>(fn)(value_);
  }

 private:
  mutable std::mutex mu_;
  T value_{};
};

}  // namespace kelvo::base
