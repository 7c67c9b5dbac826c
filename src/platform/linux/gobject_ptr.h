#pragma once
// Ownership of one reference to a GObject.
#include <glib-object.h>

#include <memory>

namespace kelvo::platform::linux_impl {

template <typename T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

}  // namespace kelvo::platform::linux_impl
