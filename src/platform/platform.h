/*
 * Keeps one slot per service kind and hands the service out as a reference. A host fills a slot
 * with the matching set_ call, optional users test it with the matching has call, and each
 * accessor goes through Require, which turns an empty slot into an exception. The slots start
 * empty and are independent of each other, so a default-constructed Platform is complete and can
 * stand for a host that provides nothing. There is no locking here.
 */
#pragma once
// The platform services a World's host provides: one accessor per kind. The host owns the
// services; the system reaches them through `world.platform()`. Asking for a service the host did
// not provide raises std::logic_error naming it, so that a missing fake fails loudly.

#include <stdexcept>
#include <string>

namespace platform {

// Declarations are enough because only pointers and references to these types are used here. A
// source file that calls a service has to include that service's own header as well.
class AndroidBridge;
class AnalyticsPlatform;
class CrashReporting;
class NativeDialogs;
class MediationService;
class HeaderBidding;
class AudienceNetwork;
class HttpClient;
class GameTemplate;
class NetworkInterfaces;
class InAppReview;
class Notifications;

// Holds plain pointers and deletes none of them, so each service must outlive its use through this
// object. Copying a Platform copies the pointers: both copies then lead to the same services.
class Platform {
 public:
  // The accessor is const but gives a mutable service: const protects the slot, not the object it
  // points to.
  AndroidBridge& android() const { return Require(android_, "android bridge"); }
  // Lets a caller treat the service as optional without catching the accessor's exception, as
  // AppInstallChecker does.
  bool hasAndroid() const { return android_ != nullptr; }
  // Null empties the slot again. Replacing a service does not touch the old one, and references
  // handed out earlier still refer to it.
  void set_android(AndroidBridge* bridge) { android_ = bridge; }

  AnalyticsPlatform& analytics() const { return Require(analytics_, "analytics platform"); }
  bool hasAnalytics() const { return analytics_ != nullptr; }
  void set_analytics(AnalyticsPlatform* analytics) { analytics_ = analytics; }

  CrashReporting& crashReporting() const { return Require(crashReporting_, "crash reporting"); }
  bool hasCrashReporting() const { return crashReporting_ != nullptr; }
  void set_crashReporting(CrashReporting* reporting) { crashReporting_ = reporting; }

  NativeDialogs& nativeDialogs() const { return Require(nativeDialogs_, "native dialogs"); }
  bool hasNativeDialogs() const { return nativeDialogs_ != nullptr; }
  void set_nativeDialogs(NativeDialogs* dialogs) { nativeDialogs_ = dialogs; }

  MediationService& mediation() const { return Require(mediation_, "mediation service"); }
  bool hasMediation() const { return mediation_ != nullptr; }
  void set_mediation(MediationService* service) { mediation_ = service; }

  HeaderBidding& headerBidding() const { return Require(headerBidding_, "header bidding"); }
  bool hasHeaderBidding() const { return headerBidding_ != nullptr; }
  void set_headerBidding(HeaderBidding* service) { headerBidding_ = service; }

  AudienceNetwork& audienceNetwork() const { return Require(audienceNetwork_, "audience network"); }
  bool hasAudienceNetwork() const { return audienceNetwork_ != nullptr; }
  void set_audienceNetwork(AudienceNetwork* network) { audienceNetwork_ = network; }

  HttpClient& http() const { return Require(http_, "HTTP client"); }
  bool hasHttp() const { return http_ != nullptr; }
  void set_http(HttpClient* client) { http_ = client; }

  GameTemplate& gameTemplate() const { return Require(gameTemplate_, "game template"); }
  bool hasGameTemplate() const { return gameTemplate_ != nullptr; }
  void set_gameTemplate(GameTemplate* gameTemplate) { gameTemplate_ = gameTemplate; }

  NetworkInterfaces& networkInterfaces() const { return Require(networkInterfaces_, "network interfaces"); }
  bool hasNetworkInterfaces() const { return networkInterfaces_ != nullptr; }
  void set_networkInterfaces(NetworkInterfaces* interfaces) { networkInterfaces_ = interfaces; }

  InAppReview& inAppReview() const { return Require(inAppReview_, "in-app review"); }
  bool hasInAppReview() const { return inAppReview_ != nullptr; }
  void set_inAppReview(InAppReview* review) { inAppReview_ = review; }

  Notifications& notifications() const { return Require(notifications_, "notifications"); }
  bool hasNotifications() const { return notifications_ != nullptr; }
  void set_notifications(Notifications* notifications) { notifications_ = notifications; }

 private:
  // Shared by the accessors. T may be an incomplete type, since the pointer is only tested and
  // turned into a reference.
  template <class T>
  static T& Require(T* service, const char* what) {
    // For example, http() on an empty Platform raises "the host provides no HTTP client".
    if (!service) throw std::logic_error(std::string("the host provides no ") + what);
    return *service;
  }

  AndroidBridge* android_ = nullptr;
  AnalyticsPlatform* analytics_ = nullptr;
  CrashReporting* crashReporting_ = nullptr;
  NativeDialogs* nativeDialogs_ = nullptr;
  MediationService* mediation_ = nullptr;
  HeaderBidding* headerBidding_ = nullptr;
  AudienceNetwork* audienceNetwork_ = nullptr;
  HttpClient* http_ = nullptr;
  GameTemplate* gameTemplate_ = nullptr;
  NetworkInterfaces* networkInterfaces_ = nullptr;
  InAppReview* inAppReview_ = nullptr;
  Notifications* notifications_ = nullptr;
};

}  // namespace platform
