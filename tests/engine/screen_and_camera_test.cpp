// The screen as the runtime's cameras and canvas scalers see it, and the scene-loaded event.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/world.h"

namespace {

// The safe area covers the full screen from the origin, so no test here has an inset to allow for.
engine::Screen ScreenOf(int w, int h) {
  engine::Screen s;
  s.width = w;
  s.height = h;
  s.safeArea = {0, 0, static_cast<float>(w), static_cast<float>(h)};
  return s;
}

// The tests read the returned rect without stepping a frame, so the sizes they see come from the
// scaler's own setup inside AddComponent. Mode, reference size and match are set in the callback,
// in time for that first layout.
engine::RectTransform* Canvas(engine::World& world, engine::ScaleMode mode, float match) {
  engine::GameObject* go = world.CreateGameObject("Canvas");
  auto* rect = go->AddComponent<engine::RectTransform>();
  go->AddComponent<engine::Canvas>();
  go->AddComponent<engine::CanvasScaler>([&](engine::CanvasScaler& s) {
    s.uiScaleMode = mode;
    s.referenceResolution = {1080, 1920};
    s.matchWidthOrHeight = match;
  });
  return rect;
}

TEST(CanvasScaler, LaysItsCanvasOutForTheScreenAndAgainWhenTheScreenChanges) {
  engine::World world;
  world.SetScreen(ScreenOf(1080, 2340));
  engine::RectTransform* byHeight = Canvas(world, engine::ScaleMode::ScaleWithScreenSize, 1);
  engine::RectTransform* byWidth = Canvas(world, engine::ScaleMode::ScaleWithScreenSize, 0);
  engine::RectTransform* pixels = Canvas(world, engine::ScaleMode::ConstantPixelSize, 0);
  // Matching height gives a scale of 2340 / 1920 = 1.21875, so the canvas is 1920 units high and
  // 1080 / 1.21875, about 886, wide. Matching width gives a scale of 1 and keeps 1080 by 2340.
  EXPECT_NEAR(byHeight->sizeDelta.x, 1080 * 1920.0f / 2340, 1e-2);
  EXPECT_NEAR(byHeight->sizeDelta.y, 1920, 1e-2);
  EXPECT_NEAR(byHeight->localScale.x, 2340 / 1920.0f, 1e-5);
  EXPECT_NEAR(byWidth->sizeDelta.x, 1080, 1e-2);
  EXPECT_NEAR(byWidth->sizeDelta.y, 2340, 1e-2);
  EXPECT_EQ(pixels->sizeDelta.y, 2340);

  // The phone turns: every scaler lays its canvas out again at once.
  world.SetScreen(ScreenOf(2340, 1080));
  EXPECT_NEAR(byHeight->sizeDelta.y, 1920, 1e-2);
  // The scale is now 1080 / 1920 = 0.5625, which makes the width 2340 / 0.5625 = 4160.
  EXPECT_NEAR(byHeight->sizeDelta.x, 2340 * 1920.0f / 1080, 1e-1);
  EXPECT_NEAR(byWidth->sizeDelta.x, 1080, 1e-2);
  EXPECT_EQ(pixels->sizeDelta.x, 2340);
  // Half way between width and height, on the logarithmic blend.
  engine::RectTransform* half = Canvas(world, engine::ScaleMode::ScaleWithScreenSize, 0.5f);
  // Averaging the logarithms of both ratios is the same as taking the root of their product:
  // sqrt(2.1667 * 0.5625) is about 1.104, so the height is about 978.
  const float scale = std::sqrt((2340 / 1080.0f) * (1080 / 1920.0f));
  EXPECT_NEAR(half->sizeDelta.y, 1080 / scale, 1e-2);
}

TEST(Camera, AspectAndCornersFollowTheScreen) {
  engine::World world;
  engine::GameObject* go = world.CreateGameObject("Main Camera");
  go->AddComponent<engine::Transform>([](engine::Transform& t) { t.position = {1, 2, -10}; });
  auto* camera = go->AddComponent<engine::Camera>([](engine::Camera& c) { c.isMainCamera = true; });
  // isMainCamera is left unset here, so this camera must not be returned as a fallback once the
  // flagged one is disabled.
  world.CreateGameObject("Other")->AddComponent<engine::Camera>();
  EXPECT_EQ(engine::Camera::main(world), camera);
  EXPECT_NEAR(camera->aspect(), 0.5625f, 1e-6);

  const engine::Vector3 topRight = camera->ScreenToWorldPoint({1080, 1920, 0});
  const engine::Vector3 bottomLeft = camera->ScreenToWorldPoint({0, 0, 0});
  // The camera stands at (1, 2) and sees 5 units up and down, so the top edge is at 7. Sideways it
  // sees 5 * 0.5625 = 2.8125, which puts the right edge at 3.8125.
  EXPECT_NEAR(topRight.y, 2 + 5, 1e-5);
  EXPECT_NEAR(bottomLeft.y, 2 - 5, 1e-5);
  EXPECT_NEAR(topRight.x, 1 + 5 * 0.5625f, 1e-5);

  world.SetScreen(ScreenOf(1080, 2340));
  EXPECT_EQ(camera->pixelHeight(), 2340);
  EXPECT_NEAR(camera->aspect(), 1080 / 2340.0f, 1e-6);
  camera->set_enabled(false);
  EXPECT_EQ(engine::Camera::main(world), nullptr);
}

TEST(SceneLoaded, IsRaisedOnceTheSceneIsBuiltAndTheRootsAreTheActiveScenes) {
  engine::World world;
  world.RegisterScene("map", [](engine::World& w) {
    engine::GameObject* root = w.CreateGameObject("MapRoot");
    w.CreateGameObject("Child")->SetParent(root);
  });
  engine::GameObject* kept = world.CreateGameObject("Kept");
  world.DontDestroyOnLoad(kept);
  std::vector<std::string> loads;
  std::vector<std::string> rootsSeen;
  engine::Connection c = world.sceneLoaded.Subscribe([&](const std::string& name) {
    loads.push_back(name);
    // MapRoot can only show up here if the scene's builder has already run. Child has a parent and
    // Kept was moved out of the scene, so neither counts as a root.
    for (engine::GameObject* root : world.ActiveSceneRoots()) rootsSeen.push_back(root->name());
  });
  world.LoadScene("map");
  world.LoadScene("missing");  // not registered: no load, no event
  EXPECT_EQ(loads, std::vector<std::string>{"map"});
  EXPECT_EQ(rootsSeen, std::vector<std::string>{"MapRoot"});
}

}  // namespace
