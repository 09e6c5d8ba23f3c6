/*
 * Compares the camera's aspect ratio with the design's and, on narrower screens, enlarges cameras
 * and turns canvas scalers towards matching by width. Awake settles which instance stays, and
 * Start lets that one alone subscribe to scene loads and make the first pass. ScaleAll collects
 * the objects and hands them to ScaleCamera and FitToAspectRatio, which record what they changed
 * in `_listScaled`; without that record a later pass would multiply the change again.
 */
#include "screen/screen_scaler.h"

#include "screen/screen_scaler_ignore.h"

namespace {

struct ScreenScalerState {
  engine::Ref<ScreenScaler> instance;
};

bool Ignored(const engine::Component& c) { return c.GetComponent<ScreenScalerIgnore>() != nullptr; }

}  // namespace

// The registration lives in the World's statics, so the result is null while no World is current.
ScreenScaler* ScreenScaler::instance() {
  engine::World* world = engine::World::Current();
  return world ? world->Statics<ScreenScalerState>().instance.get() : nullptr;
}

void ScreenScaler::Awake() {
  ScreenScalerState& s = world().Statics<ScreenScalerState>();
  if (s.instance && s.instance.get() != this) {
    world().Destroy(gameObject());
    return;
  }
  s.instance = this;
  world().DontDestroyOnLoad(gameObject());
}

void ScreenScaler::Start() {
  if (instance() != this) return;  // a duplicate on its way out
  _sceneLoaded = world().sceneLoaded.Subscribe([this](const std::string&) { ScaleAll(); });
  ScaleAll();
}

void ScreenScaler::ScaleAll() {
  Log("[Scaler]: Scale All");
  std::vector<engine::Camera*> cameras;
  std::vector<engine::CanvasScaler*> scalers;
  for (engine::GameObject* root : world().ActiveSceneRoots()) {
    for (engine::Camera* c : root->GetComponentsInChildren<engine::Camera>(true)) cameras.push_back(c);
    for (engine::CanvasScaler* c : root->GetComponentsInChildren<engine::CanvasScaler>(true)) scalers.push_back(c);
  }
  for (engine::Camera* camera : cameras) {
    if (!Ignored(*camera)) ScaleCamera(*camera);
  }
  for (engine::CanvasScaler* scaler : scalers) {
    if (!Ignored(*scaler)) FitToAspectRatio(*scaler);
  }
}

void ScreenScaler::ScaleCamera(engine::Camera& camera) {
  if (isScaled(camera.gameObject())) return;
  Log("[Scaler]: SCale camera " + camera.name());
  const float aspect = camera.aspect();
  // A screen that is wide enough leaves the camera unrecorded, so the next pass examines it again.
  if (aspect >= aspectRatioOriginal) return;
  // At 1080 x 2400 the aspect is 0.45, so a size of 5 becomes 6.25; size times aspect stays
  // 2.8125, and with it the visible width.
  camera.orthographicSize = camera.orthographicSize * aspectRatioOriginal / aspect;
  _listScaled.emplace_back(camera.gameObject());
}

void ScreenScaler::FitToAspectRatio(engine::CanvasScaler& canvasScaler) {
  if (isScaled(canvasScaler.gameObject())) return;
  Log("[Scaler]: SCale canvasScaler " + canvasScaler.name());
  const engine::Camera* main = engine::Camera::main(world());
  if (!main) {
    world().log().Error("[Scaler]: no main camera to fit " + canvasScaler.name() + " to");
    return;
  }
  const float aspect = main->aspect();
  if (aspect >= aspectRatioOriginal) return;
  // At an aspect of 0.45 a match of 1 becomes 0.8.
  canvasScaler.matchWidthOrHeight = canvasScaler.matchWidthOrHeight * aspect / aspectRatioOriginal;
  canvasScaler.Refresh();  // the canvas takes its new size now, as at the next layout pass
  _listScaled.emplace_back(canvasScaler.gameObject());
}

bool ScreenScaler::isScaled(const engine::GameObject* go) {
  bool found = false;
  // Walking backwards lets an entry be erased without shifting those still to be visited. The loop
  // goes on after a match so that entries of destroyed objects further down are dropped too.
  for (size_t i = _listScaled.size(); i-- > 0;) {
    if (!_listScaled[i]) {
      _listScaled.erase(_listScaled.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (_listScaled[i].get() == go) {
      found = true;
    }
  }
  return found;
}

void ScreenScaler::Log(const std::string& text) {
  if (_isLog) world().log().Info(text);
}
