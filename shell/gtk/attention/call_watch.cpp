#include "shell/gtk/attention/call_watch.h"

#include <dirent.h>
#include <fcntl.h>
#include <pulse/context.h>
#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/glib-mainloop.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>
#include <pulse/proplist.h>
#include <pulse/subscribe.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace calmora::shell::gtk {
namespace {

Millis Now() { return Millis(g_get_monotonic_time() / 1000); }

bool Debugging() {
  const char* value = std::getenv("CALMORA_DEBUG");
  return value && *value;
}

template <class T>
std::optional<T> Number(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool TrueProperty(const pa_proplist* properties, const char* name) {
  const char* value = properties ? pa_proplist_gets(properties, name) : nullptr;
  return value && (std::string_view(value) == "true" || std::string_view(value) == "1");
}

// Operations are not followed: their answers come to the callbacks, and
// disconnecting drops the ones still pending.
void Forget(pa_operation* operation) {
  if (operation) pa_operation_unref(operation);
}

struct CloseDirectory {
  void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, CloseDirectory>;

// Video devices: the cameras (and a few capture cards, which are used in
// calls and streams too).
constexpr std::string_view kCameras = "/dev/video";

}  // namespace

bool OpenElsewhere(std::string_view prefix, pid_t ownPid) {
  const Directory proc(opendir("/proc"));
  if (!proc) return false;
  while (const dirent* entry = readdir(proc.get())) {
    const auto pid = Number<pid_t>(entry->d_name);
    if (!pid || *pid == ownPid) continue;
    const std::string fdPath = std::string(entry->d_name) + "/fd";
    const int fdDirectory =
        openat(dirfd(proc.get()), fdPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDirectory < 0) continue;  // gone, or another user's
    const Directory fds(fdopendir(fdDirectory));
    if (!fds) {
      close(fdDirectory);
      continue;
    }
    while (const dirent* fd = readdir(fds.get())) {
      if (fd->d_name[0] == '.') continue;
      // Only the start of the target matters: a longer one is cut short.
      char target[256];
      const ssize_t length = readlinkat(dirfd(fds.get()), fd->d_name, target, sizeof target);
      if (length > 0 &&
          std::string_view(target, static_cast<std::size_t>(length)).starts_with(prefix)) {
        return true;
      }
    }
  }
  return false;
}

void CallWatch::ContextDeleter::operator()(pa_context* context) const {
  pa_context_set_state_callback(context, nullptr, nullptr);
  pa_context_set_subscribe_callback(context, nullptr, nullptr);
  pa_context_disconnect(context);
  pa_context_unref(context);
}

void CallWatch::LoopDeleter::operator()(pa_glib_mainloop* loop) const {
  pa_glib_mainloop_free(loop);
}

CallWatch::CallWatch(AttentionTiming timing)
    : timing_(timing),
      ownPid_(getpid()),
      loop_(pa_glib_mainloop_new(nullptr)),
      spell_(timing.callGrace) {
  connect();
}

CallWatch::~CallWatch() { Unwatch(); }

// -- the audio server -------------------------------------------------------------

void CallWatch::connect() {
  // A context that failed is dropped here, outside its own callbacks.
  context_.reset();
  server_ = Server::Connecting;
  if (loop_) context_.reset(pa_context_new(pa_glib_mainloop_get_api(loop_.get()), "Calmora"));
  if (!context_) {
    gone();
    return;
  }
  pa_context_set_state_callback(
      context_.get(),
      [](pa_context* context, void* self) {
        auto* watch = static_cast<CallWatch*>(self);
        switch (pa_context_get_state(context)) {
          case PA_CONTEXT_READY:
            watch->ready();
            break;
          case PA_CONTEXT_FAILED:
          case PA_CONTEXT_TERMINATED:
            watch->gone();
            break;
          default:
            break;
        }
      },
      this);
  // A server that is not running is not started for us: the desktop runs
  // one or has none.
  if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) gone();
}

void CallWatch::ready() {
  server_ = Server::Ready;
  firstAttempt_ = false;
  pa_context* context = context_.get();
  pa_context_set_subscribe_callback(
      context,
      [](pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* self) {
        auto* watch = static_cast<CallWatch*>(self);
        const bool removed =
            (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
        switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
          case PA_SUBSCRIPTION_EVENT_SOURCE:
            watch->sourceEvent(removed, index);
            break;
          case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
            watch->streamEvent(removed, index);
            break;
          default:
            break;
        }
      },
      this);
  // Subscribed first, then listed: what changes meanwhile comes as events.
  Forget(pa_context_subscribe(context,
                              static_cast<pa_subscription_mask_t>(
                                  PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SOURCE_OUTPUT),
                              nullptr, nullptr));
  askSource(PA_INVALID_INDEX);
  askStream(PA_INVALID_INDEX);
}

void CallWatch::gone() {
  if (server_ == Server::Gone) return;
  if (firstAttempt_ && Debugging()) {
    const int error = context_ ? pa_context_errno(context_.get()) : PA_ERR_INTERNAL;
    std::fprintf(stderr, "calmora: no audio server (%s): calls hold no reminders\n",
                 pa_strerror(error));
    std::fflush(stderr);
  }
  firstAttempt_ = false;
  server_ = Server::Gone;
  sources_.clear();
  streams_.clear();
  microphoneChanged();
}

void CallWatch::sourceEvent(bool removed, std::uint32_t index) {
  if (removed) {
    sources_.erase(index);
    microphoneChanged();
  } else if (!sources_.contains(index)) {
    // A source's changes (its volume, its state) never make it a monitor or
    // not: only new ones are asked about.
    askSource(index);
  }
}

void CallWatch::streamEvent(bool removed, std::uint32_t index) {
  if (removed) {
    streams_.erase(index);
    microphoneChanged();
  } else {
    askStream(index);
  }
}

void CallWatch::askSource(std::uint32_t index) {
  const auto answer = [](pa_context*, const pa_source_info* info, int eol, void* self) {
    // The end of a list, or a source gone before the answer.
    if (eol != 0 || !info) return;
    static_cast<CallWatch*>(self)->sourceSeen(
        AudioSource{info->index, info->monitor_of_sink != PA_INVALID_INDEX});
  };
  Forget(index == PA_INVALID_INDEX
             ? pa_context_get_source_info_list(context_.get(), answer, this)
             : pa_context_get_source_info_by_index(context_.get(), index, answer, this));
}

void CallWatch::askStream(std::uint32_t index) {
  const auto answer = [](pa_context*, const pa_source_output_info* info, int eol, void* self) {
    if (eol != 0 || !info) return;
    RecordingStream stream;
    stream.source = info->source;
    stream.resampleMethod = info->resample_method ? info->resample_method : "";
    stream.streamMonitor = TrueProperty(info->proplist, "stream.monitor");
    stream.resamplePeaks = TrueProperty(info->proplist, "resample.peaks");
    stream.corked = info->corked != 0;
    if (const char* pid = info->proplist
                              ? pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID)
                              : nullptr) {
      stream.pid = Number<pid_t>(pid);
    }
    static_cast<CallWatch*>(self)->streamSeen(info->index, std::move(stream));
  };
  Forget(index == PA_INVALID_INDEX
             ? pa_context_get_source_output_info_list(context_.get(), answer, this)
             : pa_context_get_source_output_info(context_.get(), index, answer, this));
}

