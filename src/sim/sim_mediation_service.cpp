/*
 * Plays an ad mediation SDK against the attached World: calls decide their outcome under the lock,
 * from the options and random draws, and schedule callbacks that raise the SDK's events later.
 * Pump runs the due callbacks once per frame, on the main thread or another one, and then applies
 * the focus changes that full-screen ads left behind. One mutex guards the ad units, banners and
 * records; it is released before an event is raised, so handlers may call back into the service.
 * Banner callbacks carry a generation number, which makes them void once their banner is destroyed
 * or replaced. Attach must come before the calls that need the time.
 */
#include "sim/sim_mediation_service.h"

#include <charconv>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "platform/base64.h"

namespace sim {

namespace {

// The session fields of a paid impression: revenue in its shortest exact text, and the network.
std::vector<std::pair<std::string, std::string>> ImpressionFields(const platform::AdImpression& impression) {
  char text[32];
  // The fixed format keeps small amounts free of an exponent: 0.00001 gives "0.00001", not
  // "1e-05". to_chars writes no terminating zero, so the string's length comes from result.ptr.
  const auto result = std::to_chars(text, text + sizeof text, impression.revenue, std::chars_format::fixed);
  return {{"revenue", std::string(text, result.ptr)}, {"network", impression.networkName}};
}

// A key is URL-safe Base64.
bool IsWellFormedSdkKey(const std::string& key) { return !key.empty() && platform::Base64UrlDecode(key).has_value(); }

// The upper-case names go into an impression's adFormat; the session events use the lower-case
// ones of SimAdFormatName. None has no name here and gives an empty text.
const char* FormatText(SimAdFormat format) {
  switch (format) {
    case SimAdFormat::Banner: return "BANNER";
    case SimAdFormat::Interstitial: return "INTER";
    case SimAdFormat::Rewarded: return "REWARDED";
    case SimAdFormat::None: break;
  }
  return "";
}

// The failure codes come from the options and can be any number, so a code without a text of its
// own still gets a message that shows it.
std::string ErrorMessage(int code) {
  switch (code) {
    case platform::AdErrorCode::kNoFill: return "No fill";
    case platform::AdErrorCode::kNoNetwork: return "No network connection";
    case platform::AdErrorCode::kNetworkError: return "Network error";
    case platform::AdErrorCode::kNetworkTimeout: return "Network timeout";
    case platform::AdErrorCode::kFullscreenAdAlreadyShowing: return "Another full-screen ad is already showing";
    case platform::AdErrorCode::kFullscreenAdNotReady: return "The ad is not ready";
    case platform::AdErrorCode::kSdkNotInitialized: return "The SDK is not initialized";
    case platform::AdErrorCode::kInvalidAdUnitId: return "Invalid ad unit id";
    default: return "Ad failed (code " + std::to_string(code) + ")";
  }
}

platform::AdError MakeError(int code) { return platform::AdError{code, ErrorMessage(code)}; }

}  // namespace

const char* ViewerBehaviourName(ViewerBehaviour behaviour) {
  switch (behaviour) {
    case ViewerBehaviour::WatchesToEnd: return "watches to the end";
    case ViewerBehaviour::ClosesEarly: return "closes early";
    case ViewerBehaviour::DisplayFails: return "display fails";
  }
  // Reached only by a value outside the enumeration. The switch has no default, so a compiler can
  // warn when a new enumerator is left out.
  return "?";
}

const char* SimAdFormatName(SimAdFormat format) {
  switch (format) {
    case SimAdFormat::None: return "none";
    case SimAdFormat::Banner: return "banner";
    case SimAdFormat::Interstitial: return "interstitial";
    case SimAdFormat::Rewarded: return "rewarded";
  }
  return "?";
}

SimMediationService::SimMediationService(SimMediationOptions options) : options_(std::move(options)) {}

SimMediationService::~SimMediationService() = default;

void SimMediationService::Attach(engine::World& world) {
  // The pump registration, the clock and the main thread's id all belong to one World, so a second
  // Attach is refused before anything is changed.
  if (world_) throw std::logic_error("SimMediationService: attached twice");
  world_ = &world;
  // The thread that calls Attach counts as the main thread from here on: AsideLocked and the event
  // records compare against this id.
  mainThread_ = std::this_thread::get_id();
  SimServicesPump& pump = SimServicesPump::Of(world);
  {
    std::lock_guard lock(mutex_);
    // Set under the lock because NowLocked and FrameLocked may read the clock from another thread.
    clock_ = pump.clock();
  }
  pump_ = pump.Add(queue_, [this] { Pump(); });
  queue_.SetLog(&world.log());
}

void SimMediationService::SetBackgroundDelivery(bool on) {
  std::lock_guard lock(mutex_);
  options_.backgroundDelivery = on;
}

void SimMediationService::SetConcurrentDelivery(bool on) {
  std::lock_guard lock(mutex_);
  concurrent_ = on;
}

// --- Plumbing --------------------------------------------------------------------------------

engine::World& SimMediationService::world() const {
  if (!world_) throw std::logic_error("SimMediationService: used before Attach(world)");
  return *world_;
}

// Tells whether the caller must keep away from the World. True only with concurrent delivery on
// and on a thread other than the one that attached; with joined delivery a worker thread gets
// false and reads the World directly, which relies on the main thread waiting for it.
bool SimMediationService::AsideLocked() const { return concurrent_ && std::this_thread::get_id() != mainThread_; }

// On the main thread this is the World's own time. Aside it is the time last published through the
// pump's clock, so it stands still between two publications; without a clock it is 0.
double SimMediationService::NowLocked() const {
  if (!AsideLocked()) return world().realtimeSinceStartup();
  return clock_ ? clock_->now.load(std::memory_order_relaxed) : 0;
}

int64_t SimMediationService::FrameLocked() const {
  if (!AsideLocked()) return world().frameCount();
  return clock_ ? clock_->frame.load(std::memory_order_relaxed) : 0;
}

bool SimMediationService::OfflineLocked() const {
  // Aside, this is the reachability stored by the last Pump that got as far as running the queue,
  // not the state at this instant.
  if (AsideLocked()) return pumpOffline_.load(std::memory_order_relaxed);
  return world().application().internetReachability == engine::NetworkReachability::NotReachable;
}

uint64_t SimMediationService::DrawLocked() {
  // The World's generator is the main thread's; a concurrent delivery draws from its own.
  return AsideLocked() ? asideRandom_() : world().random()();
}

// Gives a value from 0 up to but not including 1: a 64-bit draw shifted by 11 leaves 53 bits, so
// the largest result is (2^53 - 1) / 2^53. A test `UniformLocked() < p` therefore holds for every
// draw when p is 1 and for none when p is 0.
double SimMediationService::UniformLocked() {
  // 53 high bits of one draw: the same value on every standard library.
  return static_cast<double>(DrawLocked() >> 11) * 0x1.0p-53;
}

// Returns a reference into options_, valid only as long as the options are not changed. A unit
// without an entry of its own gets the default ones.
const SimAdUnitOptions& SimMediationService::UnitOptionsLocked(const std::string& adUnitId) const {
  auto it = options_.units.find(adUnitId);
  return it != options_.units.end() ? it->second : options_.defaultUnit;
}

// Without strictUnits any non-empty id is a valid unit; with it, only the ids listed in the
// options are. An empty id is refused either way.
bool SimMediationService::UnitExistsLocked(const std::string& adUnitId) const {
  if (adUnitId.empty()) return false;
  return !options_.strictUnits || options_.units.count(adUnitId) > 0;
}

// The one way callbacks get into the queue. A negative delay counts as 0. The caller holds mutex_
// and the callbacks take it themselves, so the work has to be queued here and not run on the spot.
void SimMediationService::ScheduleLocked(double delay, std::function<void()> deliver) {
  queue_.Schedule(NowLocked() + std::max(0.0, delay), 0, std::move(deliver));
}

// `applied` is false when the call named a banner that did not exist; such calls are logged too,
// although they change nothing.
void SimMediationService::NoteBannerCallLocked(const char* operation, const std::string& adUnitId, bool applied) {
  bannerCalls_.Add({NowLocked(), operation, adUnitId, applied});
}

void SimMediationService::SetSessionEvents(SessionEvents* events) {
  std::lock_guard lock(mutex_);
  sessionEvents_ = events;
}

// Switches the five logs together. Lookups by index can find no record while recording is off,
// which is why the callbacks test the result of At before writing to it.
void SimMediationService::SetRecording(bool on) {
  std::lock_guard lock(mutex_);
  loads_.SetRecording(on);
  shows_.SetRecording(on);
  impressions_.SetRecording(on);
  events_.SetRecording(on);
  bannerCalls_.SetRecording(on);
}

void SimMediationService::ReportLocked(const char* name, SimAdFormat format, const std::string& adUnitId,
                                       std::vector<std::pair<std::string, std::string>> fields) const {
  if (!sessionEvents_) return;
  // Format and unit go in front, so a failed load with the field "code" is reported as format,
  // unit, code.
  fields.insert(fields.begin(), {{"format", SimAdFormatName(format)}, {"unit", adUnitId}});
  sessionEvents_->Report(ev::kAds, name, std::move(fields));
}

// Takes the lock itself, so it must be called without it. The callbacks call it just before Raise,
// which puts an event in the records ahead of anything its handlers do.
void SimMediationService::NoteEvent(SimAdFormat format, const char* name, const std::string& adUnitId,
                                    std::vector<std::pair<std::string, std::string>> fields) {
  std::lock_guard lock(mutex_);
  if (events_.recording()) {
    // The record keeps the name as raised, including those left out of the session events, and
    // notes whether a thread other than the main one delivered it.
    events_.Add({NowLocked(), FrameLocked(), format, name, adUnitId, std::this_thread::get_id() != mainThread_});
  }
  // The session's names: a paid impression is the "impression"; expand and collapse stay out.
  const std::string_view n = name;
  if (n == "revenue_paid") {
    ReportLocked("impression", format, adUnitId, std::move(fields));
  } else if (n != "expanded" && n != "collapsed" && n != "initialized") {
    // "initialized" stays out of the session events too; it belongs to no ad unit.
    ReportLocked(name, format, adUnitId, std::move(fields));
  }
}

// Copies the unit's revenue and network data as they are now, so a later change of the options
// does not alter an impression already made. Each call uses up one creative number, which tells
// the impressions apart.
platform::AdImpression SimMediationService::MakeImpressionLocked(SimAdFormat format, const std::string& adUnitId,
                                                                 const std::string& placement,
                                                                 const SimAdUnitOptions& unit) {
  platform::AdImpression impression;
  impression.networkName = unit.networkName;
  impression.adUnitIdentifier = adUnitId;
  impression.adFormat = FormatText(format);
  impression.revenue = unit.revenue;
  impression.revenuePrecision = unit.revenuePrecision;
  impression.networkPlacement = unit.networkPlacement;
  impression.placement = placement;
  impression.creativeIdentifier = "sim-creative-" + std::to_string(nextCreative_++);
  return impression;
}

void SimMediationService::Pump() {
  // The pump runs only once Attach has set world_, on the World's thread.
  const double now = world_->realtimeSinceStartup();
  // Leaves early in a frame where nothing can be due, before reachability is read or any delivery
  // is started.
  if (!queue_.MayBeDue(now)) return;
  const int64_t frame = world_->frameCount();
  // Stored before the queue runs, because callbacks on a thread of their own read this copy in
  // OfflineLocked instead of asking the World.
  pumpOffline_.store(world_->application().internetReachability == engine::NetworkReachability::NotReachable,
                     std::memory_order_relaxed);
  // The options and the switches change only on this thread: read without the lock.
  Delivery how = Delivery::MainThread;
  // The concurrent switch counts only together with background delivery; with that off, callbacks
  // run on the main thread whatever concurrent_ says.
  if (options_.backgroundDelivery) how = concurrent_ ? Delivery::Concurrent : Delivery::Joined;
  queue_.Run(now, frame, how);
  // Callbacks only note focus changes, since they may run on another thread; the World itself is
  // changed here, on its own thread, after the queue has run.
  ApplyFocusChanges();
}

void SimMediationService::ApplyFocusChanges() {
  std::vector<FocusChange> changes;
  {
    std::lock_guard lock(mutex_);
    if (focusChanges_.empty()) return;
    // The list is taken out under the lock and applied without it, so that code reacting to the
    // focus or the pause can call the service. Changes noted meanwhile go into the emptied list
    // and wait for the next round.
    changes.swap(focusChanges_);
  }
  // A phone leaving the app for the ad: focus goes first, then the app pauses; the close
  // reverses it.
  engine::World& w = *world_;
  // Changes are applied in the order noted. When an ad opened and closed within one run, the World
  // still goes through the whole loss and return of focus.
  for (const FocusChange& change : changes) {
    const std::vector<std::pair<std::string, std::string>> fields{{"advert", SimAdFormatName(change.format)}};
    if (!change.focused) {
      w.SetFocus(false);
      w.SetPaused(true);
      if (sessionEvents_) sessionEvents_->Report(ev::kApp, "pause", fields);
    } else {
      w.SetPaused(false);
      if (sessionEvents_) sessionEvents_->Report(ev::kApp, "resume", fields);
      w.SetFocus(true);
    }
  }
}

// --- Start-up and consent ----------------------------------------------------------------------

void SimMediationService::InitializeSdk(const std::string& sdkKey) {
  std::lock_guard lock(mutex_);
  // Counts every call, including those with a malformed key; a rejected call is counted a second
  // time below and raises no event.
  ++initializeCalls_;
  if (!IsWellFormedSdkKey(sdkKey)) {
    ++rejectedInitializeCalls_;
    return;
  }
  double delay = 0;
  // Calls made during the start-up share its end. With a latency of 2 s and calls at 10 and 11.5,
  // startDue_ is 12 and the second call waits 0.5 s; each call raises its own onInitialized. Once
  // the start-up is over the delay is 0.
  if (!initialized_) {
    if (!starting_) {
      starting_ = true;
      startDue_ = NowLocked() + options_.startupLatency;
    }
    delay = startDue_ - NowLocked();
  }
  ScheduleLocked(delay, [this] {
    platform::MediationConfiguration configuration;
    {
      std::lock_guard inner(mutex_);
      initialized_ = true;
      starting_ = false;
      // Read when the start-up ends, not when it was asked for, so the handlers see the consent
      // state then in the options.
      configuration.consentDialogState = options_.consentDialogState;
    }
    NoteEvent(SimAdFormat::None, "initialized", "");
    Raise(onInitialized, configuration);
  });
}

bool SimMediationService::IsInitialized() const {
  std::lock_guard lock(mutex_);
  return initialized_;
}

void SimMediationService::SetHasUserConsent(bool hasConsent) {
  std::lock_guard lock(mutex_);
  hasUserConsent_ = hasConsent;
  // hasUserConsent_ keeps only the latest value; this list keeps each call in order, repeated
  // values included.
  consentCalls_.push_back(hasConsent);
}

bool SimMediationService::HasUserConsent() const {
  std::lock_guard lock(mutex_);
  return hasUserConsent_;
}

void SimMediationService::ShowMediationDebugger() {
  std::lock_guard lock(mutex_);
  ++debuggerOpenCount_;
}

void SimMediationService::SetLocalExtraParameter(const std::string& adUnitId, const std::string& key,
                                                 const std::string& value) {
  std::lock_guard lock(mutex_);
  // Replaces an earlier value of the same key. A load copies the parameters into its record when
  // it starts, so a change affects only later loads.
  extras_[adUnitId][key] = value;
}

// --- Full-screen ads ---------------------------------------------------------------------------

platform::FullscreenAdEvents& SimMediationService::FullscreenEvents(SimAdFormat format) {
  // Any format other than Rewarded falls through to the interstitial events, so callers must pass
  // one of the two full-screen formats. FullscreenUnitsLocked makes the same choice.
  if (format == SimAdFormat::Rewarded) return rewardedEvents;
  return interstitialEvents;
}

std::map<std::string, SimMediationService::FullscreenUnit>& SimMediationService::FullscreenUnitsLocked(
    SimAdFormat format) {
  return format == SimAdFormat::Rewarded ? rewarded_ : interstitials_;
}

void SimMediationService::LoadInterstitial(const std::string& adUnitId) {
  LoadFullscreen(SimAdFormat::Interstitial, adUnitId);
}

void SimMediationService::LoadRewardedAd(const std::string& adUnitId) {
  LoadFullscreen(SimAdFormat::Rewarded, adUnitId);
}

bool SimMediationService::IsInterstitialReady(const std::string& adUnitId) const {
  return IsFullscreenReady(SimAdFormat::Interstitial, adUnitId);
}

bool SimMediationService::IsRewardedAdReady(const std::string& adUnitId) const {
  return IsFullscreenReady(SimAdFormat::Rewarded, adUnitId);
}

void SimMediationService::ShowInterstitial(const std::string& adUnitId, const std::string& placement) {
  ShowFullscreen(SimAdFormat::Interstitial, adUnitId, placement);
}

void SimMediationService::ShowRewardedAd(const std::string& adUnitId, const std::string& placement) {
  ShowFullscreen(SimAdFormat::Rewarded, adUnitId, placement);
}

// Looks the unit up with find, so asking about an unknown unit answers false and does not create
// an entry for it.
bool SimMediationService::IsFullscreenReady(SimAdFormat format, const std::string& adUnitId) const {
  std::lock_guard lock(mutex_);
  const auto& units = format == SimAdFormat::Rewarded ? rewarded_ : interstitials_;
  auto it = units.find(adUnitId);
  return it != units.end() && it->second.ready;
}

// Decides the outcome at the call and delivers it through `answer` later. Checks run from the
// cheapest refusal on: SDK not started, invalid unit, load under way, ad already held; only then
// does a real load start. Every call gets a load record, whichever way it ends.
void SimMediationService::LoadFullscreen(SimAdFormat format, const std::string& adUnitId) {
  std::lock_guard lock(mutex_);
  SimLoadRecord record;
  record.time = NowLocked();
  record.format = format;
  record.adUnitId = adUnitId;
  if (auto extra = extras_.find(adUnitId); extra != extras_.end()) record.extraParameters = extra->second;
  const LoadIndex index = loads_.Add(std::move(record));
  ReportLocked("load", format, adUnitId);

  // The answer: loaded (the unit then holds an ad) or failed with `code`.
  auto answer = [this, format, adUnitId, index](int code, bool endsLoading) {
    return [this, format, adUnitId, index, code, endsLoading] {
      {
        std::lock_guard inner(mutex_);
        // Only the answer of the load that set `loading` may clear it. The immediate answers pass
        // false, so they leave the unit's state, and any load still running, untouched.
        if (endsLoading) {
          FullscreenUnit& unit = FullscreenUnitsLocked(format)[adUnitId];
          unit.loading = false;
          if (code == 0) unit.ready = true;
        }
        if (SimLoadRecord* load = loads_.At(index)) {
          load->outcome = code == 0 ? SimLoadOutcome::Loaded : SimLoadOutcome::Failed;
          load->errorCode = code;
          load->answeredAt = NowLocked();
        }
      }
      // From here on the lock is released, so an onAdLoadFailed handler can ask for the next load
      // straight away: `loading` is already false and a new load starts.
      platform::FullscreenAdEvents& events = FullscreenEvents(format);
      if (code == 0) {
        NoteEvent(format, "loaded", adUnitId);
        Raise(events.onAdLoaded, adUnitId);
      } else {
        NoteEvent(format, "load_failed", adUnitId, {{"code", std::to_string(code)}});
        Raise(events.onAdLoadFailed, adUnitId, MakeError(code));
      }
    };
  };

  if (!initialized_) {
    ScheduleLocked(0, answer(platform::AdErrorCode::kSdkNotInitialized, false));
    return;
  }
  if (!UnitExistsLocked(adUnitId)) {
    ScheduleLocked(0, answer(platform::AdErrorCode::kInvalidAdUnitId, false));
    return;
  }
  FullscreenUnit& unit = FullscreenUnitsLocked(format)[adUnitId];
  if (unit.loading) {
    // A load during a load has no callback of its own; the one event of the running load serves
    // both calls, and the record is marked Joined.
    if (SimLoadRecord* load = loads_.At(index)) load->outcome = SimLoadOutcome::Joined;
    return;
  }
  if (unit.ready) {
    // The unit holds one ad at a time. Loading again reports "loaded" in answer to this call,
    // without latency, a random draw or a new ad.
    ScheduleLocked(0, answer(0, false));
    return;
  }
  const SimAdUnitOptions& options = UnitOptionsLocked(adUnitId);
  unit.loading = true;
  int code = 0;
  if (OfflineLocked()) {
    code = platform::AdErrorCode::kNoNetwork;
  } else if (!(UniformLocked() < options.fillProbability)) {
    // Without fill the code is picked from the list by a second draw: with three codes, a draw of
    // 10 takes index 10 % 3 = 1. The test for an empty list also keeps the modulo from dividing by
    // zero.
    code = options.loadFailureCodes.empty() ? platform::AdErrorCode::kNoFill
                                            : options.loadFailureCodes[DrawLocked() % options.loadFailureCodes.size()];
  }
  // The outcome is settled already, but it takes the load latency to arrive, for failures as well;
  // until then the unit counts as loading.
  ScheduleLocked(options.loadLatency, answer(code, true));
}

// Refuses the show, lets the display fail, or lays out the whole life of the ad at once as a
// series of timed callbacks. Failures reach the caller as onAdDisplayFailed from the queue, not
// from inside this call.
void SimMediationService::ShowFullscreen(SimAdFormat format, const std::string& adUnitId,
                                         const std::string& placement) {
  std::lock_guard lock(mutex_);
  SimShowRecord record;
  record.time = NowLocked();
  record.format = format;
  record.adUnitId = adUnitId;
  record.placement = placement;
  // Without recording the show's record is written to a scratch copy.
  SimShowRecord scratch;
  SimShowRecord* kept = shows_.At(shows_.Add(record));
  SimShowRecord& shown = kept ? *kept : scratch;
  ReportLocked("show", format, adUnitId, {{"placement", placement}});

  auto displayFailed = [this, format, adUnitId](int code) {
    return [this, format, adUnitId, code] {
      NoteEvent(format, "display_failed", adUnitId, {{"code", std::to_string(code)}});
      Raise(FullscreenEvents(format).onAdDisplayFailed, adUnitId, MakeError(code));
    };
  };

  auto& units = FullscreenUnitsLocked(format);
  auto it = units.find(adUnitId);
  int refusal = 0;
  // Readiness is tested first, so a unit without an ad gets "not ready" even while another ad is
  // on screen. A refused show leaves the unit as it was: its ad stays ready.
  if (!initialized_ || it == units.end() || !it->second.ready) {
    refusal = platform::AdErrorCode::kFullscreenAdNotReady;
  } else if (fullscreenShowing_) {
    refusal = platform::AdErrorCode::kFullscreenAdAlreadyShowing;
  }
  if (refusal != 0) {
    shown.errorCode = refusal;
    ScheduleLocked(0, displayFailed(refusal));
    return;
  }

  const SimAdUnitOptions options = UnitOptionsLocked(adUnitId);
  FullscreenUnit& unit = it->second;
  unit.ready = false;  // the ad is used up by the show
  // Counts only shows that were not refused. With a script of two entries, shows 0 and 1 follow
  // the script and show 2 onwards uses options.viewer.
  const size_t showNumber = static_cast<size_t>(unit.shows++);
  const ViewerBehaviour behaviour =
      showNumber < options.viewerScript.size() ? options.viewerScript[showNumber] : options.viewer;
  shown.behaviour = behaviour;
  // The ad is lost, as `ready` was cleared above, but fullscreenShowing_ is not set and there is
  // no impression, so another unit can be shown at once.
  if (behaviour == ViewerBehaviour::DisplayFails) {
    shown.errorCode = options.displayFailureCode;
    ScheduleLocked(options.displayLatency, displayFailed(options.displayFailureCode));
    return;
  }

  // Set at the call and not when the ad appears, so a second show during the display latency is
  // refused as well.
  fullscreenShowing_ = true;
  const bool takesFocus = options_.fullscreenTakesFocus;
  // The click is drawn now and not in the callback, so the random draws follow the order of the
  // calls.
  const bool clicks = UniformLocked() < options.clickProbability;
  const platform::AdImpression impression = MakeImpressionLocked(format, adUnitId, placement, options);
  // With a display latency of 0.5 s and 30 s of watching, the ad appears at 0.5, a click comes at
  // 15.5, and the reward and the close at 30.5, counted from this call.
  const double duration =
      std::max(0.0, behaviour == ViewerBehaviour::WatchesToEnd ? options.watchSeconds : options.closeEarlySeconds);
  const double shownAt = options.displayLatency;

  ScheduleLocked(shownAt, [this, format, adUnitId, impression, takesFocus] {
    NoteEvent(format, "displayed", adUnitId);
    platform::FullscreenAdEvents& events = FullscreenEvents(format);
    Raise(events.onAdDisplayed, adUnitId);
    {
      // The lock is taken only between the two events. The focus loss noted here is applied after
      // the queue has run, so the onAdDisplayed and onAdRevenuePaid handlers come before it.
      std::lock_guard inner(mutex_);
      impressions_.Add({NowLocked(), format, impression});
      if (takesFocus) focusChanges_.push_back({format, false});
    }
    NoteEvent(format, "revenue_paid", adUnitId, ImpressionFields(impression));
    Raise(events.onAdRevenuePaid, adUnitId, impression);
  });
  if (clicks) {
    ScheduleLocked(shownAt + duration / 2, [this, format, adUnitId] {
      NoteEvent(format, "clicked", adUnitId);
      Raise(FullscreenEvents(format).onAdClicked, adUnitId);
    });
  }
  if (format == SimAdFormat::Rewarded && behaviour == ViewerBehaviour::WatchesToEnd) {
    // Only a rewarded ad watched to the end pays. The reward falls due at the same moment as the
    // close and is scheduled ahead of it; keep that order, so the reward does not move behind
    // onAdHidden.
    ScheduleLocked(shownAt + duration, [this, adUnitId, reward = options.reward] {
      NoteEvent(SimAdFormat::Rewarded, "reward", adUnitId);
      Raise(rewardedEvents.onAdReceivedReward, adUnitId, reward);
    });
  }
  ScheduleLocked(shownAt + duration, [this, format, adUnitId, takesFocus] {
    {
      std::lock_guard inner(mutex_);
      // Cleared before onAdHidden is raised, so a handler may show the next ad from there without
      // being told that one is still showing.
      fullscreenShowing_ = false;
      if (takesFocus) focusChanges_.push_back({format, true});
    }
    NoteEvent(format, "hidden", adUnitId);
    Raise(FullscreenEvents(format).onAdHidden, adUnitId);
  });
}

// --- Banners -----------------------------------------------------------------------------------

bool SimMediationService::BannerAliveLocked(const std::string& adUnitId, uint64_t generation) const {
  // Tells whether a callback's banner is still the one it was made for. If generation 4 is
  // destroyed and the same unit is created again as 5, the id is found but 4 no longer matches,
  // and the old callback does nothing.
  auto it = banners_.find(adUnitId);
  return it != banners_.end() && it->second.generation == generation;
}

void SimMediationService::CreateBanner(const std::string& adUnitId, platform::BannerPosition position) {
  std::lock_guard lock(mutex_);
  NoteBannerCallLocked("create", adUnitId, true);
  Banner banner;
  banner.generation = nextBannerGeneration_++;
  banner.position = position;
  // Creating a unit that already has a banner replaces it; the new generation voids whatever
  // callbacks the old one left in the queue. Placement and width are kept in bannerSettings_,
  // apart from the banner, so they carry over.
  banners_[adUnitId] = banner;
  StartBannerLoadLocked(adUnitId, false);
}

void SimMediationService::StartBannerLoadLocked(const std::string& adUnitId, bool refresh) {
  // The banner must exist, else at() raises std::out_of_range. Callers either have just stored it
  // or have checked that it is alive.
  Banner& banner = banners_.at(adUnitId);
  const uint64_t generation = banner.generation;
  SimLoadRecord record;
  record.time = NowLocked();
  record.format = SimAdFormat::Banner;
  record.adUnitId = adUnitId;
  record.refresh = refresh;
  if (auto extra = extras_.find(adUnitId); extra != extras_.end()) record.extraParameters = extra->second;
  const LoadIndex index = loads_.Add(std::move(record));
  if (refresh) {
    ReportLocked("load", SimAdFormat::Banner, adUnitId, {{"refresh", "true"}});
  } else {
    ReportLocked("load", SimAdFormat::Banner, adUnitId);
  }

  const SimAdUnitOptions& options = UnitOptionsLocked(adUnitId);
  int code = 0;
  double delay = options.loadLatency;
  // Refusals that need no network come with delay 0, though still through the queue; being offline
  // or without fill takes the usual load latency.
  if (!initialized_) {
    code = platform::AdErrorCode::kSdkNotInitialized;
    delay = 0;
  } else if (!UnitExistsLocked(adUnitId)) {
    code = platform::AdErrorCode::kInvalidAdUnitId;
    delay = 0;
  } else if (OfflineLocked()) {
    code = platform::AdErrorCode::kNoNetwork;
  } else if (!(UniformLocked() < options.fillProbability)) {
    code = options.loadFailureCodes.empty() ? platform::AdErrorCode::kNoFill
                                            : options.loadFailureCodes[DrawLocked() % options.loadFailureCodes.size()];
  }
  // Set for refusals too, until their callback has run. ShowBanner relies on it: while a load is
  // pending, that load's callback starts the refresh.
  banner.loading = true;

  ScheduleLocked(delay, [this, adUnitId, generation, index, code] {
    {
      std::lock_guard inner(mutex_);
      if (!BannerAliveLocked(adUnitId, generation)) {
        // The banner was destroyed or replaced during the load: the record says Dropped and no
        // event is raised.
        if (SimLoadRecord* load = loads_.At(index)) load->outcome = SimLoadOutcome::Dropped;
        return;
      }
      Banner& b = banners_[adUnitId];
      b.loading = false;
      if (code == 0) {
        // A new ad has not been paid for yet, hence adCounted is reset. After a failure both flags
        // stay as they are, so a banner keeps the ad it already had.
        b.hasAd = true;
        b.adCounted = false;
      }
      if (SimLoadRecord* load = loads_.At(index)) {
        load->outcome = code == 0 ? SimLoadOutcome::Loaded : SimLoadOutcome::Failed;
        load->errorCode = code;
        load->answeredAt = NowLocked();
      }
    }
    if (code == 0) {
      NoteEvent(SimAdFormat::Banner, "loaded", adUnitId);
      Raise(bannerEvents.onAdLoaded, adUnitId);
    } else {
      NoteEvent(SimAdFormat::Banner, "load_failed", adUnitId, {{"code", std::to_string(code)}});
      Raise(bannerEvents.onAdLoadFailed, adUnitId, MakeError(code));
    }
    // A banner on screen shows the new ad (an impression) and keeps refreshing; after a failed
    // load it tries again at the next refresh. A show made by a handler above has counted the
    // ad's impression already.
    std::lock_guard inner(mutex_);
    // Checked a second time because the handlers just raised ran without the lock and may have
    // destroyed, replaced, hidden or reloaded the banner.
    if (!BannerAliveLocked(adUnitId, generation)) return;
    Banner& b = banners_[adUnitId];
    // A hidden banner stops here, and ShowBanner takes up the counting and the refresh later. If
    // another load has started meanwhile, its own callback continues the cycle.
    if (!b.visible || b.loading) return;
    if (code == 0 && !b.adCounted) BannerImpressionLocked(adUnitId, b);
    ScheduleBannerRefreshLocked(adUnitId, b);
  });
}

void SimMediationService::ScheduleBannerRefreshLocked(const std::string& adUnitId, Banner& banner) {
  const double interval = UnitOptionsLocked(adUnitId).bannerRefreshSeconds;
  // An interval of zero or less turns refreshing off; written this way round, the test also stops
  // a NaN.
  if (!(interval > 0)) return;
  // Each new schedule voids the one before. With a refresh of 30 s, a show at 0 takes token 5, a
  // hide at 10 makes it 6 and a show at 12 takes 7: the callback at 30 finds 5 outdated, and the
  // one at 42 loads.
  const uint64_t token = ++banner.refreshToken;
  const uint64_t generation = banner.generation;
  ScheduleLocked(interval, [this, adUnitId, generation, token] {
    std::lock_guard lock(mutex_);
    if (!BannerAliveLocked(adUnitId, generation)) return;
    Banner& b = banners_[adUnitId];
    if (b.refreshToken != token || !b.visible || b.loading) return;
    StartBannerLoadLocked(adUnitId, true);
  });
}

void SimMediationService::BannerImpressionLocked(const std::string& adUnitId, Banner& banner) {
  // Set at once and not in the callback below, so that ShowBanner and a finished load cannot both
  // count the same ad before the queue runs.
  banner.adCounted = true;
  const SimAdUnitOptions& options = UnitOptionsLocked(adUnitId);
  const uint64_t generation = banner.generation;
  // The placement is the one set at this moment; a unit without settings gets a default entry from
  // the lookup.
  const platform::AdImpression impression =
      MakeImpressionLocked(SimAdFormat::Banner, adUnitId, bannerSettings_[adUnitId].placement, options);
  const bool clicks = UniformLocked() < options.clickProbability;
  ScheduleLocked(0, [this, adUnitId, generation, impression] {
    {
      std::lock_guard lock(mutex_);
      // A banner destroyed before this callback runs earns nothing: neither the counter, the
      // record nor the event is made.
      if (!BannerAliveLocked(adUnitId, generation)) return;
      ++banners_[adUnitId].impressions;
      impressions_.Add({NowLocked(), SimAdFormat::Banner, impression});
    }
    NoteEvent(SimAdFormat::Banner, "revenue_paid", adUnitId, ImpressionFields(impression));
    Raise(bannerEvents.onAdRevenuePaid, adUnitId, impression);
  });
  if (!clicks) return;
  // A click opens the ad's full-screen view, which the player closes a few seconds later.
  auto raise = [this, adUnitId, generation](const char* name, platform::MediationEvent<const std::string&>& event) {
    // `event` refers to a member of bannerEvents, not to something local to this call, so the
    // reference is still good when the callback runs.
    return [this, adUnitId, generation, name, &event] {
      {
        std::lock_guard lock(mutex_);
        if (!BannerAliveLocked(adUnitId, generation)) return;
      }
      NoteEvent(SimAdFormat::Banner, name, adUnitId);
      Raise(event, adUnitId);
    };
  };
  // The view opens together with the click after 1 s and closes at 6 s, so it lasts 5 s. Hiding
  // the banner does not cancel these callbacks; destroying or replacing it does. They leave
  // fullscreenShowing_ and the World's focus alone.
  ScheduleLocked(1.0, raise("clicked", bannerEvents.onAdClicked));
  ScheduleLocked(1.0, raise("expanded", bannerEvents.onAdExpanded));
  ScheduleLocked(6.0, raise("collapsed", bannerEvents.onAdCollapsed));
}

void SimMediationService::SetBannerPlacement(const std::string& adUnitId, const std::string& placement) {
  std::lock_guard lock(mutex_);
  NoteBannerCallLocked("placement", adUnitId, true);
  // May be called before the banner exists, hence always logged as applied. It takes effect from
  // the next impression; one already made keeps its placement.
  bannerSettings_[adUnitId].placement = placement;
}

void SimMediationService::SetBannerWidth(const std::string& adUnitId, double width) {
  std::lock_guard lock(mutex_);
  NoteBannerCallLocked("width", adUnitId, true);
  bannerSettings_[adUnitId].width = width;
}

void SimMediationService::ShowBanner(const std::string& adUnitId) {
  std::lock_guard lock(mutex_);
  auto it = banners_.find(adUnitId);
  NoteBannerCallLocked("show", adUnitId, it != banners_.end());
  if (it == banners_.end()) return;
  Banner& banner = it->second;
  // A repeated show is logged as a call but neither counts an impression again nor restarts the
  // refresh interval.
  if (banner.visible) return;
  banner.visible = true;
  ReportLocked("banner", SimAdFormat::Banner, adUnitId, {{"state", "shown"}});
  // An ad loaded while the banner was hidden is counted on its first show. Hiding and showing the
  // same ad again adds no impression, since adCounted stays true.
  if (banner.hasAd && !banner.adCounted) BannerImpressionLocked(adUnitId, banner);
  // With a load under way nothing is scheduled here: its callback will find the banner visible and
  // schedule the refresh itself.
  if (!banner.loading) ScheduleBannerRefreshLocked(adUnitId, banner);
}

void SimMediationService::HideBanner(const std::string& adUnitId) {
  std::lock_guard lock(mutex_);
  auto it = banners_.find(adUnitId);
  NoteBannerCallLocked("hide", adUnitId, it != banners_.end());
  if (it == banners_.end()) return;
  // The session hears only of a real change from shown to hidden, while the call log above holds
  // each call.
  if (it->second.visible) ReportLocked("banner", SimAdFormat::Banner, adUnitId, {{"state", "hidden"}});
  it->second.visible = false;
  // Voids the pending refresh, so a banner shown again soon does not reload on the old timetable.
  ++it->second.refreshToken;
}

void SimMediationService::DestroyBanner(const std::string& adUnitId) {
  std::lock_guard lock(mutex_);
  auto it = banners_.find(adUnitId);
  NoteBannerCallLocked("destroy", adUnitId, it != banners_.end());
  if (it != banners_.end()) {
    // Only the banner goes; its settings and extra parameters stay for a later CreateBanner.
    // Callbacks still queued find no banner and do nothing.
    banners_.erase(it);
    ReportLocked("banner", SimAdFormat::Banner, adUnitId, {{"state", "destroyed"}});
  }
}

// --- Records -----------------------------------------------------------------------------------

int SimMediationService::initializeCalls() const {
  std::lock_guard lock(mutex_);
  return initializeCalls_;
}

int SimMediationService::rejectedInitializeCalls() const {
  std::lock_guard lock(mutex_);
  return rejectedInitializeCalls_;
}

std::vector<bool> SimMediationService::consentCalls() const {
  std::lock_guard lock(mutex_);
  return consentCalls_;
}

int SimMediationService::debuggerOpenCount() const {
  std::lock_guard lock(mutex_);
  return debuggerOpenCount_;
}

std::map<std::string, std::string> SimMediationService::extraParameters(const std::string& adUnitId) const {
  std::lock_guard lock(mutex_);
  auto it = extras_.find(adUnitId);
  // A unit without parameters gives an empty map, and the lookup adds no entry for it.
  return it != extras_.end() ? it->second : std::map<std::string, std::string>{};
}

std::vector<SimLoadRecord> SimMediationService::loads() const {
  // The records are returned as a copy made under the lock, so a caller can go through them while
  // callbacks on another thread add more. The accessors below do the same.
  std::lock_guard lock(mutex_);
  return loads_.all();
}

std::vector<SimShowRecord> SimMediationService::shows() const {
  std::lock_guard lock(mutex_);
  return shows_.all();
}

std::vector<SimImpressionRecord> SimMediationService::impressions() const {
  std::lock_guard lock(mutex_);
  return impressions_.all();
}

double SimMediationService::totalRevenue() const {
  std::lock_guard lock(mutex_);
  double total = 0;
  // Sums what the impression log holds, full-screen ads and banners together, so it depends on the
  // recording being on when they were paid.
  for (const SimImpressionRecord& record : impressions_.all()) total += record.impression.revenue;
  return total;
}

std::vector<SimEventRecord> SimMediationService::events() const {
  std::lock_guard lock(mutex_);
  return events_.all();
}

std::vector<std::string> SimMediationService::EventNames(const std::string& adUnitId) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const SimEventRecord& event : events_.all()) {
    // Keeps the order in which the events were noted, and includes names that the session events
    // leave out, such as "expanded".
    if (event.adUnitId == adUnitId) names.push_back(event.name);
  }
  return names;
}

