/*
 * Limits how often each advert unit is shown per UTC day, standing between game code and the
 * manager that shows the adverts. The mediation service's load and display events raise a stored
 * counter per unit; interstitial and rewarded requests compare that counter with a remotely read
 * cap before going on to the manager, and a banner is hidden when its loads exceed the cap.
 * CheckReset compares the stored date with the clock and wipes the counters when the day differs.
 * It runs before the events are subscribed, at intervals in Update, and ahead of interstitial and
 * rewarded requests and queries.
 */
#include "ads/ad_networks_manager_cap.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <utility>

#include "ads/ad_networks_helper.h"
#include "ads/ad_networks_manager.h"
#include "ads/ads_diagnostics.h"
#include "ads/max_ads_banner_unit.h"
#include "ads/max_ads_interstitial_ad_unit.h"
#include "ads/max_ads_rewarded_ad_unit.h"
#include "engine/culture.h"
#include "engine/log.h"
#include "engine/world.h"
#include "foundation/player_prefs_manager.h"
#include "platform/mediation_service.h"
#include "platform/platform.h"

namespace AdNetworks {

namespace {

// A request the cap refuses never reaches the manager: it is noted as asked and refused here.
void NoteCapRefusal(AdRequestFormat format, const char* entry) {
  AdsDiagnostics::Asked(format, entry);
  AdsDiagnostics::Refused(format, "daily_cap");
}

// 1-based day of the year of `dt`'s calendar date.
int DayOfYear(const engine::DateTime& dt) {
  // Subtracting day numbers takes care of leap years: 1 March is day 60, or 61 in a leap year. The
  // result serves only the log line in CheckReset.
  const engine::DateTime firstOfYear = engine::DateTime::FromCivil(dt.year(), 1, 1);
  return static_cast<int>(dt.dayNumber() - firstOfYear.dayNumber()) + 1;
}

// A whole non-negative decimal number, surrounded by white space at most; clamped to int.
std::optional<int> ParseCap(const std::string& text) {
  size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::nullopt;
  size_t end = text.find_last_not_of(" \t\r\n") + 1;
  // std::from_chars accepts no leading plus, so it is skipped by hand: "+5" reads as 5, while
  // "+-5" is still refused by the check below.
  if (text[begin] == '+') ++begin;
  // No minus sign, not even on a zero: a count is written without one.
  if (begin == text.size() || text[begin] == '-') return std::nullopt;
  long long value = 0;
  const char* first = text.data() + begin;
  const char* last = text.data() + end;
  auto [ptr, ec] = std::from_chars(first, last, value);
  // A number too long even for long long still leaves ptr after its last digit. If nothing
  // follows, the text was a valid but huge count and is clamped; with trailing letters it falls
  // through and is refused.
  if (ec == std::errc::result_out_of_range && ptr == last) return INT_MAX;
  // Requiring ptr to reach the end refuses partly numeric text such as "12abc" or "3.5", which
  // would otherwise read as 12 or 3.
  if (ec != std::errc() || ptr != last || value < 0) return std::nullopt;
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

// Only the settings and the timer are copied. The service connections must stay with their own
// object: Subscribe does nothing when the list is not empty, so a copy has to start without any to
// get its own.
AdNetworksManagerCap::AdNetworksManagerCap(const AdNetworksManagerCap& other)
    : AdnetworksManagerExpansionBase<AdNetworksManagerCap>(other),
      isForceWipeKeyEnabled(other.isForceWipeKeyEnabled),
      timer(other.timer) {}

AdNetworksManagerCap::~AdNetworksManagerCap() = default;

// --- Counters ------------------------------------------------------------------------------------

std::string AdNetworksManagerCap::GetSaveIdentifier(const std::string& id) {
  // The key is the prefix, the first two characters, then the last two in reverse order:
  // "ab12cd34" gives "ab43" after the prefix. The middle of the id plays no part. Shorter ids
  // cannot supply two characters and all use one common key. Changing this scheme would leave the
  // counters already stored under keys that are no longer read.
  if (id.size() < 2) return KEY_COUNTER_UNKNOWN;
  std::string key = KEY_COUNTER_PREFIX;
  key += id[0];
  key += id[1];
  key += id[id.size() - 1];
  key += id[id.size() - 2];
  return key;
}

// The source travels with the number, so a caller can tell a configured cap from CAP_DEFAULT. Text
// that is empty falls back silently, text that is no count falls back with an error, and "0" is a
// real cap that blocks every interstitial or rewarded request for the unit.
RemoteRead<int> AdNetworksManagerCap::ReadCapCount(const std::string& id) {
  const RemoteRead<int> fallback{CAP_DEFAULT, RemoteValueSource::CallerDefault};
  const std::string key = KEY_CAP_PREFIX + id;
  // Read as text, so that a value that is not a count is told apart from a configured 0.
  const RemoteRead<std::string> text = AdNetworksHelper::ReadRemote<std::string>(key, "");
  if (text.value.empty()) return fallback;
  if (std::optional<int> cap = ParseCap(text.value)) return {*cap, text.source};
  engine::Debug::LogError("###ADSCOUNTER remote " + key + " is not a count: \"" + text.value + "\", using " +
                          std::to_string(CAP_DEFAULT));
  return fallback;
}

// An absent counter reads as 0, which is also its state after Wipe has deleted it.
int AdNetworksManagerCap::GetAdShowCounter(const std::string& id) {
  return PlayerPrefsManagerCached::GetInt(GetSaveIdentifier(id), 0);
}

int AdNetworksManagerCap::IncrementShowCounter(const std::string& id) {
  const std::string key = GetSaveIdentifier(id);
  // The key is listed before its counter is written, because Wipe deletes only listed keys. A
  // counter missing from the list would keep its value into the next day.
  AddKeyCache(key);
  const int current = PlayerPrefsManagerCached::GetInt(key, 0);
  // A negative stored value restarts at 1, and the count stays at INT_MAX because a signed
  // overflow would be undefined.
  const int next = current < 0 ? 1 : (current == INT_MAX ? INT_MAX : current + 1);
  PlayerPrefsManagerCached::SetInt(key, next);
  return next;
}

void AdNetworksManagerCap::LoadKeyCache() {
  // The stored list is read once per component; from then on the list in memory leads, and
  // AddKeyCache and Wipe bring the stored one into line.
  if (_isKeysCacheLoaded) return;
  _isKeysCacheLoaded = true;
  _keysCache.clear();
  const std::string stored = PlayerPrefsManager::GetString(KEY_KEYSCACHELIST, "");
  size_t start = 0;
  // With "a,b" the pieces start at 0 and 2, then start becomes 4 and passes the size of 3, ending
  // the loop. An empty string runs once and yields one empty piece, which is dropped below.
  while (start <= stored.size()) {
    size_t comma = stored.find(',', start);
    if (comma == std::string::npos) comma = stored.size();
    std::string key = stored.substr(start, comma - start);
    // Empty pieces (a stray comma) name no counter.
    if (!key.empty()) {
      bool known = false;
      for (const std::string& k : _keysCache) known = known || k == key;
      if (!known) _keysCache.push_back(std::move(key));
    }
    start = comma + 1;
  }
}

void AdNetworksManagerCap::AddKeyCache(const std::string& key) {
  LoadKeyCache();
  for (const std::string& k : _keysCache) {
    if (k == key) return;
  }
  // Reached only for a new key, so the list is rewritten and saved once per key between wipes and
  // not at every counted advert.
  _keysCache.push_back(key);
  std::string joined;
  for (const std::string& k : _keysCache) {
    if (!joined.empty()) joined += ',';
    joined += k;
  }
  PlayerPrefsManager::SetString(KEY_KEYSCACHELIST, joined);
  PlayerPrefsManager::Save();
}

// --- Day change ----------------------------------------------------------------------------------

engine::DateTime AdNetworksManagerCap::UtcNow() const { return world().clock().UtcNow(); }

// Empty means that a date is stored but cannot be parsed. An absent date reads as the current time
// instead, which is why CheckReset tests for the key first.
std::optional<engine::DateTime> AdNetworksManagerCap::LastReset() const {
  try {
    return PlayerPrefsManager::GetDateTime(KEY_LAST_RESET, UtcNow());
  } catch (const engine::FormatError&) {
    return std::nullopt;
  }
}

void AdNetworksManagerCap::SetLastReset(engine::DateTime dt) { PlayerPrefsManager::SetDateTime(KEY_LAST_RESET, dt); }

void AdNetworksManagerCap::CheckReset() {
  const engine::DateTime now = UtcNow();
  // The suffix has to match the name under which SetDateTime stores the date. Otherwise the key
  // would look absent at every check, each check would stamp today, and no day change would be
  // noticed.
  if (!PlayerPrefsManager::HasKey(std::string(KEY_LAST_RESET) + "_dt")) {
    // No wipe yet: today is the counters' first day. Stored now, so that the day change is seen;
    // left absent, every check would read "now" and the counters would never be wiped.
    SetLastReset(now);
    PlayerPrefsManager::Save();
  }
  const std::optional<engine::DateTime> last = LastReset();
  if (!last) {
    // The counters' day is unknown: start a fresh day rather than keep them for good.
    engine::Debug::LogError(std::string("###ADSCOUNTER stored ") + KEY_LAST_RESET + " is unreadable, wiping");
    // Wipe also stamps a fresh date, so the next check finds a readable one and does not wipe
    // again.
    Wipe();
    return;
  }
  // Written at every check, also when both days are equal, so this line alone does not mean that a
  // wipe follows.
  Log(std::to_string(DayOfYear(*last)) + " != " + std::to_string(DayOfYear(now)));
  // The whole date is compared, so that the same day of another year also counts as a change.
  if (last->dayNumber() != now.dayNumber()) Wipe();
}

void AdNetworksManagerCap::Wipe() {
  Log("Wipe");
  // The list must be loaded before the loop. A wipe in a session that has counted nothing yet
  // would otherwise see no keys, delete the stored list and leave the counters behind with nothing
  // naming them.
  LoadKeyCache();
  for (const std::string& key : _keysCache) PlayerPrefsManagerCached::DeleteKey(key);
  _keysCache.clear();
  PlayerPrefsManager::DeleteKey(KEY_KEYSCACHELIST);
  SetLastReset(UtcNow());
  PlayerPrefsManager::Save();
}

// --- Service events ------------------------------------------------------------------------------

void AdNetworksManagerCap::OnBannerLoaded(const std::string& id) {
  // Banners are counted by load, whereas interstitials and rewarded videos are counted by display.
  const int count = IncrementShowCounter(id);
  const int cap = GetCapCount(id);
  Log("Banner " + id + " showed " + std::to_string(count) + " times! Cap: " + std::to_string(cap));
  // The count already includes this load, so a cap of 3 lets three loads stand and hides the
  // banner at the fourth (3 < 4).
  if (cap < count) {
    Log("Hide banner " + id + " due to its cap! " + std::to_string(cap));
    ad()->HideBanner();
  }
}

// Counting happens on the display event and not on the request, so a request that ends without an
// advert uses up nothing of the cap.
void AdNetworksManagerCap::OnInterShowed(const std::string& id) {
  const int count = IncrementShowCounter(id);
  Log("Inter " + id + " showed " + std::to_string(count) + " times! Cap: " + std::to_string(GetCapCount(id)));
}

void AdNetworksManagerCap::OnRewardedShowed(const std::string& id) {
  const int count = IncrementShowCounter(id);
  Log("Rewarded " + id + " showed " + std::to_string(count) + " times! Cap: " + std::to_string(GetCapCount(id)));
}

void AdNetworksManagerCap::Subscribe() {
  // A second subscription would count each event twice. Without a mediation service there is
  // nothing to subscribe to.
  if (!_serviceConnections.empty() || !world().platform().hasMediation()) return;
  platform::MediationService& service = world().platform().mediation();
  // Raised on the service's thread too: the store and the scene belong to the main thread.
  const engine::MainThread main = world().mainThread();
  // The handlers run from the main thread's queue, later than the event itself, so they are bound
  // through a Ref and not a bare pointer.
  const engine::Ref<AdNetworksManagerCap> self(this);
  _serviceConnections.push_back(service.bannerEvents.onAdLoaded.Subscribe(
      engine::OnMainThread(main, self, &AdNetworksManagerCap::OnBannerLoaded)));
  _serviceConnections.push_back(service.interstitialEvents.onAdDisplayed.Subscribe(
      engine::OnMainThread(main, self, &AdNetworksManagerCap::OnInterShowed)));
  _serviceConnections.push_back(service.rewardedEvents.onAdDisplayed.Subscribe(
      engine::OnMainThread(main, self, &AdNetworksManagerCap::OnRewardedShowed)));
}

// --- Component -----------------------------------------------------------------------------------

void AdNetworksManagerCap::Start() {
  // The day check comes before the subscription, so that the first counted event lands in today's
  // counters and is not wiped along with yesterday's.
  CheckReset();
  Subscribe();
}

void AdNetworksManagerCap::Update() {
  engine::World& w = world();
  // Real time: the calendar day changes also while the game stands still.
  timer += static_cast<float>(w.unscaledDeltaTime());
  if (timer > TIME_CHECK_RESET) {
    timer = 0;
    CheckReset();
  }
  // Acts on release: the key was held in the previous frame and is not now. Switching
  // isForceWipeKeyEnabled off while the key is down counts as a release too.
  const bool held = isForceWipeKeyEnabled && w.input().GetKey(KEY_FORCE_WIPE);
  // Nothing is wiped here. The stored date is moved back 86400 seconds, one day, so the next
  // CheckReset sees another date and does the wipe.
  if (_isForceWipeKeyHeld && !held) SetLastReset(UtcNow().AddSeconds(-86400.0));
  _isForceWipeKeyHeld = held;
}

void AdNetworksManagerCap::OnDestroy() {
  _serviceConnections.clear();
  AdnetworksManagerExpansionBase<AdNetworksManagerCap>::OnDestroy();
}

// Finds the cap through the current World. Without a World, or without a cap in it, only
// _CheckManagerToUse takes effect.
void AdNetworksManagerCap::_OnReload() {
  _CheckManagerToUse();
  if (AdNetworksManagerCap* cap =
          engine::World::Current() ? engine::World::Current()->FindObjectOfType<AdNetworksManagerCap>() : nullptr) {
    cap->isMainAdsController = true;
  }
}

// --- Gated operations ----------------------------------------------------------------------------

bool AdNetworksManagerCap::IsManagerInitialized() const {
  // Asks the AdNetworksManager singleton itself, not ad(). Its flag stays set after the manager's
  // Reset, so a true answer does not promise that a unit exists and callers still test the unit
  // for null.
  AdNetworksManager* manager = AdNetworksManager::instance();
  return manager && manager->IsInitialized();
}

void AdNetworksManagerCap::Log(const std::string& msg) const {
  // isLog silences only these routine lines; the errors in ReadCapCount and CheckReset are logged
  // regardless.
  if (isLog) engine::Debug::Log("###ADSCOUNTER " + msg);
}

// The strings are taken by value because the coroutine outlives the caller's references. It goes
// back through ShowBanner, which starts another wait if the manager is still not up, so the
// retries have no limit.
engine::Task AdNetworksManagerCap::ShowBannerLater(std::string identifier, std::string placement, bool isForced) {
  co_await engine::WaitForSeconds(BANNER_RETRY_DELAY);
  ShowBanner(identifier, placement, isForced);
}

void AdNetworksManagerCap::ShowBanner(const std::string& identifier, const std::string& placement, bool isForced) {
  if (!IsManagerInitialized()) {
    // Retried on this component, so that the retries end with it.
    StartCoroutine(ShowBannerLater(identifier, placement, isForced));
    return;
  }
  IAdnetworksManager* manager = ad();
  MaxAdsBannerUnit* unit = manager->GetBanner(identifier);
  // Without a unit there is no id to count under, so the request goes to the manager unchecked.
  if (!unit) {
    manager->ShowBanner(identifier, placement, isForced);
    return;
  }
  const std::string& id = unit->identifier();
  const int count = GetAdShowCounter(id);
  const int cap = GetCapCount(id);
  if (count >= BANNER_SHOW_LIMIT) {
    Log("Can't show banner " + id + " cuz cap " + std::to_string(cap));
    NoteCapRefusal(AdRequestFormat::banner, "ShowBanner");
    return;
  }
  Log("Showing banner " + id + " with counter " + std::to_string(count) + " ... cap: " + std::to_string(cap));
  manager->ShowBanner(identifier, placement, isForced);
}

void AdNetworksManagerCap::ShowInterstitial(const std::string& identifier) { ShowInterstitial(nullptr, identifier); }

void AdNetworksManagerCap::ShowInterstitial(std::function<void()> onAdClosed, const std::string& identifier) {
  // onAdClosed is handed on only with a request that reaches the manager. It is not called when
  // the request ends here, whether for lack of initialisation, for lack of a unit or because of
  // the cap.
  if (!IsManagerInitialized()) return;
  CheckReset();
  IAdnetworksManager* manager = ad();
  MaxAdsInterstitialAdUnit* unit = manager->GetInterstitial(identifier);
  if (!unit) return;
  const std::string& id = unit->identifier();
  const int count = GetAdShowCounter(id);
  const int cap = GetCapCount(id);
  // With a cap of 3, counts 0, 1 and 2 pass and 3 is refused. The count rises only when the
  // display event arrives, not at this point.
  if (count < cap) {
    Log("Showing inter " + id + " with counter " + std::to_string(count) + " ... cap: " + std::to_string(cap));
    if (onAdClosed) {
      manager->ShowInterstitial(std::move(onAdClosed), identifier);
    } else {
      manager->ShowInterstitial(identifier);
    }
  } else {
    Log("Can't show inter " + id + " cuz cap " + std::to_string(cap));
    NoteCapRefusal(AdRequestFormat::interstitial, "ShowInterstitial");
  }
}

void AdNetworksManagerCap::ShowRewardedVideo(std::function<void(bool)> onRewardVideoWatched,
                                             const std::string& identifier, bool /*isForced*/,
                                             const std::string& /*placement*/,
                                             std::function<void()> /*onShowingError*/) {
  if (!IsManagerInitialized()) {
    // Before initialisation the caller gets an immediate false, in place of the manager's own
    // not-ready popup, which gives no callback.
    if (onRewardVideoWatched) onRewardVideoWatched(false);
    return;
  }
  CheckReset();
  IAdnetworksManager* manager = ad();
  MaxAdsRewardedAdUnit* unit = manager->GetRewardedVideo(identifier);
  if (!unit) {
    // No unit to count: the manager answers the request (its not-ready popup).
    manager->ShowRewardedVideo(std::move(onRewardVideoWatched), identifier, false, "", nullptr);
    return;
  }
  const std::string& id = unit->identifier();
  const int count = GetAdShowCounter(id);
  const int cap = GetCapCount(id);
  if (count < cap) {
    Log("Showing rewardedVideo " + id + " with counter " + std::to_string(count) + " ... cap: " + std::to_string(cap));
    manager->ShowRewardedVideo(std::move(onRewardVideoWatched), identifier, false, "", nullptr);
  } else {
    Log("Can't show rewarded " + id + " cuz cap " + std::to_string(cap));
    NoteCapRefusal(AdRequestFormat::rewarded_video, "ShowRewardedVideo");
  }
}

bool AdNetworksManagerCap::IsInterstitialLoaded(const std::string& identifier) {
  // Without this check, a counter filled yesterday could still hide a loaded advert today.
  CheckReset();
  IAdnetworksManager* manager = ad();
  MaxAdsInterstitialAdUnit* unit = manager->GetInterstitial(identifier);
  if (!unit) return manager->IsInterstitialLoaded(identifier);
  const std::string& id = unit->identifier();
  const int cap = GetCapCount(id);
  // A unit at its cap reports not loaded even if an advert is waiting, which agrees with the
  // refusal ShowInterstitial would give.
  if (GetAdShowCounter(id) < cap) return manager->IsInterstitialLoaded(identifier);
  Log("Inter " + id + " not loaded cuz cap " + std::to_string(cap));
  return false;
}

bool AdNetworksManagerCap::IsRewardedVideoReady(const std::string& identifier) {
  // Uses this class's loaded query and not the manager's own ready query, so the day check and the
  // cap apply here as well.
  return RewardedVideoLoaded(identifier);
}

bool AdNetworksManagerCap::RewardedVideoLoaded(const std::string& name) {
  CheckReset();
  IAdnetworksManager* manager = ad();
  MaxAdsRewardedAdUnit* unit = manager->GetRewardedVideo(name);
  // Unlike the interstitial query, a missing unit is answered with false here without asking the
  // manager.
  if (!unit) {
    Log("CANT FOUND UNIT " + name);
    return false;
  }
  const std::string& id = unit->identifier();
  const int cap = GetCapCount(id);
  if (GetAdShowCounter(id) < cap) {
    const bool answer = manager->RewardedVideoLoaded(name);
    Log(std::string("Rewarded is ") + (answer ? "True" : "False"));
    return answer;
  }
  Log("Rewarded " + id + " not loaded cuz cap " + std::to_string(cap));
  return false;
}

}  // namespace AdNetworks
