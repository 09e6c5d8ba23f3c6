#pragma once
// Whether another Android app is installed, starting it, and opening an app's store page.
//
// Every Android call goes through the Android bridge of the current World's platform: the current
// activity, its package manager (getPackageManager), an app's launch intent
// (getLaunchIntentForPackage) and startActivity. Every handle taken is released before the
// operation returns, on every path. An app counts as installed when the package manager gives a
// launch intent for it, so an app without a launcher activity counts as not installed. A bridge
// error (no activity, a Java exception, an answer of the wrong kind) logs a warning and counts as
// "not installed" or "could not start"; a host without an Android bridge has no other app
// installed.
//
// Main thread, with a current World. The class holds no state; it is a component only by form.

#include <string>

#include "engine/component.h"
#include "foundation/store_address.h"

class AppInstallChecker final : public engine::Component {
 public:
  using Settings = StoreSettings;
  // The settings of the current World; raises std::logic_error when the thread has none.
  static Settings& settings();

  // True when the package manager gives a launch intent for `bundleId`.
  static bool CheckAppInstallation(const std::string& bundleId);
  // Starts the installed app `bundleId` from the current activity; true when it started. When the
  // app is not installed or could not be started: false, after opening its store page if
  // `isOpenMarket`.
  static bool Launch(const std::string& bundleId, bool isOpenMarket);
  // Opens, with the operating system, the store page of `bundleId`, or of this app when
  // `bundleId` is empty.
  static void OpenStore(const std::string& bundleId);
};
