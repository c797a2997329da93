/*
 * Encodes the merged state as the JSON object sent in "state:changed" and returned by
 * Calmora.State. The object holds the items, interval, language, running flag, countdown, pause,
 * active hours, resume time and stats, with times as local RFC 3339 text. EncodeState checks the
 * writer only after the whole object is written. Any text that is not valid UTF-8 then fails the
 * whole encoding with one error.
 */
#include "app/state_json.h"

#include <utility>

#include "common/json_writer.h"
#include "common/local_time.h"

namespace calmora::app {
namespace {

constexpr std::string_view kInvalidUtf8 = "text is not valid UTF-8";

void WriteLocalized(JsonWriter& w, const store::LocalizedText& text) {
  w.BeginObject();
  w.Key("zh");
  w.String(text.Zh);
  w.Key("en");
  w.String(text.En);
  w.EndObject();
}

void WriteItem(JsonWriter& w, const store::NotifyItem& item) {
  w.BeginObject();
  w.Key("key");
  w.String(item.Key);
  w.Key("title");
  WriteLocalized(w, item.Title);
  w.Key("subtitle");
  WriteLocalized(w, item.Subtitle);
  w.Key("enabled");
  w.Bool(item.Enabled);
  w.Key("backgroundColor");
  w.String(item.BackgroundColor);
  w.Key("fontColor");
  w.String(item.FontColor);
  w.Key("isCustom");
  w.Bool(item.IsCustom);
  w.EndObject();
}

void WriteCounts(JsonWriter& w, const store::DayCounts& counts) {
  w.BeginObject();
  for (const auto& [key, count] : counts) {
    w.Key(key);
    w.Int(count);
  }
  w.EndObject();
}

void WriteStats(JsonWriter& w, const store::StatsData& stats) {
  w.BeginObject();
  w.Key("daily");
  w.BeginObject();
  for (const auto& [day, counts] : stats.Daily) {
    w.Key(day);
    // A day may have no counts; it is written as JSON null instead of an object.
    if (counts) {
      WriteCounts(w, *counts);
    } else {
      w.Null();
    }
  }
  w.EndObject();
  w.Key("total");
  WriteCounts(w, stats.Total);
  w.EndObject();
}

// Only a capacity hint for the writer. For example, 3 items, one 10-byte day with 2 counts, and a
// total of 2 entries gives 256 + 768 = 1024, plus 10 + 8 + 48 = 1090, plus 64 = 1154.
std::size_t EstimateSize(const store::State& state) {
  std::size_t size = 256 + state.Items.size() * 256;
  for (const auto& [day, counts] : state.Stats.Daily) {
    // A day without counts reserves 4 bytes, the length of null.
    size += day.size() + 8 + (counts ? counts->size() * 24 : 4);
  }
  return size + state.Stats.Total.size() * 32;
}

}  // namespace

std::string FormatTime(std::chrono::system_clock::time_point time) {
  return FormatLocal(time, TimeLayout::kRfc3339);
}

Result<void> AppendJsonString(std::string& out, std::string_view text) {
  // Turns the shared helper's boolean into a Result carrying the same error text that EncodeState
  // uses.
  if (!calmora::AppendJsonString(out, text)) return Fail(std::string(kInvalidUtf8));
  return {};
}

Result<std::string> EncodeState(const store::State& state) {
  JsonWriter w(JsonStyle{}, EstimateSize(state));
  w.BeginObject();
  w.Key("items");
  w.BeginArray();
  for (const auto& item : state.Items) WriteItem(w, item);
  w.EndArray();
  w.Key("intervalMinutes");
  w.Int(state.IntervalMinutes);
  w.Key("language");
  w.String(state.Language);
  w.Key("running");
  w.Bool(state.Running);
  w.Key("next");
  if (state.Next) {
    w.BeginObject();
    w.Key("since");
    w.String(FormatTime(state.Next->Since));
    w.Key("at");
    w.String(FormatTime(state.Next->At));
    w.EndObject();
  } else {
    w.Null();
  }
  w.Key("pausedUntil");
  if (state.PausedUntil) {
    w.String(FormatTime(*state.PausedUntil));
  } else {
    w.Null();
  }
  w.Key("activeHours");
  w.BeginObject();
  w.Key("days");
  w.String(store::DaysText(state.Hours.Days));
  w.Key("from");
  w.String(store::ClockText(state.Hours.From));
  w.Key("to");
  w.String(store::ClockText(state.Hours.To));
  w.EndObject();
  w.Key("resumesAt");
  if (state.ResumesAt) {
    w.String(FormatTime(*state.ResumesAt));
  } else {
    w.Null();
  }
  w.Key("stats");
  WriteStats(w, state.Stats);
  w.EndObject();
  // Checked once after the object is complete: a failure anywhere above discards the whole text.
  if (!w.ok()) return Fail(std::string(kInvalidUtf8));
  return std::move(w).Take();
}

}  // namespace calmora::app
