/*
 * Answers HTTP requests from simulated servers on the World's clock. GetAsync and Get note the
 * time and reachability, let Serve work out the whole result and its delay at once as a Plan, and
 * report the request. GetAsync then schedules the completion on queue_, which Pump runs, while Get
 * returns the result without waiting. inFlight_ keeps the handles so that the destructor can
 * complete those left over. mutex_ is not held while the servers or session events are called or a
 * handle is completed. GetAsync needs an attached World; Get does not.
 */
#include "sim/sim_http_client.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "engine/world.h"
#include "platform/http_url.h"
#include "sim/content_coding.h"
#include "sim/sim_services_pump.h"

namespace sim {
namespace {

// The texts the real client gives for the same failures.
std::string UnknownHostError(const std::string& host) {
  return "Couldn't resolve host name: Could not resolve host: " + host;
}
std::string RefusedError(const platform::HttpUrl& url) {
  return "Couldn't connect to server: Failed to connect to " + url.host + " port " + std::to_string(url.port) +
         " after 0 ms: Couldn't connect to server";
}
std::string TimeoutError(double seconds) {
  // Rounded to whole milliseconds: 1.5 seconds reads as 1500.
  return "Timeout was reached: Operation timed out after " + std::to_string(std::llround(seconds * 1000)) +
         " milliseconds with 0 bytes received";
}
constexpr const char* kBadEncoding = "Unrecognized or bad HTTP Content or Transfer-Encoding";
constexpr const char* kShutDown = "HTTP client shut down";

bool HasHeader(const platform::HttpRequest& request, std::string_view name) {
  for (const platform::HttpHeader& h : request.headers) {
    // The sizes are compared first because std::equal is given no end for `name`. The casts are
    // needed because std::tolower is undefined for negative char values.
    if (h.name.size() == name.size() && std::equal(h.name.begin(), h.name.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        })) {
      return true;
    }
  }
  return false;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  const auto it = std::search(text.begin(), text.end(), part.begin(), part.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
  return it != text.end();
}

}  // namespace

// Returns the names of the watched identifiers found in the request, joined by commas. Any value
// may match a whole query value, header value or credential; one of 8 or more characters may also
// match inside a longer text. So "abc" is not found in a header "xabc", but "12345678" is found in
// "0012345678".
std::string IdentifiersCarried(const platform::HttpRequest& request, const std::vector<WatchedIdentifier>& watched) {
  constexpr size_t kShortest = 8;
  // Whole values, and the texts searched for longer values.
  std::vector<std::string> values;
  // The decoded address is searched as well, so a percent-encoded identifier is still found.
  std::vector<std::string> texts{request.url, platform::PercentDecode(request.url, true)};
  if (const auto url = platform::HttpUrl::Parse(request.url)) {
    for (auto& [key, value] : platform::ParseQuery(url->query)) values.push_back(std::move(value));
  }
  for (const platform::HttpHeader& h : request.headers) {
    values.push_back(h.value);
    texts.push_back(h.name);
    texts.push_back(h.value);
  }
  if (request.credentials) {
    values.push_back(request.credentials->user);
    values.push_back(request.credentials->password);
    texts.push_back(request.credentials->user);
    texts.push_back(request.credentials->password);
  }
  std::string names;
  for (const WatchedIdentifier& id : watched) {
    // An empty value would match any empty query parameter or header.
    if (id.value.empty()) continue;
    bool found =
        std::any_of(values.begin(), values.end(), [&](const std::string& v) { return EqualNoCase(v, id.value); });
    if (!found && id.value.size() >= kShortest) {
      found =
          std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return ContainsNoCase(t, id.value); });
    }
    if (found) names += (names.empty() ? "" : ",") + id.name;
  }
  return names;
}

SimHttpClient::SimHttpClient(MakersServers& servers, SimHttpOptions options)
    : servers_(servers), options_(std::move(options)) {}

