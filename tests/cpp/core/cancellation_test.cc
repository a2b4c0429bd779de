/*
 * Checks that a cancellation requested on a parent reaches its children but not the reverse, and
 * that a CancellationScope makes its cancellation current only while it lives, restoring the
 * previous one afterwards.
 */
#include "core/cancellation.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(CancellationTest, APartStopsWithTheWholeButNotTheOtherWayRound) {
  Cancellation whole;
  Cancellation part(&whole);
  Cancellation other_part(&whole);
  // A request on a child leaves the parent and the sibling untouched.
  part.request();
  EXPECT_TRUE(part.requested());
  EXPECT_FALSE(whole.requested());
  EXPECT_FALSE(other_part.requested());
  whole.request();
  EXPECT_TRUE(other_part.requested());

  // With a null parent, only the object's own request can cancel it.
  Cancellation on_its_own(nullptr);
  EXPECT_FALSE(on_its_own.requested());
}

TEST(CancellationTest, AScopeInstallsItsCancellationForItsLifeOnly) {
  Cancellation outer;
  Cancellation inner(&outer);
  EXPECT_EQ(current_cancellation(), nullptr);
  {
    CancellationScope outer_scope(&outer);
    {
      CancellationScope inner_scope(&inner);
      EXPECT_EQ(current_cancellation(), &inner);
      EXPECT_NO_THROW(throw_if_cancelled(current_cancellation()));
      // Requesting the outer one is seen through the inner, which is current.
      outer.request();
      EXPECT_THROW(throw_if_cancelled(current_cancellation()), Cancelled);
    }
    // Leaving the inner scope brings back the outer.
    EXPECT_EQ(current_cancellation(), &outer);
  }
  EXPECT_EQ(current_cancellation(), nullptr);
}

}  // namespace
}  // namespace tavrin
