#pragma once
// Bad scenario texts and the error each must give: the field's path, its line and a part of the
// message, for the tables of parse errors.

#include <gtest/gtest.h>

#include <string>

#include "sim/scenario.h"

namespace testing_support {

struct BadScenario {
  const char* name;
  const char* text;
  int line;
  const char* path;
  const char* message;  // a part of the message
};

// Parses `c.text` as "bad.json" and checks the error it raises.
inline void ExpectScenarioError(const BadScenario& c) {
  try {
    sim::ParseScenario(c.text, "bad.json");
    ADD_FAILURE() << "parsed: " << c.text;
  } catch (const sim::ScenarioError& e) {
    EXPECT_EQ(e.line(), c.line) << e.what();
    EXPECT_EQ(e.path(), c.path) << e.what();
    EXPECT_NE(e.message().find(c.message), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("bad.json:" + std::to_string(c.line) + ":", 0), 0u) << e.what();
  }
}

}  // namespace testing_support
