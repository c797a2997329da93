#include "app/state_json.h"

#include <time.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace calmora::app {
namespace {

constexpr std::string_view kInvalidUtf8 = "text is not valid UTF-8";

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the bytes
// there are not one (overlong forms, surrogates and code points above
// U+10FFFF included).
std::size_t Utf8SequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0x100;
  };
  const auto continuation = [&](std::size_t k, unsigned lo = 0x80, unsigned hi = 0xBF) {
    const unsigned b = byte(k);
    return b >= lo && b <= hi;
  };
  const unsigned lead = byte(0);
  if (lead >= 0xC2 && lead <= 0xDF) return continuation(1) ? 2 : 0;
  if (lead == 0xE0) return continuation(1, 0xA0) && continuation(2) ? 3 : 0;
  if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF) {
    return continuation(1) && continuation(2) ? 3 : 0;
  }
  if (lead == 0xED) return continuation(1, 0x80, 0x9F) && continuation(2) ? 3 : 0;
  if (lead == 0xF0) return continuation(1, 0x90) && continuation(2) && continuation(3) ? 4 : 0;
  if (lead >= 0xF1 && lead <= 0xF3) {
    return continuation(1) && continuation(2) && continuation(3) ? 4 : 0;
  }
  if (lead == 0xF4)
    return continuation(1, 0x80, 0x8F) && continuation(2) && continuation(3) ? 4 : 0;
  return 0;
}

// Whether the eight bytes at `p` are all printable ASCII other than the
// quote and the backslash, tested together on one 64-bit word.
bool PlainWord(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  const auto hasZeroByte = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  const std::uint64_t control = (word - kOnes * 0x20) & ~word & kHigh;  // a byte below 0x20
  const std::uint64_t special =
      hasZeroByte(word ^ (kOnes * '"')) | hasZeroByte(word ^ (kOnes * '\\'));
  return ((word & kHigh) | control | special) == 0;
}

void AppendInteger(std::string& out, std::int64_t value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

// Writes the parts of the state; the first invalid text stops the writing.
class StateWriter {
 public:
  explicit StateWriter(std::string& out) : out_(out) {}

  bool Text(std::string_view text) {
    if (ok_ && !AppendJsonString(out_, text)) ok_ = false;
    return ok_;
  }
  void Raw(std::string_view raw) { out_ += raw; }
  bool Ok() const { return ok_; }

  void Localized(const store::LocalizedText& text) {
    Raw("{\"zh\":");
    Text(text.Zh);
    Raw(",\"en\":");
    Text(text.En);
    Raw("}");
  }

  void Item(const store::NotifyItem& item) {
    Raw("{\"key\":");
    Text(item.Key);
    Raw(",\"title\":");
    Localized(item.Title);
    Raw(",\"subtitle\":");
    Localized(item.Subtitle);
    Raw(item.Enabled ? ",\"enabled\":true" : ",\"enabled\":false");
    Raw(",\"backgroundColor\":");
    Text(item.BackgroundColor);
    Raw(",\"fontColor\":");
    Text(item.FontColor);
    Raw(item.IsCustom ? ",\"isCustom\":true}" : ",\"isCustom\":false}");
  }

  template <class Map>
  void Counts(const Map& counts) {
    Raw("{");
    bool first = true;
    for (const auto& [key, count] : counts) {
      if (!first) Raw(",");
      first = false;
      Text(key);
      Raw(":");
      AppendInteger(out_, count);
    }
    Raw("}");
  }

  void Stats(const store::StatsData& stats) {
    Raw("{\"daily\":{");
    bool first = true;
    for (const auto& [day, counts] : stats.Daily) {
      if (!first) Raw(",");
      first = false;
      Text(day);
      Raw(":");
      if (counts) {
        Counts(*counts);
      } else {
        Raw("null");
      }
    }
    Raw("},\"total\":");
    Counts(stats.Total);
    Raw("}");
  }

 private:
  std::string& out_;
  bool ok_ = true;
};

std::size_t EstimateSize(const store::State& state) {
  std::size_t size = 256 + state.Items.size() * 256;
  for (const auto& [day, counts] : state.Stats.Daily) {
    size += day.size() + 8 + (counts ? counts->size() * 24 : 4);
  }
  return size + state.Stats.Total.size() * 32;
}

}  // namespace

std::string FormatTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto nanos = duration_cast<nanoseconds>(time - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.time_since_epoch().count());
  std::tm local{};
  if (localtime_r(&whole, &local) == nullptr) gmtime_r(&whole, &local);

  char buffer[80];
  int length =
      std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900,
                    local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string out(buffer, static_cast<std::size_t>(length));
  if (nanos != 0) {
    std::snprintf(buffer, sizeof buffer, ".%09lld", static_cast<long long>(nanos));
    std::string_view fraction(buffer);
    fraction.remove_suffix(fraction.size() - 1 - fraction.find_last_not_of('0'));
    out += fraction;
  }
  const long offset = local.tm_gmtoff;
  if (offset == 0) {
    out += 'Z';
  } else {
    const long minutes = std::labs(offset) / 60;
    length = std::snprintf(buffer, sizeof buffer, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                           minutes / 60, minutes % 60);
    out.append(buffer, static_cast<std::size_t>(length));
  }
  return out;
}

Result<void> AppendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  const auto flush = [&] { out.append(text.data() + run, i - run); };
  while (i < text.size()) {
    // Skip eight plain ASCII bytes at a time: most of the state is keys,
    // day keys and English texts.
    while (i + 8 <= text.size() && PlainWord(text.data() + i)) i += 8;
    if (i >= text.size()) break;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte != '"' && byte != '\\' && byte < 0x80) {
      ++i;
      continue;
    }
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text, i);
      if (length == 0) return Fail(std::string(kInvalidUtf8));
      // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
      if (length == 3 && byte == 0xE2 && text[i + 1] == '\x80' &&
          (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
        flush();
        out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += 3;
        run = i;
        continue;
      }
      i += length;
      continue;
    }
    flush();
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
    ++i;
    run = i;
  }
  flush();
  out += '"';
  return {};
}

Result<std::string> EncodeState(const store::State& state) {
  std::string out;
  out.reserve(EstimateSize(state));
  StateWriter w(out);
  w.Raw("{\"items\":[");
  for (std::size_t i = 0; i < state.Items.size(); ++i) {
    if (i > 0) w.Raw(",");
    w.Item(state.Items[i]);
  }
  w.Raw("],\"intervalMinutes\":");
  AppendInteger(out, state.IntervalMinutes);
  w.Raw(",\"language\":");
  w.Text(state.Language);
  w.Raw(state.Running ? ",\"running\":true" : ",\"running\":false");
  w.Raw(",\"next\":");
  if (state.Next) {
    w.Raw("{\"since\":\"");
    w.Raw(FormatTime(state.Next->Since));
    w.Raw("\",\"at\":\"");
    w.Raw(FormatTime(state.Next->At));
    w.Raw("\"}");
  } else {
    w.Raw("null");
  }
  w.Raw(",\"stats\":");
  w.Stats(state.Stats);
  w.Raw("}");
  if (!w.Ok()) return Fail(std::string(kInvalidUtf8));
  return out;
}

}  // namespace calmora::app
