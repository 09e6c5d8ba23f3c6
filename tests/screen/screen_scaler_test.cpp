// The screen scaler: cameras and canvas scalers of the active scene are adapted to screens
// narrower than 9:16, once per object, at start and at every scene load.

#include "screen/screen_scaler.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera.h"
#include "engine/world.h"
#include "screen/game_canvas.h"
#include "screen/screen_scaler_ignore.h"

namespace {

engine::Screen Tall() {
  engine::Screen s;
  s.width = 1080;
  s.height = 2340;
  s.safeArea = {0, 0, 1080, 2340};
  return s;
}

// The game's scene: a main camera of size 5 and a canvas scaler matching the height, under a
// root (the canvas inactive, which the scaler searches too).
void BuildGameScene(engine::World& world) {
  engine::GameObject* root = world.CreateGameObject("SceneRoot");
  engine::GameObject* camera = world.CreateGameObject("Main Camera");
  camera->SetParent(root);
  camera->AddComponent<engine::Camera>([](engine::Camera& c) { c.isMainCamera = true; });
  engine::GameObject* canvas = MakeGameCanvas(world, "Canvas");
  canvas->SetParent(root);
  canvas->SetActive(false);
}

struct Rig {
  engine::World world;
  ScreenScaler* scaler = nullptr;

  explicit Rig(const engine::Screen& screen) {
    world.SetScreen(screen);
    world.RegisterScene("game", BuildGameScene);
    world.RegisterScene("map", BuildGameScene);
    world.LoadScene("game");
    scaler = world.CreateGameObject("ScreenScaler")->AddComponent<ScreenScaler>();
    world.Step();
  }
  // The active scene's camera.
  engine::Camera* camera() { return world.Find("SceneRoot")->FindChild("Main Camera")->GetComponent<engine::Camera>(); }
  engine::CanvasScaler* canvas() { return world.FindObjectOfType<engine::CanvasScaler>(true); }
};

TEST(ScreenScaler, A9By16ScreenChangesNothingAndRecordsNothing) {
  Rig rig(engine::Screen{});
  EXPECT_EQ(rig.camera()->orthographicSize, 5);
  EXPECT_EQ(rig.canvas()->matchWidthOrHeight, 1);
  EXPECT_TRUE(rig.scaler->_listScaled.empty());
}

TEST(ScreenScaler, ATallScreenWidensTheCameraAndMatchesTheCanvasMoreByWidth) {
  Rig rig(Tall());
  EXPECT_NEAR(rig.camera()->aspect(), 0.4615f, 1e-4);
  EXPECT_NEAR(rig.camera()->orthographicSize, 6.094f, 1e-3);
  EXPECT_NEAR(rig.canvas()->matchWidthOrHeight, 0.8205f, 1e-4);
  EXPECT_EQ(rig.scaler->_listScaled.size(), 2u);
  // The canvas is laid out with its new match: less than 1920 units of the height fit.
  const engine::RectTransform* rect = rig.canvas()->GetComponent<engine::RectTransform>();
  EXPECT_NEAR(rect->sizeDelta.y, 2340 / std::pow(2340.0f / 1920, 0.8205f), 0.5);
  EXPECT_EQ(ScreenScaler::instance(), rig.scaler);
}

TEST(ScreenScaler, AnObjectIsScaledOncePerLife) {
  Rig rig(Tall());
  rig.scaler->ScaleAll();
  rig.scaler->ScaleAll();
  EXPECT_NEAR(rig.camera()->orthographicSize, 6.094f, 1e-3);
  // A scene load makes new objects, which are scaled in their turn; the destroyed ones leave the
  // record when it is searched.
  rig.world.LoadScene("map");
  EXPECT_NEAR(rig.camera()->orthographicSize, 6.094f, 1e-3);
  EXPECT_NEAR(rig.canvas()->matchWidthOrHeight, 0.8205f, 1e-4);
  EXPECT_FALSE(rig.scaler->isScaled(nullptr));
  EXPECT_EQ(rig.scaler->_listScaled.size(), 2u);
}

TEST(ScreenScaler, AnIgnoredCameraKeepsItsSize) {
  engine::World world;
  world.SetScreen(Tall());
  world.RegisterScene("game", [](engine::World& w) {
    BuildGameScene(w);
    w.Find("SceneRoot")->FindChild("Main Camera")->AddComponent<ScreenScalerIgnore>();
  });
  world.LoadScene("game");
  world.CreateGameObject("ScreenScaler")->AddComponent<ScreenScaler>();
  world.Step();
  EXPECT_EQ(world.FindObjectOfType<engine::Camera>()->orthographicSize, 5);
  EXPECT_NEAR(world.FindObjectOfType<engine::CanvasScaler>(true)->matchWidthOrHeight, 0.8205f, 1e-4);
}

TEST(ScreenScaler, SceneLoadsScaleOnlyTheActiveScenesRoots) {
  Rig rig(Tall());
  // A camera that survives scene loads, made after the first scaling: never searched.
  engine::GameObject* kept = rig.world.CreateGameObject("KeptCamera");
  auto* keptCamera = kept->AddComponent<engine::Camera>();
  rig.world.DontDestroyOnLoad(kept);
  rig.world.LoadScene("map");
  EXPECT_EQ(keptCamera->orthographicSize, 5);
  EXPECT_NEAR(rig.camera()->orthographicSize, 6.094f, 1e-3);
  // The scaler itself survives the load: it was kept as the registered one.
  EXPECT_EQ(ScreenScaler::instance(), rig.scaler);
}

TEST(ScreenScaler, ASecondScalerDestroysItsOwnObject) {
  Rig rig(Tall());
  engine::Ref<engine::GameObject> second = rig.world.CreateGameObject("Second");
  second->AddComponent<ScreenScaler>();
  rig.world.Step();
  EXPECT_FALSE(second);
  EXPECT_EQ(ScreenScaler::instance(), rig.scaler);
  EXPECT_NEAR(rig.camera()->orthographicSize, 6.094f, 1e-3);  // not scaled a second time
}

}  // namespace
