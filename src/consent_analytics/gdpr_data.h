#pragma once
// The consent texts: the items of a consent-data document, each a key ("main_text",
// "analytics_text", "ads_text", "links_to_partners"; other keys are kept and ignored) and its text.
//
// The document is a JSON object whose member "data" is an array of objects with the members
// "name" and "text". Members not listed are ignored; a missing member, or null, reads as empty.
// Anything else (not JSON, not UTF-8, not an object, "data" not an array, an item that is not an
// object, a name or text that is not a string) is not a consent document: FromJson raises
// GdprDataError saying why.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class GdprDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct GdprTextItem {
  std::string name;
  std::string text;
  friend bool operator==(const GdprTextItem&, const GdprTextItem&) = default;
};

struct GdprData {
  static constexpr const char* KEY_MAIN_TEXT = "main_text";
  static constexpr const char* KEY_ANALYTICS_TEXT = "analytics_text";
  static constexpr const char* KEY_ADS_TEXT = "ads_text";
  static constexpr const char* KEY_LINKS_TO_PARTNERS = "links_to_partners";

  // In document order.
  std::vector<GdprTextItem> data;

  static GdprData FromJson(std::string_view json);
  // The text of the first item whose name equals `name` exactly; null when there is none.
  const std::string* Find(std::string_view name) const;
};
