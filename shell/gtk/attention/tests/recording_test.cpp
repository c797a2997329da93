/*
 * Checks the microphone decision against a fixed source list, then replays timed microphone and
 * camera events through a CallSpell with a 30-second grace. After the events it checks InCall at
 * chosen instants and GraceEnds once. Times are written in seconds and turned into milliseconds by
 * s.
 */
#include "shell/gtk/attention/recording.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace calmora::shell::gtk {
namespace {

// Scales to milliseconds and truncates toward zero, so s(30) gives 30000 and s(100) gives 100000.
constexpr Millis s(double seconds) { return Millis(static_cast<std::int64_t>(seconds * 1000)); }

constexpr pid_t kOwn = 4242;
constexpr pid_t kOther = 777;

// A microphone (0), an output's monitor (1) and a second microphone (5).
const std::vector<AudioSource> kSources = {{0, false}, {1, true}, {5, false}};

// The pid defaults to kOther, so a bare From(n) is another program's plain recording from source
// n. Only the source index and the pid are set.
RecordingStream From(std::uint32_t source, std::optional<pid_t> pid = kOther) {
  RecordingStream stream;
  stream.source = source;
  stream.pid = pid;
  return stream;
}

TEST(MicrophoneRecorded, OnlyAnotherProgramsRealRecordingCounts) {
  RecordingStream peaks = From(0);
  peaks.resampleMethod = "peaks";
  RecordingStream pipewireMeter = From(0);
  pipewireMeter.streamMonitor = true;
  pipewireMeter.resampleMethod = "PipeWire";
  RecordingStream pipewirePeaks = From(0);
  pipewirePeaks.resamplePeaks = true;
  RecordingStream corked = From(5);
  corked.corked = true;
  RecordingStream resampled = From(5);
  resampled.resampleMethod = "speex-float-1";
  struct Case {
    const char* name;
    std::vector<RecordingStream> streams;
    bool expected;
  };
  // Each case isolates one rule. pipewireMeter has a resampler name other than peaks and is still
  // dropped by streamMonitor. resampled shows that a resampler name by itself excludes nothing. A
  // missing pid never equals kOwn, so that stream counts.
  const Case cases[] = {
      {"nothing records", {}, false},
      {"another program's microphone", {From(0)}, true},
      {"the second microphone, resampled", {resampled}, true},
      {"a pid that is not said", {From(5, std::nullopt)}, true},
      {"an output's monitor", {From(1)}, false},
      {"PulseAudio's peak meter", {peaks}, false},
      {"PipeWire's meter stream", {pipewireMeter}, false},
      {"PipeWire's peaks", {pipewirePeaks}, false},
      {"paused", {corked}, false},
      {"this program's own", {From(0, kOwn)}, false},
      {"a source that is not listed", {From(9)}, false},
      {"meters and monitors beside a real one", {peaks, From(1), From(0, kOwn), From(5)}, true},
      {"meters and monitors only", {peaks, pipewireMeter, From(1), corked, From(0, kOwn)}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MicrophoneRecorded(c.streams, kSources, kOwn), c.expected) << c.name;
  }
}

TEST(MicrophoneRecorded, NoSourcesListedMeansNoMicrophone) {
  // With an empty source list no stream's source is found, so even another program's stream from
  // source 0 is no microphone.
  EXPECT_FALSE(MicrophoneRecorded(std::vector{From(0)}, {}, kOwn));
}

TEST(CallSpell, LastsUntilTheGraceAfterBothHaveEnded) {
  enum class Event { MicOn, MicOff, CameraOpen, CameraClosed };
  struct Step {
    double at;
    Event event;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<double, bool>> inCall;  // (at, expected), after the steps
    std::optional<double> graceEnds;              // after the last step
  };
  // Traced with the 30 s grace: MicOff at 100 sets the end to 100, so InCall holds until 130
  // exclusive. A camera closed at 230 moves the end to 230, so the grace ends at 260. MicOn again
  // at 110 keeps InCall true and leaves GraceEnds empty. Camera(false) while never open records no
  // end.
  const Case cases[] = {
      {"nothing", {}, {{0, false}, {100, false}}, std::nullopt},
      {"a microphone call",
       {{10, Event::MicOn}, {100, Event::MicOff}},
       {{100, true}, {129.9, true}, {130, false}},
       130},
      {"a moment's mute is no end",
       {{10, Event::MicOn}, {100, Event::MicOff}, {110, Event::MicOn}},
       {{135, true}, {500, true}},
       std::nullopt},
      {"the camera outlasts the microphone",
       {{10, Event::MicOn},
        {10, Event::CameraOpen},
        {100, Event::MicOff},
        {200, Event::CameraOpen},
        {230, Event::CameraClosed}},
       {{230, true}, {259, true}, {260, false}},
       260},
      {"the microphone outlasts the camera",
       {{10, Event::CameraOpen},
        {20, Event::MicOn},
        {40, Event::CameraClosed},
        {300, Event::MicOff}},
       {{329, true}, {330, false}},
       330},
      {"closed cameras seen again end nothing",
       {{10, Event::CameraClosed}, {20, Event::MicOff}},
       {{10, false}, {25, false}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    CallSpell spell{s(30)};
    for (const auto& step : c.steps) {
      switch (step.event) {
        case Event::MicOn:
          spell.Microphone(true, s(step.at));
          break;
        case Event::MicOff:
          spell.Microphone(false, s(step.at));
          break;
        case Event::CameraOpen:
          spell.Camera(true, s(step.at));
          break;
        case Event::CameraClosed:
          spell.Camera(false, s(step.at));
          break;
      }
    }
    for (const auto& [at, expected] : c.inCall) {
      EXPECT_EQ(spell.InCall(s(at)), expected) << c.name << " at " << at;
    }
    // Presence is compared first, so a mismatch is reported without dereferencing an empty
    // optional.
    const auto ends = spell.GraceEnds();
    EXPECT_EQ(ends.has_value(), c.graceEnds.has_value()) << c.name;
    if (ends && c.graceEnds) {
      EXPECT_EQ(*ends, s(*c.graceEnds)) << c.name;
    }
  }
}

}  // namespace
}  // namespace calmora::shell::gtk
