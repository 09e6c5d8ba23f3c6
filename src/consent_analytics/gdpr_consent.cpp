/*
 * Gathers the ads and analytics decisions from the mediation service's answer, the preference
 * store or the panel, and passes them all through the two submit methods. Control moves by
 * notifications and coroutines, whose callbacks hold the `_self` reference and do nothing once the
 * component is gone. The registration and the texts live in the World's statics, so the static
 * readers need no component, while the decisions belong to the component itself. Awake must have
 * registered the component before Start, which otherwise does nothing.
 */
#include "consent_analytics/gdpr_consent.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

#include "ads/ad_networks_manager.h"
#include "consent_analytics/engine_analytics_switches.h"
#include "consent_analytics/gdpr_default_texts.h"
#include "engine/world.h"
#include "foundation/coroutines.h"
#include "platform/http_client.h"
#include "platform/platform.h"

// Process-wide state: the registration and the consent texts in use.
struct GDPRConsent::Shared {
  // Set by the first Awake and emptied by that same component's OnDestroy.
  engine::Ref<GDPRConsent> _instance;
  // Empty until the first ApplyData; nothing here clears it, so the texts outlive the component
  // that loaded them.
  std::optional<GdprData> _data;
  engine::Signal<> OnDataLoaded;  // raised by GDPRConsent only
};

