#pragma once
// The simulated advertising-identifier plugin of the maker's: the Android class
// "com.vyx.gaidgetterplugin.GaidGetter" with its static calls "GetGaid" and "GetAppSetId", each
// taking the current activity and the name of the scene object to answer to. It answers later,
// after a latency in the World's real time, by message to that object (World::SendMessageTo):
// "SubmitGaid" with the identifier or "SubmitGaidError" with an error text, "SubmitAppSetId" or
// "SubmitAppSetIdError". A call without an activity raises AndroidError, as the Java method's
// NullPointerException would; a call with arguments of the wrong kinds raises too.
//
// Answers are due at `time + latency` and delivered by Pump(), which the World's SimServicesPump
// calls once per frame on the main thread, in the order they were scheduled; never in the frame of
// the call. Every call and every answer is recorded.
//
// Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/object.h"
#include "platform/android_bridge.h"
#include "sim/due_queue.h"
#include "sim/sim_services_pump.h"

namespace engine {
class World;
}

namespace sim {

class SimAndroidBridge;

struct SimGaidOptions {
  std::string gaid = "38400000-8cf0-11bd-b23e-10b96e40000d";
  std::string appSetId = "7e1f0c2a-5b3d-4c6e-9a8b-0d1e2f3a4b5c";
  // From a call to its answer, in seconds of real time.
  double gaidLatencySeconds = 0.4;
  double appSetIdLatencySeconds = 0.4;
  // The first calls fail with these texts, in order; the calls after them succeed.
  std::vector<std::string> gaidErrors;
  std::vector<std::string> appSetIdErrors;
};

class SimGaidPlugin {
 public:
  static constexpr const char* kClass = "com.vyx.gaidgetterplugin.GaidGetter";

  struct Answer {
    double time = 0;         // when it was delivered
    std::string method;      // "SubmitGaid", "SubmitGaidError", "SubmitAppSetId", "SubmitAppSetIdError"
    std::string objectName;  // the object it was sent to
    std::string value;       // the identifier or the error text
    bool delivered = false;  // an active object of that name took it
  };

  explicit SimGaidPlugin(SimGaidOptions options = {});
  ~SimGaidPlugin();
  SimGaidPlugin(const SimGaidPlugin&) = delete;
  SimGaidPlugin& operator=(const SimGaidPlugin&) = delete;

  // Defines the plugin's class on the bridge (RemoveClass takes it away again).
  void Install(SimAndroidBridge& bridge);
  // Binds the plugin to its World and registers its pump; once, before the first call.
  void Attach(engine::World& world);
  void Pump();

  // Applies to the calls made after a change. Between frames.
  SimGaidOptions& options() { return options_; }

  int gaidCalls() const { return gaidCalls_; }
  int appSetIdCalls() const { return appSetIdCalls_; }
  const std::vector<Answer>& answers() const { return answers_; }
  size_t pendingCount() const { return queue_.size(); }

 private:
  void Deliver(Answer answer);

  platform::JavaValue OnCall(bool isGaid, std::span<const platform::JavaValue> args);
  engine::World& world() const;

  SimGaidOptions options_;
  engine::World* world_ = nullptr;
  SimServicesPump::Registration pump_;
  int gaidCalls_ = 0;
  int appSetIdCalls_ = 0;
  std::vector<Answer> answers_;
  // Answers come in a later frame than their call, on the main thread.
  DueQueue queue_{{.failureText = "SimGaidPlugin: an answer raised", .epsilon = 0, .laterFrame = true}};
};

}  // namespace sim
