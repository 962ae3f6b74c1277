#include "darray.h"

#include <gtest/gtest.h>

namespace {

int a;

TEST(DArray, FirstSetUsesInitialCapacity) {
  DArray list(32);
  EXPECT_EQ(list.Set(0, &a), 32);
  EXPECT_EQ(list._count, 1);
  EXPECT_EQ(list.At(0), &a);
}

TEST(DArray, AtOutsideCapacityEndsTheProcess) {
  DArray list(8);
  list.Set(0, &a);
  EXPECT_DEATH(list.At(8), "\\(index >= 0\\) && \\(index < _max\\)");
  EXPECT_DEATH(list.At(-1), "\\(index >= 0\\) && \\(index < _max\\)");
  EXPECT_EQ(list.At(1), nullptr);  // between _count and _max: its null
}

}  // namespace
