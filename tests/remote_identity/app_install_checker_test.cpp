/*
 * Checks AppInstallChecker against a simulated Android device by comparing its answers with what
 * the device and the application recorded. The bridge plays the device, the platform points at the
 * bridge, and the World points at the platform and keeps the opened addresses. The checker is
 * called statically and is handed no world, so a Rig has to be alive around each call. The table
 * test rebuilds its Rig for each row, while the other tests use the one the fixture made.
 */
#include "remote_identity/app_install_checker.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/world.h"
#include "platform/platform.h"
#include "sim/sim_android_bridge.h"

namespace {

using platform::AndroidError;
using platform::JavaObject;
using platform::JavaValue;
using sim::SimAndroidBridge;

constexpr const char* kWithLauncher = "com.velmora.tassvane";
constexpr const char* kWithoutLauncher = "com.fennory.app";
constexpr const char* kStorePage = "https://store.example/store/apps/details?id=";

// A device with a sibling app that has a launcher activity and one that has none.
struct Rig {
  // Declared in order of dependence: the platform holds a pointer to the bridge, and the world one
  // to the platform. Destruction runs in reverse, so the world goes before the objects it reaches
  // through them.
  SimAndroidBridge android;
  platform::Platform platform;
  std::unique_ptr<engine::World> world;

  Rig() {
    android.InstallPackage(kWithLauncher, true);
    android.InstallPackage(kWithoutLauncher, false);
    platform.set_android(&android);
    engine::WorldOptions options;
    options.platform = &platform;
    world = std::make_unique<engine::World>(std::move(options));
    world->application().identifier = "com.example.bubbles";
  }
};

struct AppInstallCheckerFixture : ::testing::Test {
  std::unique_ptr<Rig> rig = std::make_unique<Rig>();
  SimAndroidBridge* android = &rig->android;

  // A fresh device, for one row of a table.
  void Reset() {
    // The old rig is destroyed before the new one is built. A plain assignment would construct the
    // second World while the first still existed.
    rig.reset();
    rig = std::make_unique<Rig>();
    android = &rig->android;
  }

  std::vector<std::string>& openedUrls() { return rig->world->application().openedUrls; }

  // Every handle taken was given back exactly once.
  void ExpectNoHandleLeft() {
    // Two counters are needed, because a leak and a double release could cancel out in a single
    // one.
    EXPECT_EQ(android->liveHandles(), 0);
    EXPECT_EQ(android->strayReleases(), 0);
  }
};

struct InstallCase {
  const char* name;
  std::string bundleId;
  // Changes the device before the operations run.
  std::function<void(SimAndroidBridge&)> setup;
  // The expected answers of CheckAppInstallation and Launch. They differ when a launch intent
  // exists but startActivity raises.
  bool installed;
  bool launches;
  bool logsWarning;
};

// Replaces a Java method with one that raises. The lambda keeps the bare method pointer, so the
// text must outlive the bridge, as the literals in the table do.
void Throwing(SimAndroidBridge& android, const char* className, const char* method) {
  android.DefineMethod(className, method, [method](JavaObject, std::span<const JavaValue>) -> JavaValue {
    throw AndroidError(std::string("java.lang.SecurityException: ") + method + " refused");
  });
}

// An app without a launcher activity counts as not installed and, like an unknown package, does so
// without a warning. An error during the lookup, or a null package manager, gives the same false
// but is logged.
const InstallCase kInstallCases[] = {
    {"InstalledWithLauncher", kWithLauncher, {}, true, true, false},
    {"InstalledWithoutLauncher", kWithoutLauncher, {}, false, false, false},
    {"NotInstalled", "com.nobody.app", {}, false, false, false},
    {"LaunchIntentRaises", kWithLauncher,
     [](SimAndroidBridge& a) { Throwing(a, SimAndroidBridge::kPackageManagerClass, "getLaunchIntentForPackage"); },
     false, false, true},
    {"PackageManagerRaises", kWithLauncher,
     [](SimAndroidBridge& a) { Throwing(a, SimAndroidBridge::kActivityClass, "getPackageManager"); }, false, false,
     true},
    {"PackageManagerIsNull", kWithLauncher,
     [](SimAndroidBridge& a) {
       a.DefineMethod(SimAndroidBridge::kActivityClass, "getPackageManager",
                      [](JavaObject, std::span<const JavaValue>) -> JavaValue { return JavaObject{}; });
     },
     false, false, true},
    {"StartActivityRaises", kWithLauncher,
     [](SimAndroidBridge& a) { a.SetStartActivityError("android.content.ActivityNotFoundException: gone"); }, true,
     false, true},
};

}  // namespace

