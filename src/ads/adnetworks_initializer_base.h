#pragma once
// A link of the initializer chain: it waits for its own condition (ConditionsMet) and for a start
// request (Initialize), and once both hold passes the request on to the next link, at most once.
// A request that arrives after that is logged and dropped. With isAutoInitOnConditions the link
// passes a request on as soon as its condition holds, even when none arrived.
//
// Log lines: "###AdInit " + object name + " : " + message, while isLog is set.

#include <string>

#include "ads/ad_network_selector_initializer_base.h"
#include "ads/i_adnetworks_manager.h"
#include "engine/log.h"

namespace AdNetworks {

template <class T>
class AdnetworksInitializerBase : public AdNetworkSelectorInitializerBase<T>, public IAdnetworksInitializer {
 public:
  // Settings.
  bool isAutoInitOnConditions = false;
  bool isLog = true;

  void ConditionsMet() {
    Log("Conditions met");
    _isConditionsMet = true;
    if (isAutoInitOnConditions || _isInitializeReady) {
      Log("OnConditions init...");
      Initialize(_settings, true);
    }
  }

  void Initialize(bool GDPRConsent) override {
    _isInitializeReady = true;
    Log(std::string("Initialize gdpr: ") + BoolText(GDPRConsent));
    if (_isConditionsMet && !_isInitializedAlready) {
      Log("Initalize... 1");
      _isInitializedAlready = true;
      this->ad()->Initialize(GDPRConsent);
    }
  }

  void Initialize(AdsSettings* settings, bool GDPRConsent) override {
    _isInitializeReady = true;
    _settings = settings;
    Log(std::string("Initialize +sett gdpr: ") + BoolText(GDPRConsent));
    if (!_isConditionsMet || _isInitializedAlready) {
      Log(std::string("cond: ") + BoolText(_isConditionsMet) + " initedAlre: " + BoolText(_isInitializedAlready));
      return;
    }
    Log("Initalize... 2");
    _isInitializedAlready = true;
    this->ad()->Initialize(settings, GDPRConsent);
  }

  void Log(const std::string& msg) const {
    if (isLog) engine::Debug::Log("###AdInit " + this->gameObject()->name() + " : " + msg);
  }

  bool isConditionsMet() const { return _isConditionsMet; }
  bool isInitializeReady() const { return _isInitializeReady; }
  bool isInitializedAlready() const { return _isInitializedAlready; }

 protected:
  AdnetworksInitializerBase() = default;
  AdnetworksInitializerBase(const AdnetworksInitializerBase& other)
      : AdNetworkSelectorInitializerBase<T>(other),
        IAdnetworksInitializer(other),
        isAutoInitOnConditions(other.isAutoInitOnConditions),
        isLog(other.isLog) {}

  static const char* BoolText(bool value) { return value ? "True" : "False"; }

  // Settings passed along the chain (not owned; null: the receiver's default settings).
  AdsSettings* _settings = nullptr;
  bool _isInitializeReady = false;
  bool _isConditionsMet = false;
  bool _isInitializedAlready = false;
};

}  // namespace AdNetworks
