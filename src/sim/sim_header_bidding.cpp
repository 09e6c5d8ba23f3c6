/*
 * Turns each bid request into an entry keyed by id, settles its result when it is sent, and raises
 * the matching callback later from the pump. Create stores the entry, Send fills in the result and
 * schedules Answer on queue_, and Answer takes the entry out and calls back. A request can answer
 * just as long as its entry is in entries_, so DestroyFetchManager cancels by erasing it. mutex_
 * guards the entries and records and is released before a callback runs. Attach has to come first,
 * because making a request reads the World's clock.
 */
#include "sim/sim_header_bidding.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace sim {

namespace {
constexpr int kNotInitializedCode = -1;
}  // namespace

// The handle carries only an id, so repeated or late calls are sorted out when Send or
// DestroyFetchManager looks that id up. owner_ is a raw pointer and may be used only after the
// alive_ check.
class SimHeaderBidding::Request final : public platform::BidRequest {
 public:
  Request(SimHeaderBidding& owner, int id) : owner_(&owner), alive_(owner.alive_), id_(id) {}

  void Load() override {
    if (!alive_.expired()) owner_->Send(id_);
  }
  void DestroyFetchManager() override {
    if (!alive_.expired()) owner_->DestroyFetchManager(id_);
  }

 private:
  SimHeaderBidding* owner_;
  std::weak_ptr<int> alive_;
  int id_;
};

SimHeaderBidding::SimHeaderBidding(SimHeaderBiddingOptions options) : options_(std::move(options)) {}

SimHeaderBidding::~SimHeaderBidding() = default;

void SimHeaderBidding::Attach(engine::World& world) {
  if (world_) throw std::logic_error("SimHeaderBidding: attached twice");
  world_ = &world;
  pump_ = SimServicesPump::Of(world).Add(queue_, [this] { Pump(); });
  queue_.SetLog(&world.log());
}

// Takes no lock itself: callers already hold mutex_, which is not recursive.
double SimHeaderBidding::NowLocked() const {
  if (!world_) throw std::logic_error("SimHeaderBidding: used before Attach(world)");
  return world_->realtimeSinceStartup();
}

void SimHeaderBidding::SetRecording(bool on) {
  std::lock_guard lock(mutex_);
  records_.SetRecording(on);
}

void SimHeaderBidding::Initialize(const std::string& appId) {
  std::lock_guard lock(mutex_);
  // Send takes a non-empty list as "started", so even an empty app id counts.
  initializeCalls_.push_back(appId);
}

void SimHeaderBidding::SetMediationNetwork(platform::BidMediationNetwork network) {
  std::lock_guard lock(mutex_);
  network_ = network;
}

void SimHeaderBidding::EnableTesting(bool enabled) {
  std::lock_guard lock(mutex_);
  testing_ = enabled;
}

void SimHeaderBidding::EnableLogging(bool enabled) {
  std::lock_guard lock(mutex_);
  logging_ = enabled;
}

bool SimHeaderBidding::IsTestMode() const {
  std::lock_guard lock(mutex_);
  return testing_;
}

std::shared_ptr<platform::BidRequest> SimHeaderBidding::CreateBannerRequest(int width, int height,
                                                                            const std::string& slotId,
                                                                            platform::BidCallbacks callbacks) {
  return Create(SimBidKind::Banner, width, height, slotId, std::move(callbacks));
}

std::shared_ptr<platform::BidRequest> SimHeaderBidding::CreateVideoRequest(int width, int height,
                                                                           const std::string& slotId,
                                                                           platform::BidCallbacks callbacks) {
  return Create(SimBidKind::Video, width, height, slotId, std::move(callbacks));
}

std::shared_ptr<platform::BidRequest> SimHeaderBidding::Create(SimBidKind kind, int width, int height,
                                                               const std::string& slotId,
                                                               platform::BidCallbacks callbacks) {
  std::lock_guard lock(mutex_);
  // Ids start at 1 and only rise, and the record is added under the same lock. That keeps the
  // records in id order, which the binary search in RecordOfLocked needs.
  const int id = ++lastId_;
  SimBidRequestRecord record;
  record.id = id;
  record.kind = kind;
  record.width = width;
  record.height = height;
  record.slotId = slotId;
  // Throws when no World is attached, before an entry or record has been added.
  record.createdAt = NowLocked();
  Entry& entry = entries_[id];
  entry.callbacks = std::move(callbacks);
  entry.slotId = slotId;
  entry.record = records_.Add(std::move(record));
  return std::make_shared<Request>(*this, id);
}

