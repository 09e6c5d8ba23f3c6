#include "platform/platform.h"

#include "engine/world.h"

namespace platform {
namespace {

Platform& EmptyPlatform() {
  static Platform none;  // provides nothing; every accessor raises
  return none;
}

}  // namespace
}  // namespace platform

// The World holds its host's platform by pointer only; the accessor lives here so that the engine
// does not include the list of platform kinds.
platform::Platform& engine::World::platform() { return platform_ ? *platform_ : platform::EmptyPlatform(); }
