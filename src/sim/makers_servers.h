#pragma once
// The maker's servers as one route table: every endpoint the system calls, found by host and path,
// with what it answers (a status, headers and a body, optionally gzip- or deflate-encoded) or how
// it fails (the connection is refused, or the server never answers). Tests and scenarios set the
// answers per endpoint. The table is served two ways: in-process by SimHttpClient, after a
// simulated latency, and over real HTTP by LoopbackServer, which finds routes by path alone.
//
// Every request that reaches the table is recorded (endpoint, address, query, headers, time,
// outcome) for tests and the session report. Secrets are not kept: the value of an
// "Authorization" header is recorded as "***", with the user name of a Basic header beside it.
//
// Endpoints now: the consent-data document on the consent-data server (kConsentData) and the
// fallback file on the storage host (kConsentFallback), routed from the start; the VPN validation
// on the statistics forwarding server (kVpnValidation: "/c/s?package=" + package id + "&gaid=" +
// identifier, with a request header "vd"; JSON answer {"isValidUser": bool}), routed by
// AddVpnValidationRoute, which the simulated device calls; the early-interstitial decision on its
// server (kEarlyInterstitial: "/get/shouldShowEarlyInterstitial?googleAdId=" + identifier, Basic
// authentication, 401 to wrong credentials; JSON answer {"show": bool}), routed by
// AddEarlyInterstitialRoute, which the device calls too; the progress reports on the statistics
// server (kStatsProgress), routed by AddStatsProgressRoute. Other endpoints join with AddRoute,
// with a base address in the settings.
//
// Thread-safe: the loopback server serves from its own threads while a test configures the table.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http_client.h"
#include "sim/content_coding.h"
#include "sim/records.h"

namespace sim {

// What an endpoint does with one request.
struct RouteAnswer {
  enum class Kind : unsigned char { Respond, Refuse, NoAnswer };
  static constexpr const char* kJson = "application/json; charset=utf-8";

  Kind kind = Kind::Respond;
  int status = 200;
  std::string contentType = kJson;  // empty: no Content-Type header
  std::string body;                 // before encoding
  ContentCoding coding = ContentCoding::Identity;
  std::vector<platform::HttpHeader> headers;  // further response headers
  // The simulated latency of this answer; the simulated client's default when empty.
  std::optional<double> latencySeconds;

  static RouteAnswer Ok(std::string body, std::string contentType = kJson);
  static RouteAnswer Status(int status, std::string body = {}, std::string contentType = "text/plain; charset=utf-8");
  // The connection is refused.
  static RouteAnswer Refused();
  // The connection is accepted and no answer ever comes.
  static RouteAnswer NeverAnswers();

  RouteAnswer Encoded(ContentCoding c) const;
  RouteAnswer WithLatency(double seconds) const;
  RouteAnswer WithHeader(std::string name, std::string value) const;
};

// What the table answers to it, ready to send.
struct ServedAnswer {
  enum class Outcome : unsigned char { Respond, Refuse, NoAnswer, UnknownHost };
  Outcome outcome = Outcome::Respond;
  std::string endpoint;
  int status = 0;
  std::vector<platform::HttpHeader> headers;  // Content-Type and Content-Encoding among them
  std::string body;                           // encoded as Content-Encoding says
  std::optional<double> latencySeconds;

  // The first value of the header `name` (any letter case), else "".
  std::string Header(std::string_view name) const;
};

// One request as the table saw it.
struct RecordedRequest {
  std::string endpoint;  // empty when no route matched
  std::string via;       // "sim" or "loopback"
  // Sim: the World's real time. Loopback: seconds since the server started.
  double time = 0;
  std::string url;  // without a user and password
  std::string host;
  std::string path;
  std::vector<std::pair<std::string, std::string>> query;  // decoded, in order
  std::vector<platform::HttpHeader> headers;               // "Authorization" values as "***"
  std::string authorizationUser;                           // from a Basic "Authorization" header
  ServedAnswer::Outcome outcome = ServedAnswer::Outcome::Respond;
  int status = 0;  // of the answer; 0 for a failure

  // The first value of `key`, else nothing.
  std::optional<std::string> Query(std::string_view key) const;
  // The first value of the header `name` (any letter case), else nothing.
  std::optional<std::string> Header(std::string_view name) const;
};

// A request arriving at the table.
struct IncomingRequest {
  std::string url = {};
  std::vector<platform::HttpHeader> headers = {};
  double time = 0;
  std::string via = "sim";
  // Find the route by path alone (the loopback server, whose host is 127.0.0.1).
  bool matchPathOnly = false;
};

// Base addresses (scheme, host and optionally a path prefix) and the filling of the default
// consent-data document. Neutral example values.
struct MakersServersSettings {
  std::string consentDataBase = "https://consent.example.com";
  std::string consentFallbackBase = "https://storage.example.net";
  std::string privacyEmail = "privacy@example.com";
  std::string engineAdNetwork = "Example Engine Ads";
  std::string privacyLinksBase = "https://privacy.example.com/";
  // The statistics forwarding server (VPN validation, progress reports).
  std::string statsServerBase = "https://stats.example.com";
  // The early-interstitial server and the credentials it accepts.
  std::string earlyInterstitialBase = "https://ads.example.com";
  platform::HttpCredentials earlyInterstitialCredentials{"quorvel", "Rk7pWm2ZtqnLv9"};
};

class MakersServers {
 public:
  using Responder = std::function<RouteAnswer(const RecordedRequest&)>;

