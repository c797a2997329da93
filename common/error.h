#pragma once

#include <expected>
#include <string>
#include <utility>

namespace calmora {

// An error is a value: a short, lower-case English sentence that callers may
// show as it is. Nothing in Calmora throws across a module boundary.
struct Error {
  std::string message;

  friend bool operator==(const Error&, const Error&) = default;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace calmora
