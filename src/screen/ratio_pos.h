#pragma once
// Stored positions of scene objects for particular camera sizes, kept by the authoring tools in a
// settings asset (RatioPosScriptable) and read by ResolutionAdjuster. Entries of the asset are
// shared: Save may store the caller's own entry.

#include <memory>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/object.h"
#include "engine/resources.h"

struct RatioPosElement {
  float cameraSize = 0;  // an orthographic camera size
  engine::Vector3 pos;   // a world position
};

struct RatioPos {
  engine::Ref<engine::GameObject> gameObject;
  std::string name;
  std::vector<RatioPosElement> ratioList;
};

class RatioPosScriptable : public engine::Asset {
 public:
  std::vector<std::shared_ptr<RatioPos>> ratioList;

  // Stores `ratioPos`'s positions under the first entry of the same object or the same name,
  // appending `ratioPos` itself when there is none; the entry gets a copy of the list.
  void Save(const std::shared_ptr<RatioPos>& ratioPos);
  // The first entry of `gameObject`, or null.
  std::shared_ptr<RatioPos> Load(const engine::GameObject* gameObject) const;
};
