#pragma once

// The arguments of a page's call as the bridge passes them: one JSON array
// text, decoded by position. A missing argument or a JSON null gives the empty
// value of its type; arguments beyond those a method takes are ignored. A
// value that does not fit fails with "invalid argument N: <why>", N counted
// from 1.

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "store/store.h"

namespace calmora::app {

class CallArgs {
 public:
  // Fails when the text is not exactly one JSON array (JSON whitespace aside:
  // a NUL byte or anything else after it fails too), or nests containers more
  // than 32 deep. A string that is not valid UTF-8 fails only the methods that
  // read its argument or one after it.
  static Result<CallArgs> Parse(std::string_view json);

  // A string (item key, locale, dismiss action).
  Result<std::string> String(std::size_t position) const;
  // A whole number: no fraction and no exponent, within 64 bits.
  Result<std::int64_t> WholeNumber(std::size_t position) const;
  // An object with the string members of contract::kNewItemMembers, matched
  // exactly; other members are ignored, a member given twice fails.
  Result<store::NewItem> NewItem(std::size_t position) const;

 private:
  struct Arg {
    nlohmann::json value;
    std::string numberText;                // as written, for a number with a fraction or exponent
    std::optional<std::string> duplicate;  // the first member name given twice
  };
  friend struct ArgsReader;

  // The argument at `position`, null when missing; or the decoding error.
  Result<const Arg*> at(std::size_t position) const;

  std::vector<Arg> args_;
  // The first argument holding a string that is not valid UTF-8; it and
  // those after it fail.
  std::size_t brokenAt_ = 0;
};

}  // namespace calmora::app
