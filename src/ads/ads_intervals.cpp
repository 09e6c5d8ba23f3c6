#include "ads/ads_intervals.h"

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/world.h"

namespace AdNetworks {

namespace {

engine::World& CurrentWorld() {
  engine::World* world = engine::World::Current();
  if (!world) throw std::logic_error("AdsIntervals used on a thread without a current World");
  return *world;
}

double SecondsBetween(const engine::DateTime& from, const engine::DateTime& to) {
  return static_cast<double>(to.ticks - from.ticks) / static_cast<double>(engine::DateTime::kTicksPerSecond);
}

}  // namespace

AdsIntervals::State& AdsIntervals::state() { return CurrentWorld().Statics<State>(); }

engine::DateTime AdsIntervals::UtcNow() { return CurrentWorld().clock().UtcNow(); }

void AdsIntervals::CheckInit() {
  State& s = state();
  if (s.isInitied) return;
  s.isInitied = true;
  Initialize();
}

void AdsIntervals::Initialize() {
  State& s = state();
  s._initTime = UtcNow().AddSeconds(-CurrentWorld().time());
  s._lashShowTime = s._initTime;
}

void AdsIntervals::OnAdsWatch() {
  // The clock is set up first: setting it up later would move the last advert back to the
  // start of the app and forget this one.
  CheckInit();
  state()._lashShowTime = UtcNow();
}

engine::DateTime AdsIntervals::lastTimeShow() {
  CheckInit();
  return state()._lashShowTime;
}

double AdsIntervals::secondsAfterLastAds() { return SecondsBetween(lastTimeShow(), UtcNow()); }

double AdsIntervals::secondsAfterInit() {
  CheckInit();
  return SecondsBetween(state()._initTime, UtcNow());
}

engine::DateTime AdsIntervals::firstLauncDate() {
  CheckInit();
  engine::PlayerPrefs& prefs = CurrentWorld().prefs();
  if (prefs.HasKey(FIRST_LAUNCH_DATE_KEY)) {
    const engine::DateTime now = UtcNow();
    const std::string text = prefs.GetString(FIRST_LAUNCH_DATE_KEY, now.ToString());
    // A stored text that does not read as a date gives the current time, as the fallback does.
    return engine::DateTime::Parse(text).value_or(now);
  }
  const engine::DateTime initTime = state()._initTime;
  prefs.SetString(FIRST_LAUNCH_DATE_KEY, initTime.ToString());
  return initTime;
}

double AdsIntervals::secondsAfterFirstLaunch() { return SecondsBetween(firstLauncDate(), UtcNow()); }

}  // namespace AdNetworks
