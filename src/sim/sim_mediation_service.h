#pragma once
// The simulated mediation service. Per ad unit it has a fill probability, a load latency and the
// error codes of loads that do not fill; what the viewer does with a full-screen ad (watches it to
// the end and earns the reward, closes it early, or the display fails); the revenue and the
// network of each impression; and the refresh interval of banners. The service comes up after a
// start-up latency and reports the configured consent-dialog state.
//
// Time is the World's real (unscaled) time: the service keeps running while the game's time
// scale is 0. Random draws (fill, clicks, failure codes) come from the World's seeded generator,
// so a run is a pure function of its seed and its calls.
//
// Every answer is queued and raised by Pump(), which the World's SimServicesPump calls once per
// frame on the main thread: an answer due at time t is raised in the first frame whose real time
// is at least t; answers due in the same frame are raised in the order they were scheduled. With
// `backgroundDelivery` on, Pump() raises the frame's answers from a new std::thread and joins it
// before it returns, so handlers really run off the main thread and are done before the next
// frame. Calls may come from a handler on that thread. With concurrent delivery on as well
// (SetConcurrentDelivery), they are raised on a thread of the service's own while the frames go
// on; calls from that thread then see the time of the last pump and draw from a generator of the
// service's own, since the World's is the main thread's.
//
// A full-screen ad takes the app's focus, as on a phone: once it is displayed the World loses
// focus and then pauses (OnApplicationFocus(false), OnApplicationPause(true)); once it is hidden it
// resumes and then regains focus. The notifications are sent by Pump() on the main thread, after
// the frame's answers have been raised (the displayed and hidden events come first), and reported
// as "app" events "pause" and "resume" with the ad's format (`advert`). `fullscreenTakesFocus`
// off leaves the World's focus alone.
//
// Everything is recorded (calls, loads and their answers, shows, impressions with revenue, banner
// states, every raised event and the thread it was raised on) for tests and session reports.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/world.h"
#include "platform/mediation_service.h"
#include "sim/due_queue.h"
#include "sim/records.h"
#include "sim/session_event.h"
#include "sim/sim_services_pump.h"

namespace sim {

// What the viewer does with a full-screen ad once it is shown.
enum class ViewerBehaviour {
  WatchesToEnd,  // watched for `watchSeconds`; a rewarded ad grants its reward, then hides
  ClosesEarly,   // closed after `closeEarlySeconds`; no reward
  DisplayFails,  // the ad cannot be displayed: failed-to-display with `displayFailureCode`
};

const char* ViewerBehaviourName(ViewerBehaviour behaviour);

struct SimAdUnitOptions {
  // --- Loading ---
  double fillProbability = 1.0;
  double loadLatency = 1.0;  // seconds from the load (or banner creation, or refresh) to its answer
  // The code of a load that does not fill is drawn from these (evenly); empty means no-fill.
  std::vector<int> loadFailureCodes{platform::AdErrorCode::kNoFill};

  // --- Full-screen viewing ---
  ViewerBehaviour viewer = ViewerBehaviour::WatchesToEnd;
  // Behaviours of this unit's first shows, in order; later shows use `viewer`.
  std::vector<ViewerBehaviour> viewerScript;
  double displayLatency = 0.2;  // from the show to displayed (or failed to display)
  double watchSeconds = 30.0;
  double closeEarlySeconds = 5.0;
  int displayFailureCode = -4205;
  platform::AdReward reward{"coins", 1};

  // --- Clicks: one draw per impression ---
  double clickProbability = 0.0;

  // --- Impressions ---
  double revenue = 0.01;  // US dollars per impression
  std::string revenuePrecision = "exact";
  std::string networkName = "SimNetwork";
  std::string networkPlacement = "sim-network-placement";

