#pragma once
// The simulated device's HTTP client: answers from the maker's-servers route table after a
// simulated latency counted in the attached World's real time, so a run stays a pure function of
// its scenario.
//
// A request is served by the table when it is made (recorded at that time, its answer fixed
// then); the result becomes visible at the first frame at or after `time + latency` and never in
// the frame that made the request. Once per frame, in the Update of the World's SimServicesPump,
// the due handles are completed on a worker thread that is joined before the pump returns: the
// main thread really polls a flag another thread set, yet the order of events is fixed. With
// concurrent delivery (SetConcurrentDelivery) they are completed on a thread of the client's own
// while the frames go on.
//
// It behaves as the real client does where the system can tell: a refused connection, an unknown
// host, a time-out (a server that never answers fails after `totalTimeoutSeconds`), an app without
// network (fails like an unknown host), decoding of gzip and deflate bodies, the Basic challenge
// answered with the request's credentials (two requests reach the table), the same refusal of
// secrets in clear text, the same error texts. Redirects are not followed.
//
// Get (blocking) answers at once, without latency: a blocking call cannot let simulated time pass.
//
// GetAsync and Get may be called from any thread; one lock serialises the state. Configure and
// Attach are for the main thread, between frames.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/http_client.h"
#include "sim/due_queue.h"
#include "sim/makers_servers.h"
#include "sim/session_event.h"
#include "sim/sim_services_pump.h"

namespace engine {
class World;
}

namespace sim {

struct SimHttpOptions {
  // Latency of an answer whose route sets none, in seconds.
  double latencySeconds = 0.15;
  // An answer that would take longer fails with a time-out after this many seconds; 0 waits for
  // ever (a server that never answers then never completes).
  double totalTimeoutSeconds = 30;
  size_t maxBodyBytes = 16u << 20;
};

// An identifier whose value must not leave the phone unnoticed: its name in the session events
// ("gaid", "app_set_id") and its value.
struct WatchedIdentifier {
  std::string name;
  std::string value;
};

// The names of the `watched` identifiers whose value `request` carries anywhere: in its address
// (as written or percent-decoded), a header's name or value, or its credentials; letter case
// ignored. A value shorter than 8 characters counts only as a whole query value, header value or
// credential (inside a longer text it could be there by chance). Joined by ",", in the order
// watched; empty when none.
std::string IdentifiersCarried(const platform::HttpRequest& request, const std::vector<WatchedIdentifier>& watched);

class SimHttpClient final : public platform::HttpClient {
 public:
  explicit SimHttpClient(MakersServers& servers, SimHttpOptions options = {});
  // Completes what is still pending with an error.
  ~SimHttpClient() override;
  SimHttpClient(const SimHttpClient&) = delete;
  SimHttpClient& operator=(const SimHttpClient&) = delete;

  void Configure(SimHttpOptions options);
  // Delivers through `world`'s pump from now on. GetAsync before a World is attached raises
  // std::logic_error, since nothing would ever complete the request.
  void Attach(engine::World& world);

  MakersServers& servers() { return servers_; }
  // Each request (endpoint, path, the "gaid" query value when it has one, and the watched
  // identifiers it carries) and its answer
  // (status or error, when the client sees it) also go to `events`; null stops it.
  void SetSessionEvents(SessionEvents* events);
  // The identifiers each request is searched for; the request event names those it carries
  // ("identifiers").
  void SetWatchedIdentifiers(std::vector<WatchedIdentifier> watched);
  // Completions run on the client's own thread while the frames go on, instead of a thread
  // joined within the frame. Main thread, between frames.
  void SetConcurrentDelivery(bool on);
  // Waits until the completions handed to the delivery thread have run. Main thread.
  void Quiesce() { queue_.Quiesce(); }
  // Requests made and not yet completed (a cancelled one is completed).
  size_t pendingCount() const;

  // Completes the requests that are due. The pump calls it once per frame. Main thread.
  void Pump();

  std::shared_ptr<platform::HttpRequestHandle> GetAsync(platform::HttpRequest request) override;
  platform::HttpResult Get(platform::HttpRequest request) override;

 private:
  // What the client will see and when.
  struct Plan {
    platform::HttpResult result;
    double delay = 0;        // from the request to the result
    bool never = false;      // no result ever comes
    bool immediate = false;  // the request cannot start: done at once
    std::string endpoint;    // the route that served it; empty when none did
  };
  void ReportRequest(const platform::HttpRequest& request, const Plan& plan) const;
  void ReportAnswer(const std::string& endpoint, const platform::HttpResult& result) const;

  // Serves `request` from the table at `now`.
  Plan Serve(const platform::HttpRequest& request, double now, bool offline);
  double NowLocked() const;
  int64_t FrameLocked() const;

  MakersServers& servers_;
  mutable std::mutex mutex_;
  SimHttpOptions options_;
  engine::World* world_ = nullptr;
  SimServicesPump::Registration pump_;
  // The World's time as of the frame's pump, for calls from other threads.
  std::shared_ptr<ServicesClock> clock_;
  std::atomic<bool> concurrent_{false};
  // Every request not known to be completed, for the shutdown and pendingCount.
  std::vector<std::shared_ptr<platform::HttpRequestHandle>> inFlight_;
  SessionEvents* sessionEvents_ = nullptr;
  std::vector<WatchedIdentifier> watched_;
  // The completions; declared last, so that it stops first.
  DueQueue queue_{{.failureText = "SimHttpClient: a completion raised", .laterFrame = true}};
};

}  // namespace sim
