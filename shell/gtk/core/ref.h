#pragma once

// Owning holders for the toolkit's reference-counted objects, so that every
// reference taken is given back exactly once, also on early returns.
//
//   auto stream = GObjectPtr<GInputStream>::Adopt(g_memory_input_stream_new());
//   auto reply = ReplyPtr::Share(reply);  // takes a reference of its own

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <utility>

namespace calmora::shell::gtk {

template <class T, void (*RefFn)(T*), void (*UnrefFn)(T*)>
class RefPtr {
 public:
  RefPtr() = default;
  RefPtr(std::nullptr_t) {}  // NOLINT(google-explicit-constructor): reads like a pointer

  // Takes over a reference the caller owns (a "transfer full" result).
  static RefPtr Adopt(T* object) { return RefPtr(object); }
  // Takes a reference of its own; the caller keeps its reference.
  static RefPtr Share(T* object) {
    if (object) RefFn(object);
    return RefPtr(object);
  }

  RefPtr(const RefPtr& other) : object_(other.object_) {
    if (object_) RefFn(object_);
  }
  RefPtr(RefPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  RefPtr& operator=(RefPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~RefPtr() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) UnrefFn(object);
  }
  // Hands the reference to the caller.
  [[nodiscard]] T* release() { return std::exchange(object_, nullptr); }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  friend bool operator==(const RefPtr& a, const RefPtr& b) { return a.object_ == b.object_; }

 private:
  explicit RefPtr(T* object) : object_(object) {}
  T* object_ = nullptr;
};

namespace detail {
template <class T>
void ObjectRef(T* object) {
  g_object_ref(object);
}
template <class T>
void ObjectUnref(T* object) {
  g_object_unref(object);
}
inline void ReplyRef(WebKitScriptMessageReply* reply) { webkit_script_message_reply_ref(reply); }
inline void UserScriptRef(WebKitUserScript* script) { webkit_user_script_ref(script); }
inline void VariantRef(GVariant* variant) { g_variant_ref(variant); }
inline void UriRef(GUri* uri) { g_uri_ref(uri); }
inline void SourceRef(GSource* source) { g_source_ref(source); }
inline void ContextRef(GMainContext* context) { g_main_context_ref(context); }
inline void LoopRef(GMainLoop* loop) { g_main_loop_ref(loop); }
}  // namespace detail

// Any GObject. Adopt a floating reference only after g_object_ref_sink.
template <class T>
using GObjectPtr = RefPtr<T, detail::ObjectRef<T>, detail::ObjectUnref<T>>;

using ReplyPtr =
    RefPtr<WebKitScriptMessageReply, detail::ReplyRef, webkit_script_message_reply_unref>;
using UserScriptPtr = RefPtr<WebKitUserScript, detail::UserScriptRef, webkit_user_script_unref>;
using VariantPtr = RefPtr<GVariant, detail::VariantRef, g_variant_unref>;
using UriPtr = RefPtr<GUri, detail::UriRef, g_uri_unref>;
using SourcePtr = RefPtr<GSource, detail::SourceRef, g_source_unref>;
using MainContextPtr = RefPtr<GMainContext, detail::ContextRef, g_main_context_unref>;
using MainLoopPtr = RefPtr<GMainLoop, detail::LoopRef, g_main_loop_unref>;

// A GError that frees itself; pass `out()` where a function wants GError**.
class ErrorPtr {
 public:
  ErrorPtr() = default;
  ErrorPtr(const ErrorPtr&) = delete;
  ErrorPtr& operator=(const ErrorPtr&) = delete;
  ~ErrorPtr() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  GError* get() const { return error_; }
  explicit operator bool() const { return error_ != nullptr; }
  const char* message() const { return error_ ? error_->message : ""; }

 private:
  GError* error_ = nullptr;
};

}  // namespace calmora::shell::gtk