  // --- Banners ---
  double bannerRefreshSeconds = 30.0;  // a shown banner loads a new ad this long after the last one
};

struct SimMediationOptions {
  double startupLatency = 1.5;
  platform::ConsentDialogState consentDialogState = platform::ConsentDialogState::DoesNotApply;
  // Raise events from a background thread (joined within the frame) instead of the main thread.
  bool backgroundDelivery = false;
  // A displayed full-screen ad takes the app's focus until it is hidden (see above).
  bool fullscreenTakesFocus = true;
  SimAdUnitOptions defaultUnit;
  std::map<std::string, SimAdUnitOptions> units;
  // Only the ids in `units` exist; others fail to load with kInvalidAdUnitId. Otherwise any
  // non-empty id is served with `defaultUnit`. The empty id never exists.
  bool strictUnits = false;
};

enum class SimAdFormat { None, Banner, Interstitial, Rewarded };

const char* SimAdFormatName(SimAdFormat format);

enum class SimLoadOutcome {
  Pending,
  Loaded,
  Failed,
  Joined,   // the unit was already loading; that load answers this one too
  Dropped,  // the banner was destroyed or replaced before the answer
};

struct SimLoadRecord {
  double time = 0;
  SimAdFormat format = SimAdFormat::None;
  std::string adUnitId;
  bool refresh = false;  // a banner's own refresh
  // The unit's local extra parameters when the load started.
  std::map<std::string, std::string> extraParameters;
  SimLoadOutcome outcome = SimLoadOutcome::Pending;
  int errorCode = 0;
  double answeredAt = -1;
};

struct SimShowRecord {
  double time = 0;
  SimAdFormat format = SimAdFormat::None;
  std::string adUnitId;
  std::string placement;
  // Zero when the ad was displayed; otherwise the code of its failed-to-display event.
  int errorCode = 0;
  std::optional<ViewerBehaviour> behaviour;  // set when a loaded ad was taken for the show
};

struct SimImpressionRecord {
  double time = 0;
  SimAdFormat format = SimAdFormat::None;
  platform::AdImpression impression;
};

// One event as it was raised.
struct SimEventRecord {
  double time = 0;
  int64_t frame = 0;
  SimAdFormat format = SimAdFormat::None;  // None for the initialised event
  std::string name;                        // "initialized", "loaded", "load_failed", "displayed", "display_failed",
                                           // "clicked", "hidden", "reward", "revenue_paid", "expanded", "collapsed"
  std::string adUnitId;
  bool offMainThread = false;
};

// A banner operation, and whether the service could apply it.
struct SimBannerCall {
  double time = 0;
  std::string operation;  // "create", "placement", "width", "show", "hide", "destroy"
  std::string adUnitId;
  bool applied = true;
};

struct SimBannerState {
  std::string adUnitId;
  platform::BannerPosition position = platform::BannerPosition::BottomCenter;
  std::string placement;
  double width = 0;
  bool visible = false;
  bool hasAd = false;
  bool loading = false;
  int impressions = 0;
};

class SimMediationService final : public platform::MediationService {
 public:
  explicit SimMediationService(SimMediationOptions options = {});
  ~SimMediationService() override;

  // Binds the service to its World (time, random draws, reachability) and registers its pump
  // with the World's SimServicesPump; the registration ends with the service. Called once, on
  // the World's main thread, before any other call; no call may come after the World has gone.
  void Attach(engine::World& world);
  // Raises the answers that are due; see the header comment.
  void Pump();

  // The options; a change applies to the calls made after it. Main thread, between frames, and
  // not while concurrent delivery is on (its threads read them under the service's lock).
  SimMediationOptions& options() { return options_; }
  void SetBackgroundDelivery(bool on);
  // Background events are raised on the service's own thread while the frames go on, instead of
  // a thread joined within the frame. Main thread, between frames.
  void SetConcurrentDelivery(bool on);
  // Waits until the events handed to the delivery thread have been raised. Main thread.
  void Quiesce() { queue_.Quiesce(); }
  // Loads, answers, shows, impressions, rewards and banner states also go to `events` (ads
  // category); null stops it. Set before Attach, or between frames.
  void SetSessionEvents(SessionEvents* events);
  // With recording off the record lists below stay empty (a long run keeps flat memory); the
  // service works the same. On by default.
  void SetRecording(bool on);

  // --- platform::MediationService ---
  void InitializeSdk(const std::string& sdkKey) override;
  bool IsInitialized() const override;
  void SetHasUserConsent(bool hasConsent) override;
  bool HasUserConsent() const override;
  void ShowMediationDebugger() override;
  void SetLocalExtraParameter(const std::string& adUnitId, const std::string& key, const std::string& value) override;
  void CreateBanner(const std::string& adUnitId, platform::BannerPosition position) override;
  void SetBannerPlacement(const std::string& adUnitId, const std::string& placement) override;
  void SetBannerWidth(const std::string& adUnitId, double width) override;
  void ShowBanner(const std::string& adUnitId) override;
  void HideBanner(const std::string& adUnitId) override;
  void DestroyBanner(const std::string& adUnitId) override;
  void LoadInterstitial(const std::string& adUnitId) override;
  bool IsInterstitialReady(const std::string& adUnitId) const override;
  void ShowInterstitial(const std::string& adUnitId, const std::string& placement) override;
  void LoadRewardedAd(const std::string& adUnitId) override;
  bool IsRewardedAdReady(const std::string& adUnitId) const override;
  void ShowRewardedAd(const std::string& adUnitId, const std::string& placement) override;

  // --- Records ---
  int initializeCalls() const;
  int rejectedInitializeCalls() const;  // empty or malformed keys
  std::vector<bool> consentCalls() const;
  int debuggerOpenCount() const;
  std::map<std::string, std::string> extraParameters(const std::string& adUnitId) const;
  std::vector<SimLoadRecord> loads() const;
  std::vector<SimShowRecord> shows() const;
  std::vector<SimImpressionRecord> impressions() const;
  double totalRevenue() const;
  std::vector<SimEventRecord> events() const;
  // The names of the events raised for one ad unit, in order.
  std::vector<std::string> EventNames(const std::string& adUnitId) const;
  std::vector<SimBannerCall> bannerCalls() const;
  std::optional<SimBannerState> banner(const std::string& adUnitId) const;
  // Answers still waiting to be raised.
  size_t pendingCount() const;
  // A full-screen ad is on screen: from a show the service accepted until its hidden event.
  bool fullscreenShowing() const;

