#pragma once
// Adapts scenes laid out for a 9:16 portrait screen to narrower (taller) screens: every
// orthographic camera gets a larger size, so that the visible width stays that of a 9:16 screen,
// and every canvas scaler matches more by width. Once per object: a scaled object is recorded and
// never scaled again while it exists. Objects carrying ScreenScalerIgnore are left alone.
//
// It scales the active scene when it starts and again after every scene load, searching only the
// active scene's root objects and their descendants (inactive ones included), never the objects
// that survive scene loads. One per process: a second one destroys its own object. Main thread.

#include <vector>

#include "engine/camera.h"
#include "engine/event.h"
#include "engine/ui.h"
#include "engine/world.h"

class ScreenScaler : public engine::Component {
 public:
  // The registered scaler, or null.
  static ScreenScaler* instance();

  // The design aspect ratio, width divided by height.
  float aspectRatioOriginal = 0.5625f;
  bool _isLog = false;
  // Objects already scaled; entries of destroyed objects are dropped when the list is searched.
  std::vector<engine::Ref<engine::GameObject>> _listScaled;

  void Awake() override;
  void Start() override;

  void ScaleAll();
  void ScaleCamera(engine::Camera& camera);
  void FitToAspectRatio(engine::CanvasScaler& canvasScaler);
  bool isScaled(const engine::GameObject* go);

 private:
  void Log(const std::string& text);

  engine::Connection _sceneLoaded;
};
