/*
 * Describes the members of the screen components to the type registry under their names, as one
 * module that is built locally and then handed over whole.
 */
#include "screen/screen_types.h"

#include "screen/background_scaler.h"
#include "screen/camera_size.h"
#include "screen/resolution_adjuster.h"
#include "screen/safe_zone_mover.h"
#include "screen/screen_scaler.h"

#include <utility>

void RegisterScreenTypes(TypeRegistry& registry) {
  // A second call finds the module and changes nothing, so the types are not added twice.
  if (registry.HasModule("screen")) return;
  TypeModule module{"screen", {}};
  // Fields marked private here are public in the C++ class, which is what allows their member
  // pointers to be taken.
  TypeBuilder<ScreenScaler>(module)
      .Field("aspectRatioOriginal", &ScreenScaler::aspectRatioOriginal)
      .Field("_isLog", &ScreenScaler::_isLog, MemberAccess::Private)
      .Field("_listScaled", &ScreenScaler::_listScaled, MemberAccess::Private)
      .StaticProperty<ScreenScaler*>("instance", [] { return ScreenScaler::instance(); }, {});
  TypeBuilder<SafeZoneMover>(module)
      .Field("r", &SafeZoneMover::r, MemberAccess::Private)
      .Field("canv", &SafeZoneMover::canv, MemberAccess::Private)
      .Field("startOffsetTop", &SafeZoneMover::startOffsetTop, MemberAccess::Private);
  TypeBuilder<BackgroundScaler>(module)
      .Field("_alignObj", &BackgroundScaler::_alignObj, MemberAccess::Private)
      .Field("pos", &BackgroundScaler::pos)
      .Field("delay", &BackgroundScaler::delay);
  TypeBuilder<CameraSize>(module).Field("mapAspect", &CameraSize::mapAspect);
  // `storage` is not registered, so a lookup by name finds `ratioList` alone.
  TypeBuilder<ResolutionAdjuster>(module).Field("ratioList", &ResolutionAdjuster::ratioList);
  // The builders above write into `module`, so it is moved away last.
  registry.AddModule(std::move(module));
}
