// Sole ownership of GLib's objects and allocations, as UniqueFd owns a descriptor: each is
// released by its own function when its owner goes, so no early return has to remember it.
//
//   glib::ObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(...));   // g_object_unref
//   glib::ErrorPtr error;                                                 // g_error_free
//   if (!g_app_info_launch_default_for_uri(uri, nullptr, glib::out_ptr(error)))
//     return err(error->message);
//
// The header needs no GLib header, so a class that keeps one as a member keeps its own header
// free of the toolkit.
#pragma once

#include <memory>

typedef struct _GBytes GBytes;
typedef struct _GError GError;
typedef struct _GMainLoop GMainLoop;
typedef struct _GVariant GVariant;

namespace velto::platform::glib {

// Any GObject: a widget, a web view, a pixbuf, a stream.
struct ObjectUnref {
  void operator()(void* object) const;
};
template <class T>
using ObjectPtr = std::unique_ptr<T, ObjectUnref>;

// The kinds that are no GObject, each with the function that releases it.
struct Release {
  void operator()(char* text) const;  // g_free
  void operator()(GError* error) const;
  void operator()(GBytes* bytes) const;
  void operator()(GVariant* value) const;
  void operator()(GMainLoop* loop) const;
};
using CharPtr = std::unique_ptr<char, Release>;
using ErrorPtr = std::unique_ptr<GError, Release>;
using BytesPtr = std::unique_ptr<GBytes, Release>;
using VariantPtr = std::unique_ptr<GVariant, Release>;
using MainLoopPtr = std::unique_ptr<GMainLoop, Release>;

// A call's out-parameter (GError** and the like) that hands what it got to owner once the
// call's whole expression has ended. Not for a variadic argument, which would get this object.
template <class T, class D>
class OutPtr {
 public:
  explicit OutPtr(std::unique_ptr<T, D>& owner) : owner_(owner) {}
  ~OutPtr() { owner_.reset(raw_); }
  OutPtr(const OutPtr&) = delete;
  OutPtr& operator=(const OutPtr&) = delete;
  operator T**() { return &raw_; }

 private:
  std::unique_ptr<T, D>& owner_;
  T* raw_ = nullptr;
};

template <class T, class D>
OutPtr<T, D> out_ptr(std::unique_ptr<T, D>& owner) {
  return OutPtr<T, D>(owner);
}

}  // namespace velto::platform::glib
