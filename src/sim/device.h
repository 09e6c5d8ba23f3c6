#pragma once
// The simulated phone: a World with every platform service the system uses implemented by a
// deterministic fake, and the game's start-up scene. A run is a pure function of the options.

#include <cstdint>
#include <memory>
#include <string>

#include "engine/world.h"
#include "platform/platform.h"
#include "sim/sim_android_bridge.h"

namespace sim {

struct DeviceOptions {
  uint64_t seed = 1;
  engine::DateTime clockStart = engine::DateTime::FromCivil(2026, 1, 1, 9, 0, 0);
  int64_t localOffsetSeconds = 0;
  // An SQLite preference file; empty keeps the preferences in memory.
  std::string prefsPath;
  // The device-log capture plugin is installed.
  bool logCapturePlugin = true;
  // The diagnostic switches of the services are on.
  bool verbose = true;
};

class Device {
 public:
  static constexpr const char* kStartScene = "start";

  explicit Device(DeviceOptions options = {});
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  engine::World& world() { return *world_; }
  SimAndroidBridge& android() { return android_; }
  const DeviceOptions& options() const { return options_; }

  // Loads the start-up scene.
  void Boot();

 private:
  void BuildStartScene(engine::World& world);

  DeviceOptions options_;
  SimAndroidBridge android_;
  platform::Platform platform_;
  std::unique_ptr<engine::World> world_;
};

}  // namespace sim
