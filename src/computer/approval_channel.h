#pragma once
// The one-shot channel an approval answer travels on: one boolean from the page command to the
// waiting task. Dropping the sending half without an answer closes the channel, which ends the
// wait at once with no answer.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace kelvo::computer {

namespace detail {
struct ApprovalSlot {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<bool> answer;
  bool closed = false;
};
}  // namespace detail

class ApprovalReply {
 public:
  explicit ApprovalReply(std::shared_ptr<detail::ApprovalSlot> slot) : slot_(std::move(slot)) {}
  ApprovalReply(ApprovalReply&&) noexcept = default;
  ApprovalReply& operator=(ApprovalReply&& other) noexcept {
    if (this != &other) {
      close();
      slot_ = std::move(other.slot_);
    }
    return *this;
  }
  ApprovalReply(const ApprovalReply&) = delete;
  ApprovalReply& operator=(const ApprovalReply&) = delete;
  ~ApprovalReply() { close(); }

  // The first answer counts; the channel is closed afterwards.
  void send(bool approved) {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mu);
      if (!slot_->closed) slot_->answer = approved;
      slot_->closed = true;
    }
    slot_->cv.notify_all();
    slot_.reset();
  }

 private:
  void close() {
    if (!slot_) return;
    {
      std::lock_guard lock(slot_->mu);
      slot_->closed = true;
    }
    slot_->cv.notify_all();
    slot_.reset();
  }
  std::shared_ptr<detail::ApprovalSlot> slot_;
};

class ApprovalWait {
 public:
  explicit ApprovalWait(std::shared_ptr<detail::ApprovalSlot> slot) : slot_(std::move(slot)) {}
  // The answer; none when `deadline` passed or the channel closed without one.
  std::optional<bool> wait_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(slot_->mu);
    slot_->cv.wait_until(lock, deadline, [&] { return slot_->closed; });
    return slot_->answer;
  }

 private:
  std::shared_ptr<detail::ApprovalSlot> slot_;
};

inline std::pair<ApprovalReply, ApprovalWait> approval_channel() {
  auto slot = std::make_shared<detail::ApprovalSlot>();
  return {ApprovalReply(slot), ApprovalWait(slot)};
}

}  // namespace kelvo::computer