SimHttpClient::~SimHttpClient() {
  // Scheduled completions capture `this`, so the queue is quieted before the handles are taken
  // away.
  queue_.Quiesce();
  std::vector<std::shared_ptr<platform::HttpRequestHandle>> left;
  {
    std::lock_guard lock(mutex_);
    // Swapped out under the lock and completed after it, so that code run by a completion can call
    // the client without deadlocking. The list may include handles already done, since it is
    // pruned only when GetAsync adds one.
    left.swap(inFlight_);
  }
  for (auto& handle : left) {
    platform::HttpResult shutDown;
    shutDown.error = kShutDown;
    handle->Complete(std::move(shutDown));
  }
}

// Atomic because Pump reads it without mutex_.
void SimHttpClient::SetConcurrentDelivery(bool on) { concurrent_.store(on, std::memory_order_relaxed); }

// The pointer is not owned, and reports use it after releasing the lock, so the object must
// outlive any report under way. Null turns reporting off.
void SimHttpClient::SetSessionEvents(SessionEvents* events) {
  std::lock_guard lock(mutex_);
  sessionEvents_ = events;
}

void SimHttpClient::SetWatchedIdentifiers(std::vector<WatchedIdentifier> watched) {
  std::lock_guard lock(mutex_);
  watched_ = std::move(watched);
}

void SimHttpClient::ReportRequest(const platform::HttpRequest& request, const Plan& plan) const {
  SessionEvents* events = nullptr;
  std::string carried;
  {
    std::lock_guard lock(mutex_);
    events = sessionEvents_;
    // Scanned under the lock because watched_ can be replaced meanwhile, and skipped when nobody
    // listens.
    if (events) carried = IdentifiersCarried(request, watched_);
  }
  if (!events) return;
  std::vector<std::pair<std::string, std::string>> fields{{"endpoint", plan.endpoint.empty() ? "-" : plan.endpoint}};
  // The statistics requests show their query, the identifier masked.
  const bool showQuery = plan.endpoint == MakersServers::kStatsProgress;
  std::string query;
  if (const auto url = platform::HttpUrl::Parse(request.url)) {
    fields.emplace_back("path", url->path);
    for (auto& [key, value] : platform::ParseQuery(url->query)) {
      const bool gaid = key == "gaid";
      // On the statistics endpoint "gaid=abc&n=2" is shown as "gaid=***&n=2". An empty value stays
      // empty, so a missing identifier can be told from a masked one. On other endpoints the gaid
      // field carries the value as sent.
      const std::string shown = gaid && showQuery && !value.empty() ? "***" : value;
      if (gaid) fields.emplace_back("gaid", shown);
      if (showQuery) query += (query.empty() ? "" : "&") + key + "=" + shown;
    }
  }
  if (!carried.empty()) fields.emplace_back("identifiers", std::move(carried));
  if (showQuery) fields.emplace_back("query", std::move(query));
  events->Report(ev::kHttp, "request", std::move(fields));
}

void SimHttpClient::ReportAnswer(const std::string& endpoint, const platform::HttpResult& result) const {
  SessionEvents* events = nullptr;
  {
    std::lock_guard lock(mutex_);
    events = sessionEvents_;
  }
  if (!events) return;
  std::vector<std::pair<std::string, std::string>> fields{{"endpoint", endpoint.empty() ? "-" : endpoint}};
  // An empty error text marks an answer that has a status; otherwise the status is meaningless and
  // left out.
  if (result.error.empty()) {
    fields.emplace_back("status", std::to_string(result.statusCode));
  } else {
    fields.emplace_back("error", result.error);
  }
  events->Report(ev::kHttp, "answer", std::move(fields));
}

// Serve copies the options for each request, so requests already planned keep their old delay and
// result.
void SimHttpClient::Configure(SimHttpOptions options) {
  std::lock_guard lock(mutex_);
  options_ = std::move(options);
}

void SimHttpClient::Attach(engine::World& world) {
  {
    std::lock_guard lock(mutex_);
    world_ = &world;
    // The pump's clock gives the time and frame to threads where the World is not current.
    clock_ = SimServicesPump::Of(world).clock();
  }
  pump_ = SimServicesPump::Of(world).Add(queue_, [this] { Pump(); });
  queue_.SetLog(&world.log());
}

