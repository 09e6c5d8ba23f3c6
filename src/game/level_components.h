#pragma once
// Scene components of the level map and the board that carry no behaviour of their own (they
// exist so that the template's scenes can hold them), and the level counter that keeps one
// instance across scene loads. Main thread only.

#include <string>

#include "engine/component.h"
#include "platform/game_template.h"

class Slot : public engine::Component {
 public:
  std::string id;
};

class SelectLevels : public engine::Component {};

class MapLevelsHelper : public platform::LevelsMap {};

// The first LevelCounter to start becomes THIS and survives scene loads; a later one destroys its
// own object when it starts. THIS and levelsCounted live as long as the process (the World).
class LevelCounter : public engine::Component {
 public:
  static LevelCounter* THIS();
  static int& levelsCounted();

  void Start() override;
};
