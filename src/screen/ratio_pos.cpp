/*
 * Finds entries by linear search, so the first match counts both for saving and for loading.
 */
#include "screen/ratio_pos.h"

#include <algorithm>

#include "foundation/collection_extensions.h"

void RatioPosScriptable::Save(const std::shared_ptr<RatioPos>& ratioPos) {
  auto it = std::find_if(ratioList.begin(), ratioList.end(), [&](const std::shared_ptr<RatioPos>& e) {
    // Either match is enough, so a renamed object still finds its entry.
    return e->gameObject == ratioPos->gameObject || e->name == ratioPos->name;
  });
  std::shared_ptr<RatioPos> entry = ratioPos;
  if (it == ratioList.end()) {
    ratioList.push_back(ratioPos);
  } else {
    // A matched entry keeps its own object and name; just its positions are replaced.
    entry = *it;
  }
  entry->ratioList = CollectionExtensions::Clone(ratioPos->ratioList);
}

std::shared_ptr<RatioPos> RatioPosScriptable::Load(const engine::GameObject* gameObject) const {
  for (const std::shared_ptr<RatioPos>& e : ratioList) {
    if (e->gameObject.get() == gameObject) return e;
  }
  return nullptr;
}
