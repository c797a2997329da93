#pragma once

// The JSON the pages receive: the state snapshot, written once per broadcast
// and sent as the same bytes to every page.
//
// The bytes are exact: compact, members in field order, [] and {} never null,
// "isCustom" always present, U+2028 and U+2029 escaped (they end a line in
// older script parsers), "<", ">" and "&" as they are (no HTML escaping: the
// payload never goes through an HTML parser). A text that is not valid UTF-8
// cannot be written and fails the encoding.

#include <chrono>
#include <string>
#include <string_view>

#include "common/error.h"
#include "store/store.h"

namespace calmora::app {

// RFC 3339 date-time in the local time zone: the fraction of a second with up
// to nine digits and no trailing zeros (none at all when it is zero), and the
// offset as +hh:mm or -hh:mm, or Z when the local offset is zero.
std::string FormatTime(std::chrono::system_clock::time_point time);

// Appends `text` as a JSON string literal, escaped as the state is (see
// common/json_writer.h). Fails, leaving `out` as it was, when the text is not
// valid UTF-8.
Result<void> AppendJsonString(std::string& out, std::string_view text);

Result<std::string> EncodeState(const store::State& state);

}  // namespace calmora::app
