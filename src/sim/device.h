#pragma once
// The simulated phone: a World with every platform service the system uses implemented by a
// deterministic fake, on which the game's start-up scene (src/scene) is loaded by Boot. A run is
// a pure function of the options.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/world.h"
#include "platform/platform.h"
#include "scene/startup_scene.h"
#include "sim/due_queue.h"
#include "sim/session_event.h"
#include "sim/sim_analytics_platform.h"
#include "sim/sim_android_bridge.h"
#include "sim/sim_audience_network.h"
#include "sim/sim_crash_reporting.h"
#include "sim/sim_gaid_plugin.h"
#include "sim/sim_game_template.h"
#include "sim/sim_header_bidding.h"
#include "sim/sim_http_client.h"
#include "sim/sim_in_app_review.h"
#include "sim/sim_mediation_service.h"
#include "sim/sim_native_dialogs.h"
#include "sim/sim_network_interfaces.h"
#include "sim/sim_notifications.h"

class AdNetworksManager;
class GDPRConsent;
class VpnCheckerController;

namespace sim {

// The game's start-up scene as the simulated game ships it: the scene's defaults, with the ad
// units and header-bidding slots the simulated services serve.
scene::StartupSceneSettings SimStartupScene();

// From `at` (UTC) on, the device's time zone is `offsetSeconds` from UTC (a daylight-saving
// change, or the phone taken to another zone).
struct TimeZoneChange {
  engine::DateTime at;
  int64_t offsetSeconds = 0;
};

// The local offset in force at `utc`: `offset` until the first of `changes` (sorted by `at`).
int64_t LocalOffsetAt(int64_t offset, const std::vector<TimeZoneChange>& changes, engine::DateTime utc);

struct DeviceOptions {
  uint64_t seed = 1;
  engine::DateTime clockStart = engine::DateTime::FromCivil(2026, 1, 1, 9, 0, 0);
  // The local offset until the first of `timeZoneChanges` (sorted by `at`).
  int64_t localOffsetSeconds = 0;
  std::vector<TimeZoneChange> timeZoneChanges;
  // An SQLite preference file; empty keeps the preferences in memory.
  std::string prefsPath;
  // Opens the World's preference store when set (instead of prefsPath): a later launch of the
  // app opens the store the launches before it wrote.
  std::function<std::unique_ptr<engine::PrefsBackend>()> openPrefs;
  // Where the World starts on the phone's timeline (seconds since the first launch, absences
  // included) and the frames the launches before it ran: session events are stamped from them.
  double launchAt = 0;
  int64_t framesBefore = 0;
  // The device-log capture plugin is installed.
  bool logCapturePlugin = true;
  // The diagnostic switches of the services are on.
  bool verbose = true;
  // The ad-mediation service and the header-bidding service.
  SimMediationOptions mediation;
  SimHeaderBiddingOptions headerBidding;
  // The analytics platform: dependency checks, the remote-configuration service, events.
  SimAnalyticsOptions analytics;
  // The game template: its ad-event records and the scripted session it plays.
  SimGameTemplateOptions gameTemplate;
  // The maker's servers (base addresses, default documents) and the HTTP client's latency.
  MakersServersSettings makersServers;
  SimHttpOptions http;
  // The names of the device's network interfaces; a "tun0" among them is a VPN.
  std::vector<std::string> networkInterfaces = SimNetworkInterfaces::DefaultNames();
  // The apps installed beside the game, with or without a launcher activity.
  std::vector<SimAndroidBridge::InstalledPackage> installedPackages;
  // The maker's advertising-identifier plugin: its identifiers, latencies and scripted errors.
  SimGaidOptions gaidPlugin;
  // The crash reporter and the engine's advertising-identifier answer (by default the
  // identifier of `gaidPlugin`).
  SimCrashOptions crash;
  // Which components the start-up scene keeps, and its settings. The diagnostic switch is taken
  // from `verbose`, the consent flow's server addresses and the VPN check's statistics server
  // from `makersServers`, when the scene is built.
  ::scene::StartupSceneSettings scene = SimStartupScene();
  engine::Screen screen;
  engine::Culture culture;
  // Scripted answers of the maker's servers by endpoint (MakersServers::SetAnswers).
  std::map<std::string, std::vector<RouteAnswer>> serverAnswers;
  // Callbacks that the real services deliver on their own threads (analytics completions, HTTP
  // completions, the mediation service's events with backgroundDelivery) arrive from threads of
  // the fakes' own while the frames run, as on a phone: for the threaded test suites under
  // ThreadSanitizer. Off (the default, and in scenario runs), they run on a thread joined within
  // the frame, so that a run stays a pure function of its options.
  bool concurrentDelivery = false;
  // With concurrentDelivery: the callbacks that the delivery threads took during a frame are
  // waited for at its end (LateUpdate), so that they overlap the frame's Update and tasks while a
  // test's waits counted in frames still hold.
  bool settleDeliveriesEachFrame = false;
  // The in-app review service's answers.
  SimReviewOptions review;
  // The phone's notifications, which outlive the app's launches (owned by the host, outliving
  // the device); null: the device has its own.
  SimNotifications* notifications = nullptr;
  // The fakes keep their records (calls, loads, shows, requests) for tests; long runs switch
  // this off and read the session events instead.
  bool keepRecords = true;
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
  SimAnalyticsPlatform& analytics() { return analytics_; }
  SimMediationService& mediation() { return mediation_; }
  SimHeaderBidding& headerBidding() { return headerBidding_; }
  SimAudienceNetwork& audienceNetwork() { return audienceNetwork_; }
  SimNativeDialogs& nativeDialogs() { return nativeDialogs_; }
  SimGameTemplate& gameTemplate() { return gameTemplate_; }
  MakersServers& makersServers() { return makersServers_; }
  SimHttpClient& http() { return http_; }
  SimNetworkInterfaces& networkInterfaces() { return networkInterfaces_; }
  SimGaidPlugin& gaidPlugin() { return gaidPlugin_; }
  SimInAppReview& inAppReview() { return review_; }
  SimNotifications& notifications() { return *notifications_; }
  SimCrashReporting& crashReporting() { return crash_; }
  const DeviceOptions& options() const { return options_; }
  // What happens in the session (the fakes, the ad requests, consent, the VPN test, the
  // identifier). Events are stamped with the World's real time and frame.
  SessionEvents& events() { return events_; }
  // Sets `event`'s time (real seconds since boot) and frame by the session clock: the World's,
  // or on a delivery thread the World's as the frame's pumps began. Any thread.
  void Stamp(SessionEvent& event) const;

