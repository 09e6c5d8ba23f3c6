// The scaling companions: the board background by level band, the menu background's size and its
// clamps, the frame rate of the map and game scenes, stored positions by camera size.

#include <gtest/gtest.h>

#include <memory>

#include "engine/camera.h"
#include "engine/world.h"
#include "screen/background.h"
#include "screen/background_scaler.h"
#include "screen/camera_size.h"
#include "screen/ratio_pos.h"
#include "screen/resolution_adjuster.h"
#include "sim/device.h"

namespace {

std::shared_ptr<const engine::Sprite> Picture(const char* name, int w = 1, int h = 1) {
  auto s = std::make_shared<engine::Sprite>();
  s->name = name;
  s->width = w;
  s->height = h;
  return s;
}

// The picture a Background with two bands shows when it is enabled during `level` (0: no level).
std::string PictureAt(int level) {
  sim::DeviceOptions options;
  options.gameTemplate.levelCount = 100;
  sim::Device device(options);
  device.Boot();
  if (level > 0) {
    sim::SimLevelPlan plan;
    plan.level = level;
    EXPECT_TRUE(device.gameTemplate().PlayLevel(plan));
  }
  engine::GameObject* go = device.world().CreateGameObject("Board");
  auto* image = go->AddComponent<engine::Image>([](engine::Image& i) { i.sprite = Picture("scene"); });
  go->AddComponent<Background>([](Background& b) { b.pictures = {Picture("band1"), Picture("band2")}; });
  return image->sprite->name;
}

TEST(Background, ShowsThePictureOfTheLevelsBand) {
  const struct {
    int level;
    const char* picture;
  } cases[] = {{1, "band1"}, {20, "band1"}, {21, "band2"}, {40, "band2"}, {41, "scene"}, {0, "scene"}};
  for (const auto& c : cases) EXPECT_EQ(PictureAt(c.level), c.picture) << "level " << c.level;
}

// A main camera of size 5 at the origin on a 9:16 screen (the world is 10 high: -5 to 5), a canvas
// of 1080 x 1920 units, the background image inside it and the object it aligns to.
struct MenuRig {
  engine::World world;
  engine::GameObject* align = nullptr;
  BackgroundScaler* scaler = nullptr;
  engine::RectTransform* rect = nullptr;

