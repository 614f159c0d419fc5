#pragma once
// GLib and GObject owners: Ref<T> holds a GObject reference (copies take another);
// the aliases own plain GLib values.

#include <glib-object.h>

#include <utility>

#include "util/owned.h"

namespace nvt {

// `adopt` takes over a reference the caller owns (a "new" or "transfer full" result);
// `share` takes a reference of its own.
template <typename T>
class Ref {
 public:
  Ref() = default;
  static Ref adopt(T* p) { return Ref(p); }
  static Ref share(T* p) { return Ref(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
  Ref(const Ref& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_) g_object_unref(p_);
  }

  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit Ref(T* p) : p_(p) {}
  T* p_ = nullptr;
};

inline void free_gchar(gchar* p) { g_free(p); }
using OwnedString = Owned<gchar, free_gchar>;

inline void free_error(GError* e) { g_error_free(e); }
using OwnedError = Owned<GError, free_error>;

inline void free_bytes(GBytes* b) { g_bytes_unref(b); }
using OwnedBytes = Owned<GBytes, free_bytes>;

}  // namespace nvt
