/*
 * Decides, from the audio server's stream and source lists, whether another program records from a
 * microphone, and tracks one call's span: Microphone and Camera record the latest state and any
 * end, and InCall and GraceEnds read them.
 */
#include "shell/gtk/attention/recording.h"

#include <algorithm>

namespace calmora::shell::gtk {

bool MicrophoneRecorded(std::span<const RecordingStream> streams,
                        std::span<const AudioSource> sources, pid_t ownPid) {
  return std::ranges::any_of(streams, [&](const RecordingStream& stream) {
    if (stream.corked || stream.pid == ownPid) return false;
    if (stream.resampleMethod == "peaks" || stream.streamMonitor || stream.resamplePeaks) {
      return false;
    }
    // Looks up the stream's source by index. A source that is not listed, including any source
    // when the list is empty, counts as no microphone.
    const auto source = std::ranges::find(sources, stream.source, &AudioSource::index);
    return source != sources.end() && !source->monitor;
  });
}

void CallSpell::Microphone(bool recorded, Millis now) {
  if (microphone_ && !recorded) ended(now);
  microphone_ = recorded;
}

void CallSpell::Camera(bool open, Millis now) {
  if (camera_ && !open) ended(now);
  camera_ = open;
}

// The later end wins. If the microphone ended at 100 and the camera at 230, the value is 230, and
// an earlier time never moves it back.
void CallSpell::ended(Millis now) { endedAt_ = std::max(endedAt_.value_or(now), now); }

bool CallSpell::InCall(Millis now) const {
  if (microphone_ || camera_) return true;
  return endedAt_ && now < *endedAt_ + grace_;
}

std::optional<Millis> CallSpell::GraceEnds() const {
  if (microphone_ || camera_ || !endedAt_) return std::nullopt;
  return *endedAt_ + grace_;
}

}  // namespace calmora::shell::gtk
