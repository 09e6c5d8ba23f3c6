#pragma once
// The simulated extra ad network: it only counts its starts.

#include "platform/audience_network.h"

namespace sim {

class SimAudienceNetwork final : public platform::AudienceNetwork {
 public:
  void Initialize() override;

  int initializeCalls() const { return initializeCalls_; }
  bool isInitialized() const { return initializeCalls_ > 0; }

 private:
  int initializeCalls_ = 0;
};

}  // namespace sim
