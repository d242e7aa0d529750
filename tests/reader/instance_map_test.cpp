#include "reader/instance_map.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Room ahead is taken only for numbers that would be held densely: a huge
// number early in a file must not make the map ask for gigabytes.
TEST(StepInstanceMap, ReservesAheadOnlyForDenseNumbers) {
  struct Case {
    size_t highest;
    size_t count;
    bool reserved;
  };
  const Case cases[] = {
      {100000, 100000, true},
      {300000, 100000, true},
      {500000, 100000, false},
      {size_t{2000000000}, 100000, false},
      {size_t{2000000000}, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.highest) + " for " + std::to_string(c.count));
    StepInstanceMap map;
    map.ReserveDense(c.highest, c.count);
    if (c.reserved) EXPECT_GT(map.DenseRoom(), c.highest);
    else EXPECT_EQ(map.DenseRoom(), 0u);
  }
}

}  // namespace
