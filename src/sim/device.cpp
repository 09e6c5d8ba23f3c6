/*
 * Assembles a simulated phone: fake platform services, an engine World that runs on them, and a
 * start scene built from the options. The constructor configures the services, creates the World,
 * attaches the services to it and registers the scene, which Boot then loads. ConnectSessionEvents
 * turns the scene's notifications into session events, and WatchSoon queues WatchScene, which
 * compares the visible state with what was last reported. Stamp dates events from the main thread
 * and from delivery threads through an atomic World pointer, which EndWorld clears before it
 * destroys the World.
 */
#include "sim/device.h"

#include "ad_presentation/ads_on_resume_controller.h"
#include "ad_presentation/banner_overlay.h"
#include "ad_presentation/early_inters.h"
#include "ad_presentation/rewarded_video.h"
#include "ads/ad_networks_manager.h"
#include "ads/ads_diagnostics.h"
#include "consent_analytics/analytics_diagnostics.h"
#include "consent_analytics/gdpr_consent.h"
#include "foundation/log_sender_controller.h"
#include "foundation/qz_logger.h"
#include "remote_identity/firebase_remote_config_controller.h"
#include "remote_identity/gaid_getter.h"
#include "remote_identity/vpn_checker_controller.h"
#include "sim/sim_services_pump.h"

namespace sim {

namespace {

// An empty word gives "sim-banner" and "none" gives "sim-none-banner", so the ids tell which ad
// settings asset was used.
scene::AdUnitIds SimUnits(const std::string& word) {
  const std::string infix = word.empty() ? "" : word + "-";
  return {"sim-" + infix + "banner", "sim-" + infix + "interstitial", "sim-" + infix + "rewarded"};
}

const char* BoolText(bool value) { return value ? "true" : "false"; }

// Waits at the end of each frame for the callbacks the device's delivery threads took during it.
class DeliverySettler final : public engine::Component {
 public:
  // Not owned. The initialiser in Device's constructor sets it, and LateUpdate uses it unchecked.
  Device* device = nullptr;
  void LateUpdate() override { device->QuiesceDeliveries(); }
};

}  // namespace

// `changes` must be in ascending order of time, because the scan stops at the first later one. A
// change holds from its own instant: with an offset of 3600 and a change to 7200 at 12:00, 11:59
// gives 3600 and 12:00 gives 7200. An empty list gives `offset` back.
int64_t LocalOffsetAt(int64_t offset, const std::vector<TimeZoneChange>& changes, engine::DateTime utc) {
  for (const TimeZoneChange& c : changes) {
    if (c.at > utc) break;
    offset = c.offsetSeconds;
  }
  return offset;
}

// The device clock of a phone whose time zone changes: UTC runs with the World's real time from
// the clock's start; the local offset is the one in force at that instant.
class Device::ZoneClock final : public engine::DeviceClock {
 public:
  ZoneClock(engine::DateTime start, int64_t offset, std::vector<TimeZoneChange> changes)
      : start_(start), offset_(offset), changes_(std::move(changes)) {}
  // The World owns the clock and is constructed with it, so this pointer can be set only
  // afterwards. Until then UtcNow stays at the start instant.
  void SetWorld(const engine::World* world) { world_ = world; }
  engine::DateTime UtcNow() const override {
    engine::DateTime now = start_.AddSeconds(world_ ? world_->realtimeSinceStartup() : 0.0);
    now.kind = engine::DateTimeKind::Utc;
    return now;
  }
  // Worked out anew on each call, so a zone change takes effect as soon as the clock passes it.
  int64_t LocalOffsetSeconds() const override { return LocalOffsetAt(offset_, changes_, UtcNow()); }

