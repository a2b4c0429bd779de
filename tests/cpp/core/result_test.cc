#include "core/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavrin {
namespace {

using Text = Result<std::string, int>;

// Counts its calls, so that a macro evaluating its argument twice shows.
struct Source {
  int calls = 0;
  Text next(bool fail) {
    ++calls;
    if (fail) return make_err(calls);
    return std::string(3, 'a');
  }
};

// Two checks and two assignments in one scope, one of them to a variable
// declared before.
Result<size_t, int> total_length(Source& source, bool fail_first, bool fail_second) {
  TAVRIN_RETURN_IF_ERROR(source.next(fail_first));
  TAVRIN_ASSIGN_OR_RETURN(const std::string first, source.next(false));
  std::string second;
  TAVRIN_ASSIGN_OR_RETURN(second, source.next(fail_second));
  return first.size() + second.size();
}

TEST(ResultMacrosTest, PassOnTheFirstErrorAndEvaluateEachCallOnce) {
  Source ok;
  const auto sum = total_length(ok, false, false);
  ASSERT_TRUE(sum.ok());
  EXPECT_EQ(sum.value(), 6u);
  EXPECT_EQ(ok.calls, 3);

  Source early;
  const auto stopped = total_length(early, true, false);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), 1);
  EXPECT_EQ(early.calls, 1);

  Source late;
  const auto failed = total_length(late, false, true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), 3);
}

Status<int> checked(bool fail) {
  if (fail) return make_err(7);
  return {};
}

using Owned = Result<std::unique_ptr<int>, int>;

Owned boxed(int value) { return std::make_unique<int>(value); }

// A Status's error passes into a Result, and a value that cannot be copied is
// moved out.
Owned owned(bool fail) {
  TAVRIN_RETURN_IF_ERROR(checked(fail));
  TAVRIN_ASSIGN_OR_RETURN(auto pointer, boxed(5));
  return pointer;
}

TEST(ResultMacrosTest, CarryAStatusIntoAResultAndMoveValuesOut) {
  const auto made = owned(false);
  ASSERT_TRUE(made.ok());
  EXPECT_EQ(*made.value(), 5);
  const auto refused = owned(true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), 7);
}

}  // namespace
}  // namespace tavrin