std::vector<SimBannerCall> SimMediationService::bannerCalls() const {
  std::lock_guard lock(mutex_);
  return bannerCalls_.all();
}

std::optional<SimBannerState> SimMediationService::banner(const std::string& adUnitId) const {
  std::lock_guard lock(mutex_);
  auto it = banners_.find(adUnitId);
  // Settings made for a unit that has no banner are not enough: without a live banner there is no
  // state to return.
  if (it == banners_.end()) return std::nullopt;
  SimBannerState state;
  state.adUnitId = adUnitId;
  state.position = it->second.position;
  // Placement and width live in a map of their own and may never have been set; the state then
  // keeps its defaults.
  if (auto settings = bannerSettings_.find(adUnitId); settings != bannerSettings_.end()) {
    state.placement = settings->second.placement;
    state.width = settings->second.width;
  }
  state.visible = it->second.visible;
  state.hasAd = it->second.hasAd;
  state.loading = it->second.loading;
  state.impressions = it->second.impressions;
  return state;
}

// Asks only the queue, without mutex_. Callbacks whose banner has gone still count until they come
// up and find that out.
size_t SimMediationService::pendingCount() const { return queue_.size(); }

bool SimMediationService::fullscreenShowing() const {
  std::lock_guard lock(mutex_);
  // True from an accepted show until its close callback, so it covers the display latency before
  // the ad appears.
  return fullscreenShowing_;
}

}  // namespace sim