 private:
  struct FullscreenUnit {
    bool ready = false;
    bool loading = false;
    int shows = 0;
  };
  struct Banner {
    uint64_t generation = 0;  // unique per created view; answers of an older view are dropped
    platform::BannerPosition position = platform::BannerPosition::BottomCenter;
    bool visible = false;
    bool hasAd = false;
    bool adCounted = false;  // the current ad has had its impression
    bool loading = false;
    uint64_t refreshToken = 0;  // bumped to cancel a scheduled refresh
    int impressions = 0;
  };
  // Placement and width of a banner unit; kept by id, so a value set before the view exists
  // applies to it when it is created.
  struct BannerSettings {
    std::string placement;
    double width = 0;
  };
  // Helpers named ...Locked run with mutex_ held; the rest take it themselves. Events are always
  // raised with the mutex released, so that handlers may call back into the service.
  engine::World& world() const;
  // A call on the concurrent delivery thread: the World is not to be read there.
  bool AsideLocked() const;
  double NowLocked() const;
  int64_t FrameLocked() const;
  bool OfflineLocked() const;
  uint64_t DrawLocked();
  double UniformLocked();
  const SimAdUnitOptions& UnitOptionsLocked(const std::string& adUnitId) const;
  bool UnitExistsLocked(const std::string& adUnitId) const;
  void ScheduleLocked(double delay, std::function<void()> deliver);
  void NoteEvent(SimAdFormat format, const char* name, const std::string& adUnitId,
                 std::vector<std::pair<std::string, std::string>> fields = {});
  void NoteBannerCallLocked(const char* operation, const std::string& adUnitId, bool applied);
  void ReportLocked(const char* name, SimAdFormat format, const std::string& adUnitId,
                    std::vector<std::pair<std::string, std::string>> fields = {}) const;
  platform::AdImpression MakeImpressionLocked(SimAdFormat format, const std::string& adUnitId,
                                              const std::string& placement, const SimAdUnitOptions& unit);
  void LoadFullscreen(SimAdFormat format, const std::string& adUnitId);
  bool IsFullscreenReady(SimAdFormat format, const std::string& adUnitId) const;
  void ShowFullscreen(SimAdFormat format, const std::string& adUnitId, const std::string& placement);
  platform::FullscreenAdEvents& FullscreenEvents(SimAdFormat format);
  std::map<std::string, FullscreenUnit>& FullscreenUnitsLocked(SimAdFormat format);
  void StartBannerLoadLocked(const std::string& adUnitId, bool refresh);
  void ScheduleBannerRefreshLocked(const std::string& adUnitId, Banner& banner);
  void BannerImpressionLocked(const std::string& adUnitId, Banner& banner);
  // Sends the focus changes the frame's full-screen ads made to the World. Main thread.
  void ApplyFocusChanges();
  bool BannerAliveLocked(const std::string& adUnitId, uint64_t generation) const;

  SimMediationOptions options_;
  engine::World* world_ = nullptr;
  std::thread::id mainThread_;
  SimServicesPump::Registration pump_;

  // The World's time as of the frame's pump, and its reachability as of the latest pump that
  // found jobs due, for calls on the concurrent delivery thread.
  std::shared_ptr<ServicesClock> clock_;
  std::atomic<bool> pumpOffline_{false};

  mutable std::mutex mutex_;
  bool concurrent_ = false;  // written on the main thread only
  std::mt19937_64 asideRandom_{0x5eed};
  uint64_t nextBannerGeneration_ = 1;
  uint64_t nextCreative_ = 1;

  bool initialized_ = false;
  bool starting_ = false;
  double startDue_ = 0;
  bool hasUserConsent_ = false;
  std::map<std::string, std::map<std::string, std::string>> extras_;
  std::map<std::string, FullscreenUnit> interstitials_;
  std::map<std::string, FullscreenUnit> rewarded_;
  bool fullscreenShowing_ = false;
  // Focus changes waiting for the pump: the ad's format, and whether the app regains focus.
  struct FocusChange {
    SimAdFormat format = SimAdFormat::None;
    bool focused = false;
  };
  std::vector<FocusChange> focusChanges_;
  std::map<std::string, Banner> banners_;
  std::map<std::string, BannerSettings> bannerSettings_;

  int initializeCalls_ = 0;
  int rejectedInitializeCalls_ = 0;
  std::vector<bool> consentCalls_;
  int debuggerOpenCount_ = 0;
  SessionEvents* sessionEvents_ = nullptr;
  using LoadIndex = Records<SimLoadRecord>::Index;
  Records<SimLoadRecord> loads_;
  Records<SimShowRecord> shows_;
  Records<SimImpressionRecord> impressions_;
  Records<SimEventRecord> events_;
  Records<SimBannerCall> bannerCalls_;

  // The answers; declared last, so that it stops first.
  DueQueue queue_{{.failureText = "SimMediationService: an event handler raised"}};
};

}  // namespace sim