void SimHeaderBidding::Send(int id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  // Sent already (answered or pending), never answering, or destroyed.
  if (found == entries_.end() || found->second.scheduled) return;
  Entry& entry = found->second;
  SimBidRequestRecord* record = records_.At(entry.record);
  const double now = NowLocked();
  if (record) record->sentAt = now;
  auto slot = options_.slots.find(entry.slotId);
  // A slot's own options replace the default as a whole; fields are not merged.
  const SimBidSlotOptions& answer = slot != options_.slots.end() ? slot->second : options_.defaultSlot;
  const std::string tail = entry.slotId + ":" + std::to_string(id);
  entry.scheduled = true;
  // A negative latency counts as zero. Sent at 10.0 with latency 0.5, the answer is due at 10.5.
  double due = now + std::max(0.0, answer.latency);
  SimBidOutcome outcome = SimBidOutcome::Pending;
  // Tested before the slot's answer, so without Initialize even a slot set to Never gets an error.
  // For slot "a" and request 3 the payload is "error:-1:a:3".
  if (initializeCalls_.empty()) {
    // A service that was never started refuses the request at once.
    due = now;
    entry.code = kNotInitializedCode;
    entry.message = "The service is not initialized";
    entry.payload = "error:" + std::to_string(entry.code) + ":" + tail;
  } else if (answer.answer == SimBidAnswer::Never) {
    outcome = SimBidOutcome::NeverAnswered;
  } else if (answer.answer == SimBidAnswer::Success) {
    entry.success = true;
    entry.payload = "bid:" + tail;
  } else {
    entry.code = options_.failureCode;
    entry.message = options_.failureMessage;
    entry.payload = "error:" + std::to_string(entry.code) + ":" + tail;
  }
  if (record) {
    record->outcome = outcome;
    record->payload = entry.payload;
  }
  // Erasing ends the life of `entry`, so the record is filled in first. With the entry gone,
  // pendingCount does not count the request and a second Load() does nothing.
  if (outcome == SimBidOutcome::NeverAnswered) {
    entries_.erase(found);
    return;
  }
  // Captures the id rather than the entry, which may be erased before the answer is due.
  queue_.Schedule(due, 0, [this, id] { Answer(id); });
}

void SimHeaderBidding::DestroyFetchManager(int id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) {
    // Answered or never answering: only its record, if kept, notes the destruction.
    if (SimBidRequestRecord* record = RecordOfLocked(id)) record->fetchManagerDestroyed = true;
    return;
  }
  if (SimBidRequestRecord* record = records_.At(found->second.record)) {
    record->fetchManagerDestroyed = true;
    // A request that was never sent keeps the outcome NotSent; only a pending one becomes Dropped.
    if (record->outcome == SimBidOutcome::Pending) record->outcome = SimBidOutcome::Dropped;
  }
  // The scheduled answer stays in queue_; when it comes due, Answer finds no entry and returns.
  entries_.erase(found);
}

SimBidRequestRecord* SimHeaderBidding::RecordOfLocked(int id) {
  // The kept records are in id order; ids made while recording was off have none.
  const std::vector<SimBidRequestRecord>& all = records_.all();
  auto it = std::lower_bound(all.begin(), all.end(), id,
                             [](const SimBidRequestRecord& r, int wanted) { return r.id < wanted; });
  // lower_bound gives the first id not below the wanted one. With records 1, 2 and 5, asking for 4
  // lands on 5, so the id must be compared.
  if (it == all.end() || it->id != id) return nullptr;
  return records_.At(static_cast<RecordIndex>(it - all.begin()));
}

void SimHeaderBidding::Pump() {
  if (world_) queue_.Run(world_->realtimeSinceStartup(), world_->frameCount(), Delivery::MainThread);
}

void SimHeaderBidding::Answer(int id) {
  Entry entry;
  std::string payload;
  {
    std::lock_guard lock(mutex_);
    // Extracting the entry under the lock means a request answers at most once, and the callbacks
    // then belong to this call alone.
    auto node = entries_.extract(id);
    if (!node) return;  // its fetch manager was destroyed
    entry = std::move(node.mapped());
    // The record is updated before the callback runs, so a callback that reads requests() already
    // sees the outcome.
    if (SimBidRequestRecord* record = records_.At(entry.record)) {
      record->outcome = entry.success ? SimBidOutcome::Succeeded : SimBidOutcome::Failed;
      record->answeredAt = NowLocked();
    }
    payload = std::move(entry.payload);
  }
  // The callback runs without the lock: it may make and send the next request.
  if (entry.success) {
    if (entry.callbacks.onSuccess) entry.callbacks.onSuccess(platform::BidResponse{payload});
  } else if (entry.callbacks.onFailure) {
    entry.callbacks.onFailure(platform::BidError{entry.code, entry.message, payload});
  }
}

std::vector<std::string> SimHeaderBidding::initializeCalls() const {
  std::lock_guard lock(mutex_);
  return initializeCalls_;
}

std::optional<platform::BidMediationNetwork> SimHeaderBidding::mediationNetwork() const {
  std::lock_guard lock(mutex_);
  return network_;
}

bool SimHeaderBidding::isLoggingEnabled() const {
  std::lock_guard lock(mutex_);
  return logging_;
}

std::vector<SimBidRequestRecord> SimHeaderBidding::requests() const {
  std::lock_guard lock(mutex_);
  return records_.all();
}

size_t SimHeaderBidding::pendingCount() const {
  std::lock_guard lock(mutex_);
  size_t count = 0;
  // Requests made but not yet loaded also have entries, so only the scheduled ones count.
  for (const auto& [id, entry] : entries_) count += entry.scheduled ? 1 : 0;
  return count;
}

}  // namespace sim
