// The phone's screen during a run: a scenario's screen changes reach the runtime on time (every
// canvas laid out again, the cameras' aspect), carry over to later launches, and the summary shows
// what the screen adaptation made of the scene.

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "engine/camera.h"
#include "sim/scenario.h"
#include "sim/scenario_runner.h"
#include "sim/session_report.h"

namespace {

namespace ev = sim::ev;

constexpr const char* kTurned = R"({
  "device": {
    "screen": {"width": 1080, "height": 2340, "safeArea": {"height": 2240}},
    "screenChanges": [
      {"at": 5, "width": 2340, "height": 1080, "orientation": "landscape_left"},
      {"at": 9, "dpi": 300},
    ],
  },
  "run": {"tailSeconds": 0},
  "player": {"actions": [{"wait": 7}, {"quit": true}, {"launch": 1}, {"wait": 4}]},
})";

TEST(ScreenChanges, ReachTheRuntimeOnTimeAndCarryOverToTheNextLaunch) {
  sim::Scenario scenario = sim::ParseScenario(kTurned, "turned.json");
  ASSERT_EQ(scenario.screenChanges.size(), 2u);
  // Each change starts from the one before: the second keeps the landscape screen.
  EXPECT_EQ(scenario.screenChanges[1].screen.width, 2340);
  EXPECT_EQ(scenario.screenChanges[1].screen.orientation, engine::ScreenOrientation::LandscapeLeft);

  std::vector<sim::SessionEvent> changes;
  sim::RunOptions options;
  options.prefsStore = sim::PrefsStore::Memory;
  options.onEvent = [&](const sim::SessionEvent& e) {
    if (e.category == ev::kScreen) changes.push_back(e);
  };
  bool secondLaunchChecked = false;
  options.onLaunchEnded = [&](sim::Device& device, int n) {
    if (n != 2) return;
    engine::World& w = device.world();
    // The second launch boots with the phone as it is: landscape, 300 dpi.
    EXPECT_EQ(w.screen().width, 2340);
    EXPECT_EQ(w.screen().dpi, 300);
    EXPECT_NEAR(engine::Camera::main(w)->aspect(), 2340 / 1080.0f, 1e-5);
    secondLaunchChecked = true;
  };
  sim::ScenarioRunner runner(std::move(scenario), options);
  const sim::SessionReport report = runner.Run();
  EXPECT_TRUE(secondLaunchChecked);

  ASSERT_EQ(changes.size(), 2u);
  EXPECT_NEAR(changes[0].time, 5, 0.02);
  EXPECT_EQ(changes[0].Field("orientation"), "landscape_left");
  EXPECT_EQ(changes[0].Field("safe"), "0,0 2340x1080");
  EXPECT_NEAR(changes[1].time, 9, 0.02);  // on the phone's timeline: in the second launch
  EXPECT_EQ(report.summary.screenChanges, 2);
}

TEST(ScreenChanges, ATurnLaysTheCanvasOutAgainAndLeavesTheMovedTopBar) {
  sim::Scenario scenario = sim::ParseScenario(R"({
    "device": {"screen": {"width": 1080, "height": 2340, "safeArea": {"height": 2240}},
               "screenChanges": [{"at": 5, "width": 2340, "height": 1080, "orientation": "landscape_left"}]},
    "run": {"tailSeconds": 0},
    "player": {"actions": [{"wait": 8}]},
  })",
                                              "turn.json");
  sim::RunOptions options;
  options.prefsStore = sim::PrefsStore::Memory;
  float canvasHeight = 0, canvasWidth = 0, barY = 0;
  options.onLaunchEnded = [&](sim::Device& device, int) {
    const engine::GameObject* canvas = device.world().Find("HudCanvas");
    ASSERT_NE(canvas, nullptr);
    const auto* rect = canvas->GetComponent<engine::RectTransform>();
    canvasHeight = rect->sizeDelta.y;
    canvasWidth = rect->sizeDelta.x;
    barY = canvas->FindChild("TopBar")->GetComponent<engine::RectTransform>()->anchoredPosition.y;
  };
  sim::ScenarioRunner runner(std::move(scenario), options);
  const sim::SessionReport report = runner.Run();
  // The canvas matched 0.8205 by height after the scaler; in landscape it is laid out anew.
  const float scale = std::pow(2340 / 1080.0f, 1 - 0.82051f) * std::pow(1080 / 1920.0f, 0.82051f);
  EXPECT_NEAR(canvasHeight, 1080 / scale, 1);
  EXPECT_NEAR(canvasWidth, 2340 / scale, 1);
  // The bar moved below the 100 px band at start (1920 / 2340 units a pixel) and stays there.
  EXPECT_NEAR(barY, -100 * 1920.0f / 2340, 0.01);
  EXPECT_NEAR(report.screen.end.cameraSize, 5 * 0.5625f * 2340 / 1080, 1e-3);
  ASSERT_EQ(report.screen.end.moves.size(), 1u);
  EXPECT_NEAR(report.screen.end.moves[0].down, 100 * 1920.0f / 2340, 0.01);
}

TEST(ScreenSummary, ShowsTheCameraTheCanvasAndTheMoves) {
  const struct {
    const char* name;
    const char* device;
    const char* line;
  } cases[] = {
      {"9:16, nothing to adapt", R"({})",
       "screen: 1080x1920 portrait, safe area 0,0 1080x1920, changes 0; camera size 5; canvas match 1; "
       "safe-area moves 0"},
      {"tall, whole screen safe", R"({"screen": {"width": 1080, "height": 2340}})",
       "screen: 1080x2340 portrait, safe area 0,0 1080x2340, changes 0; camera size 5 -> 6.094; canvas match 1 -> "
       "0.8205; safe-area moves 1 (TopBar down 67.58)"},
  };
  for (const auto& c : cases) {
    // The bar's first alignment comes with the first frame; the quit reads the scene before it goes.
    sim::Scenario scenario = sim::ParseScenario(
        std::string(R"({"player": {"actions": [{"wait": 1}, {"quit": true}]}, "device": )") + c.device + "}", "s.json");
    sim::RunOptions options;
    options.prefsStore = sim::PrefsStore::Memory;
    sim::ScenarioRunner runner(std::move(scenario), options);
    const sim::SessionReport report = runner.Run();
    const std::string text = sim::FormatSummaryText(report);
    EXPECT_NE(text.find(std::string(c.line) + "\n"), std::string::npos) << c.name << "\n" << text;
    const nlohmann::json j = nlohmann::json::parse(sim::ReportJson(report))["screen"];
    EXPECT_EQ(j["cameraSize"]["start"], 5.0) << c.name;
    EXPECT_TRUE(j["safeAreaMoves"].is_array()) << c.name;
  }
}

}  // namespace
