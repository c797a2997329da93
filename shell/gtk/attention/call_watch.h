#pragma once

// Calls on Linux desktops: another program recording from a microphone, as
// the audio server reports it (PulseAudio, or PipeWire through the
// PulseAudio server it brings, pipewire-pulse), or holding a camera
// (/dev/video*) open, as /proc shows. The audio server is followed through
// libpulse on the main loop, by its own events: nothing is polled. The
// cameras are looked at when a card is due, and then at most once a
// cameraEvery while one waits for the call to end. Without an audio server
// there is no call hold. Main thread only.

#include <glib.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include "shell/gtk/attention/recording.h"
#include "shell/gtk/attention/tracker.h"

struct pa_context;
struct pa_glib_mainloop;

namespace calmora::shell::gtk {

// Whether a process other than `ownPid` has a file open whose path starts
// with `prefix`: a link under /proc/<pid>/fd. Processes whose descriptors
// cannot be read (another user's) do not count. Cameras are "/dev/video".
bool OpenElsewhere(std::string_view prefix, pid_t ownPid);

class CallWatch {
 public:
  // Connects to the audio server at once (the answer comes later).
  explicit CallWatch(AttentionTiming timing);
  ~CallWatch();

  CallWatch(const CallWatch&) = delete;
  CallWatch& operator=(const CallWatch&) = delete;

  // Whether a call holds cards now; looks at the cameras. Without an audio
  // server (none there, or gone since) there is no call hold, and the
  // connection is tried again for the next time.
  bool InCall();
  // The same as last seen, reading nothing.
  bool Held() const;

  // `changed` runs whenever the call may have ended, until Unwatch.
  void Watch(std::function<void()> changed);
  void Unwatch();

 private:
  enum class Server { Connecting, Ready, Gone };
  struct ContextDeleter {
    void operator()(pa_context* context) const;
  };
  struct LoopDeleter {
    void operator()(pa_glib_mainloop* loop) const;
  };

  // The audio server (libpulse's callbacks are lambdas in call_watch.cpp,
  // which hand on to these).
  void connect();
  void ready();
  void gone();
  void sourceEvent(bool removed, std::uint32_t index);
  void streamEvent(bool removed, std::uint32_t index);
  void askSource(std::uint32_t index);
  void askStream(std::uint32_t index);
  void sourceSeen(const AudioSource& source);
  void streamSeen(std::uint32_t index, RecordingStream stream);
  void microphoneChanged();

  // The cameras, and when the call may have ended.
  void lookAtCameras(Millis now);
  void plan();
  static gboolean onTimer(gpointer self);

  AttentionTiming timing_;
  const pid_t ownPid_;
  std::unique_ptr<pa_glib_mainloop, LoopDeleter> loop_;
  std::unique_ptr<pa_context, ContextDeleter> context_;
  Server server_ = Server::Connecting;
  bool firstAttempt_ = true;
  std::map<std::uint32_t, AudioSource> sources_;
  std::map<std::uint32_t, RecordingStream> streams_;
  CallSpell spell_;
  std::optional<Millis> camerasSeenAt_;
  std::function<void()> changed_;
  guint timer_ = 0;
};

}  // namespace calmora::shell::gtk
