/*
 * Keeps a table of endpoints with scripted answers and a log of the requests made to them. Setup
 * adds routes and replaces their answers; Serve then matches a request to a route, checks
 * credentials, picks or computes the answer, encodes it and records the result. Routes and log
 * share one non-recursive mutex, which Serve takes twice: once to choose the answer and once to
 * store the record. Between the two it runs a responder and encodes the body without the lock. A
 * route has to be added before its answers, responder or credentials can be set.
 */
#include "sim/makers_servers.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/http_url.h"

namespace sim {
namespace {

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has. The
  // casts are needed since std::tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<std::string> FindHeader(const std::vector<platform::HttpHeader>& headers, std::string_view name) {
  for (const platform::HttpHeader& h : headers) {
    if (EqualsIgnoreCase(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// "https://host/" + "/path" without a doubled slash.
std::string Join(const std::string& base, const std::string& path) {
  if (!base.empty() && base.back() == '/' && !path.empty() && path.front() == '/') return base + path.substr(1);
  return base + path;
}

// UnknownHost has no counterpart among the answer kinds: Serve decides it itself when no route's
// host fits.
ServedAnswer::Outcome OutcomeOf(RouteAnswer::Kind kind) {
  switch (kind) {
    case RouteAnswer::Kind::Respond: return ServedAnswer::Outcome::Respond;
    case RouteAnswer::Kind::Refuse: return ServedAnswer::Outcome::Refuse;
    case RouteAnswer::Kind::NoAnswer: return ServedAnswer::Outcome::NoAnswer;
  }
  return ServedAnswer::Outcome::Respond;
}

}  // namespace

// --- RouteAnswer ---------------------------------------------------------------------------------

RouteAnswer RouteAnswer::Ok(std::string body, std::string contentType) {
  RouteAnswer a;
  a.body = std::move(body);
  a.contentType = std::move(contentType);
  return a;
}

RouteAnswer RouteAnswer::Status(int status, std::string body, std::string contentType) {
  RouteAnswer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = std::move(contentType);
  return a;
}

RouteAnswer RouteAnswer::Refused() {
  RouteAnswer a;
  a.kind = Kind::Refuse;
  return a;
}

RouteAnswer RouteAnswer::NeverAnswers() {
  RouteAnswer a;
  a.kind = Kind::NoAnswer;
  return a;
}

// Works on a copy, like the other modifiers, so calls can be chained and a shared answer stays
// unchanged. The body is kept plain here; Serve encodes it for each request.
RouteAnswer RouteAnswer::Encoded(ContentCoding c) const {
  RouteAnswer a = *this;
  a.coding = c;
  return a;
}

RouteAnswer RouteAnswer::WithLatency(double seconds) const {
  RouteAnswer a = *this;
  a.latencySeconds = seconds;
  return a;
}

RouteAnswer RouteAnswer::WithHeader(std::string name, std::string value) const {
  RouteAnswer a = *this;
  a.headers.push_back({std::move(name), std::move(value)});
  return a;
}

// A missing header and one with an empty value both give "".
std::string ServedAnswer::Header(std::string_view name) const { return FindHeader(headers, name).value_or(""); }

std::optional<std::string> RecordedRequest::Query(std::string_view key) const {
  for (const auto& [k, v] : query) {
    // Keys are compared exactly, unlike header names, and the first of several equal keys wins.
    if (k == key) return v;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::Header(std::string_view name) const { return FindHeader(headers, name); }

// --- MakersServers -------------------------------------------------------------------------------

MakersServers::MakersServers(MakersServersSettings settings) : settings_(std::move(settings)) {
  const std::string document = DefaultConsentDocument(settings_);
  AddRoute(kConsentData, Join(settings_.consentDataBase, kConsentDataPath), RouteAnswer::Ok(document));
  AddRoute(kConsentFallback, Join(settings_.consentFallbackBase, kConsentFallbackPath), RouteAnswer::Ok(document));
}

void MakersServers::AddVpnValidationRoute() {
  AddRoute(kVpnValidation, Join(settings_.statsServerBase, kVpnValidationPath), VpnValidationAnswer(false));
}

void MakersServers::AddEarlyInterstitialRoute() {
  AddRoute(kEarlyInterstitial, Join(settings_.earlyInterstitialBase, kEarlyInterstitialPath),
           EarlyInterstitialAnswer(false));
  // Has to follow AddRoute, because RequireBasic looks the endpoint up and raises when it is
  // absent.
  RequireBasic(kEarlyInterstitial, settings_.earlyInterstitialCredentials);
}

void MakersServers::AddStatsProgressRoute() {
  AddRoute(kStatsProgress, Join(settings_.statsServerBase, kStatsProgressPath),
           RouteAnswer::Ok("OK", "text/plain; charset=utf-8"));
}

// Parsing and the scan for duplicates both finish before anything is stored, so a call that raises
// leaves the table as it was.
void MakersServers::AddRoute(const std::string& endpoint, const std::string& url, RouteAnswer answer) {
  const std::optional<platform::HttpUrl> parsed = platform::HttpUrl::Parse(url);
  if (!parsed || endpoint.empty()) {
    throw std::invalid_argument("MakersServers: bad route \"" + endpoint + "\" at \"" + url + "\"");
  }
  std::lock_guard lock(mutex_);
  for (const Route& r : routes_) {
    // The scheme is not compared, so http and https addresses with the same host and path clash.
    // The same path on two different hosts is allowed; path-only matching then picks the route
    // added first.
    if (r.endpoint == endpoint || (r.host == parsed->host && r.path == parsed->path)) {
      throw std::invalid_argument("MakersServers: \"" + endpoint + "\" at \"" + url + "\" is routed already");
    }
  }
  Route route;
  route.endpoint = endpoint;
  // Rebuilt from the parsed parts, which drops any query in the given address.
  route.url = parsed->scheme + "://" + parsed->Authority() + parsed->path;
  route.host = parsed->host;
  route.path = parsed->path;
  route.answers.push_back(std::move(answer));
  routes_.push_back(std::move(route));
}

// The caller must hold mutex_, and may use the reference only while holding it: AddRoute can
// reallocate routes_ and leave it dangling.
MakersServers::Route& MakersServers::RouteLocked(const std::string& endpoint) {
  for (Route& r : routes_) {
    if (r.endpoint == endpoint) return r;
  }
  throw std::out_of_range("MakersServers: no endpoint \"" + endpoint + "\"");
}

const MakersServers::Route& MakersServers::RouteLocked(const std::string& endpoint) const {
  // Casting const away lets both overloads share one loop; the lookup modifies nothing.
  return const_cast<MakersServers*>(this)->RouteLocked(endpoint);
}

bool MakersServers::HasRoute(const std::string& endpoint) const {
  std::lock_guard lock(mutex_);
  return std::any_of(routes_.begin(), routes_.end(), [&](const Route& r) { return r.endpoint == endpoint; });
}

std::string MakersServers::UrlOf(const std::string& endpoint) const {
  std::lock_guard lock(mutex_);
  return RouteLocked(endpoint).url;
}

std::string MakersServers::PathOf(const std::string& endpoint) const {
  std::lock_guard lock(mutex_);
  return RouteLocked(endpoint).path;
}

void MakersServers::SetAnswer(const std::string& endpoint, RouteAnswer answer) {
  SetAnswers(endpoint, {std::move(answer)});
}

void MakersServers::SetAnswers(const std::string& endpoint, std::vector<RouteAnswer> answers) {
  if (answers.empty()) throw std::invalid_argument("MakersServers: \"" + endpoint + "\" needs at least one answer");
  std::lock_guard lock(mutex_);
  // Looked up before any change, so an unknown endpoint raises without side effects.
  Route& route = RouteLocked(endpoint);
  route.answers = std::move(answers);
  // The new list starts at its first answer, and the responder has to go because Serve would
  // prefer it to the list.
  route.served = 0;
  route.responder = nullptr;
}

void MakersServers::SetResponder(const std::string& endpoint, Responder responder) {
  std::lock_guard lock(mutex_);
  // An empty function removes the responder, and the route goes back to its answer list where the
  // count stands.
  RouteLocked(endpoint).responder = std::move(responder);
}

void MakersServers::RequireBasic(const std::string& endpoint, platform::HttpCredentials credentials) {
  std::lock_guard lock(mutex_);
  RouteLocked(endpoint).basic = std::move(credentials);
}

// Builds the record first, since a responder takes it as input, and completes it with outcome and
// status at the end. Failures such as an unknown host or a refused connection are recorded as
// well.
ServedAnswer MakersServers::Serve(const IncomingRequest& request) {
  RecordedRequest record;
  record.via = request.via;
  record.time = request.time;
  record.url = platform::RedactUrl(request.url);
  std::optional<platform::HttpCredentials> presented;
  for (const platform::HttpHeader& h : request.headers) {
    if (EqualsIgnoreCase(h.name, "Authorization")) {
      // The credentials are kept in a local for the check below, while the record gets the user
      // name alone. The value is masked even when it does not parse as Basic. With several such
      // headers the last one decides.
      presented = platform::ParseBasicAuthorization(h.value);
      if (presented) record.authorizationUser = presented->user;
      record.headers.push_back({h.name, "***"});
    } else {
      record.headers.push_back(h);
    }
  }
  const std::optional<platform::HttpUrl> url = platform::HttpUrl::Parse(request.url);
  if (url) {
    record.host = url->host;
    record.path = url->path;
    record.query = platform::ParseQuery(url->query);
  }

  // An address that does not parse matches no route: it ends as UnknownHost, or as 404 when
  // matching by path alone.
  bool hostKnown = request.matchPathOnly;
  bool found = false;
  RouteAnswer answer;
  Responder responder;
  {
    std::lock_guard lock(mutex_);
    for (Route& route : routes_) {
      if (!url) break;
      const bool sameHost = route.host == url->host;
      hostKnown = hostKnown || sameHost;
      // The first fitting route in the order of adding wins, and later ones are passed over.
      if (found || route.path != url->path || !(sameHost || request.matchPathOnly)) continue;
      found = true;
      record.endpoint = route.endpoint;
      // A route without credentials accepts any request. A rejected request gets the 401 without
      // advancing the answer list, so a retry with the right credentials still receives the answer
      // that was due.
      const bool authorized = !route.basic || (presented && presented->user == route.basic->user &&
                                               presented->password == route.basic->password);
      if (!authorized) {
        answer =
            RouteAnswer::Status(401).WithHeader("WWW-Authenticate", std::string("Basic realm=\"") + kBasicRealm + "\"");
      } else if (route.responder) {
        // Copied so that it can run after the lock is released. It may then call back into the
        // table, for instance SetAnswer, without deadlocking.
        responder = route.responder;
      } else {
        // With two answers, the counts 0, 1, 2 and 3 pick the indexes 0, 1, 1 and 1. The list is
        // never empty, since AddRoute stores one answer and SetAnswers rejects an empty list, so
        // size() - 1 cannot wrap round.
        answer = route.answers[std::min(route.served, route.answers.size() - 1)];
        ++route.served;
      }
    }
  }
  if (responder) {
    try {
      // The record passed here has its endpoint, query and masked headers, but outcome and status
      // still hold their defaults. An exception becomes a 500, so the request is still answered
      // and recorded.
      answer = responder(record);
    } catch (const std::exception& e) {
      answer = RouteAnswer::Status(500, std::string("the responder raised: ") + e.what());
    } catch (...) {
      answer = RouteAnswer::Status(500, "the responder raised");
    }
  }

  ServedAnswer served;
  served.endpoint = record.endpoint;
  if (!hostKnown) {
    served.outcome = ServedAnswer::Outcome::UnknownHost;
  } else {
    if (!found) answer = RouteAnswer::Status(404);
    // The latency is passed on for refusals and missing answers too, while status, headers and
    // body are filled for Respond only, which leaves the status of a failure at 0.
    served.outcome = OutcomeOf(answer.kind);
    served.latencySeconds = answer.latencySeconds;
    if (served.outcome == ServedAnswer::Outcome::Respond) {
      served.status = answer.status;
      // Placed before the answer's own headers, so ServedAnswer::Header finds these values first
      // if a name occurs twice.
      if (!answer.contentType.empty()) served.headers.push_back({"Content-Type", answer.contentType});
      if (answer.coding != ContentCoding::Identity) {
        served.headers.push_back({"Content-Encoding", ContentCodingName(answer.coding)});
      }
      for (const platform::HttpHeader& h : answer.headers) served.headers.push_back(h);
      served.body = EncodeBody(answer.coding, answer.body);
    }
  }
  record.outcome = served.outcome;
  record.status = served.status;
  {
    // Records are stored when serving ends, so with concurrent requests their order is that of
    // completion, not of arrival.
    std::lock_guard lock(mutex_);
    requests_.Add(std::move(record));
  }
  return served;
}

std::vector<RecordedRequest> MakersServers::requests() const {
  std::lock_guard lock(mutex_);
  // The result is a copy made under the lock, so the caller can read it while other threads go on
  // serving.
  return requests_.all();
}

std::vector<RecordedRequest> MakersServers::RequestsTo(const std::string& endpoint) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const RecordedRequest& r : requests_.all()) {
    if (r.endpoint == endpoint) out.push_back(r);
  }
  return out;
}

void MakersServers::SetRecording(bool on) {
  std::lock_guard lock(mutex_);
  requests_.SetRecording(on);
}

void MakersServers::ClearRequests() {
  std::lock_guard lock(mutex_);
  requests_.Clear();
}

std::string MakersServers::DefaultConsentDocument(const MakersServersSettings& settings) {
  const std::string mainText =
      "Hey! We hope you're excited to try out our game. Before you get started though, our team wanted to let "
      "you know, upon getting your consent we're going to continue improving our app with your device data. "
      "Specifically, we will be using your device data to optimize the app's mechanics, application stability, "
      "and showing more relevant ads. If you ever change your mind on sharing your data, feel free to go contact "
      "us at " +
      settings.privacyEmail + ".";
  const std::string adsText =
      "AppLovin, Google, Fyber, " + settings.engineAdNetwork + ", ironSource, Vungle, Inmobi, AdColony and Facebook";
  // The maker's policy, then the partners' in the order of the default text.
  const char* const linkPaths[] = {
      "privacy-policy",
      "partners/applovin",
      "partners/google",
      "partners/engine",
      "partners/fyber",
      "partners/facebook-data-use",
      "partners/firebase-analytics-terms",
      "partners/adcolony",
      "partners/inmobi",
      "partners/vungle",
      "partners/ironsource",
  };
  std::string links = "Here are links to our partners' privacy policies:";
  for (const char* path : linkPaths) links += "\r\n" + settings.privacyLinksBase + path + "\r\n";
  links += "\r\nHow your data makes this game better!\r\nThanks for coming in here!";

  nlohmann::json data = nlohmann::json::array();
  const std::string analyticsText = "Facebook, Google, Brindlecove";
  const std::pair<const char*, const std::string*> items[] = {{"main_text", &mainText},
                                                              {"analytics_text", &analyticsText},
                                                              {"ads_text", &adsText},
                                                              {"links_to_partners", &links}};
  // Each push adds an object with the keys "name" and "text". An array of such objects keeps the
  // items in the order listed above, which one object keyed by name would not, as nlohmann::json
  // sorts keys by default.
  for (const auto& [name, text] : items) data.push_back({{"name", name}, {"text", *text}});
  // dump() raises an exception for invalid UTF-8, so the settings' texts have to be valid UTF-8.
  return nlohmann::json{{"data", data}}.dump();
}

RouteAnswer MakersServers::VpnValidationAnswer(bool isValidUser) {
  // The value is written as a JSON boolean, so false gives {"isValidUser":false}, sent with status
  // 200 and the JSON content type.
  return RouteAnswer::Ok(nlohmann::json{{"isValidUser", isValidUser}}.dump());
}

RouteAnswer MakersServers::EarlyInterstitialAnswer(bool show) {
  return RouteAnswer::Ok(nlohmann::json{{"show", show}}.dump());
}

}  // namespace sim
