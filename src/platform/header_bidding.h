#pragma once
// The header-bidding service: before the mediation service loads an ad, a bid is asked for the
// ad's size and slot; its result (a response or an error, both opaque payloads) is handed to the
// mediation service as a local extra parameter of the ad unit, so that the bidder's demand takes
// part in the mediation auction.
//
// A request is made, then sent with Load(). It is answered once, by its success or its failure
// callback, on the main thread at a later frame; the service may also never answer. The service
// keeps a sent request alive until it has answered, so dropping the handle does not cancel it;
// destroying a banner request's fetch manager does: a request whose fetch manager was destroyed
// is never answered. Calls are made on the main thread.

#include <functional>
#include <memory>
#include <string>

namespace platform {

// The mediation service the bids are meant for.
enum class BidMediationNetwork : int {
  Max = 0,
};

// A bid. `rawResponse` is what the ad code passes on as "amazon_ad_response".
struct BidResponse {
  std::string rawResponse;
};

// No bid. `rawError` is what the ad code passes on as "amazon_ad_error"; code and message are
// for logs.
struct BidError {
  int code = 0;
  std::string message;
  std::string rawError;
};

struct BidCallbacks {
  std::function<void(const BidResponse&)> onSuccess;
  std::function<void(const BidError&)> onFailure;
};

class BidRequest {
 public:
  virtual ~BidRequest() = default;
  // Sends the request. A request is sent at most once; later calls do nothing.
  virtual void Load() = 0;
  // Stops the request's fetching (banner requests). A pending answer is dropped.
  virtual void DestroyFetchManager() = 0;

 protected:
  BidRequest() = default;
  BidRequest(const BidRequest&) = delete;
  BidRequest& operator=(const BidRequest&) = delete;
};

class HeaderBidding {
 public:
  virtual ~HeaderBidding() = default;

  // Starts the service with the app's id. Requests sent before the start fail.
  virtual void Initialize(const std::string& appId) = 0;
  virtual void SetMediationNetwork(BidMediationNetwork network) = 0;
  virtual void EnableTesting(bool enabled) = 0;
  virtual void EnableLogging(bool enabled) = 0;
  virtual bool IsTestMode() const = 0;

  // A bid request for a banner of `width` x `height` in the slot `slotId`.
  virtual std::shared_ptr<BidRequest> CreateBannerRequest(int width, int height, const std::string& slotId,
                                                          BidCallbacks callbacks) = 0;
  // A bid request for a full-screen video ad (interstitial or rewarded).
  virtual std::shared_ptr<BidRequest> CreateVideoRequest(int width, int height, const std::string& slotId,
                                                         BidCallbacks callbacks) = 0;

 protected:
  HeaderBidding() = default;
  HeaderBidding(const HeaderBidding&) = delete;
  HeaderBidding& operator=(const HeaderBidding&) = delete;
};

}  // namespace platform
