#pragma once
// The extra ad network that is started next to the mediation service. The game only starts it;
// the mediation service serves its ads. Main thread; the call returns at once.

namespace platform {

class AudienceNetwork {
 public:
  virtual ~AudienceNetwork() = default;

  // Starts the network's SDK. A second call does nothing more.
  virtual void Initialize() = 0;

 protected:
  AudienceNetwork() = default;
  AudienceNetwork(const AudienceNetwork&) = delete;
  AudienceNetwork& operator=(const AudienceNetwork&) = delete;
};

}  // namespace platform
