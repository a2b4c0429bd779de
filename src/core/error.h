// Errors of the object diff: the only ways a comparison of valid values can
// fail. Each carries the rendered path of the place where it happened.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace tavrin {

inline constexpr uint64_t DEFAULT_MAX_DEPTH = 512;
inline constexpr uint64_t MAX_DEPTH_CEILING = 20000;

// Diffing at `path` would recurse past the configured bound.
struct MaxDepthExceeded {
  std::string path;
  uint64_t max_depth;
};

// Two datetimes at `path` cannot both be normalised to UTC within years 1 to 9999.
struct DatetimeOutOfRange {
  std::string path;
};

using Error = std::variant<MaxDepthExceeded, DatetimeOutOfRange>;

}  // namespace tavrin
