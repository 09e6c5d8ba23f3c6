/*
 * Runs the number formatter and the two number parsers over tables of texts. The first table goes
 * both ways, value to text and back, in a culture with a decimal point and in one with a decimal
 * comma; the later ones only parse. A parser answers with an optional that is empty for text it
 * refuses, while a double out of range still reads, as infinity or zero.
 */
#include "engine/culture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using engine::Culture;

TEST(Culture, FormatsDoublesAsShortestRoundTripText) {
  const Culture dot;
  const Culture comma{",", "."};
  struct Case {
    double value;
    const char* dotText;
    const char* commaText;
  };
  // In these rows plain digits hold from 0.0001 to just under 1e15; past either end the text gets
  // an exponent of at least two digits, so 0.00001 gives 1E-05.
  const Case cases[] = {
      {0.0, "0", "0"},
      {-0.0, "-0", "-0"},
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
    // -0.0 == 0.0 is true, so only the sign bit shows that "-0" kept its sign.
    EXPECT_EQ(std::signbit(*engine::ParseDouble(c.dotText, dot)), std::signbit(c.value)) << c.dotText;
  }
}

TEST(Culture, ParsesNumbersAndRejectsEverythingElse) {
  const Culture dot;
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {" 42 ", 42.0},
      {"+1.5", 1.5},
      {"-1e3", -1000.0},
      {"2.5E-1", 0.25},
      {"1,000.5", 1000.5},
      {".5", 0.5},
      {"abc", {}},
      {"", {}},
      {"1.5x", {}},
      {"1e", {}},
      {"--1", {}},
      {"1.2.3", {}},
      {"1e999", HUGE_VAL},
      {"-1e999", -HUGE_VAL},
      {"1e-999", 0.0},
      {"1e99999999999999999999999", HUGE_VAL},
      {"1e-99999999999999999999999", 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::ParseDouble(c.text, dot), c.value) << c.text;
  // NaN equals nothing, itself included, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(*engine::ParseDouble("NaN", dot)));
  EXPECT_EQ(engine::ParseDouble("-∞", dot), -HUGE_VAL);
}

// Out of range is decided by the value's size, not by the sign of its exponent: a long run of
// zeros moves the decimal point as far as an exponent does.
TEST(Culture, OutOfRangeDoublesReadAsInfinityOrZeroByTheirSize) {
  const Culture dot;
  // 400 places lie beyond a double's range on both sides, about 1e308 upwards and 5e-324
  // downwards.
  const std::string zeros(400, '0');
  struct Case {
    std::string text;
    double value;
  };
  // Zeros and exponent add up: "0.", 400 zeros and a 1 make 1e-401, which e+500 lifts to 1e99;
  // 1e400 with e-500 comes down to 1e-100.
  const Case cases[] = {
      {"0." + zeros + "1", 0.0},          {"-0." + zeros + "1", -0.0},     {"1" + zeros + "e-1", HUGE_VAL},
      {"-1" + zeros + "e-1", -HUGE_VAL},  {"0." + zeros + "1e+500", 1e99}, {"1" + zeros + "e-500", 1e-100},
      {"0." + zeros + "1e999", HUGE_VAL}, {"1" + zeros + "e-999", 0.0},    {"1" + zeros + "." + zeros + "1", HUGE_VAL},
  };
  for (const Case& c : cases) {
    const std::optional<double> value = engine::ParseDouble(c.text, dot);
    ASSERT_TRUE(value.has_value()) << c.text;
    EXPECT_DOUBLE_EQ(*value, c.value) << c.text;
    EXPECT_EQ(std::signbit(*value), std::signbit(c.value)) << c.text;
  }
}

TEST(Culture, ParsesInt64) {
  EXPECT_EQ(engine::ParseInt64(" 636188256000000000 "), 636188256000000000LL);
  EXPECT_EQ(engine::ParseInt64("-5"), -5);
  EXPECT_EQ(engine::ParseInt64("+5"), 5);
  EXPECT_EQ(engine::ParseInt64("5.0"), std::nullopt);
  // Twenty digits exceed the int64 maximum of about 9.22e18: refused, not clamped.
  EXPECT_EQ(engine::ParseInt64("99999999999999999999"), std::nullopt);
  EXPECT_EQ(engine::ParseInt64(""), std::nullopt);
  for (const char* twoSigns : {"+-7", "-+7", "++7", "--7", "+", "-", "+ 7"}) {
    EXPECT_EQ(engine::ParseInt64(twoSigns), std::nullopt) << twoSigns;
  }
}
