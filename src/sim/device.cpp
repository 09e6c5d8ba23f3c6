#include "sim/device.h"

#include "foundation/all_in_one_main_thread_dispatcher.h"
#include "foundation/log_sender_controller.h"
#include "foundation/qz_logger.h"

namespace sim {

Device::Device(DeviceOptions options) : options_(std::move(options)) {
  platform_.set_android(&android_);
  mediation_.options() = options_.mediation;
  headerBidding_.options() = options_.headerBidding;
  platform_.set_mediation(&mediation_);
  platform_.set_headerBidding(&headerBidding_);
  platform_.set_audienceNetwork(&audienceNetwork_);
  analytics_.Configure(options_.analytics);
  platform_.set_analytics(&analytics_);
  if (options_.logCapturePlugin) {
    for (const char* method : {"startLogService", "stopLogService", "interceptLogs"}) {
      android_.DefineStatic(LogSenderController::kPluginClass, method,
                            [](std::span<const platform::JavaValue>) { return platform::JavaValue{}; });
    }
  }
  engine::WorldOptions w;
  if (!options_.prefsPath.empty()) w.prefs = engine::OpenSqlitePrefs(options_.prefsPath);
  w.clockStart = options_.clockStart;
  w.localOffsetSeconds = options_.localOffsetSeconds;
  w.platform = &platform_;
  w.seed = options_.seed;
  world_ = std::make_unique<engine::World>(std::move(w));
  // The fakes' pump object is made first, so it runs before the scene's objects every frame.
  mediation_.Attach(*world_);
  headerBidding_.Attach(*world_);
  analytics_.Attach(*world_);

  auto settings = std::make_shared<QzKit::QzLoggerSettings>();
  settings->isLog = options_.verbose;
  world_->resources().Add(QzKit::QzLoggerSettings::kAssetName, settings);
  world_->RegisterScene(kStartScene, [this](engine::World& world) { BuildStartScene(world); });
}

Device::~Device() = default;

void Device::Boot() { world_->LoadScene(kStartScene); }

void Device::BuildStartScene(engine::World& world) {
  world.CreateGameObject("AllInOneMainThreadDispatcher")->AddComponent<AllInOneMainThreadDispatcher>();
  const bool verbose = options_.verbose;
  world.CreateGameObject("LogSenderController")->AddComponent<LogSenderController>([verbose](LogSenderController& c) {
    c._isLog = verbose;
  });
}

}  // namespace sim