TEST_F(AppInstallCheckerFixture, ChecksAndLaunchesThroughThePackageManager) {
  for (const InstallCase& c : kInstallCases) {
    SCOPED_TRACE(c.name);
    Reset();
    if (c.setup) c.setup(*android);
    engine::LogCapture log(rig->world->log());

    EXPECT_EQ(AppInstallChecker::CheckAppInstallation(c.bundleId), c.installed);
    ExpectNoHandleLeft();

    for (const bool isOpenMarket : {false, true}) {
      SCOPED_TRACE(isOpenMarket ? "with the store" : "without the store");
      openedUrls().clear();
      // The list of started packages grows across the two passes, so the test compares just its
      // tail. For InstalledWithLauncher the second pass begins at size 1, and the slice from index
      // 1 holds the one new start.
      const size_t startedBefore = android->startedPackages().size();

      EXPECT_EQ(AppInstallChecker::Launch(c.bundleId, isOpenMarket), c.launches);

      const std::vector<std::string> started(android->startedPackages().begin() + static_cast<long>(startedBefore),
                                             android->startedPackages().end());
      EXPECT_EQ(started, c.launches ? std::vector<std::string>{c.bundleId} : std::vector<std::string>{});
      // The store page is a fallback: with isOpenMarket true, a successful launch must still leave
      // the address list empty.
      const bool opensStore = isOpenMarket && !c.launches;
      EXPECT_EQ(openedUrls(),
                opensStore ? std::vector<std::string>{kStorePage + c.bundleId} : std::vector<std::string>{});
      ExpectNoHandleLeft();
    }
    EXPECT_EQ(log.Contains("AppInstallChecker: "), c.logsWarning);
  }
}

TEST_F(AppInstallCheckerFixture, StartsTheIntentFromTheCurrentActivity) {
  ASSERT_TRUE(AppInstallChecker::Launch(kWithLauncher, false));
  const auto lookups = android->CallsTo(SimAndroidBridge::kPackageManagerClass, "getLaunchIntentForPackage");
  ASSERT_EQ(lookups.size(), 2u) << "the check, then the launch asks again";
  EXPECT_EQ(lookups.back().args, std::vector<JavaValue>{std::string(kWithLauncher)});
  const auto starts = android->CallsTo(SimAndroidBridge::kActivityClass, "startActivity");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].object, JavaObject{SimAndroidBridge::kActivityHandle});
}

TEST_F(AppInstallCheckerFixture, AppUninstalledBetweenCheckAndLaunchIsNotStarted) {
  // The first lookup answers the check with an intent, the second answers the launch with a null
  // object. The intent created for the first must be released too, which the handle check at the
  // end covers.
  int lookups = 0;
  android->DefineMethod(SimAndroidBridge::kPackageManagerClass, "getLaunchIntentForPackage",
                        [&](JavaObject, std::span<const JavaValue>) -> JavaValue {
                          return ++lookups == 1
                                     ? JavaValue{android->NewObject(SimAndroidBridge::kIntentClass, kWithLauncher)}
                                     : JavaValue{JavaObject{}};
                        });
  EXPECT_FALSE(AppInstallChecker::Launch(kWithLauncher, true));
  EXPECT_TRUE(android->startedPackages().empty());
  EXPECT_EQ(openedUrls(), std::vector<std::string>{std::string(kStorePage) + kWithLauncher});
  ExpectNoHandleLeft();
}

TEST_F(AppInstallCheckerFixture, WithoutAnAndroidBridgeNoOtherAppIsInstalled) {
  // The bridge stays alive in the rig; the platform just stops pointing at it. Opening the store
  // still works, since the address goes through the application.
  rig->platform.set_android(nullptr);
  EXPECT_FALSE(AppInstallChecker::CheckAppInstallation(kWithLauncher));
  EXPECT_FALSE(AppInstallChecker::Launch(kWithLauncher, true));
  EXPECT_EQ(openedUrls(), std::vector<std::string>{std::string(kStorePage) + kWithLauncher});
}

TEST_F(AppInstallCheckerFixture, OpenStoreBuildsTheDetailsAddress) {
  struct Case {
    const char* bundleId;
    const char* url;
  };
  // In these rows letters, digits and - _ . ~ pass unchanged, and other bytes become %XX one at a
  // time. The accented letter is two bytes in UTF-8 and so gives %C3%A9, while an encoded & or #
  // stays inside the id parameter.
  const Case cases[] = {
      {"", "https://store.example/store/apps/details?id=com.example.bubbles"},
      {"com.fennory.app", "https://store.example/store/apps/details?id=com.fennory.app"},
      {"a-b_c.d~e", "https://store.example/store/apps/details?id=a-b_c.d~e"},
      {"x&id=evil#top", "https://store.example/store/apps/details?id=x%26id%3Devil%23top"},
      {"a b/+?%", "https://store.example/store/apps/details?id=a%20b%2F%2B%3F%25"},
      {"caf\xC3\xA9", "https://store.example/store/apps/details?id=caf%C3%A9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bundleId);
    openedUrls().clear();
    AppInstallChecker::OpenStore(c.bundleId);
    EXPECT_EQ(openedUrls(), std::vector<std::string>{c.url});
  }
  EXPECT_EQ(android->calls().size(), 0u) << "opening a web address needs no Android call";
}

TEST_F(AppInstallCheckerFixture, StoreHostIsASettingOfTheWorld) {
  AppInstallChecker::settings().storeHost = "https://apps.test/";
  AppInstallChecker::OpenStore("");
  EXPECT_EQ(openedUrls(), std::vector<std::string>{"https://apps.test/store/apps/details?id=com.example.bubbles"});

  // settings() takes no world; once this newer World exists it answers for that one, whose store
  // host was not changed.
  engine::World other;
  EXPECT_EQ(AppInstallChecker::settings().storeHost, kDefaultStoreHost) << "another World keeps the default";
}
