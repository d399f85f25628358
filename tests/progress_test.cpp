#include "progress.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(ProgressTest, FractionWeighsEachPassByWhatItReads) {
  // Encode passes weigh 1, 3, 9, 27: each reads about three times the last.
  const struct {
    int pass, passes;
    std::int64_t read, size;
    double fraction;
  } cases[] = {
      {0, 0, 0, -1, 0.0},          // nothing begun
      {1, 1, 0, 100, 0.0},         // compress, start
      {1, 1, 50, 100, 0.5},        // compress, half way
      {1, 1, 100, 100, 1.0},       // compress, done
      {1, 1, 0, 0, 1.0},           // an empty page is done at once
      {1, 1, 150, 100, 1.0},       // a file that grew while read
      {1, 1, 10, -1, -1.0},        // a pipe: size unknown
      {1, 2, 100, 100, 0.25},      // level 1: pass 1 done
      {2, 2, 150, 300, 0.625},     // level 1: half of pass 2
      {3, 4, 0, 900, 4.0 / 40},    // level 3: passes 1 and 2 done
      {4, 4, 2700, 2700, 1.0},     // level 3: all done
  };
  for (const auto& c : cases) {
    Progress p;
    if (c.passes > 0) p.BeginPass(c.pass, c.passes);
    if (c.size != -1 || c.passes > 0) p.BeginInput(c.size);
    p.Advance(c.read);
    EXPECT_DOUBLE_EQ(p.Fraction(), c.fraction)
        << "pass " << c.pass << "/" << c.passes << " read " << c.read << " of " << c.size;
  }
}

// Decode passes weigh 1, 1/3, 1/9: each reads about a third of the last.
// Their number may grow once a pass has looked at its input.
TEST(ProgressTest, ShrinkingPassesAndALateCount) {
  Progress p;
  p.BeginPass(2, 3, true);
  p.BeginInput(100);
  p.Advance(50);
  EXPECT_DOUBLE_EQ(p.Fraction(), (1 + 0.5 / 3) / (1 + 1.0 / 3 + 1.0 / 9));
  p.BeginPass(1, 1, true);
  p.BeginInput(90);
  p.Advance(90);
  p.SetPasses(2);
  EXPECT_DOUBLE_EQ(p.Fraction(), 0.75);
  p.BeginPass(1, 2);  // an encode pass again
  p.BeginInput(10);
  p.Advance(10);
  EXPECT_DOUBLE_EQ(p.Fraction(), 0.25);
}

TEST(ProgressTest, NewPassStartsAtZeroWithUnknownSize) {
  Progress p;
  p.BeginPass(1, 2);
  p.BeginInput(10);
  p.Advance(10);
  p.BeginPass(2, 2);
  EXPECT_EQ(p.read(), 0);
  EXPECT_EQ(p.size(), -1);
  EXPECT_EQ(p.pass(), 2);
  EXPECT_EQ(p.passes(), 2);
}

TEST(ProgressTest, SourceSizeIsTheFirstPassInput) {
  Progress p;
  EXPECT_EQ(p.source_size(), -1);
  p.BeginPass(1, 2);
  p.BeginInput(10);
  p.BeginPass(2, 2);
  p.BeginInput(76);
  EXPECT_EQ(p.source_size(), 10);
}

}  // namespace
}  // namespace tarvik
