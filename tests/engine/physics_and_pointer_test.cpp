// The runtime's pieces for the board's input: fixed steps that a frame without fixed work passes
// in one move, 2D ray casts against box colliders, the orthographic camera's screen ray, the
// event system's "pointer over a user-interface element" test, and the mouse simulated from
// touches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/camera.h"
#include "engine/event_system.h"
#include "engine/physics2d.h"
#include "engine/transform.h"
#include "engine/ui.h"
#include "engine/world.h"

namespace {

class FixedCounter : public engine::Component {
 public:
  int steps = 0;
  engine::Task Count() {
    for (;;) {
      co_await engine::WaitForFixedUpdate();
      ++steps;
    }
  }
};

TEST(FixedSteps, WorkArrivingAfterIdleFramesGetsOneStepPerIntervalAndNoBurst) {
  engine::World world;
  world.StepSeconds(10);  // no fixed work: the steps pass without running anything
  auto* counter = world.CreateGameObject("c")->AddComponent<FixedCounter>();
  counter->StartCoroutine(counter->Count());
  world.StepSeconds(1);
  // 50 steps of 0.02 s in one second; a backlog of the idle ten seconds would give 550.
  EXPECT_NEAR(counter->steps, 50, 1);
}

engine::GameObject* Box(engine::World& world, const char* name, float x, float y, float w, float h) {
  engine::GameObject* go = world.CreateGameObject(name);
  go->AddComponent<engine::Transform>()->position = {x, y, 0};
  go->AddComponent<engine::BoxCollider2D>([&](engine::BoxCollider2D& b) { b.size = {w, h}; });
  return go;
}

std::vector<std::string> Names(const std::vector<engine::RaycastHit2D>& hits) {
  std::vector<std::string> names;
  for (const auto& hit : hits) names.push_back(hit.gameObject->name());
  return names;
}

TEST(Physics2D, RaycastAllFindsTheBoxesAlongTheRayNearestFirst) {
  engine::World world;
  Box(world, "far", 6, 0, 2, 2);
  Box(world, "near", 3, 0, 2, 2);
  Box(world, "aside", 3, 5, 2, 2);
  engine::GameObject* off = Box(world, "inactive", 4, 0, 1, 1);
  off->SetActive(false);
  Box(world, "disabled", 4.5f, 0, 1, 1)->GetComponent<engine::BoxCollider2D>()->set_enabled(false);

  const auto hits = engine::Physics2D::RaycastAll(world, {0, 0}, {2, 0});
  EXPECT_EQ(Names(hits), (std::vector<std::string>{"near", "far"}));
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_FLOAT_EQ(hits[0].distance, 2);
  EXPECT_FLOAT_EQ(hits[0].point.x, 2);
  EXPECT_EQ(Names(engine::Physics2D::RaycastAll(world, {0, 0}, {1, 0}, 4.5f)), (std::vector<std::string>{"near"}));
  EXPECT_TRUE(engine::Physics2D::RaycastAll(world, {0, 0}, {-1, 0}).empty());
  // A zero direction asks which boxes hold the point.
  EXPECT_EQ(Names(engine::Physics2D::RaycastAll(world, {3.5f, 5.5f}, {0, 0})), (std::vector<std::string>{"aside"}));
  EXPECT_TRUE(engine::Physics2D::RaycastAll(world, {0, 0}, {0, 0}).empty());
}

TEST(Camera, ScreenPointToRayMapsTheScreenOntoTheCameraView) {
  engine::World world;
  world.screen().width = 1000;
  world.screen().height = 2000;
  engine::GameObject* go = world.CreateGameObject("Main Camera");
  go->AddComponent<engine::Transform>()->position = {1, 2, -10};
  go->AddComponent<engine::Camera>()->isMainCamera = true;
  const engine::Camera* camera = engine::Camera::main(world);
  ASSERT_NE(camera, nullptr);
  const engine::Ray centre = camera->ScreenPointToRay({500, 1000});
  EXPECT_EQ(centre.origin, (engine::Vector3{1, 2, -10}));
  const engine::Ray corner = camera->ScreenPointToRay({1000, 0});
  EXPECT_FLOAT_EQ(corner.origin.x, 1 + 2.5f);  // half height 5, half width 5 * 1000 / 2000
  EXPECT_FLOAT_EQ(corner.origin.y, 2 - 5.0f);
  EXPECT_EQ(corner.direction, (engine::Vector3{0, 0, 1}));
  go->GetComponent<engine::Camera>()->isMainCamera = false;
  EXPECT_EQ(engine::Camera::main(world), nullptr);
}

// A 1080 x 1920 screen with one overlay canvas and a 200 x 100 button image centred 300 px above
// the bottom edge: it covers x 440..640, y 250..350.
struct UiScene {
  engine::World world;
  engine::GameObject* canvas = world.CreateGameObject("Canvas");
  engine::GameObject* button = world.CreateGameObject("Button");
  engine::Image* image = nullptr;
  UiScene() {
    canvas->AddComponent<engine::Canvas>();
    button->SetParent(canvas);
    button->AddComponent<engine::RectTransform>([](engine::RectTransform& rt) {
      rt.anchorMin = rt.anchorMax = {0.5f, 0};
      rt.anchoredPosition = {0, 300};
      rt.sizeDelta = {200, 100};
    });
    image = button->AddComponent<engine::Image>();
  }
  bool Over(float x, float y) {
    world.input().mousePosition = {x, y};
    return engine::EventSystem::IsPointerOverGameObject(world);
  }
};

TEST(EventSystem, APointerIsOverAnElementOnlyInsideAnActiveRaycastTarget) {
  UiScene ui;
  EXPECT_TRUE(ui.Over(540, 300));
  EXPECT_TRUE(ui.Over(441, 251));
  EXPECT_FALSE(ui.Over(439, 300));
  EXPECT_FALSE(ui.Over(540, 351));

  ui.image->raycastTarget = false;
  EXPECT_FALSE(ui.Over(540, 300));
  ui.image->raycastTarget = true;
  auto* group = ui.canvas->AddComponent<engine::CanvasGroup>();
  group->blocksRaycasts = false;
  EXPECT_FALSE(ui.Over(540, 300));
  group->blocksRaycasts = true;
  ui.button->SetActive(false);
  EXPECT_FALSE(ui.Over(540, 300));
  ui.button->SetActive(true);
  ui.canvas->GetComponent<engine::Canvas>()->renderMode = engine::RenderMode::WorldSpace;
  EXPECT_FALSE(ui.Over(540, 300));
}

TEST(EventSystem, CanvasScalerUnitsAndTouchFingersAreHonoured) {
  UiScene ui;
  // Reference 540 x 960 on a 1080 x 1920 screen: every canvas unit is two pixels, so the button
  // covers x 340..740, y 500..700.
  ui.canvas->AddComponent<engine::CanvasScaler>([](engine::CanvasScaler& s) {
    s.uiScaleMode = engine::ScaleMode::ScaleWithScreenSize;
    s.referenceResolution = {540, 960};
  });
  EXPECT_TRUE(ui.Over(350, 690));
  EXPECT_FALSE(ui.Over(540, 300));

  ui.world.input().mousePosition = {0, 0};
  ui.world.input().touches = {{3, {540, 600}, engine::TouchPhase::Began}};
  EXPECT_TRUE(engine::EventSystem::IsPointerOverGameObject(ui.world, 3));
  EXPECT_FALSE(engine::EventSystem::IsPointerOverGameObject(ui.world, 4));
  EXPECT_FALSE(engine::EventSystem::IsPointerOverGameObject(ui.world));
}

TEST(Input, TouchesDriveTheMouseOnlyWhenSimulated) {
  engine::Input input;
  input.SetTouches({{0, {10, 20}, engine::TouchPhase::Began}});
  EXPECT_FALSE(input.GetMouseButtonDown(0));

  input.simulateMouseWithTouches = true;
  input.SetTouches({{0, {10, 20}, engine::TouchPhase::Began}, {1, {90, 90}, engine::TouchPhase::Began}});
  EXPECT_TRUE(input.GetMouseButtonDown(0));
  EXPECT_TRUE(input.GetMouseButton(0));
  EXPECT_FLOAT_EQ(input.mousePosition.x, 10);
  input.EndFrame();
  input.SetTouches({{0, {30, 40}, engine::TouchPhase::Moved}});
  EXPECT_FALSE(input.GetMouseButtonDown(0));
  EXPECT_TRUE(input.GetMouseButton(0));
  EXPECT_FLOAT_EQ(input.mousePosition.y, 40);
  input.SetTouches({{0, {30, 40}, engine::TouchPhase::Ended}});
  EXPECT_TRUE(input.GetMouseButtonUp(0));
  EXPECT_FALSE(input.GetMouseButton(0));
}

}  // namespace
