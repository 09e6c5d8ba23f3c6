/*
 * Turns a consent-data document into a list of name and text items and looks texts up in it.
 * FromJson checks the structure level by level and gives up at the first fault, so a caller gets a
 * complete list or a GdprDataError.
 */
#include "consent_analytics/gdpr_data.h"

#include <nlohmann/json.hpp>

namespace {

std::string ReadString(const nlohmann::json& item, const char* member, size_t index) {
  const auto found = item.find(member);
  // Absent and null both read as empty; only a value of another type is an error, such as
  // "data[2].text is not a string".
  if (found == item.end() || found->is_null()) return {};
  if (!found->is_string()) {
    throw GdprDataError("data[" + std::to_string(index) + "]." + member + " is not a string");
  }
  return found->get<std::string>();
}

}  // namespace

GdprData GdprData::FromJson(std::string_view json) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(json.begin(), json.end());
  } catch (const nlohmann::json::exception& e) {
    throw GdprDataError(std::string("not a JSON document: ") + e.what());
  }
  if (!document.is_object()) throw GdprDataError("the document is not a JSON object");
  GdprData out;
  const auto items = document.find("data");
  // A document of {} is therefore valid and yields no items, so it raises no error.
  if (items == document.end() || items->is_null()) return out;
  if (!items->is_array()) throw GdprDataError("data is not an array");
  out.data.reserve(items->size());
  for (size_t i = 0; i < items->size(); ++i) {
    const nlohmann::json& item = (*items)[i];
    if (!item.is_object()) throw GdprDataError("data[" + std::to_string(i) + "] is not an object");
    out.data.push_back({ReadString(item, "name", i), ReadString(item, "text", i)});
  }
  return out;
}

// The pointer refers into `data` and is valid only while that list is unchanged.
const std::string* GdprData::Find(std::string_view name) const {
  for (const GdprTextItem& item : data) {
    if (item.name == name) return &item.text;
  }
  return nullptr;
}
