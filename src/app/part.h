#pragma once
// Part<T>: the handle's slot for an object of a layer above the handle (the meetings, the
// computer state), whose type the handle only declares. Empty until set-up puts one in; the
// object is destroyed through the deleter taken where it was put in, where its type is
// complete (as std::shared_ptr does), so the handle itself never needs the type.
#include <memory>

namespace kelvo::app {

template <typename T>
class Part {
 public:
  Part() = default;
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;

  Part& operator=(std::unique_ptr<T> object) {
    object_ = Owner(object.release(), [](T* p) { delete p; });
    return *this;
  }
  void reset() { object_.reset(); }

  T* get() const { return object_.get(); }
  T& operator*() const { return *object_; }
  T* operator->() const { return object_.get(); }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  using Owner = std::unique_ptr<T, void (*)(T*)>;
  Owner object_{nullptr, nullptr};
};

}  // namespace kelvo::app
