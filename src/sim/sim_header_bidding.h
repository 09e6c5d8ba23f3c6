#pragma once
// The simulated header-bidding service. Each sent request is answered after a latency with a bid
// (a response payload) or with an error, or never, as configured per slot id. Answers are raised
// by Pump(), which the World's SimServicesPump calls once per frame on the main thread; an answer
// due at time t (the World's real time) is raised in the first frame whose real time is at least
// t; answers due in the same frame arrive in order of due time, then of creation. Every request
// is recorded with its outcome while recording is on (SetRecording); the service keeps nothing
// of a request once it has answered, never will, or its fetch manager is destroyed.
//
// Payloads name their request, so a test can follow one through the ad code:
//   response "bid:<slot id>:<request id>", error "error:<code>:<slot id>:<request id>".

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/world.h"
#include "platform/header_bidding.h"
#include "sim/due_queue.h"
#include "sim/records.h"
#include "sim/sim_services_pump.h"

namespace sim {

enum class SimBidAnswer { Success, Failure, Never };

struct SimBidSlotOptions {
  SimBidAnswer answer = SimBidAnswer::Success;
  double latency = 0.5;  // seconds from Load() to the answer
};

struct SimHeaderBiddingOptions {
  SimBidSlotOptions defaultSlot;
  std::map<std::string, SimBidSlotOptions> slots;  // by slot id
  int failureCode = 204;
  std::string failureMessage = "No bid";
};

enum class SimBidKind { Banner, Video };

enum class SimBidOutcome {
  NotSent,  // made, Load() not called
  Pending,  // sent, the answer is scheduled
  Succeeded,
  Failed,
  NeverAnswered,  // sent to a slot that never answers
  Dropped,        // the fetch manager was destroyed before the answer
};

struct SimBidRequestRecord {
  int id = 0;
  SimBidKind kind = SimBidKind::Banner;
  int width = 0;
  int height = 0;
  std::string slotId;
  double createdAt = 0;
  double sentAt = -1;
  SimBidOutcome outcome = SimBidOutcome::NotSent;
  double answeredAt = -1;
  bool fetchManagerDestroyed = false;
  std::string payload;  // the raw response or raw error passed to the callback
};

class SimHeaderBidding final : public platform::HeaderBidding {
 public:
  explicit SimHeaderBidding(SimHeaderBiddingOptions options = {});
  ~SimHeaderBidding() override;

  // Binds the service to its World (time) and registers its pump; the registration ends with
  // the service. Called once, on the main thread, before any other call.
  void Attach(engine::World& world);
  void Pump();

  // A change applies to requests sent after it.
  SimHeaderBiddingOptions& options() { return options_; }
  // With recording off requests() stays empty (a long run keeps flat memory); the service works
  // the same. On by default.
  void SetRecording(bool on);

  // --- platform::HeaderBidding ---
  void Initialize(const std::string& appId) override;
  void SetMediationNetwork(platform::BidMediationNetwork network) override;
  void EnableTesting(bool enabled) override;
  void EnableLogging(bool enabled) override;
  bool IsTestMode() const override;
  std::shared_ptr<platform::BidRequest> CreateBannerRequest(int width, int height, const std::string& slotId,
                                                            platform::BidCallbacks callbacks) override;
  std::shared_ptr<platform::BidRequest> CreateVideoRequest(int width, int height, const std::string& slotId,
                                                           platform::BidCallbacks callbacks) override;

  // --- Records ---
  std::vector<std::string> initializeCalls() const;  // the app ids, in order
  std::optional<platform::BidMediationNetwork> mediationNetwork() const;
  bool isLoggingEnabled() const;
  std::vector<SimBidRequestRecord> requests() const;
  size_t pendingCount() const;

 private:
  class Request;
  using RecordIndex = Records<SimBidRequestRecord>::Index;
  // A request that may still answer.
  struct Entry {
    platform::BidCallbacks callbacks;
    std::string slotId;
    RecordIndex record = Records<SimBidRequestRecord>::kNone;
    bool scheduled = false;  // sent; its answer is in queue_
    bool success = false;
    int code = 0;
    std::string message;
    std::string payload;
  };

  std::shared_ptr<platform::BidRequest> Create(SimBidKind kind, int width, int height, const std::string& slotId,
                                               platform::BidCallbacks callbacks);
  void Send(int id);
  void DestroyFetchManager(int id);
  void Answer(int id);
  double NowLocked() const;
  // The kept record of request `id`, or null.
  SimBidRequestRecord* RecordOfLocked(int id);

  SimHeaderBiddingOptions options_;
  engine::World* world_ = nullptr;
  SimServicesPump::Registration pump_;
  // Requests hold a weak copy: a request that outlives the service does nothing.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);

  mutable std::mutex mutex_;
  std::vector<std::string> initializeCalls_;
  std::optional<platform::BidMediationNetwork> network_;
  bool testing_ = false;
  bool logging_ = false;
  int lastId_ = 0;
  Records<SimBidRequestRecord> records_;
  std::map<int, Entry> entries_;  // requests that may still answer
  // The answers, each a request id; declared last, so that it stops first.
  DueQueue queue_{{.failureText = "SimHeaderBidding: a bid callback raised"}};
};

}  // namespace sim
