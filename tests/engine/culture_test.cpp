#include "engine/culture.h"

#include <gtest/gtest.h>

#include <cmath>

using engine::Culture;

TEST(Culture, FormatsDoublesAsShortestRoundTripText) {
  const Culture dot;
  const Culture comma{",", "."};
  struct Case {
    double value;
    const char* dotText;
    const char* commaText;
  };
  const Case cases[] = {
      {0.0, "0", "0"},
      {1.5, "1.5", "1,5"},
      {-2.25, "-2.25", "-2,25"},
      {0.1, "0.1", "0,1"},
      {100.0, "100", "100"},
      {123456789012345.0, "123456789012345", "123456789012345"},
      {1e15, "1E+15", "1E+15"},
      {1e20, "1E+20", "1E+20"},
      {0.0001, "0.0001", "0,0001"},
      {0.00001, "1E-05", "1E-05"},
      {1.5e-7, "1.5E-07", "1,5E-07"},
      {1.0 / 3.0, "0.3333333333333333", "0,3333333333333333"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::FormatDouble(c.value, dot), c.dotText);
    EXPECT_EQ(engine::FormatDouble(c.value, comma), c.commaText);
    EXPECT_EQ(engine::ParseDouble(c.dotText, dot), c.value) << c.dotText;
    EXPECT_EQ(engine::ParseDouble(c.commaText, comma), c.value) << c.commaText;
  }
}

TEST(Culture, ParsesNumbersAndRejectsEverythingElse) {
  const Culture dot;
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {" 42 ", 42.0},      {"+1.5", 1.5}, {"-1e3", -1000.0}, {"2.5E-1", 0.25}, {"1,000.5", 1000.5}, {".5", 0.5},
      {"abc", {}},         {"", {}},      {"1.5x", {}},      {"1e", {}},       {"--1", {}},         {"1.2.3", {}},
      {"1e999", HUGE_VAL},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::ParseDouble(c.text, dot), c.value) << c.text;
  EXPECT_TRUE(std::isnan(*engine::ParseDouble("NaN", dot)));
  EXPECT_EQ(engine::ParseDouble("-∞", dot), -HUGE_VAL);
}

TEST(Culture, ParsesInt64) {
  EXPECT_EQ(engine::ParseInt64(" 636188256000000000 "), 636188256000000000LL);
  EXPECT_EQ(engine::ParseInt64("-5"), -5);
  EXPECT_EQ(engine::ParseInt64("+5"), 5);
  EXPECT_EQ(engine::ParseInt64("5.0"), std::nullopt);
  EXPECT_EQ(engine::ParseInt64("99999999999999999999"), std::nullopt);
  EXPECT_EQ(engine::ParseInt64(""), std::nullopt);
}