 private:
  const engine::World* world_ = nullptr;
  engine::DateTime start_;
  int64_t offset_;
  std::vector<TimeZoneChange> changes_;
};

// Fills in just the ad ids; the other settings keep their defaults. Verbosity and the server
// values are overwritten from the device's options when the scene is built.
scene::StartupSceneSettings SimStartupScene() {
  scene::StartupSceneSettings s;
  s.defaultUnits = SimUnits("");
  s.siblingNone = SimUnits("none");
  s.siblingDravenly = SimUnits("dravenly");
  s.siblingFennory = SimUnits("fennory");
  s.siblingBoth = SimUnits("both");
  s.amazonAppId = "sim-amazon-app";
  s.amazonBannerSlotId = "sim-amazon-banner-slot";
  s.amazonInterstitialSlotId = "sim-amazon-interstitial-slot";
  s.amazonRewardedVideoSlotId = "sim-amazon-rewarded-slot";
  return s;
}

// The order matters: the services are configured and entered in `platform_`, then the World is
// created with a pointer to it, and only then can the services attach to that World.
Device::Device(DeviceOptions options) : options_(std::move(options)) {
  events_.SetClock([this](SessionEvent& e) { Stamp(e); });
  mediation_.SetSessionEvents(&events_);
  http_.SetSessionEvents(&events_);
  // HTTP requests and crash reports are given the same list, so both look for the identifiers that
  // the fake plugin hands out.
  const std::vector<WatchedIdentifier> watched{{"gaid", options_.gaidPlugin.gaid},
                                               {"app_set_id", options_.gaidPlugin.appSetId}};
  http_.SetWatchedIdentifiers(watched);
  // An id already present in the crash options is kept; otherwise crash reports carry the same
  // advertising id as the plugin.
  if (!crash_.options().advertisingId) crash_.options().advertisingId = options_.gaidPlugin.gaid;
  crash_.SetSessionEvents(&events_, watched);
  platform_.set_crashReporting(&crash_);
  nativeDialogs_.SetSessionEvents(&events_);
  analytics_.SetSessionEvents(&events_);
  if (!options_.keepRecords) {
    mediation_.SetRecording(false);
    headerBidding_.SetRecording(false);
    makersServers_.SetRecording(false);
    analytics_.SetRecording(false);
  }
  platform_.set_android(&android_);
  for (const SimAndroidBridge::InstalledPackage& p : options_.installedPackages) {
    android_.InstallPackage(p.packageId, p.hasLauncherActivity);
  }
  mediation_.options() = options_.mediation;
  headerBidding_.options() = options_.headerBidding;
  platform_.set_mediation(&mediation_);
  platform_.set_headerBidding(&headerBidding_);
  platform_.set_audienceNetwork(&audienceNetwork_);
  analytics_.Configure(options_.analytics);
  platform_.set_analytics(&analytics_);
  gameTemplate_.options() = options_.gameTemplate;
  platform_.set_gameTemplate(&gameTemplate_);
  gameTemplate_.SetEvents(&events_);
  // The state is asked from the mediation at each call, so the player is blocked exactly while it
  // reports a full-screen advert.
  gameTemplate_.SetPlayerBlocked([this] { return mediation_.fullscreenShowing(); });
  platform_.set_http(&http_);
  makersServers_.AddVpnValidationRoute();
  makersServers_.AddEarlyInterstitialRoute();
  makersServers_.AddStatsProgressRoute();
  for (const auto& [endpoint, answers] : options_.serverAnswers) makersServers_.SetAnswers(endpoint, answers);
  platform_.set_networkInterfaces(&networkInterfaces_);
  review_.SetSessionEvents(&events_);
  platform_.set_inAppReview(&review_);
  // Notifications passed in the options are borrowed and must outlive this Device, whose
  // destructor still detaches them. Sharing them lets what was scheduled survive into a later
  // launch; otherwise the device owns a set of its own.
  if (options_.notifications) {
    notifications_ = options_.notifications;
  } else {
    ownNotifications_ = std::make_unique<SimNotifications>();
    notifications_ = ownNotifications_.get();
  }
  std::vector<engine::DateTime> clockChanges;
  for (const TimeZoneChange& c : options_.timeZoneChanges) clockChanges.push_back(c.at);
  notifications_->SetClockChanges(std::move(clockChanges));
  notifications_->SetSessionEvents(&events_);
  platform_.set_notifications(notifications_);
  gaidPlugin_.Install(android_);
  if (options_.logCapturePlugin) {
    // The three calls are accepted and answered with a default value. Without the option the
    // methods are not defined here at all.
    for (const char* method : {"startLogService", "stopLogService", "interceptLogs"}) {
      android_.DefineStatic(LogSenderController::kPluginClass, method,
                            [](std::span<const platform::JavaValue>) { return platform::JavaValue{}; });
    }
  }
  engine::WorldOptions w;
  // A factory in the options takes precedence over the path; with neither, the World options keep
  // their default preferences.
  if (options_.openPrefs) {
    w.prefs = options_.openPrefs();
  } else if (!options_.prefsPath.empty()) {
    w.prefs = engine::OpenSqlitePrefs(options_.prefsPath);
  }
  w.clockStart = options_.clockStart;
  w.localOffsetSeconds = options_.localOffsetSeconds;
  // A clock of our own is needed only when the offset changes during the run; otherwise the start
  // time and the fixed offset above are enough.
  if (!options_.timeZoneChanges.empty()) {
    auto clock =
        std::make_unique<ZoneClock>(options_.clockStart, options_.localOffsetSeconds, options_.timeZoneChanges);
    // The raw pointer is kept because ownership passes to the World, while SetWorld has to be
    // called after the World exists.
    zoneClock_ = clock.get();
    w.clock = std::move(clock);
  }
  w.platform = &platform_;
  w.seed = options_.seed;
  world_ = std::make_unique<engine::World>(std::move(w));
  if (zoneClock_) zoneClock_->SetWorld(world_.get());
  // The fakes' pump object is made first, so it runs before the scene's objects every frame.
  servicesClock_ = SimServicesPump::Of(*world_).clock();
  // Published after `servicesClock_` is set: the release store pairs with the acquire load in
  // Stamp, so a delivery thread that sees the World also sees the clock pointer.
  clockWorld_.store(world_.get(), std::memory_order_release);
  world_->SetScreen(options_.screen);
  world_->culture() = options_.culture;
  watch_.SetLog(&world_->log());
  // Checks queued by WatchSoon are carried out here, on the main thread, with the World's current
  // time and frame.
  watchPump_ = SimServicesPump::Of(*world_).Add(watch_, [this] {
    watch_.Run(world_->realtimeSinceStartup(), world_->frameCount(), Delivery::MainThread);
  });
  // Delivery is switched to threads before the services attach below.
  if (options_.concurrentDelivery) {
    mediation_.SetConcurrentDelivery(true);
    analytics_.SetConcurrentDelivery(true);
    http_.SetConcurrentDelivery(true);
    if (options_.settleDeliveriesEachFrame) {
      engine::GameObject* settler = world_->CreateGameObject("SimDeliverySettler");
      // The settler has to survive scene loads, or frames after the next load would no longer wait
      // for the deliveries.
      world_->DontDestroyOnLoad(settler);
      settler->AddComponent<DeliverySettler>([this](DeliverySettler& d) { d.device = this; });
    }
  }
  mediation_.Attach(*world_);
  headerBidding_.Attach(*world_);
  analytics_.Attach(*world_);
  gameTemplate_.Attach(*world_);
  http_.Attach(*world_);
  gaidPlugin_.Attach(*world_);
  review_.Attach(*world_);
  notifications_->Attach(*world_);
  crash_.Attach(*world_);

  auto settings = std::make_shared<QzKit::QzLoggerSettings>();
  settings->isLog = options_.verbose;
  world_->resources().Add(QzKit::QzLoggerSettings::kAssetName, settings);
  // Runs at each load of the start scene and works on a copy, so `options_.scene` stays unchanged.
  // The server values come from `makersServers` and replace those in the scene settings. Events
  // are connected after the build because the components are looked up in the finished scene.
  world_->RegisterScene(kStartScene, [this](engine::World& world) {
    scene::StartupSceneSettings startup = options_.scene;
    startup.verbose = options_.verbose;
    const MakersServersSettings& servers = options_.makersServers;
    startup.consent.consentDataBase = servers.consentDataBase;
    startup.consent.consentFallbackBase = servers.consentFallbackBase;
    startup.consent.privacyEmail = servers.privacyEmail;
    startup.consent.engineAdNetwork = servers.engineAdNetwork;
    startup.statsServerBase = servers.statsServerBase;
    startup.earlyInterstitial.serverBase = servers.earlyInterstitialBase;
    scene::BuildStartupScene(world, startup);
    ConnectSessionEvents(world);
  });
}

// Ends the World explicitly, before any member is destroyed, because it points to `platform_` and
// the services held by this object.
Device::~Device() { EndWorld(); }

void Device::Stamp(SessionEvent& e) const {
  engine::World* world = clockWorld_.load(std::memory_order_acquire);
  // Before the World is published, and again after EndWorld, an event keeps the time and frame it
  // came with.
  if (!world) return;
  if (engine::World::Current() == world) {
    e.time = world->realtimeSinceStartup();
    e.frame = world->frameCount();
  } else {
    // A delivery thread: the World is the main thread's; its time as the frame's pumps began.
    e.time = servicesClock_->now.load(std::memory_order_relaxed);
    e.frame = servicesClock_->frame.load(std::memory_order_relaxed);
  }
  // On the phone's timeline: after the launches before this World.
  e.time += options_.launchAt;
  // With `launchAt` 100 and `framesBefore` 3000, an event 2.5 s and 150 frames into this World is
  // stamped 102.5 and 3150.
  e.frame += options_.framesBefore;
}

void Device::EndWorld() {
  // The delivery threads stop reading the World before it goes.
  clockWorld_.store(nullptr, std::memory_order_release);
  // The phone's notifications stay; they no longer serve this process.
  if (notifications_) {
    notifications_->Detach();
    notifications_->SetSessionEvents(nullptr);
  }
  // The clock belongs to the World, so the pointer is dropped before the World goes.
  zoneClock_ = nullptr;
  world_.reset();
}

// Must not be called after EndWorld, which leaves `world_` null.
void Device::Boot() { world_->LoadScene(kStartScene); }

// Waits for the same three services that the constructor can switch to concurrent delivery.
void Device::QuiesceDeliveries() {
  mediation_.Quiesce();
  analytics_.Quiesce();
  http_.Quiesce();
}

// Earlier subscriptions are dropped first, since keeping them would report a note twice. The
// components found here are also remembered for AdBlockReason and WatchScene, and each one that
// the scene leaves out is skipped.
void Device::ConnectSessionEvents(engine::World& world) {
  connections_.clear();  // a scene loaded again subscribes afresh
  SessionEvents* events = &events_;
  events->Report(ev::kApp, "boot");
  connections_.push_back(
      AdNetworks::AdsDiagnostics::onNote().Subscribe([events](const AdNetworks::AdRequestNote& note) {
        const char* format = AdNetworks::AdRequestFormatName(note.format);
        switch (note.stage) {
          case AdNetworks::AdRequestNote::Stage::asked: {
            std::vector<std::pair<std::string, std::string>> fields{{"format", format}, {"entry", note.entry}};
            // The timers field appears for interstitials alone, telling whether the request
            // skipped the interval check.
            if (note.format == AdNetworks::AdRequestFormat::interstitial) {
              fields.emplace_back("timers", note.skipTimers ? "skipped" : "checked");
            }
            events->Report(ev::kAds, "asked", std::move(fields));
            break;
          }
          case AdNetworks::AdRequestNote::Stage::refused:
            // A failure of a show marked `ownShow` gets its own name, so the log tells it apart
            // from a refused request.
            events->Report(ev::kAds, note.ownShow ? "refresh_failed" : "refused",
                           {{"format", format}, {"reason", note.reason}});
            break;
          case AdNetworks::AdRequestNote::Stage::shown: events->Report(ev::kAds, "shown", {{"format", format}}); break;
        }
      }));
  connections_.push_back(AnalyticsDiagnostics::onNote().Subscribe([events](const AnalyticsNote& note) {
    std::vector<std::pair<std::string, std::string>> fields;
    // "queued" and "sent" notes belong to a channel and go out as analytics events with its name;
    // other notes become statistics events without one.
    const bool channel = note.what == "queued" || note.what == "sent";
    if (channel) fields.emplace_back("channel", note.channel);
    for (const auto& field : note.fields) fields.push_back(field);
    events->Report(channel ? ev::kAnalytics : ev::kStats, note.what, std::move(fields));
  }));
  adsManager_ = world.FindObjectOfType<AdNetworksManager>(true);
  consent_ = world.FindObjectOfType<GDPRConsent>(true);
  vpnChecker_ = world.FindObjectOfType<VpnCheckerController>(true);
  hasGaidGetter_ = world.FindObjectOfType<GAIDGetter>(true) != nullptr;
  // A refusal noted in an earlier scene must not count against the new checker.
  vpnRefused_ = false;
  if (GDPRConsent* consent = consent_.get()) {
    connections_.push_back(consent->onDownloadGivenUp.Subscribe([events](int attempts) {
      events->Report(ev::kConsent, "download", {{"outcome", "given_up"}, {"attempts", std::to_string(attempts)}});
    }));
    // The decision is reported at once; the queued check follows because consent is one of the
    // inputs of AdBlockReason.
    connections_.push_back(consent->OnAdsConsent.Subscribe([this, events](bool value) {
      events->Report(ev::kConsent, "decision", {{"kind", "ads"}, {"value", BoolText(value)}});
      WatchSoon();
    }));
    connections_.push_back(consent->OnAnalyticsConsent.Subscribe([this, events](bool value) {
      events->Report(ev::kConsent, "decision", {{"kind", "analytics"}, {"value", BoolText(value)}});
      WatchSoon();
    }));
  }
  if (VpnCheckerController* vpn = vpnChecker_.get()) {
    connections_.push_back(vpn->onTestPassedChanged.Subscribe([this, events](bool passed) {
      events->Report(ev::kVpn, "test", {{"passed", BoolText(passed)}});
      WatchSoon();
    }));
    // These two signals report nothing themselves; WatchScene reads the resulting state and
    // reports it if it differs.
    connections_.push_back(vpn->onOverlayActiveChanged.Subscribe([this](bool) { WatchSoon(); }));
    connections_.push_back(vpn->onServerDataForgotten.Subscribe([this] { WatchSoon(); }));
    connections_.push_back(vpn->onServerAnswer.Subscribe([this, events](const VpnServerAnswer& answer) {
      std::vector<std::pair<std::string, std::string>> fields;
      if (answer.statusCode != 0) fields.emplace_back("status", std::to_string(answer.statusCode));
      fields.emplace_back("usable", BoolText(answer.usable));
      // A timeout carries no verdict, so the field is left out and `vpnRefused_` below keeps its
      // earlier value.
      if (answer.reason != "timeout") fields.emplace_back("valid", BoolText(answer.isValidUser));
      if (!answer.reason.empty()) fields.emplace_back("reason", answer.reason);
      events->Report(ev::kVpn, "answer", std::move(fields));
      if (answer.reason != "timeout") vpnRefused_ = !answer.isValidUser;
      WatchSoon();
    }));
  }
  if (EarlyInters* early = world.FindObjectOfType<EarlyInters>(true)) {
    connections_.push_back(early->onDecision.Subscribe([events](EarlyInters::DecisionSource source, bool show) {
      // A source other than Server or Failed is reported as "disabled".
      const char* from = source == EarlyInters::DecisionSource::Server   ? "server"
                         : source == EarlyInters::DecisionSource::Failed ? "failed"
                                                                         : "disabled";
      events->Report(ev::kEarly, "decision", {{"show", BoolText(show)}, {"source", from}});
    }));
    connections_.push_back(early->onTimerStarted.Subscribe([events](int seconds) {
      events->Report(ev::kEarly, "timer", {{"seconds", std::to_string(seconds)}});
    }));
    connections_.push_back(early->onShowRequested.Subscribe([events] { events->Report(ev::kEarly, "show"); }));
    connections_.push_back(early->onShowAsked.Subscribe([events](const std::string& unit) {
      events->Report(ev::kEarly, "asked", {{"unit", unit.empty() ? "default" : unit}});
    }));
  }
  if (AdsOnResumeController* resume = world.FindObjectOfType<AdsOnResumeController>(true)) {
    connections_.push_back(resume->onInterstitialAsked.Subscribe([events](const std::string& unit) {
      events->Report(ev::kAds, "resume", {{"unit", unit.empty() ? "default" : unit}});
    }));
  }
  // The scene can hold several offers, so each one is subscribed, and the kind in the event tells
  // them apart.
  for (RewardedVideo* offer : world.FindObjectsOfType<RewardedVideo>(true)) {
    connections_.push_back(offer->onVideoResult.Subscribe([events](RewardedVideo::Offer kind, bool rewarded) {
      events->Report(ev::kOffer, "result",
                     {{"kind", RewardedVideo::OfferName(kind)}, {"rewarded", BoolText(rewarded)}});
    }));
  }
  // A freshly built scene starts from a hidden banner overlay, so the first one shown is reported
  // as a change.
  overlayShown_ = false;
  if (AdNetworksManager* manager = adsManager_.get()) {
    connections_.push_back(manager->onInitialized.Subscribe([this] { WatchSoon(); }));
  }
  if (FirebaseRemoteConfigController* remote = world.FindObjectOfType<FirebaseRemoteConfigController>(true)) {
    connections_.push_back(remote->onUpdated.Subscribe([events] { events->Report(ev::kRemote, "updated"); }));
  }
  // The event says whether an id was obtained, not the id itself; an empty string counts as not
  // sendable.
  if (world.FindObjectOfType<GAIDGetter>(true)) {
    GAIDGetter::ExecuteOnAdvertisingId([this, events](const std::string& gaid) {
      events->Report(ev::kIdentity, "gaid", {{"sendable", BoolText(!gaid.empty())}});
      WatchSoon();
    });
  }
  WatchSoon();  // the scene as built
}

// Requests made before the queue runs are merged into one check, so a burst of signals costs a
// single WatchScene. Does nothing once the World is gone.
void Device::WatchSoon() {
  if (watchQueued_ || !world_) return;
  watchQueued_ = true;
  watch_.Schedule(world_->realtimeSinceStartup(), world_->frameCount(), [this] {
    // Cleared before the check, so that a request made while it runs queues another one.
    watchQueued_ = false;
    WatchScene();
  });
}

// Returns the first obstacle that applies, in the order of the tests, or null when none does or
// the scene has no ads manager. The result must stay a string literal, because WatchScene compares
// pointers.
const char* Device::AdBlockReason() const {
  const AdNetworksManager* manager = adsManager_.get();
  if (!manager) return nullptr;
  if (!manager->IsInitialized()) return "not_initialized";
  const VpnCheckerController* vpn = vpnChecker_.get();
  // Without a VPN checker, or once its test has passed, consent is not looked at.
  if (!vpn || vpn->isTestPassed()) return nullptr;
  const GDPRConsent* consent = consent_.get();
  // Consent is named as the cause only while the advertising id is unset and at least one of the
  // two decisions is missing; otherwise the VPN state explains the block.
  if (hasGaidGetter_ && !GAIDGetter::isGaidSet() && consent &&
      !(consent->IsConsentAdsSet() && consent->IsConsentAnalyticsSet())) {
    return "consent_pending";
  }
  // A refusal counts only while the checker has its data; once `isDataRetrieved` is false, the
  // test is reported as pending again.
  if (vpnRefused_ && vpn->isDataRetrieved) return "vpn_refused";
  return "vpn_test_pending";
}

// Reports differences from the last reported state and stores the new one, so extra calls without
// a change add no events.
void Device::WatchScene() {
  if (const VpnCheckerController* vpn = vpnChecker_.get()) {
    const engine::GameObject* panel = vpn->_panel.get();
    // The whole parent chain counts, so a panel under an inactive object is reported as hidden.
    const bool shown = panel && panel->activeInHierarchy();
    if (shown != vpnOverlayShown_) {
      vpnOverlayShown_ = shown;
      events_.Report(ev::kVpn, "overlay", {{"state", shown ? "shown" : "hidden"}});
    }
  }
  if (const AdNetworksManager* manager = adsManager_.get()) {
    const engine::GameObject* overlay = manager->bannerOverlay();
    const BannerOverlay* strip = overlay ? overlay->GetComponent<BannerOverlay>() : nullptr;
    // A missing overlay, strip or panel counts as hidden.
    const bool shown = strip && strip->_panel && strip->_panel->activeInHierarchy();
    if (shown != overlayShown_) {
      overlayShown_ = shown;
      events_.Report(ev::kAds, "overlay", {{"state", shown ? "shown" : "hidden"}});
    }
  }
  // The reasons are literals of AdBlockReason, so a change is a change of pointer.
  const char* reason = AdBlockReason();
  // Going from one reason to another reports "blocked" again with the new reason, with no
  // "unblocked" in between.
  if (adBlock_ != reason) {
    adBlock_ = reason;
    if (!adBlock_) {
      events_.Report(ev::kAds, "unblocked");
    } else {
      events_.Report(ev::kAds, "blocked", {{"reason", adBlock_}});
    }
  }
}

}  // namespace sim