  // Loads the start-up scene.
  void Boot();
  // The system kills the app: the World is destroyed without hooks, and the fakes, which outlive
  // it on a phone too, stay for inspection. world() must not be used afterwards.
  void EndWorld();
  // Waits until every callback handed to the fakes' delivery threads has run (concurrent
  // delivery; with joined delivery they always have). Main thread.
  void QuiesceDeliveries();

 private:
  // Reports the system's own events (ad requests, consent, VPN test and answers, identifier,
  // remote updates) to events_. Runs once the scene's objects exist.
  void ConnectSessionEvents(engine::World& world);
  // Reports the VPN overlay going up and down, and what holds the adverts back when that changes.
  void WatchScene();
  // Runs WatchScene at the next run of the services' pumps (this frame's when they have not run
  // yet), once however many changes come before it: called on every change WatchScene reads, it
  // reports as a watch in every frame's pumps would, without visiting the scene in idle frames.
  // Main thread.
  void WatchSoon();
  // What keeps every advert from loading and showing now: "not_initialized" (the manager has not
  // started), "consent_pending" (the VPN test waits for the identifier, which waits for the
  // consent decisions), "vpn_refused" (the server's last answer did not accept the user),
  // "vpn_test_pending" (the VPN test has not passed otherwise); null when nothing does.
  const char* AdBlockReason() const;

  DeviceOptions options_;
  SessionEvents events_;
  // The World as the session clock may read it from any thread: cleared before the World goes,
  // and declared before the fakes, whose delivery threads report events until they are destroyed.
  std::atomic<engine::World*> clockWorld_{nullptr};
  // The World's real time and frame as of the frame's pump, for events reported from the fakes'
  // delivery threads. Set before clockWorld_.
  std::shared_ptr<ServicesClock> servicesClock_;
  SimAndroidBridge android_;
  // Declared before the World, so they outlive it.
  SimMediationService mediation_;
  SimHeaderBidding headerBidding_;
  SimAudienceNetwork audienceNetwork_;
  SimAnalyticsPlatform analytics_;
  SimGameTemplate gameTemplate_;
  MakersServers makersServers_{options_.makersServers};
  SimHttpClient http_{makersServers_, options_.http};
  SimNetworkInterfaces networkInterfaces_{options_.networkInterfaces};
  SimGaidPlugin gaidPlugin_{options_.gaidPlugin};
  SimInAppReview review_{options_.review};
  std::unique_ptr<SimNotifications> ownNotifications_;
  SimNotifications* notifications_ = nullptr;
  SimCrashReporting crash_{options_.crash};
  platform::Platform platform_;
  SimNativeDialogs nativeDialogs_{platform_};  // installs itself into platform_
  // The World's clock when the time zone changes (owned by the World); null otherwise.
  class ZoneClock;
  ZoneClock* zoneClock_ = nullptr;
  std::unique_ptr<engine::World> world_;
  // The device's own subscriptions: the template's calls and the session's reports.
  std::vector<engine::Connection> connections_;
  // WatchScene's runs, the first of the pumps' queues, so that it sees a frame as it was before
  // the fakes deliver anything in it.
  DueQueue watch_{DueQueue::Options{"Device: the scene watch raised"}};
  bool watchQueued_ = false;
  SimServicesPump::Registration watchPump_;
  // What WatchScene reads, found when the scene is built (null when the scene has none).
  engine::Ref<AdNetworksManager> adsManager_;
  engine::Ref<VpnCheckerController> vpnChecker_;
  engine::Ref<GDPRConsent> consent_;
  bool hasGaidGetter_ = false;
  bool vpnRefused_ = false;  // the last VPN answer did not accept the user
  bool vpnOverlayShown_ = false;
  bool overlayShown_ = false;  // the strip behind the banner
  const char* adBlock_ = nullptr;
};

}  // namespace sim
