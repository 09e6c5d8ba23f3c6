/*
 * Reads a variants file into named copies of a base scenario, each with its own changes applied.
 * ParseVariants walks the list and checks that names are unique; ReadVariant copies the base and
 * applies remote values, then the scene, then the caps, so a later step wins over an earlier one
 * for the same setting. Each JSON object gets its own FieldReader, whose Finish is called once its
 * known fields have been read.
 */
#include "sim/fleet_variants.h"

#include <limits>
#include <set>

#include "sim/json_doc.h"

namespace sim {

namespace {

constexpr const char* kCapsComponent = "AdNetworksManagerCap";
constexpr const char* kCapPrefix = "adShowCap_";

// A name that reads the same in the text report, in JSON and on a command line.
bool PlainName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (const char c : name) {
    const bool plain =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
    if (!plain) return false;
  }
  return true;
}

// Every launch reads its remote configuration from its own copy of the services.
void SetRemoteValue(Scenario& s, const std::string& key, const std::string& value) {
  s.device.analytics.remoteValues[key] = value;
  for (LaunchPlan& launch : s.launches) launch.services.analytics.remoteValues[key] = value;
}

// Turns {"units": {"x": 2}} into the remote value "adShowCap_x" = "2". The caps are gathered first
// and written at the end, after the component switch is settled.
void ReadCaps(FieldReader& r, Scenario& s) {
  std::map<std::string, std::string> caps;
  if (const JsonValue* units = r.Object("units")) {
    FieldReader byId(*units, r.PathOf("units"), r.source());
    for (const auto& [id, value] : units->object()) {
      if (id.empty()) byId.Fail(value, id, "a unit id must not be empty");
      // The id comes from this very object, so the field is present and the result can be
      // dereferenced below.
      const std::optional<int64_t> cap = byId.Integer(id, 0, std::numeric_limits<int32_t>::max());
      caps[kCapPrefix + id] = std::to_string(*cap);
    }
    byId.Finish();
  }
  // Caps given turn the component on unless the variant says otherwise; without either the
  // scenario's choice stands.
  if (const std::optional<bool> component = r.Bool("component")) {
    s.device.scene.components[kCapsComponent] = *component;
  } else if (r.Has("units")) {
    s.device.scene.components[kCapsComponent] = true;
  }
  for (const auto& [key, value] : caps) SetRemoteValue(s, key, value);
}

Variant ReadVariant(FieldReader& r, const JsonValue& at, const Scenario& base) {
  Variant v;
  const std::optional<std::string> name = r.String("name");
  if (!name) r.Fail(at, "name", "every variant needs a name");
  if (!PlainName(*name)) {
    r.Fail(*r.Value("name"), "name", "a name is 1 to 64 letters, digits, '_', '-' or '.', not \"" + *name + "\"");
  }
  v.name = *name;
  // The base has to be copied before any change is made, as this assignment replaces the whole
  // scenario.
  v.scenario = base;
  std::map<std::string, std::string> remote;
  // Read into a map of its own first, because SetRemoteValue must write each pair to the device
  // and to every launch.
  ReadRemoteValues(r, "remoteValues", remote);
  for (const auto& [key, value] : remote) SetRemoteValue(v.scenario, key, value);
  if (const JsonValue* scene = r.Object("scene")) {
    FieldReader f(*scene, r.PathOf("scene"), r.source());
    ReadSceneFields(f, v.scenario);
    f.Finish();
  }
  if (const JsonValue* caps = r.Object("caps")) {
    FieldReader f(*caps, r.PathOf("caps"), r.source());
    ReadCaps(f, v.scenario);
    f.Finish();
  }
  return v;
}

}  // namespace

std::vector<Variant> ParseVariants(std::string_view text, const std::string& source, const Scenario& base) {
  try {
    const JsonValue root = ParseJson(text, source);
    FieldReader r(root, "", source);
    const JsonValue* list = r.Array("variants");
    if (!list) r.Fail(root, "variants", "a variants file needs a \"variants\" list");
    if (list->array().empty()) r.Fail(*list, "variants", "the list must not be empty");
    if (list->array().size() > kMaxVariants) {
      r.Fail(*list, "variants", "at most " + std::to_string(kMaxVariants) + " variants");
    }
    std::vector<Variant> variants;
    std::set<std::string> names;
    for (size_t i = 0; i < list->array().size(); ++i) {
      const JsonValue& at = list->array()[i];
      FieldReader f(at, r.PathOf("variants", i), source);
      Variant v = ReadVariant(f, at, base);
      f.Finish();
      // insert reports false for a name already seen, so the second of two equal names is the one
      // the error points at.
      if (!names.insert(v.name).second) f.Fail(*f.Value("name"), "name", "the name \"" + v.name + "\" is taken");
      variants.push_back(std::move(v));
    }
    r.Finish();
    return variants;
  } catch (const JsonError& e) {
    throw ScenarioError(e.source, e.line, e.path, e.message);
  }
}

std::vector<Variant> LoadVariantsFile(const std::string& path, const Scenario& base) {
  return ParseVariants(ReadScenarioFileText(path), path, base);
}

std::vector<Variant> BaseVariant(const Scenario& base) { return {Variant{"base", base}}; }

}  // namespace sim