void CallWatch::sourceSeen(const AudioSource& source) {
  sources_[source.index] = source;
  microphoneChanged();
}

void CallWatch::streamSeen(std::uint32_t index, RecordingStream stream) {
  streams_[index] = std::move(stream);
  microphoneChanged();
}

void CallWatch::microphoneChanged() {
  bool recorded = false;
  if (server_ == Server::Ready) {
    std::vector<AudioSource> sources;
    std::vector<RecordingStream> streams;
    for (const auto& [index, source] : sources_) sources.push_back(source);
    for (const auto& [index, stream] : streams_) streams.push_back(stream);
    recorded = MicrophoneRecorded(streams, sources, ownPid_);
  }
  spell_.Microphone(recorded, Now());
  plan();
}

// -- the call ---------------------------------------------------------------------

bool CallWatch::InCall() {
  if (server_ == Server::Gone) {
    // It may be back by the next card.
    connect();
    return false;
  }
  if (server_ != Server::Ready) return false;
  const Millis now = Now();
  lookAtCameras(now);
  plan();
  return spell_.InCall(now);
}

bool CallWatch::Held() const { return server_ == Server::Ready && spell_.InCall(Now()); }

void CallWatch::lookAtCameras(Millis now) {
  spell_.Camera(OpenElsewhere(kCameras, ownPid_), now);
  camerasSeenAt_ = now;
}

void CallWatch::Watch(std::function<void()> changed) {
  changed_ = std::move(changed);
  plan();
}

void CallWatch::Unwatch() {
  changed_ = nullptr;
  plan();
}

void CallWatch::plan() {
  if (timer_) {
    g_source_remove(timer_);
    timer_ = 0;
  }
  if (!changed_) return;
  const Millis now = Now();
  if (!Held()) {
    // A copy: the handler may end the watch.
    const auto changed = changed_;
    changed();
    return;
  }
  // The microphone's end comes as an event. A camera in use is looked at
  // once a period; the grace after both ended runs out by the clock.
  std::optional<Millis> next;
  if (spell_.CameraOpen()) next = camerasSeenAt_.value_or(now) + timing_.cameraEvery;
  if (const auto ends = spell_.GraceEnds()) next = next ? std::min(*next, *ends) : *ends;
  if (!next) return;
  const auto delay = std::max<Millis::rep>((*next - now).count(), 0);
  timer_ = g_timeout_add(static_cast<guint>(delay), &CallWatch::onTimer, this);
}

gboolean CallWatch::onTimer(gpointer self) {
  auto* watch = static_cast<CallWatch*>(self);
  watch->timer_ = 0;
  const Millis now = Now();
  // The cameras again only once a period has passed since they were last
  // looked at (a card due a moment ago looked already).
  const Millis period = watch->timing_.cameraEvery;
  if (!watch->camerasSeenAt_ || now - *watch->camerasSeenAt_ >= period - period / 10) {
    watch->lookAtCameras(now);
  }
  watch->plan();
  return G_SOURCE_REMOVE;
}

}  // namespace calmora::shell::gtk
