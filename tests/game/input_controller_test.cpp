// The board's input: presses that start or end over the user interface, the swap button's tap
// against a hold, and the small components of the menus (back key, self-destroying effect,
// cached resource loads, shop element).

#include "game/input_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/camera.h"
#include "engine/transform.h"
#include "game/small_components.h"
#include "game/swap_buttons.h"
#include "sim/device.h"

namespace {

// A 1080 x 1920 screen; the main camera at the origin shows y -5..5 and x -2.8125..2.8125. A
// user-interface button covers the screen's bottom 200 pixels; the swap button, a 1 x 1 collider
// named "Change", sits at world (0, 0), the screen's centre.
struct Board {
  // Declared before the world reference, which is bound to this device's world.
  sim::Device device;
  engine::World& world = device.world();
  InputController* input = nullptr;
  engine::GameObject* swap = nullptr;

  Board() {
    engine::GameObject* camera = world.CreateGameObject("Main Camera");
    camera->AddComponent<engine::Transform>()->position = {0, 0, -10};
    camera->AddComponent<engine::Camera>()->isMainCamera = true;
    engine::GameObject* canvas = world.CreateGameObject("Canvas");
    canvas->AddComponent<engine::Canvas>();
    engine::GameObject* button = world.CreateGameObject("MenuButton");
    button->SetParent(canvas);
    button->AddComponent<engine::RectTransform>([](engine::RectTransform& rt) {
      // Anchored to both bottom corners with its pivot on the lower edge, so the strip spans the
      // full width and reaches from y 0 to y 200.
      rt.anchorMin = {0, 0};
      rt.anchorMax = {1, 0};
      rt.pivot = {0.5f, 0};
      rt.sizeDelta = {0, 200};
    });
    button->AddComponent<engine::Image>();
    input = world.CreateGameObject("InputController")->AddComponent<InputController>();
    swap = world.CreateGameObject("Change");
    swap->AddComponent<engine::Transform>();
    swap->AddComponent<engine::BoxCollider2D>();
    swap->AddComponent<ButtonMy>();
    // Runs the components' first frame before a test presses anything.
    world.Step();
  }

  // Screen points in pixels. The camera shows 10 units on 1920 pixels, so 192 pixels make a unit:
  // the swap button covers y 864 to 1056 around 960, and kBoard at 1500 lies about 2.8 units above
  // the centre, clear of both the button and the strip.
  static constexpr engine::Vector2 kBoard{540, 1500};
  static constexpr engine::Vector2 kUi{540, 100};
  static constexpr engine::Vector2 kSwap{540, 960};

