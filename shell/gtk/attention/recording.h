#pragma once

// What the call hold decides, apart from the audio server and the cameras it
// asks: whether another program records from a microphone, and how long a
// call lasts once the microphone and the camera have been seen in use. No
// toolkit or audio type appears here; times are milliseconds on the monotonic
// clock.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "shell/gtk/attention/tracker.h"

namespace calmora::shell::gtk {

// One of the audio server's sources, as far as calls care.
struct AudioSource {
  std::uint32_t index = 0;
  // The monitor of an output (source.monitor_of_sink set): what the speakers
  // play, not a microphone.
  bool monitor = false;
};

// One recording stream (a source output).
struct RecordingStream {
  std::uint32_t source = 0;  // the index of the source it records from
  // PulseAudio names the resampler of a volume meter's stream (one made with
  // PA_STREAM_PEAK_DETECT) "peaks"; PipeWire's server marks such a stream
  // with stream.monitor or resample.peaks instead.
  std::string resampleMethod;
  bool streamMonitor = false;  // stream.monitor is true
  bool resamplePeaks = false;  // resample.peaks is true
  bool corked = false;         // paused: nothing is being recorded
  std::optional<pid_t> pid;    // application.process.id, when it says
};

// Whether a program other than `ownPid` records from a microphone: a stream
// that is not a volume meter, not paused, from a source that is listed and
// is no output's monitor. A stream whose source is not listed records from
// something that is no source (PipeWire links a stream straight to another
// program's output that way), and does not count.
bool MicrophoneRecorded(std::span<const RecordingStream> streams,
                        std::span<const AudioSource> sources, pid_t ownPid);

// The course of one call, from what is seen of the microphone and the
// cameras: a call goes on while either is in use and until `callGrace` after
// the later of the two was last seen to end.
class CallSpell {
 public:
  explicit CallSpell(Millis grace) : grace_(grace) {}

  // The microphone is recorded from, or not, from `now` on.
  void Microphone(bool recorded, Millis now);
  // A camera was seen open, or every camera closed, at `now`. A camera is
  // looked at only now and then: one that is seen closed after being seen
  // open counts as ended when it is seen so.
  void Camera(bool open, Millis now);
  bool InCall(Millis now) const;
  bool CameraOpen() const { return camera_; }
  bool MicrophoneInUse() const { return microphone_; }
  // While neither is in use but the grace still runs: when it ends.
  std::optional<Millis> GraceEnds() const;

 private:
  void ended(Millis now);

  Millis grace_;
  bool microphone_ = false;
  bool camera_ = false;
  std::optional<Millis> endedAt_;  // the later of the two ends seen
};

}  // namespace calmora::shell::gtk
