/*
 * Keeps one LevelCounter per World: Start claims the shared reference or destroys the newcomer's
 * object, while the count lives apart from the instance.
 */
#include "game/level_components.h"

#include "engine/world.h"

namespace {
struct LevelCounterStatics {
  engine::Ref<LevelCounter> instance;
  int levelsCounted = 0;
};
LevelCounterStatics& Statics() { return engine::World::Current()->Statics<LevelCounterStatics>(); }
}  // namespace

LevelCounter* LevelCounter::THIS() { return Statics().instance.get(); }

int& LevelCounter::levelsCounted() { return Statics().levelsCounted; }

void LevelCounter::Start() {
  LevelCounterStatics& s = Statics();
  // An instance that starts again finds itself here and is left alone.
  if (!s.instance) {
    s.instance = this;
    world().DontDestroyOnLoad(gameObject());
  } else if (s.instance.get() != this) {
    world().Destroy(gameObject());
  }
}
