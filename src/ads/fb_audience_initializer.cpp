/*
 * Initializes the audience network from Awake, and does nothing on a platform without one.
 */
#include "ads/fb_audience_initializer.h"

#include "engine/world.h"
#include "platform/audience_network.h"
#include "platform/platform.h"

void FbAudienceInitializer::Awake() {
  platform::Platform& p = world().platform();
  if (p.hasAudienceNetwork()) p.audienceNetwork().Initialize();
}