size_t SimHttpClient::pendingCount() const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  // Finished handles stay in the list until the next GetAsync prunes them, so they are skipped
  // here.
  for (const auto& handle : inFlight_) count += handle->IsDone() ? 0 : 1;
  return count;
}

// Reads the World directly only where it is current, and otherwise the atomic copy in clock_.
// Before Attach the time is 0. Callers hold mutex_.
double SimHttpClient::NowLocked() const {
  if (world_ && engine::World::Current() == world_) return world_->realtimeSinceStartup();
  return clock_ ? clock_->now.load(std::memory_order_relaxed) : 0;
}

int64_t SimHttpClient::FrameLocked() const {
  if (world_ && engine::World::Current() == world_) return world_->frameCount();
  return clock_ ? clock_->frame.load(std::memory_order_relaxed) : 0;
}

void SimHttpClient::Pump() {
  // The pump runs only once Attach has set world_, on the World's thread.
  const double now = world_->realtimeSinceStartup();
  const int64_t frame = world_->frameCount();
  // Completed on another thread, as the real client does.
  queue_.Run(now, frame, concurrent_.load(std::memory_order_relaxed) ? Delivery::Concurrent : Delivery::Joined);
}

// Takes no simulated time: the delay is only added up and returned in the Plan. Call it without
// mutex_, which it locks to copy the options.
SimHttpClient::Plan SimHttpClient::Serve(const platform::HttpRequest& request, double now, bool offline) {
  SimHttpOptions options;
  {
    std::lock_guard lock(mutex_);
    options = options_;
  }
  Plan out;
  // An invalid request never reaches the servers. Its error text is cleared of the request's
  // secrets, since it will be reported and returned.
  if (std::string error = platform::CheckRequest(request); !error.empty()) {
    out.result.error = platform::RedactSecrets(std::move(error), request);
    out.immediate = true;
    return out;
  }
  // Dereferenced unchecked, relying on CheckRequest having refused addresses that do not parse.
  const platform::HttpUrl url = *platform::HttpUrl::Parse(request.url);
  if (offline) {
    out.result.error = UnknownHostError(url.host);
    out.delay = options.latencySeconds;
    return out;
  }

  IncomingRequest incoming{request.url, request.headers, now, "sim", false};
  // Offered only when the client will decode the body itself, further down.
  if (request.decompress) incoming.headers.push_back({"Accept-Encoding", "gzip, deflate"});
  ServedAnswer served = servers_.Serve(incoming);
  out.endpoint = served.endpoint;
  double delay = served.latencySeconds.value_or(options.latencySeconds);
  // A Basic challenge is answered with the request's credentials (or those of its address), as a
  // second request.
  const std::optional<platform::HttpCredentials> credentials = platform::ChallengeCredentials(request);
  // Done once, so a second 401 becomes the result. A request with its own Authorization header is
  // not repeated. The second request arrives after the first answer and the delays add up: 0.2 and
  // 0.3 seconds make 0.5, which is what the timeout is measured against.
  if (served.outcome == ServedAnswer::Outcome::Respond && served.status == 401 && credentials &&
      !HasHeader(request, "Authorization") && served.Header("WWW-Authenticate").rfind("Basic", 0) == 0) {
    incoming.time = now + delay;
    incoming.headers.push_back({"Authorization", platform::BasicAuthorizationValue(*credentials)});
    served = servers_.Serve(incoming);
    out.endpoint = served.endpoint;
    delay += served.latencySeconds.value_or(options.latencySeconds);
  }
  delay = std::max(0.0, delay);
  const double timeout = options.totalTimeoutSeconds;
  // A timeout of zero or less means no limit, and a delay exactly equal to the timeout still
  // answers.
  const bool timesOut = timeout > 0 && delay > timeout;

  switch (served.outcome) {
    case ServedAnswer::Outcome::UnknownHost: out.result.error = UnknownHostError(url.host); break;
    case ServedAnswer::Outcome::Refuse: out.result.error = RefusedError(url); break;
    case ServedAnswer::Outcome::NoAnswer:
      if (timeout > 0) {
        out.result.error = TimeoutError(timeout);
        out.delay = timeout;
      } else {
        out.never = true;
      }
      // Returns here because the code after the switch would overwrite the delay.
      return out;
    case ServedAnswer::Outcome::Respond: {
      platform::HttpResult& r = out.result;
      r.contentType = served.Header("Content-Type");
      r.contentEncoding = served.Header("Content-Encoding");
      std::optional<std::string> body = request.decompress
                                            ? DecodeBody(r.contentEncoding, served.body, options.maxBodyBytes)
                                            : std::optional<std::string>(std::move(served.body));
      // A body that cannot be decoded fails the whole request, so the header fields already set
      // are cleared too. Without `decompress` the body passes through as served.
      if (!body) {
        r = {};
        r.error = kBadEncoding;
        break;
      }
      r.statusCode = served.status;
      r.statusName = platform::StandardStatusName(served.status);
      // A status without a standard name shows its number instead.
      if (r.statusName.empty()) r.statusName = std::to_string(served.status);
      r.body = std::move(*body);
      break;
    }
  }
  // The servers have handled the request by now, but the client sees only the timeout. With a
  // limit of 10 and a delay of 12, the error comes at 10. Refused and unknown hosts are replaced
  // in the same way.
  if (timesOut) {
    out.result = {};
    out.result.error = TimeoutError(timeout);
    out.delay = timeout;
  } else {
    out.delay = delay;
  }
  return out;
}