  MenuRig(float alignY, int spriteW, int spriteH) {
    world.CreateGameObject("Main Camera")->AddComponent<engine::Camera>([](engine::Camera& c) {
      c.isMainCamera = true;
    });
    align = world.CreateGameObject("Align");
    align->AddComponent<engine::Transform>([alignY](engine::Transform& t) { t.position = {0, alignY, 0}; });
    engine::GameObject* canvas = world.CreateGameObject("Canvas");
    canvas->AddComponent<engine::RectTransform>();
    canvas->AddComponent<engine::Canvas>();
    canvas->AddComponent<engine::CanvasScaler>();  // one unit per pixel: 1080 x 1920
    engine::GameObject* bg = world.CreateGameObject("Background");
    bg->SetParent(canvas);
    rect = bg->AddComponent<engine::RectTransform>();
    bg->AddComponent<engine::Image>([&](engine::Image& i) { i.sprite = Picture("bg", spriteW, spriteH); });
    scaler = bg->AddComponent<BackgroundScaler>([this](BackgroundScaler& b) {
      b._alignObj = align;
      b.pos = 0.25f;
    });
  }
};

TEST(BackgroundScaler, SizesTheImageSoThatTheObjectSitsAtItsFraction) {
  // The object is at world height -2.5: a quarter of the way up the screen, so the image is as
  // high as the screen's canvas (0.25 / 0.25 x 1920) and keeps the sprite's proportions.
  MenuRig rig(-2.5f, 1000, 1600);
  rig.world.Step();
  EXPECT_EQ(rig.rect->sizeDelta.y, 100);  // the delay has not passed yet
  rig.world.StepSeconds(0.2);
  EXPECT_NEAR(rig.rect->sizeDelta.y, 1920, 1e-2);
  EXPECT_NEAR(rig.rect->sizeDelta.x, 1200, 1e-2);
}

TEST(BackgroundScaler, ClampsTheProportionsToTheCanvasWidth) {
  const struct {
    const char* name;
    int w, h;
    float width;  // of an image 1920 high on a canvas 1080 wide
  } cases[] = {
      {"a wide sprite is held at 1.5 canvas widths", 4000, 1000, 1620},
      {"a narrow sprite is held at half a canvas width", 100, 1000, 540},
  };
  for (const auto& c : cases) {
    MenuRig rig(-2.5f, c.w, c.h);
    rig.scaler->Align();
    EXPECT_NEAR(rig.rect->sizeDelta.x, c.width, 1e-2) << c.name;
    EXPECT_NEAR(rig.rect->sizeDelta.y, 1920, 1e-2) << c.name;
  }
  // The object below the screen's bottom edge: the height is negative, both bounds apply
  // (1.5 W / h is below 0.5 W / h) and the lower one wins.
  MenuRig low(-6, 1, 1);
  low.scaler->Align();
  EXPECT_NEAR(low.rect->sizeDelta.y, -768, 1e-2);
  EXPECT_NEAR(low.rect->sizeDelta.x, 540, 1e-2);
}

TEST(BackgroundScaler, ASceneWithoutItsPiecesIsReportedAndLeftAlone) {
  MenuRig rig(-2.5f, 1000, 1600);
  rig.scaler->_alignObj.reset();
  engine::LogCapture log(rig.world.log());
  rig.scaler->Align();
  EXPECT_EQ(rig.rect->sizeDelta.y, 100);
  EXPECT_TRUE(log.Contains("BackgroundScaler"));
}

TEST(CameraSize, SetsSixtyFramesInTheMapAndGameScenesOnly) {
  for (const char* scene : {"map", "game", "start"}) {
    engine::World world;
    world.RegisterScene(scene, [](engine::World& w) { w.CreateGameObject("Camera")->AddComponent<CameraSize>(); });
    world.LoadScene(scene);
    EXPECT_EQ(world.targetFrameRate(), std::string(scene) == "start" ? -1 : 60) << scene;
  }
}

TEST(ResolutionAdjuster, MovesToTheFirstPositionStoredForTheCamerasSize) {
  engine::World world;
  world.CreateGameObject("Main Camera")->AddComponent<engine::Camera>([](engine::Camera& c) {
    c.isMainCamera = true;
    c.orthographicSize = 6;
  });
  engine::GameObject* matched = world.CreateGameObject("Matched");
  matched->AddComponent<ResolutionAdjuster>([](ResolutionAdjuster& r) {
    r.ratioList = {{5, {1, 1, 0}}, {6, {2, 3, 0}}, {6, {9, 9, 0}}};
  });
  engine::GameObject* unmatched = world.CreateGameObject("Unmatched");
  unmatched->AddComponent<engine::Transform>([](engine::Transform& t) { t.position = {4, 4, 4}; });
  unmatched->AddComponent<ResolutionAdjuster>([](ResolutionAdjuster& r) { r.ratioList = {{6.0001f, {1, 1, 1}}}; });
  world.Step();
  EXPECT_EQ(engine::PositionOf(*matched), (engine::Vector3{2, 3, 0}));
  EXPECT_EQ(engine::PositionOf(*unmatched), (engine::Vector3{4, 4, 4}));
}

TEST(RatioPosScriptable, SavesUnderTheSameObjectOrNameAndLoadsByObject) {
  engine::World world;
  engine::GameObject* a = world.CreateGameObject("A");
  engine::GameObject* b = world.CreateGameObject("B");
  RatioPosScriptable table;

  auto first = std::make_shared<RatioPos>(RatioPos{a, "a", {{5, {1, 0, 0}}}});
  table.Save(first);
  ASSERT_EQ(table.ratioList.size(), 1u);
  EXPECT_EQ(table.ratioList[0], first);  // the caller's own entry is stored

  // The same name under another object replaces the positions of that entry.
  table.Save(std::make_shared<RatioPos>(RatioPos{b, "a", {{6, {2, 0, 0}}, {7, {3, 0, 0}}}}));
  ASSERT_EQ(table.ratioList.size(), 1u);
  ASSERT_EQ(first->ratioList.size(), 2u);
  EXPECT_EQ(first->ratioList[1].cameraSize, 7);

  // Loading goes by the object only; entries without one are never loaded by an object.
  auto other = std::make_shared<RatioPos>(RatioPos{b, "b", {{8, {4, 0, 0}}}});
  table.Save(std::make_shared<RatioPos>(RatioPos{nullptr, "c", {}}));
  table.Save(other);
  EXPECT_EQ(table.ratioList.size(), 3u);
  EXPECT_EQ(table.Load(a), first);
  EXPECT_EQ(table.Load(b), other);
  EXPECT_EQ(table.Load(world.CreateGameObject("C")), nullptr);
}

}  // namespace
