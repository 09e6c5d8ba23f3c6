// The safe-area mover on the screens phones report: a top bar moves down by the unsafe band at the
// top (estimated on tall screens that report none), once; a full-screen panel covers the safe area.

#include "screen/safe_zone_mover.h"

#include <gtest/gtest.h>

#include "engine/world.h"
#include "screen/game_canvas.h"

namespace {

using engine::ScreenOrientation;

struct Hud {
  engine::RectTransform* bar;
  engine::RectTransform* panel;
  SafeZoneMover* barMover;
  SafeZoneMover* panelMover;
};

// A canvas laid out for 1080 x 1920 matching the height, with a top bar (anchored to the top edge,
// 20 units below it) and a full-screen panel, both with a mover.
Hud BuildHud(engine::World& world) {
  engine::GameObject* canvas = MakeGameCanvas(world, "Canvas");
  engine::GameObject* bar = world.CreateGameObject("TopBar");
  bar->SetParent(canvas);
  auto* barRect = bar->AddComponent<engine::RectTransform>([](engine::RectTransform& r) {
    r.anchorMin = {0, 1};
    r.anchorMax = {1, 1};
    r.anchoredPosition = {7, -20};
  });
  engine::GameObject* panel = world.CreateGameObject("Panel");
  panel->SetParent(canvas);
  auto* panelRect = panel->AddComponent<engine::RectTransform>([](engine::RectTransform& r) {
    r.anchorMin = {0, 0};
    r.anchorMax = {1, 1};
    r.sizeDelta = {0, 0};
  });
  return {barRect, panelRect, bar->AddComponent<SafeZoneMover>(), panel->AddComponent<SafeZoneMover>()};
}

engine::Screen ScreenOf(int w, int h, engine::Rect safe, ScreenOrientation o = ScreenOrientation::Portrait) {
  engine::Screen s;
  s.width = w;
  s.height = h;
  s.safeArea = safe;
  s.orientation = o;
  return s;
}

struct SafeCase {
  const char* name;
  engine::Screen screen;
  float estimate;      // pixels
  float barDown;       // canvas units the top bar moves down
  engine::Vector2 at;  // the panel's position and size
  engine::Vector2 size;
};

TEST(SafeZoneMover, AlignsToTheSafeAreaOfEachScreen) {
  constexpr float k2340 = 1920.0f / 2340.0f;
  // clang-format off
  const SafeCase cases[] = {
      {"9:16, whole screen safe", ScreenOf(1080, 1920, {0, 0, 1080, 1920}), 0, 0, {0, 0}, {1080, 1920}},
      {"tall, whole screen safe: the band is estimated",
       ScreenOf(1080, 2340, {0, 0, 1080, 2340}), 82.368f, 82.368f * k2340, {0, 0}, {1080 * k2340, 1920 - 82.368f * k2340}},
      {"tall with a notch and a bottom inset",
       ScreenOf(1080, 2340, {0, 60, 1080, 2180}), 82.368f, 100 * k2340, {0, 60 * k2340}, {1080 * k2340, 2180 * k2340}},
      // Landscape: the canvas is 1920 high on a 1080 high screen; no top band, the left inset
      // moves the panel right.
      {"landscape with a left inset", ScreenOf(2340, 1080, {90, 0, 2250, 1080}, ScreenOrientation::LandscapeLeft),
       82.368f, 0, {90 * 1920.0f / 1080, 0}, {2340 * 1920.0f / 1080, 1920}},
  };
  // clang-format on
  for (const SafeCase& c : cases) {
    SCOPED_TRACE(c.name);
    engine::World world;
    world.SetScreen(c.screen);
    Hud hud = BuildHud(world);
    world.Step();
    EXPECT_NEAR(hud.barMover->GetOffsetEstimated(), c.estimate, 1e-3);
    EXPECT_NEAR(hud.bar->anchoredPosition.y, -20 - c.barDown, 1e-3);
    EXPECT_EQ(hud.bar->anchoredPosition.x, 7);  // the horizontal position stays
    EXPECT_NEAR(hud.panel->anchoredPosition.x, c.at.x, 1e-3);
    EXPECT_NEAR(hud.panel->anchoredPosition.y, c.at.y, 1e-3);
    EXPECT_NEAR(hud.panel->sizeDelta.x, c.size.x, 1e-2);
    EXPECT_NEAR(hud.panel->sizeDelta.y, c.size.y, 1e-2);
    EXPECT_EQ(hud.panel->anchorMax.x, 0);
    EXPECT_EQ(hud.panel->pivot.y, 0);
  }
}

TEST(SafeZoneMover, TheTallScreenFigures) {
  engine::World world;
  world.SetScreen(ScreenOf(1080, 2340, {0, 0, 1080, 2340}));
  Hud hud = BuildHud(world);
  world.Step();
  EXPECT_NEAR(hud.barMover->screenToRect(), 1920.0f / 2340.0f, 1e-6);
  EXPECT_NEAR(hud.barMover->offsetTop(), 67.58f, 0.01f);
  EXPECT_NEAR(hud.bar->anchoredPosition.y, -20 - 67.58f, 0.01f);
}

TEST(SafeZoneMover, TheTopBarMovesOnceOverTheThreeAlignments) {
  engine::World world;
  world.SetScreen(ScreenOf(1080, 2340, {0, 0, 1080, 2280}));  // a 60 px band at the top
  Hud hud = BuildHud(world);
  EXPECT_EQ(hud.barMover->startOffsetTop, -20);
  const float once = -20 - 60 * 1920.0f / 2340.0f;
  world.Step();  // aligned at start
  EXPECT_NEAR(hud.bar->anchoredPosition.y, once, 1e-3);
  // A bigger band reported later does not move it again, at 1 s or at 3 s.
  world.SetScreen(ScreenOf(1080, 2340, {0, 0, 1080, 2200}));
  world.StepSeconds(1.1);
  EXPECT_NEAR(hud.bar->anchoredPosition.y, once, 1e-3);
  world.StepSeconds(2.1);
  EXPECT_NEAR(hud.bar->anchoredPosition.y, once, 1e-3);
  // The full-screen panel follows the safe area at each alignment.
  EXPECT_NEAR(hud.panel->sizeDelta.y, 2200 * 1920.0f / 2340.0f, 1e-2);
}

TEST(SafeZoneMover, ASafeAreaReportedLateIsTakenByTheLaterAlignments) {
  engine::World world;
  Hud hud = BuildHud(world);
  world.Step();
  EXPECT_EQ(hud.bar->anchoredPosition.y, -20);  // 9:16, whole screen: no move, offset 0
  world.SetScreen(ScreenOf(1080, 1920, {0, 0, 1080, 1860}));
  world.StepSeconds(1.1);
  EXPECT_NEAR(hud.bar->anchoredPosition.y, -80, 1e-3);
  world.StepSeconds(2.1);
  EXPECT_NEAR(hud.bar->anchoredPosition.y, -80, 1e-3);
}

TEST(SafeZoneMover, AMoverDestroyedBeforeItsLaterAlignmentsIsLeftAlone) {
  engine::World world;
  engine::LogCapture log(world.log());
  Hud hud = BuildHud(world);
  world.Step();
  world.Destroy(hud.panelMover->gameObject());
  world.Step();
  world.StepSeconds(3.5);  // the delayed alignments find the mover gone
  for (const engine::LogLine& line : log.lines()) EXPECT_NE(line.level, engine::LogLevel::Error) << line.text;
  EXPECT_EQ(world.FindObjectsOfType<SafeZoneMover>().size(), 1u);
}

}  // namespace