  static constexpr const char* kConsentData = "consent_data";
  static constexpr const char* kConsentFallback = "consent_fallback";
  static constexpr const char* kConsentDataPath = "/gdpr_consent_games_2/gdpr_game_data_vyx.json";
  static constexpr const char* kConsentFallbackPath = "/public-quorvel/docs/gdpr_consent.json";
  static constexpr const char* kBasicRealm = "makers-servers";
  static constexpr const char* kVpnValidation = "vpn_validation";
  static constexpr const char* kVpnValidationPath = "/c/s";
  static constexpr const char* kEarlyInterstitial = "early_interstitial";
  static constexpr const char* kEarlyInterstitialPath = "/get/shouldShowEarlyInterstitial";
  // The progress reports on the statistics forwarding server: "/games/progress?game_id=" + game
  // id + "&gaid=" + identifier + the statistics. Answers a short text.
  static constexpr const char* kStatsProgress = "stats_progress";
  static constexpr const char* kStatsProgressPath = "/games/progress";

  // The consent-data routes, both answering DefaultConsentDocument.
  explicit MakersServers(MakersServersSettings settings = {});
  MakersServers(const MakersServers&) = delete;
  MakersServers& operator=(const MakersServers&) = delete;

  const MakersServersSettings& settings() const { return settings_; }

  // --- The table ----------------------------------------------------------------------------
  // Adds `endpoint` at `url` (base address and path; a query is ignored). Raises
  // std::invalid_argument for a bad address or an endpoint or host and path already routed.
  void AddRoute(const std::string& endpoint, const std::string& url, RouteAnswer answer = {});
  bool HasRoute(const std::string& endpoint) const;
  // Adds kVpnValidation at the settings' statsServerBase + kVpnValidationPath, answering
  // VpnValidationAnswer(false) until told otherwise: no VPN user is accepted. Raises as AddRoute.
  void AddVpnValidationRoute();
  // Adds kEarlyInterstitial at the settings' earlyInterstitialBase + kEarlyInterstitialPath,
  // requiring the settings' Basic credentials and answering EarlyInterstitialAnswer(false) until
  // told otherwise. Raises as AddRoute.
  void AddEarlyInterstitialRoute();
  // Adds kStatsProgress at the settings' statsServerBase + kStatsProgressPath, answering 200 "OK".
  // Raises as AddRoute.
  void AddStatsProgressRoute();
  // The route's address and path; raise std::out_of_range for an unknown endpoint, as every
  // operation below does.
  std::string UrlOf(const std::string& endpoint) const;
  std::string PathOf(const std::string& endpoint) const;
  // The answer to every request from now on.
  void SetAnswer(const std::string& endpoint, RouteAnswer answer);
  // One answer per request in turn; the last one repeats. Raises std::invalid_argument if empty.
  void SetAnswers(const std::string& endpoint, std::vector<RouteAnswer> answers);
  // Answers computed from each request (it runs outside the table's lock, on the serving thread);
  // replaces the answer list until SetAnswer or SetAnswers.
  void SetResponder(const std::string& endpoint, Responder responder);
  // Requests without these Basic credentials get 401 with a Basic challenge.
  void RequireBasic(const std::string& endpoint, platform::HttpCredentials credentials);

  // --- Serving --------------------------------------------------------------------------------
  // Finds the route, records the request and returns the answer. A host no route has gives
  // UnknownHost (unless matching by path); a path no route has gives 404.
  ServedAnswer Serve(const IncomingRequest& request);

  // --- What happened --------------------------------------------------------------------------
  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> RequestsTo(const std::string& endpoint) const;
  void ClearRequests();
  // With recording off requests are served but not kept (long runs keep flat memory).
  void SetRecording(bool on);

  // The consent-data document with the default texts: "main_text", "analytics_text", "ads_text"
  // and "links_to_partners" (25 lines joined by carriage return and line feed).
  static std::string DefaultConsentDocument(const MakersServersSettings& settings);
  // The VPN validation's answer: {"isValidUser": isValidUser}.
  static RouteAnswer VpnValidationAnswer(bool isValidUser);
  // The early-interstitial decision: {"show": show}.
  static RouteAnswer EarlyInterstitialAnswer(bool show);

 private:
  struct Route {
    std::string endpoint;
    std::string url;
    std::string host;
    std::string path;
    std::vector<RouteAnswer> answers;
    size_t served = 0;
    Responder responder;
    std::optional<platform::HttpCredentials> basic;
  };

  Route& RouteLocked(const std::string& endpoint);
  const Route& RouteLocked(const std::string& endpoint) const;

  const MakersServersSettings settings_;
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  Records<RecordedRequest> requests_;
};

}  // namespace sim