namespace {

const char* BoolText(bool value) { return value ? "True" : "False"; }

// "https://host" + "/path" without a doubled slash.
std::string Join(const std::string& base, const std::string& path) {
  // The empty test comes first because back() on an empty string is undefined. One trailing slash
  // is removed, no more.
  if (!base.empty() && base.back() == '/') return base.substr(0, base.size() - 1) + path;
  return base + path;
}

std::string Lowered(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

// --- Registration and state --------------------------------------------------------------------

GDPRConsent::Shared* GDPRConsent::SharedOf() {
  engine::World* world = engine::World::Current();
  return world ? &world->Statics<Shared>() : nullptr;
}

GDPRConsent* GDPRConsent::instance() {
  Shared* shared = SharedOf();
  return shared ? shared->_instance.get() : nullptr;
}

bool GDPRConsent::IsRegistered() const {
  const Shared* shared = SharedOf();
  return shared && shared->_instance.get() == this;
}

engine::Event<>& GDPRConsent::OnDataLoaded() {
  Shared* shared = SharedOf();
  // A reference cannot express "none", so a missing World raises here, where instance() returns
  // null.
  if (!shared) throw std::logic_error("GDPRConsent::OnDataLoaded: no current World");
  return shared->OnDataLoaded;
}

GDPRConsent::~GDPRConsent() = default;

// Being static, it borrows `isLog` from the registered component; with none registered the message
// is dropped.
void GDPRConsent::Log(const std::string& msg) {
  const GDPRConsent* registered = instance();
  if (registered && registered->isLog) engine::Debug::Log("#GDPR_Consent: " + msg);
}

// --- Preferences ---------------------------------------------------------------------------------

namespace {
// A missing key reads as 0, so "never decided" and "refused" look alike here; KEY_CONSENT_SAVED is
// what tells them apart.
bool ReadFlag(engine::World& world, const char* key) { return world.prefs().GetInt(key, 0) == 1; }
void WriteFlag(engine::World& world, const char* key, bool value) { world.prefs().SetInt(key, value ? 1 : 0); }
}  // namespace

bool GDPRConsent::isAdsEnabledLastTime() const { return ReadFlag(world(), KEY_ADS_ENABLED_LAST_TIME); }
void GDPRConsent::SetIsAdsEnabledLastTime(bool value) { WriteFlag(world(), KEY_ADS_ENABLED_LAST_TIME, value); }
bool GDPRConsent::isAnalyticsEnabledLastTime() const { return ReadFlag(world(), KEY_ANALYTICS_ENABLED_LAST_TIME); }
void GDPRConsent::SetIsAnalyticsEnabledLastTime(bool value) {
  WriteFlag(world(), KEY_ANALYTICS_ENABLED_LAST_TIME, value);
}

// --- Consent texts -------------------------------------------------------------------------------

std::string GDPRConsent::GetString(const std::string& name) {
  const Shared* shared = SharedOf();
  if (!shared || !shared->_data) return {};
  const std::string* text = shared->_data->Find(name);
  return text ? *text : std::string();
}

bool GDPRConsent::HasString(const std::string& name) {
  const Shared* shared = SharedOf();
  return shared && shared->_data && shared->_data->Find(name) != nullptr;
}

GdprData GDPRConsent::GetDefaultJsonData(const GdprConsentSettings& s) { return GdprDefaultTexts::Data(s); }

std::string GDPRConsent::URL_VYX() const { return Join(settings.consentDataBase, PATH_VYX); }
std::string GDPRConsent::URL_HALVOST() const { return Join(settings.consentFallbackBase, PATH_HALVOST); }

std::string GDPRConsent::GetUrl() const {
  // Only the company name is lowered, so COMPANY_HALVOST has to stay in lower case: "Halvost
  // Games" becomes "halvost games" and matches.
  const bool halvost = Lowered(world().application().companyName).find(COMPANY_HALVOST) != std::string::npos;
  return halvost ? URL_HALVOST() : URL_VYX();
}

// --- 1. Creation ---------------------------------------------------------------------------------

void GDPRConsent::Awake() {
  engine::World& w = world();
  Shared& shared = w.Statics<Shared>();
  // A duplicate leaves before `_self` is set and before the old-version fix runs.
  if (shared._instance && shared._instance.get() != this) {
    w.Destroy(gameObject());
    return;
  }
  shared._instance = this;
  // Callbacks copy this reference, so it must be set before Start subscribes or starts a
  // coroutine.
  _self = this;
  w.DontDestroyOnLoad(gameObject()->root());
  gameObject()->set_name(gameObject()->name() + "_" + std::to_string(gameObject()->instanceId()));
  FixOldVer();
}

void GDPRConsent::FixOldVer() {
  engine::World& w = world();
  if (w.prefs().GetInt(KEY_FIX_OLD_VER, 0) == 1) return;
  // Stored flags saved 1, ads 1, analytics 0 are the one combination that is cleared; with
  // analytics 1 or ads 0 the saved decision stays.
  if (ReadFlag(w, KEY_CONSENT_SAVED) && ReadFlag(w, KEY_ADS_ENABLED_LAST_TIME) &&
      !ReadFlag(w, KEY_ANALYTICS_ENABLED_LAST_TIME)) {
    // The stored "ads yes, analytics no" of earlier versions was not the player's own choice:
    // ask again, once per install.
    w.prefs().SetInt(KEY_CONSENT_SAVED, 0);
    engine::Debug::Log("###UserConsent: FixOldVer 1");
  }
  // Written even when nothing was cleared; otherwise a real "ads yes, analytics no" taken in this
  // version would be wiped at the next launch.
  w.prefs().SetInt(KEY_FIX_OLD_VER, 1);
}

void GDPRConsent::OnDestroy() {
  Shared* shared = SharedOf();
  // The comparison keeps a destroyed duplicate from unregistering the live component.
  if (shared && shared->_instance.get() == this) shared->_instance.reset();
}

// --- 2. Start ------------------------------------------------------------------------------------

void GDPRConsent::Start() {
  if (IsRegistered()) _GetConsent();
}

void GDPRConsent::_GetConsent() {
  if (isLog) engine::Debug::Log("###GET Consent");
  platform::Platform& platform = world().platform();
  if (!platform.hasMediation()) {
    world().log().Error("#GDPR_Consent ERROR: the host provides no mediation service; no consent in this run");
    return;
  }
  // The notification may be raised on the service's thread: it reaches this consent on the main
  // thread, while it exists.
  _maxInitialized = platform.mediation().onInitialized.Subscribe(
      engine::OnMainThread(world().mainThread(), _self,
                           [](GDPRConsent& c, const platform::MediationConfiguration& config) {
                             c._OnMaxInitialized(config);
                           }));
  // Called after subscribing, so a notification raised during the start of the service is not
  // missed.
  if (AdNetworksManager* manager = AdNetworksManager::instance()) manager->InitializeMaxSdk();
}

// --- 3. The service's answer ---------------------------------------------------------------------

void GDPRConsent::_OnMaxInitialized(const platform::MediationConfiguration& config) {
  if (isLog) engine::Debug::Log("###MaxSdkInitialized - Get consent...");
  // Applies returns early because its decision may come much later; the other states fall out of
  // the switch to the shared submits.
  switch (config.consentDialogState) {
    case platform::ConsentDialogState::Applies:
      if (isLog) engine::Debug::Log("###Show Consent");
      ShowUserConsentCheck();
      return;
    case platform::ConsentDialogState::DoesNotApply:
      if (isLog) engine::Debug::Log("###No need to show consent");
      break;
    default:
      if (isLog) engine::Debug::Log("###Consent state is unknown - check next time");
      break;
  }
  // Passing false for `isSave` matters: saving would set KEY_CONSENT_SAVED, and a later launch
  // where consent applies would take these values for the player's choice and skip the panel.
  submitUserConsentAnalytics(true, false);
  submitUserConsentAds(true, false);
}

// --- 4. Stored decision --------------------------------------------------------------------------

void GDPRConsent::ShowUserConsentCheck() {
  if (ReadFlag(world(), KEY_CONSENT_SAVED)) {
    submitUserConsentAnalytics(isAnalyticsEnabledLastTime(), true);
    submitUserConsentAds(isAdsEnabledLastTime(), true);
    return;
  }
  GetConsentTry();
}

// --- 5. Internet wait ----------------------------------------------------------------------------

bool GDPRConsent::isInternetConnectionAvailable() const {
  return world().application().internetReachability != engine::NetworkReachability::NotReachable;
}

// The wait ends by calling this method again, so the network is tested afresh before the download
// starts.
void GDPRConsent::GetConsentTry() {
  if (isInternetConnectionAvailable()) {
    StartCoroutine(RequestData());
    return;
  }
  WaitInternetConnection([self = _self] {
    if (GDPRConsent* c = self.get()) c->GetConsentTry();
  });
}

void GDPRConsent::WaitInternetConnection(Action a) { StartCoroutine(WaitInternetConnectionTask(std::move(a))); }

engine::Task GDPRConsent::WaitInternetConnectionTask(Action a) {
  Log("###GDPRConsent: Start waiting for internet connection");
  // The test precedes the pause, so a network that is already reachable costs no 5 s wait.
  while (!isInternetConnectionAvailable()) {
    Log("###GDPRConsent: Check internet connection...");
    co_await engine::WaitForSeconds(INTERNET_CHECK_SECONDS);
  }
  Log("###GDPRConsent: Internet connection wait - OK!");
  if (a) a();
}

// --- 6. Download ---------------------------------------------------------------------------------

engine::Task GDPRConsent::RequestData() {
  // Counted before the request is made, so an attempt that fails to start also uses up one try.
  ++tryCounter;
  Log("Request data (" + std::to_string(tryCounter) + ")...");
  co_await engine::NextFrame();

  const std::string url = GetUrl();
  Log("Request " + url);
  std::shared_ptr<platform::HttpRequestHandle> request;
  try {
    request = world().platform().http().GetAsync(platform::HttpRequest{url, {}, {}, true});
  } catch (const std::exception& e) {
    Log(std::string("Can't get data ex: ") + e.what());
  }
  // Failures are recorded in these flags because co_await is not allowed inside a catch handler;
  // the retry pause therefore sits below, outside both try blocks.
  bool ok = false;
  bool hasResponse = false;
  std::string statusName;
  std::string body;
  // Null when GetAsync threw; the code then goes straight to the retry decision.
  if (request) {
    // A named wait: a temporary with a non-trivial capture in the co_await expression itself is
    // destroyed twice by the compiler in use (GCC 12), which would drop the handle's reference.
    const engine::WaitUntil finished([request] { return request->IsDone(); });
    co_await finished;
    try {
      const platform::HttpResult& result = request->result();
      if (!result.error.empty()) {
        Log("Can't get data: " + result.error);
      } else {
        // Marks that the server answered, so a status other than 200 gets its name logged below; a
        // transport error has already logged its own reason.
        hasResponse = true;
        statusName = result.statusName;
        ok = result.statusCode == 200;
        if (ok) {
          body = result.body;
          Log("Data retrieved OK: " + body);
          engine::Debug::Log(result.contentEncoding + " " + result.contentType + " " + body);
        }
      }
    } catch (const std::exception& e) {
      Log(std::string("Can't get data ex: ") + e.what());
      // `ok` may already be true when copying or logging the body throws, so it is reset to send
      // this attempt to the retry path.
      ok = false;
    }
  }
  if (ok) {
    // A 200 answer ends the attempts even if its body cannot be read, since ApplyData then falls
    // back to the built-in texts.
    ApplyData(body);
    co_return;
  }
  if (hasResponse) Log("ERR: " + statusName);
  // With `maxTryCounter` 3, failures at counts 1 and 2 retry, and at 3 the test 3 < 3 fails and
  // the download gives up. A setting of 0 still makes one attempt, as the test comes after it.
  if (tryCounter < maxTryCounter) {
    Log("Retry " + std::to_string(tryCounter + 1) + " in 0.5 sec...");
    co_await engine::WaitForSeconds(RETRY_SECONDS);
    // Each retry is a new coroutine; this one ends right after starting it.
    StartCoroutine(RequestData());
  } else {
    onDownloadGivenUp.Invoke(tryCounter);
  }
}

// --- 7. Applying texts ---------------------------------------------------------------------------

void GDPRConsent::ApplyData(const std::string& body) {
  Shared& shared = world().Statics<Shared>();
  try {
    shared._data = GdprData::FromJson(body);
  } catch (const std::exception& e) {
    // FromJson throws before the assignment, so the texts are replaced as a whole, never left half
    // read.
    shared._data = GetDefaultJsonData(settings);
    world().log().Error(std::string("#GDPR_Consent ERROR: ") + e.what());
  }
  // Raised before the panel is shown, so listeners run with the new texts already in place.
  shared.OnDataLoaded.Invoke();
  GDPRPanel* panel = _panel.get();
  if (!panel) panel = gameObject()->GetComponentInChildren<GDPRPanel>(true);
  if (!panel) return;
  _panel = panel;
  panel->ShowPanel([self = _self](bool isAds, bool isAnalytics) {
    if (GDPRConsent* c = self.get()) c->OnRecieveConsentFromPanel(isAds, isAnalytics);
  });
}

void GDPRConsent::OnRecieveConsentFromPanel(bool isAds, bool isAnalytics) {
  // Analytics goes first because the ads submit writes KEY_CONSENT_SAVED, which vouches for both
  // stored values.
  submitUserConsentAnalytics(isAnalytics, true);
  submitUserConsentAds(isAds, true);
}

// --- 9. Submitting -------------------------------------------------------------------------------

void GDPRConsent::submitUserConsentAnalytics(bool value, bool isSave) {
  if (isLog)
    engine::Debug::Log(std::string("###GDPRConsent: submitUserConsentAnalytics called with value:") + BoolText(value));
  // The state is set before the event is raised, so a listener that reads the getters sees the new
  // decision.
  _isConsentAnalyticsSet = true;
  _isConsentAnalytics = value;
  if (isSave) SetIsAnalyticsEnabledLastTime(value);
  OnAnalyticsConsent.Invoke(value);
  // The switches change only after the listeners have returned; a listener that reads them still
  // finds the earlier values.
  EngineAnalyticsSwitches& switches = EngineAnalyticsSwitches::Of(world());
  switches.deviceStatisticsEnabled = value;
  switches.collectionEnabled = value;
}

void GDPRConsent::submitUserConsentAds(bool value, bool isSave) {
  if (isLog)
    engine::Debug::Log(std::string("###GDPRConsent: submitUserConsentAds called with value:") + BoolText(value));
  _isConsentAdsSet = true;
  _isConsentAds = value;
  // Tested here too, because this method is public and can be called on a host without mediation.
  if (world().platform().hasMediation()) world().platform().mediation().SetHasUserConsent(value);
  if (isSave) {
    SetIsAdsEnabledLastTime(value);
    // Written last, once both values are stored, since ShowUserConsentCheck relies on them as soon
    // as this key is 1.
    world().prefs().SetInt(KEY_CONSENT_SAVED, 1);
  }
  if (isLog) engine::Debug::Log("###GDPRConsent: INVOKE onAdsConsent");
  OnAdsConsent.Invoke(value);
}

// --- Re-announcing -------------------------------------------------------------------------------

void GDPRConsent::GetConsent() {
  // Both decisions are required, so one set alone announces nothing. In a run that stays undecided
  // the tries go on until the component is gone.
  if (!_isConsentAdsSet || !_isConsentAnalyticsSet) {
    Coroutines::ActionDelayed(
        [self = _self] {
          if (GDPRConsent* c = self.get()) c->GetConsent();
        },
        GET_CONSENT_RETRY_SECONDS);
    return;
  }
  OnAdsConsent.Invoke(_isConsentAds);
  OnAnalyticsConsent.Invoke(_isConsentAnalytics);
}
