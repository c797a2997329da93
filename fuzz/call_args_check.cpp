#include <cstddef>
#include <nlohmann/json.hpp>

#include "app/call_args.h"
#include "common/utf8.h"
#include "fuzz/checks.h"

namespace calmora::fuzz {
namespace {

using nlohmann::json;

std::size_t Depth(const json& value) {
  std::size_t deepest = 0;
  if (value.is_structured()) {
    for (const auto& child : value) deepest = std::max(deepest, Depth(child));
    return deepest + 1;
  }
  return 0;
}

template <class T>
std::optional<std::string> CheckError(const Result<T>& result) {
  if (result) return std::nullopt;
  const std::string& message = result.error().message;
  // An error echoes at most an excerpt of the input: 64 bytes, escaped.
  if (message.empty() || message.size() > 400 || !utf8::Valid(message, utf8::Nul::kRefused) ||
      message.find_first_of("\n\r") != std::string::npos) {
    return "an error that is not one short line of UTF-8: " + utf8::Excerpt(message, 200);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckCallArgs(std::string_view data) {
  const auto args = app::CallArgs::Parse(data);
  if (auto wrong = CheckError(args)) return wrong;

  // What a plain parser makes of the text. It stops at a NUL byte, so text
  // with one is judged without it.
  const bool hasNul = data.find('\0') != std::string_view::npos;
  const json plain = json::parse(data.begin(), data.end(), nullptr, false);
  const bool oneArray = !hasNul && !plain.is_discarded() && plain.is_array();
  if (oneArray && Depth(plain) <= 32 && !args) {
    return "a JSON array was refused: " + args.error().message;
  }
  if (!args) return std::nullopt;
  if (hasNul) return "a text with a NUL byte was accepted";

  // Each method's argument shape, at the first positions and far beyond.
  // A text with no broken string must be one JSON array.
  for (const std::size_t position : {1u, 2u, 3u, 1000u}) {
    if (auto wrong = CheckError(args->String(position))) return wrong;
    if (auto wrong = CheckError(args->WholeNumber(position))) return wrong;
    if (auto wrong = CheckError(args->NewItem(position))) return wrong;
  }
  const bool broken = !args->String(1000);
  if (!broken && !oneArray) return "a text that is no JSON array was accepted";
  if (broken && json::accept(data.begin(), data.end()) && utf8::Valid(data)) {
    // Valid UTF-8 and valid JSON: only an escaped lone surrogate can break it,
    // which the plain parser would have refused.
    return "a valid text was taken as broken";
  }
  return std::nullopt;
}

}  // namespace calmora::fuzz
