// Small integer helpers shared by the engines.
#pragma once

#include <cstdint>

namespace tavrin {

// -1, 0 or 1 as a is less than, equal to or greater than b.
template <typename T>
constexpr int three_way(const T& a, const T& b) {
  return (b < a) - (a < b);
}

// Floor division by a positive divisor, its remainder never negative;
// computed without the product quotient * divisor, which can leave the int64
// range.
struct FloorDivision {
  int64_t quotient;
  int64_t remainder;
};

constexpr FloorDivision floor_divide(int64_t value, int64_t divisor) {
  FloorDivision result{value / divisor, value % divisor};
  if (result.remainder < 0) {
    result.remainder += divisor;
    result.quotient -= 1;
  }
  return result;
}

}  // namespace tavrin
