/*
 * Turns two static Java calls into delayed messages to a scene object. OnCall checks the
 * arguments, picks the value or error text from the options and queues an Answer; Pump later runs
 * the queue, and Deliver records the answer and sends it. Install and Attach are separate steps,
 * and both must be done before a call can succeed.
 */
#include "sim/sim_gaid_plugin.h"

#include <algorithm>
#include <stdexcept>
#include <utility>
#include <variant>

#include "engine/world.h"
#include "sim/sim_android_bridge.h"
#include "sim/sim_services_pump.h"

namespace sim {

SimGaidPlugin::SimGaidPlugin(SimGaidOptions options) : options_(std::move(options)) {}

SimGaidPlugin::~SimGaidPlugin() = default;

void SimGaidPlugin::Install(SimAndroidBridge& bridge) {
  // Both handlers capture this, so the plugin must live as long as the bridge can call its class.
  bridge.DefineStatic(kClass, "GetGaid",
                      [this](std::span<const platform::JavaValue> args) { return OnCall(true, args); });
  bridge.DefineStatic(kClass, "GetAppSetId",
                      [this](std::span<const platform::JavaValue> args) { return OnCall(false, args); });
}

void SimGaidPlugin::Attach(engine::World& world) {
  if (world_) throw std::logic_error("SimGaidPlugin: attached twice");
  world_ = &world;
  pump_ = SimServicesPump::Of(world).Add(queue_, [this] { Pump(); });
  queue_.SetLog(&world.log());
}

engine::World& SimGaidPlugin::world() const {
  if (!world_) throw std::logic_error("SimGaidPlugin: used before Attach(world)");
  return *world_;
}

platform::JavaValue SimGaidPlugin::OnCall(bool isGaid, std::span<const platform::JavaValue> args) {
  const char* call = isGaid ? "GetGaid" : "GetAppSetId";
  // The size is tested before indexing, so a wrong count leaves both pointers null and raises the
  // same error as a wrong kind.
  const auto* activity = args.size() == 2 ? std::get_if<platform::JavaObject>(&args[0]) : nullptr;
  const auto* name = args.size() == 2 ? std::get_if<std::string>(&args[1]) : nullptr;
  if (!activity || !name) {
    throw platform::AndroidError(std::string("java.lang.NoSuchMethodError: ") + kClass + "." + call +
                                 " takes (Activity, String)");
  }
  if (!*activity)
    throw platform::AndroidError(std::string("java.lang.NullPointerException: ") + call + ": activity is null");

  // Raises when there is no World yet, before the call is counted.
  engine::World& w = world();
  int& calls = isGaid ? gaidCalls_ : appSetIdCalls_;
  const std::vector<std::string>& errors = isGaid ? options_.gaidErrors : options_.appSetIdErrors;
  // The old count is the index into the error list: with two errors, calls 0 and 1 fail and call 2
  // succeeds.
  const size_t index = static_cast<size_t>(calls++);
  Answer answer;
  answer.objectName = *name;
  if (index < errors.size()) {
    answer.method = isGaid ? "SubmitGaidError" : "SubmitAppSetIdError";
    answer.value = errors[index];
  } else {
    answer.method = isGaid ? "SubmitGaid" : "SubmitAppSetId";
    answer.value = isGaid ? options_.gaid : options_.appSetId;
  }
  // A negative latency counts as zero; the queue still holds the answer until a later frame.
  const double latency = std::max(0.0, isGaid ? options_.gaidLatencySeconds : options_.appSetIdLatencySeconds);
  queue_.Schedule(w.realtimeSinceStartup() + latency, w.frameCount(),
                  [this, answer = std::move(answer)]() mutable { Deliver(std::move(answer)); });
  return {};
}

void SimGaidPlugin::Pump() {
  engine::World& w = world();
  queue_.Run(w.realtimeSinceStartup(), w.frameCount(), Delivery::MainThread);
}

void SimGaidPlugin::Deliver(Answer answer) {
  engine::World& w = world();
  answer.time = w.realtimeSinceStartup();
  // Recorded before delivery: a handler may call the plugin again.
  answers_.push_back(answer);
  // The answer is found again by index because answers_ may grow and move during the message. The
  // right side of the assignment runs first, so the element is looked up after the handler has
  // returned.
  const size_t slot = answers_.size() - 1;
  answers_[slot].delivered = w.SendMessageTo(answer.objectName, answer.method, answer.value);
}

}  // namespace sim
