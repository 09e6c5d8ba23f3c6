// Per-frame cost of the scene runtime: one World::Step over 1,000 components with a trivial
// Update, alone and with 10,000 tasks asleep in a long game-time wait, against a bare loop of
// virtual calls over 1,000 objects measured in the same run. Targets: the sleeping tasks add at
// most 20 %, and a frame costs at most 3 x the bare loop.
//
// The ads pair: the simulated phone's services and remote configuration with the same 1,000
// components, without and with the ad networks manager whose three units have loaded and sit
// idle. Idle units must add no per-frame work of their own; what the pair differs by is the
// manager's main-thread dispatcher draining its empty queue.
//
// The start-up scene pair: BM_StartupSceneIdle is one frame of the simulated phone's start-up
// scene once it has settled (consent panel up, adverts loaded, nothing due), and
// BM_StartupSceneBareCalls is its strict limit: one empty virtual call on each of the scene's
// components (active or not), where it sits in memory. Target: Idle <= BareCalls in one run, so that the idle
// frame does no work beyond visiting its components.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "ads/ad_networks_manager.h"
#include "engine/world.h"
#include "foundation/all_in_one_main_thread_dispatcher.h"
#include "remote_identity/firebase_initializer.h"
#include "remote_identity/firebase_remote_config_controller.h"
#include "sim/device.h"

