// The simulated device's concurrent delivery: the callbacks its services deliver on threads of
// their own arrive while the main thread runs frames and calls the same services. Run under
// ThreadSanitizer, these show the fakes' own state safe against that overlap.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "sim/device.h"

namespace {

const std::string kKey = "Sim_Key-0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";

struct ServiceCase {
  const char* name;
  // Makes the service deliver one callback that calls `body` on the delivery thread.
  std::function<void(sim::Device&, std::function<void()> body)> arrange;
  // A call into the same service from the main thread, made after every frame meanwhile.
  std::function<void(sim::Device&)> poke;
};

sim::DeviceOptions Concurrent() {
  sim::DeviceOptions options;
  options.concurrentDelivery = true;
  options.mediation.backgroundDelivery = true;
  options.mediation.startupLatency = 0.1;
  return options;
}

void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class ConcurrentDelivery : public ::testing::TestWithParam<ServiceCase> {};

// The callback waits for a signal that the main thread gives only once a frame has run to its end
// after the callback began: with a delivery joined within the frame it could never see it.
TEST_P(ConcurrentDelivery, CallbacksRunWhileFramesRunAndTheServiceIsCalled) {
  const ServiceCase& c = GetParam();
  // Declared before the device: its delivery threads may still call the body until it ends.
  std::atomic<bool> began{false};
  std::atomic<bool> offMain{false};
  std::atomic<bool> sawFrame{false};
  std::promise<void> beganSignal;
  std::promise<void> frameReturned;
  std::shared_future<void> returned = frameReturned.get_future().share();
  const std::thread::id main = std::this_thread::get_id();
  sim::Device device(Concurrent());
  c.arrange(device, [&] {
    if (began.exchange(true)) return;
    offMain = std::this_thread::get_id() != main;
    beganSignal.set_value();
    sawFrame = returned.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  });
  engine::World& world = device.world();
  // Past every latency of the cases; the callback runs on its own time from then on.
  while (world.realtimeSinceStartup() < 1) {
    world.Step();
    c.poke(device);
  }
  ASSERT_EQ(beganSignal.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the callback never came";
  world.Step();  // a whole frame while the callback runs
  c.poke(device);
  frameReturned.set_value();
  for (int i = 0; i < 30; ++i) {
    world.Step();
    c.poke(device);
  }
  device.QuiesceDeliveries();
  EXPECT_TRUE(offMain);
  EXPECT_TRUE(sawFrame) << "the frame waited for the callback";
}

INSTANTIATE_TEST_SUITE_P(
    Services, ConcurrentDelivery,
    ::testing::Values(ServiceCase{"analytics",
                                  [](sim::Device& d, std::function<void()> body) {
                                    d.analytics().CheckAndFixDependenciesAsync(
                                        [body](platform::DependencyStatus) { body(); });
                                  },
                                  [](sim::Device& d) {
                                    d.analytics().CheckAndFixDependenciesAsync([](platform::DependencyStatus) {});
                                    d.analytics().LogEvent("poke", {});
                                  }},
                      ServiceCase{"http",
                                  [](sim::Device& d, std::function<void()> body) {
                                    d.events().AddListener([body](const sim::SessionEvent& e) {
                                      if (e.Is(sim::ev::kHttp, "answer")) body();
                                    });
                                    d.http().GetAsync({d.makersServers().UrlOf(sim::MakersServers::kConsentData)});
                                  },
                                  // Not a request: the callback holds the session sink, which a request reports to.
                                  [](sim::Device& d) { (void)d.http().pendingCount(); }},
                      ServiceCase{"mediation",
                                  [](sim::Device& d, std::function<void()> body) {
                                    // Lives as long as the service: the handler keeps its own connection.
                                    auto kept = std::make_shared<engine::Connection>();
                                    *kept = d.mediation().onInitialized.Subscribe(
                                        [body, kept](const platform::MediationConfiguration&) { body(); });
                                    d.mediation().InitializeSdk(kKey);
                                  },
                                  [](sim::Device& d) {
                                    d.mediation().LoadInterstitial("inter");
                                    d.mediation().IsInterstitialReady("inter");
                                  }}),
    [](const ::testing::TestParamInfo<ServiceCase>& p) { return std::string(p.param.name); });

}  // namespace
