// The scenario reader over any text: a scenario or a ScenarioError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    sim::ParseScenario(text, "fuzz.json");
  } catch (const sim::ScenarioError&) {
  }
  return 0;
}