  // Position and button are set before the step, because the components read them during that
  // frame.
  void Down(engine::Vector2 at) {
    world.input().mousePosition = at;
    world.input().PressMouse(0);
    world.Step();
  }
  void Up(engine::Vector2 at) {
    world.input().mousePosition = at;
    world.input().ReleaseMouse(0);
    world.Step();
  }
};

TEST(InputController, ATapOnTheUserInterfaceFiresNothing) {
  Board b;
  b.Down(Board::kUi);
  EXPECT_FALSE(b.input->isButtonDown());
  EXPECT_FALSE(b.input->isPressed());
  // The release is also dropped, since the press it ends never counted.
  b.Up(Board::kUi);
  EXPECT_FALSE(b.input->isButtonUp());
}

TEST(InputController, APressOnTheBoardIsDownHeldAndUpEachForItsFrame) {
  Board b;
  b.Down(Board::kBoard);
  EXPECT_TRUE(b.input->isButtonDown());
  EXPECT_TRUE(b.input->isPressed());
  // The down flag lasts a single frame, while the held flag stays until the release.
  b.world.Step();
  EXPECT_FALSE(b.input->isButtonDown());
  EXPECT_TRUE(b.input->isPressed());
  b.Up(Board::kBoard);
  EXPECT_TRUE(b.input->isButtonUp());
  EXPECT_FALSE(b.input->isPressed());
  b.world.Step();
  EXPECT_FALSE(b.input->isButtonUp());
}

TEST(InputController, APressEndingOverTheUserInterfaceClearsWithoutUp) {
  Board b;
  b.Down(Board::kBoard);
  // The hold has to end here or the controller would stay pressed, but no up is reported, so the
  // board does not act on it.
  b.Up(Board::kUi);
  EXPECT_FALSE(b.input->isPressed());
  EXPECT_FALSE(b.input->isButtonUp());
}

TEST(InputController, TouchesAreReadThroughTheSimulatedMouse) {
  Board b;
  EXPECT_TRUE(b.world.input().simulateMouseWithTouches);
  EXPECT_EQ(InputController::instance(), b.input);  // found by the singleton's lookup
  b.world.input().SetTouches({{7, Board::kUi, engine::TouchPhase::Began}});
  b.world.Step();
  EXPECT_FALSE(b.input->isPressed());
  EXPECT_TRUE(b.input->isOverlapUI());
  // The first touch has to end before another begins, so that the simulated mouse is released and
  // can be pressed again.
  b.world.input().SetTouches({{7, Board::kUi, engine::TouchPhase::Ended}});
  b.world.Step();
  b.world.input().SetTouches({{8, Board::kBoard, engine::TouchPhase::Began}});
  b.world.Step();
  EXPECT_TRUE(b.input->isButtonDown());
}

struct SwapCase {
  const char* name;
  double hold;  // seconds between press and release on the button
  platform::GameStatus status;
  const char* objectName;
  int swaps;
};

// Lets GoogleTest print a case by its name in failure messages.
void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class SwapButton : public testing::TestWithParam<SwapCase> {};

TEST_P(SwapButton, SwapsOnATapWhilePlayingOnly) {
  const SwapCase& c = GetParam();
  Board b;
  b.swap->set_name(c.objectName);
  b.device.gameTemplate().SetGameStatus(c.status);
  b.Down(Board::kSwap);
  // The touch is noted in every case, whatever the status or the object's name; those decide only
  // whether a swap follows.
  EXPECT_TRUE(b.input->isTouchedSwap);
  // Down has already used one frame of 1/60 second, so that is taken off the hold: a tap of 0.1
  // waits about 0.083 here.
  b.world.StepSeconds(c.hold - 1.0 / 60);
  b.Up(Board::kSwap);
  EXPECT_EQ(b.device.gameTemplate().swaps(), c.swaps);
  EXPECT_FALSE(b.swap->GetComponent<ButtonMy>()->isPressed);
  EXPECT_FALSE(b.input->isTouchedSwap);  // no press held any more
}

// Each case after the first changes one thing about the tap: its length, the game status or the
// button's name. The limit between tap and hold lies between 0.1 and 0.3 seconds.
INSTANTIATE_TEST_SUITE_P(Cases, SwapButton,
                         testing::Values(SwapCase{"tap", 0.1, platform::GameStatus::Playing, "Change", 1},
                                         SwapCase{"hold", 0.3, platform::GameStatus::Playing, "Change", 0},
                                         SwapCase{"tapOnTheMap", 0.1, platform::GameStatus::Map, "Change", 0},
                                         SwapCase{"otherButton", 0.1, platform::GameStatus::Playing, "Other", 0}),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(SwapButtonTest, AReleaseAwayFromTheButtonDoesNotSwap) {
  Board b;
  b.device.gameTemplate().SetGameStatus(platform::GameStatus::Playing);
  b.Down(Board::kSwap);
  b.Up(Board::kBoard);
  EXPECT_EQ(b.device.gameTemplate().swaps(), 0);
}

// Counts the requests to close instead of closing anything.
struct MenuRecorder : platform::MenuAnimationController {
  int closes = 0;
  void CloseMenu() override { ++closes; }
};

TEST(BackButton, HoldingTheBackKeyAsksEveryFrameOnAndroidOnly) {
  for (const engine::RuntimePlatform platform :
       {engine::RuntimePlatform::Android, engine::RuntimePlatform::LinuxPlayer}) {
    engine::World world;
    // Set before the button is created, so the component finds the right platform from its first
    // frame.
    world.application().platform = platform;
    MenuRecorder* menu = world.CreateGameObject("Menu")->AddComponent<MenuRecorder>();
    world.CreateGameObject("Back")->AddComponent<BackButton>([&](BackButton& b) { b.manager = menu; });
    world.Step();
    world.input().PressKey(engine::Input::kBackKey);
    world.RunFrames(30);  // half a second
    world.input().ReleaseKey(engine::Input::kBackKey);
    world.RunFrames(5);
    // One request for each of the 30 frames held; the five frames after the release add none.
    EXPECT_EQ(menu->closes, platform == engine::RuntimePlatform::Android ? 30 : 0);
  }
}

TEST(AutoDestroy, TheObjectGoesAfterItsSeconds) {
  engine::World world;
  // A Ref turns false once its object is destroyed, so it can be tested afterwards where a plain
  // pointer could not.
  engine::Ref<engine::GameObject> effect =
      world.CreateGameObject("Effect")->AddComponent<AutoDestroy>([](AutoDestroy& a) { a.sec = 0.5f; })->gameObject();
  world.StepSeconds(0.45);
  EXPECT_TRUE(effect);
  // Brings the total to 0.55 seconds, just past the 0.5 set.
  world.StepSeconds(0.1);
  EXPECT_FALSE(effect);
}

struct Sound : engine::Asset {};

TEST(ResourcesCachedLoader, EachPathIsLookedUpOnceEvenWhenNothingIsThere) {
  engine::World world;
  auto ball = std::make_shared<Sound>();
  world.resources().Add("Balls/red", ball);
  EXPECT_EQ(ResourcesCachedLoader::Load("Balls/missing"), nullptr);
  EXPECT_EQ(ResourcesCachedLoader::Load("Balls/missing"), nullptr);
  EXPECT_EQ(world.resources().lookups(), 1);
  // Added after the miss was stored, so a loader that looked again would now find it.
  world.resources().Add("Balls/missing", std::make_shared<Sound>());
  EXPECT_EQ(ResourcesCachedLoader::Load("Balls/missing"), nullptr);  // the stored miss
  EXPECT_EQ(ResourcesCachedLoader::Load("Balls/red"), ball);
  EXPECT_EQ(ResourcesCachedLoader::Load("Balls/red"), ball);
  // One lookup for the missing path and one for the red ball, though the loader was called five
  // times.
  EXPECT_EQ(world.resources().lookups(), 2);
}

TEST(ShopElement, ItsBuyButtonPlaysTheClickAndTheCoins) {
  sim::Device device;
  engine::World& world = device.world();
  engine::Button* buy = world.CreateGameObject("Buy")->AddComponent<engine::Button>();
  world.CreateGameObject("Product")->AddComponent<ShopElement>([&](ShopElement& s) { s._buttonBuy = buy; });
  // Clicked without a step in between, so the element must have connected to the button as soon as
  // it was added.
  buy->Click();
  EXPECT_EQ(device.gameTemplate().played(), (std::vector<std::string>{"click", "coins"}));
}

}  // namespace
