// The consent document over any body: items or a GdprDataError; Find gives the first item of a name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "consent_analytics/gdpr_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  GdprData document;
  try {
    document = GdprData::FromJson(json);
  } catch (const GdprDataError&) {
    return 0;
  }
  for (size_t i = 0; i < document.data.size(); ++i) {
    const std::string* found = document.Find(document.data[i].name);
    if (found == nullptr) std::abort();
    // The first item of that name.
    for (size_t j = 0; j < document.data.size(); ++j) {
      if (document.data[j].name == document.data[i].name) {
        if (found != &document.data[j].text) std::abort();
        break;
      }
    }
  }
  return 0;
}