std::shared_ptr<platform::HttpRequestHandle> SimHttpClient::GetAsync(platform::HttpRequest request) {
  auto handle = std::make_shared<platform::HttpRequestHandle>();
  double now = 0;
  int64_t frame = 0;
  bool offline = false;
  {
    std::lock_guard lock(mutex_);
    if (!world_) throw std::logic_error("SimHttpClient: no World is attached to complete the request");
    now = NowLocked();
    frame = FrameLocked();
    // Reachability is read only where the World is current; a request from another thread counts
    // as online.
    offline = engine::World::Current() == world_ &&
              world_->application().internetReachability == engine::NetworkReachability::NotReachable;
  }
  // Runs outside the lock, since Serve and the report methods each lock mutex_ themselves.
  Plan plan = Serve(request, now, offline);
  ReportRequest(request, plan);
  // The handle is already done when the caller gets it, and it never enters inFlight_.
  if (plan.immediate) {
    ReportAnswer(plan.endpoint, plan.result);
    handle->Complete(std::move(plan.result));
    return handle;
  }
  {
    // A request that never completes is only kept in flight, for the shutdown to complete it.
    std::lock_guard lock(mutex_);
    // Pruning on each new request keeps the list from growing with finished handles.
    std::erase_if(inFlight_, [](const auto& h) { return h->IsDone(); });
    inFlight_.push_back(handle);
  }
  if (plan.never) return handle;
  // A cancelled request is done already: its completion changes nothing and is not reported.
  queue_.Schedule(now + plan.delay, frame,
                  [this, handle, result = std::move(plan.result), endpoint = std::move(plan.endpoint)]() mutable {
                    if (handle->IsDone()) return;
                    // Reported before Complete, which is handed the result by move.
                    ReportAnswer(endpoint, result);
                    handle->Complete(std::move(result));
                  });
  return handle;
}

// Returns the planned result at once and ignores its delay. Without a World it serves the request
// at time 0 and as online.
platform::HttpResult SimHttpClient::Get(platform::HttpRequest request) {
  double now = 0;
  bool offline = false;
  {
    std::lock_guard lock(mutex_);
    now = NowLocked();
    offline = world_ && engine::World::Current() == world_ &&
              world_->application().internetReachability == engine::NetworkReachability::NotReachable;
  }
  Plan plan = Serve(request, now, offline);
  // There is no handle to leave open here, so a request that would never finish becomes an error.
  if (plan.never) plan.result.error = "Timeout was reached: the server never answers";
  ReportRequest(request, plan);
  ReportAnswer(plan.endpoint, plan.result);
  // The move is explicit because a member of a local is not moved implicitly on return.
  return std::move(plan.result);
}

}  // namespace sim
