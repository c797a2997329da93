#pragma once

// What the fuzzers check for each input, shared with the unit test that runs
// the inputs they found. Each returns nothing for an input that is handled
// right (accepted or refused with an error), or what went wrong. Crashes,
// leaks and undefined behaviour are the sanitizers' to report.

#include <optional>
#include <string>
#include <string_view>

namespace calmora::fuzz {

// The settings reader: accepted text, written and read again, gives the same
// settings; an error is one line of valid UTF-8.
std::optional<std::string> CheckSettings(std::string_view data);

// The call-argument decoder, for each method's argument shape: it agrees
// with a plain JSON parser on what is one JSON array, never takes a text
// with a NUL byte, and every error is a short line of valid UTF-8.
std::optional<std::string> CheckCallArgs(std::string_view data);

}  // namespace calmora::fuzz
