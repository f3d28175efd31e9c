// A gap string against a plain string model over long seeded random runs of operations.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "gstr_model.h"

namespace {

TEST(GStrModelTest, LongRandomRunsAgreeWithTheModel) {
  for (unsigned seed : {1u, 2u, 3u, 4u}) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(400000);
    for (uint8_t& b : bytes) b = uint8_t(random());
    gstrmodel::Driver d;
    gstrmodel::Bytes in{bytes.data(), bytes.size()};
    long steps = 0;
    while (!in.Empty()) {
      std::string fault = d.Step(in);
      ASSERT_EQ(fault, "") << "seed " << seed << ", step " << steps;
      ++steps;
    }
  }
}

}  // namespace