namespace {

class Ticker : public engine::Component {
 public:
  int64_t ticks = 0;
  void Update() override { ++ticks; }
  engine::Task Sleep() { co_await engine::WaitForSeconds(1000); }
};

struct Plain {
  virtual ~Plain() = default;
  virtual void Update() = 0;
};
struct PlainTicker final : Plain {
  int64_t ticks = 0;
  void Update() override { ++ticks; }
};
// The same loop over objects as large as the components, so that the ratio against it shows the
// runtime's own cost apart from the memory the components take.
struct PaddedTicker final : Plain {
  char state[sizeof(Ticker) - sizeof(Plain) - sizeof(int64_t)] = {};
  int64_t ticks = 0;
  void Update() override { ++ticks; }
};

constexpr int kComponents = 1000;
// Frames are short so that the 1,000-second sleepers stay asleep however long the run.
constexpr double kFrame = 1e-4;
constexpr int kSleepingTasks = 10000;

std::unique_ptr<engine::World> MakeWorld(int sleepingTasks) {
  auto world = std::make_unique<engine::World>();
  world->set_fixedDeltaTime(0);  // only the per-frame path is measured
  std::vector<Ticker*> tickers;
  for (int i = 0; i < kComponents; ++i) {
    tickers.push_back(world->CreateGameObject("t")->AddComponent<Ticker>());
  }
  for (int i = 0; i < sleepingTasks; ++i) {
    Ticker* host = tickers[static_cast<size_t>(i % kComponents)];
    host->StartCoroutine(host->Sleep());
  }
  world->Step();  // runs Start
  return world;
}

void BM_FrameStep(benchmark::State& state) {
  auto world = MakeWorld(0);
  for (auto _ : state) world->Step(kFrame);
  state.SetItemsProcessed(state.iterations() * kComponents);
  state.counters["component_bytes"] = sizeof(Ticker);
}

void BM_FrameStepWithSleepingTasks(benchmark::State& state) {
  auto world = MakeWorld(kSleepingTasks);
  for (auto _ : state) world->Step(kFrame);
  if (world->runningTaskCount() != static_cast<size_t>(kSleepingTasks)) state.SkipWithError("tasks woke up");
  state.SetItemsProcessed(state.iterations() * kComponents);
}

// The frame's fixed cost, with nothing in the world.
void BM_EmptyFrameStep(benchmark::State& state) {
  engine::World world;
  world.set_fixedDeltaTime(0);
  for (auto _ : state) world.Step(kFrame);
}

// The same with the fixed steps on, frames of 1/60 s each crossing 0.02-s steps, and no
// FixedUpdate hook or fixed-step task anywhere: the steps must cost what BM_EmptyFrameStep costs.
void BM_EmptyFrameStepFixedStepsIdle(benchmark::State& state) {
  engine::World world;
  for (auto _ : state) world.Step(engine::World::kDefaultFrame);
}

// The simulated phone with remote configuration fetched and 1,000 tickers; with `withAds`, the
// ad networks manager too, its units loaded.
std::unique_ptr<sim::Device> MakeAdsWorld(bool withAds) {
  sim::DeviceOptions options;
  options.verbose = false;
  options.mediation.defaultUnit.bannerRefreshSeconds = 1e9;
  auto device = std::make_unique<sim::Device>(options);
  engine::World& world = device->world();
  world.set_fixedDeltaTime(0);
  world.CreateGameObject("AllInOneMainThreadDispatcher")->AddComponent<AllInOneMainThreadDispatcher>();
  world.CreateGameObject("FirebaseInitializer")->AddComponent<FirebaseInitializer>();
  world.CreateGameObject("FirebaseRemoteConfigController")->AddComponent<FirebaseRemoteConfigController>();
  for (int i = 0; i < kComponents; ++i) world.CreateGameObject("t")->AddComponent<Ticker>();
  AdNetworksManager* manager = nullptr;
  if (withAds) {
    manager = world.CreateGameObject("AdNetworksManager")->AddComponent<AdNetworksManager>([](AdNetworksManager& m) {
      m._isLog = false;
      m.settingsDefault._bannerUnits._adUnit.identifierAndroid = "banner";
      m.settingsDefault._interstitialUnits._adUnit.identifierAndroid = "inter";
      m.settingsDefault._rewardedVideoUnits._adUnit.identifierAndroid = "rewarded";
    });
    manager->InitializeMaxSdk();
  }
  auto ready = [&] {
    using LS = AdNetworks::AdUnit::LoadStatus;
    if (!FirebaseRemoteConfigController::instance()->isUpdated()) return false;
    if (!manager) return true;
    return manager->IsInitialized() && manager->GetBanner("")->loadStatus() == LS::loaded &&
           manager->GetInterstitial("")->loadStatus() == LS::loaded &&
           manager->GetRewardedVideo("")->loadStatus() == LS::loaded;
  };
  for (int frame = 0; frame < 60 * 60 && !ready(); ++frame) world.Step();
  world.StepSeconds(10);  // every deferred start-up action has run
  return ready() ? std::move(device) : nullptr;
}

void BM_FrameStepAdsWorld(benchmark::State& state) {
  const bool withAds = state.range(0) != 0;
  auto device = MakeAdsWorld(withAds);
  if (!device) {
    state.SkipWithError("the world did not get ready");
    return;
  }
  engine::World& world = device->world();
  const size_t tasks = world.runningTaskCount();
  for (auto _ : state) world.Step(kFrame);
  if (world.runningTaskCount() != tasks) state.SkipWithError("tasks started or ended while idle");
  state.counters["tasks"] = static_cast<double>(tasks);
  state.SetItemsProcessed(state.iterations() * kComponents);
}

// The simulated phone with the game's start-up scene, settled: the services are up, the adverts
// loaded, the consent panel waits for a player who never answers, nothing is due for a long time.
std::unique_ptr<sim::Device> MakeIdleStartupScene() {
  sim::DeviceOptions options;
  options.verbose = false;
  options.keepRecords = false;
  options.mediation.defaultUnit.bannerRefreshSeconds = 1e9;
  auto device = std::make_unique<sim::Device>(options);
  device->Boot();
  device->world().StepSeconds(30);
  return device;
}

// Idle frames are a microsecond of real time each, so that nothing falls due however long the run.
constexpr double kIdleFrame = 1e-6;

void BM_StartupSceneIdle(benchmark::State& state) {
  auto device = MakeIdleStartupScene();
  engine::World& world = device->world();
  const size_t tasks = world.runningTaskCount();
  size_t events = 0;
  device->events().AddListener([&events](const sim::SessionEvent&) { ++events; });
  for (auto _ : state) world.Step(kIdleFrame);
  if (world.runningTaskCount() != tasks || events != 0) state.SkipWithError("the scene was not idle");
  state.counters["updated"] = static_cast<double>(world.updatedComponents().size());
}

// FixedUpdate is overridden by none of the system's components: on each it is the base's empty
// function, reached through the component's own vtable.
void BM_StartupSceneBareCalls(benchmark::State& state) {
  auto device = MakeIdleStartupScene();
  const std::vector<engine::Component*> components = device->world().FindObjectsOfType<engine::Component>(true);
  for (auto _ : state) {
    for (engine::Component* c : components) c->FixedUpdate();
    benchmark::ClobberMemory();
  }
  state.counters["components"] = static_cast<double>(components.size());
}

template <class Object>
void BM_BareVirtualLoop(benchmark::State& state) {
  std::vector<std::unique_ptr<Plain>> objects;
  for (int i = 0; i < kComponents; ++i) objects.push_back(std::make_unique<Object>());
  for (auto _ : state) {
    for (auto& o : objects) o->Update();
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kComponents);
  state.counters["object_bytes"] = sizeof(Object);
}

BENCHMARK_TEMPLATE(BM_BareVirtualLoop, PlainTicker);
BENCHMARK_TEMPLATE(BM_BareVirtualLoop, PaddedTicker);
BENCHMARK(BM_EmptyFrameStep);
BENCHMARK(BM_EmptyFrameStepFixedStepsIdle);
BENCHMARK(BM_FrameStep);
BENCHMARK(BM_FrameStepWithSleepingTasks);
BENCHMARK(BM_FrameStepAdsWorld)->ArgName("withAds")->Arg(0)->Arg(1);
BENCHMARK(BM_StartupSceneIdle);
BENCHMARK(BM_StartupSceneBareCalls);

}  // namespace

BENCHMARK_MAIN();
