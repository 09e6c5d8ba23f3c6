/*
 * Keeps the budget of chances, decides whether one can be used and reports the outcome through two
 * stored callbacks. Activate opens the panel, whose buttons and countdown come back through
 * ChanceUse or ChanceFail; a video's result arrives later in OnRewarded. Callbacks have to be set
 * before an outcome is reported, and an empty one is skipped.
 */
#include "game/one_more_chance_controller.h"

#include <utility>

#include "ads/ad_networks_manager.h"
#include "ads/ad_networks_manager_conts.h"
#include "foundation/qz_logger.h"
#include "game/one_more_chance_panel.h"
#include "remote_identity/firebase_remote_config_controller.h"

// The budget, the callbacks and the remote subscription are left out on purpose: the budget stays
// 0 until AwakeSingleton fills it.
OneMoreChanceController::OneMoreChanceController(const OneMoreChanceController& other)
    : SingletonMono(other),
      _isUseOneMoreChance(other._isUseOneMoreChance),
      _isInfiniteChances(other._isInfiniteChances),
      _chancesPerTry(other._chancesPerTry),
      _isDebugMode(other._isDebugMode),
      _panel(other._panel),
      isLog(other.isLog) {}

void OneMoreChanceController::AwakeSingleton() {
  if (!_panel && gameObject()) _panel = gameObject()->GetComponentInChildren<OneMoreChancePanel>(true);
  ResetState();
}

void OneMoreChanceController::Start() {
  FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
  if (!remote) return;
  // Registers the scene's own setting as the default. Infinite is written as 99 because
  // _SetChancesPerTry reads that number back as infinite.
  remote->AddDefault(REMOTE_KEY_CONTINUEPERROUND, _isInfiniteChances ? "99" : std::to_string(_chancesPerTry));
  _remoteUpdated = remote->onUpdated.Subscribe([this] { OnRemoteUpdated(); });
}

void OneMoreChanceController::OnRemoteUpdated() {
  _remoteUpdated.Disconnect();  // the first update only
  FirebaseRemoteConfigController* remote = FirebaseRemoteConfigController::instance();
  if (!remote) return;
  _SetChancesPerTry(remote->GetValue<int>(REMOTE_KEY_CONTINUEPERROUND, 0));
  // Refills at once, so chances already used in the current round are replaced by the new count.
  ResetState();
}

void OneMoreChanceController::_SetChancesPerTry(int chances) {
  Log("Set chances to " + std::to_string(chances));
  // A count of 3 gives three chances a round; 99 switches to infinite and leaves _chancesPerTry as
  // it was. Zero or less leaves no chance to use.
  if (chances < INFINITE_FROM) {
    _isInfiniteChances = false;
    _chancesPerTry = chances;
  } else {
    _isInfiniteChances = true;
  }
}

bool OneMoreChanceController::isCanUseChance() const {
  if (!_isUseOneMoreChance) return false;
  // With infinite chances the counter still goes down but is not consulted, so running through the
  // 999 does not end the offer.
  if (!_isInfiniteChances && _chancesAvailable <= 0) return false;
  if (_isDebugMode) return true;
  AdNetworks::IAdnetworksManager* manager = AdNetworksManager::Current();
  return manager && manager->RewardedVideoLoaded("");
}

void OneMoreChanceController::SetCallbacks(Action onChance, Action onFail) {
  _onChance = std::move(onChance);
  _onFail = std::move(onFail);
}

void OneMoreChanceController::Activate(Action onChance, Action onFail) {
  Log("Activate with callbacks set");
  SetCallbacks(std::move(onChance), std::move(onFail));
  Activate();
}

void OneMoreChanceController::Activate() {
  Log("Activate...?");
  // The overload with callbacks has stored them by now, so they are replaced even when this
  // returns early.
  if (!_panel || !_panel->gameObject() || _panel->gameObject()->activeInHierarchy()) return;
  if (!isCanUseChance()) {
    ChanceFail();
    return;
  }
  Log("Activate!");
  // A panel never active before hides itself when it is first woken; the second activation
  // shows it.
  engine::GameObject* panel = _panel->gameObject();
  panel->SetActive(true);
  panel->SetActive(true);
}

void OneMoreChanceController::ChanceUse() {
  Log("Chance use...");
  if (!isCanUseChance()) {
    ChanceFail();
    return;
  }
  // Taken before the video starts. With a budget of 1 it stands at 0 while the video plays, stays
  // 0 after a reward and returns to 1 when ChanceFail refills it.
  --_chancesAvailable;
  Log("Chances: " + std::to_string(_chancesAvailable));
  if (_isDebugMode) {
    HidePanel();
    if (Action onChance = _onChance) onChance();
    return;
  }
  Log("Show ADS...");
  engine::Ref<OneMoreChanceController> self(this);
  auto onRew = [self](bool rewarded) {
    if (self) self->OnRewarded(rewarded);
  };
  if (AdNetworksManagerConts* conts = world().FindObjectOfType<AdNetworksManagerConts>()) {
    conts->ShowRewardedVideo(onRew);
  } else if (AdNetworks::IAdnetworksManager* manager = AdNetworksManager::Current()) {
    manager->ShowRewardedVideo(onRew, "", false, "", {});
  }
}

void OneMoreChanceController::OnRewarded(bool rewarded) {
  if (!rewarded) {
    ChanceFail();
    return;
  }
  // Hiding comes before the callback: it runs the panel's OnDisable, which stops the countdown
  // from failing a chance just granted.
  HidePanel();
  if (Action onChance = _onChance) onChance();
}

// There is no lower bound; a negative count reads as no chance left until the next ResetState.
void OneMoreChanceController::DecreaseChancesConter() { --_chancesAvailable; }

void OneMoreChanceController::ChanceFail() {
  Log("Chance Fail!");
  // A copy: the callback may set other callbacks.
  if (Action onFail = _onFail) onFail();
  // Runs after the callback, which therefore still sees the used-up budget, and discards any
  // change the callback made to it.
  ResetState();
  HidePanel();
}

void OneMoreChanceController::ResetState() {
  _chancesAvailable = _isInfiniteChances ? INFINITE_CHANCES : _chancesPerTry;
  Log("Reset state! chancesAvailable: " + std::to_string(_chancesAvailable));
}

void OneMoreChanceController::HidePanel() {
  if (_panel && _panel->gameObject()) _panel->gameObject()->SetActive(false);
}

void OneMoreChanceController::Log(const std::string& msg) const {
  if (isLog) QzKit::QzLogger::Log("### [1MoreChance]: " + msg);
}
