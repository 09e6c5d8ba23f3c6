#pragma once
// A simulated phone with the pieces the analytics channels read, made by hand: a consent component
// that takes no part (disabled: the test submits the decisions), the identifier service, and the
// analytics platform's start-up. Channels are added by the tests.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "consent_analytics/analytics_diagnostics.h"
#include "consent_analytics/gdpr_consent.h"
#include "engine/log.h"
#include "engine/world.h"
#include "remote_identity/gaid_getter.h"
#include "sim/device.h"
#include "sim/makers_servers.h"

struct AnalyticsRig {
  explicit AnalyticsRig(sim::DeviceOptions options = {}, bool withGaid = true)
      : device(std::move(options)), world(device.world()), log(world.log()) {
    consent =
        world.CreateGameObject("GDPRConsent")->AddComponent<GDPRConsent>([](GDPRConsent& c) { c.set_enabled(false); });
    if (withGaid) world.CreateGameObject("GAIDGetter")->AddComponent<GAIDGetter>();
    notes = AnalyticsDiagnostics::onNote().Subscribe([this](const AnalyticsNote& n) {
      std::string text = n.what + " " + n.channel;
      for (const auto& [k, v] : n.fields) text += " " + k + "=" + v;
      journal.push_back(text);
    });
  }

  // Both decisions, analytics first as the consent flow submits them.
  void Decide(bool ads, bool analytics) {
    consent->submitUserConsentAnalytics(analytics, false);
    consent->submitUserConsentAds(ads, false);
  }
  // The identifier released under both consents.
  void ReleaseIdentifier(bool ads = true, bool analytics = true) {
    Decide(ads, analytics);
    for (int i = 0; i < 600 && !GAIDGetter::isGaidSet(); ++i) world.Step();
  }
  void StepUntil(const std::function<bool()>& done, int maxFrames = 6000) {
    for (int i = 0; i < maxFrames && !done(); ++i) world.Step();
  }
  std::vector<sim::RecordedRequest> StatsRequests() {
    return device.makersServers().RequestsTo(sim::MakersServers::kStatsProgress);
  }

  sim::Device device;
  engine::World& world;
  engine::LogCapture log;
  GDPRConsent* consent = nullptr;
  engine::Connection notes;
  std::vector<std::string> journal;
};
